// Line edits of design files, and the one rule every edited design must keep
// once the program has opened and saved it.
//
// The designs edited are the repository's design files and the empty design
// of every model, each as the program saved it (`Base`). An edit changes the
// lines as a hand or another program does: any prefix before any line
// (every ASCII punctuation mark, comment words, the bytes of byte-order
// marks, no-break and zero-width spaces, control characters, letters,
// digits, blanks, several of these together, long runs), comment lines and
// unknown keys inserted anywhere, headers changed (letter case, blanks,
// text after them, typos, other types), sections duplicated (the chip
// section twice, one of them a variant; under one or two other models of
// the family), moved and split, lines joined and split and their ends
// changed (LF, CR LF, CR), and several of these together; and a chip line's
// value, key or name written otherwise (hexadecimal, blanks beside "=",
// empty items and values, "=" or a header inside a value, a record cut
// short, a pair of a key the handler does not take, its pairs over two lines
// of the same name, a peripheral the model does not have, a name in another
// letter case, a pin or pad keyed otherwise than by its number or past the
// model's count).
//
// The rule, checked from the outside on the files alone (the program's own
// reading of a design is never called):
//
// 1. Every line of the input is read or is present in the saved design.
//    Lines are split at LF, CR LF and CR alike; a line of blanks (spaces,
//    tabs) or nothing carries nothing and is not looked at.
//    - A line opens a section when, without its blanks, it begins with a
//      header "[Type][Name]" (text may follow) or holds one after anything
//      at all (a prefix; text may follow), unless it is a key line
//      "KEY=..." in a read chip section whose KEY that section takes (a key
//      the base's saved chip section holds): that is read as the key,
//      whatever brackets its value holds. The header is read when nothing
//      but blanks stands around it (on the file's first line a UTF-8
//      byte-order mark too; blanks may stand between its brackets) and the
//      saved design holds that header (the type as written, the name in any
//      letter case; a view state's under any name, as its section is read
//      whatever its name).
//    - A line of a read section is read when the saved design, in a section
//      of that header, carries it: a line of the same text less blanks at
//      its ends, or a key line "NAME=..." whose NAME (less blanks) is the
//      line's and whose items name every key of the line's comma-separated
//      items "KEY=VALUE", whatever their values (a handler reads a key it
//      takes even when it overrides or refuses the value; a saved value of
//      bare items, as a window's position, needs the key alone). After a
//      window session (which moves windows, fits the views and rounds
//      frequencies to what the clocks give) the key alone is enough.
//    - Every other line, in whatever section, must be present: a saved line
//      equal to it byte for byte. A line of a read section stands in a
//      section of the same header; a line of a section whose header is not
//      read stands after that header line; within one section the lines keep
//      their order. A line present elsewhere is misplaced; one nowhere is
//      lost.
// 2. A second `-gen` on the saved files changes neither of them (and, after
//    a first `-gen`, ends with the same exit code).
// 3. When the input holds more than one chip section of the key's family
//    ("[Pinloom][MODEL]" read as a header), the last is the design: the code
//    is the code of the input without the others, and each of the others is
//    in the saved design, its lines one after the other as they were, and is
//    told on standard error ("... was not read ..." naming the header's
//    model). So is every header of a chip of the family with a prefix before
//    it.
// 4. An edit that leaves the chip's lines as they were and adds nothing that
//    the chip reads gives the base's code; `-gen` writes the unedited design
//    back byte for byte.
// 5. The program ends with exit code 0, or with 2 having written nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace edits {

// A design as the program saved it (with -gen), the family key that reads
// it and the code the program generated from it.
struct Base {
    std::string name;
    std::string key;
    std::string text;
    std::string code;
};

struct Case {
    std::string kind;   // the kind of edit, for the figures
    std::string label;  // the base and what was done to it
    std::string text;   // the design file to open
    bool sameDesign;    // the chip's lines are as they were: the base's code is expected
    bool unedited;      // the base itself: written back byte for byte
};

// The kinds of edit, in the order of the figures.
const std::vector<std::string>& kinds();

// The cases made of base `index` of `count` bases. The prefixes and the
// lines they go before are spread over all bases, so that every prefix
// meets every kind of line (a chip's, a view state's, a window's and the
// init section's header, a chip's line, another section's line, a blank
// line, the file's first line) once over the whole sweep. Deterministic.
std::vector<Case> cases_for(size_t index, size_t count, const Base& base);

// What the program did with a case: its exit code and output, and the two
// files after it; then the same after a second `-gen` on those files.
struct Run {
    int exitCode = -1;
    std::string output, design, code;
};

struct Verdict {
    size_t linesLost = 0;               // lines neither read nor anywhere in the saved design
    std::vector<std::string> problems;  // each broken part of the rule, with an example
    bool ok() const { return problems.empty(); }
};

// When the input holds more than one chip section of the key's family: the
// input without all but the last of them (its code is the expected code);
// else empty. `baseDesign`, the saved base, tells the keys its chip takes.
std::string used_chip_only(const std::string& text, const std::string& key, const std::string& baseDesign = {});

// Checks the rule. `window` tells that the first run was a window session
// closed by the user; `usedCode` is the code of used_chip_only(), when that
// is not empty.
Verdict check(const Case& c, const Base& base, const Run& first, const Run& again, bool window,
              const std::string& usedCode);

// The family key of a model name ("BirchP" -> "birche"); empty for none.
std::string key_of_model(const std::string& model);
// The models that a family key reads.
std::vector<std::string> models_of_key(const std::string& key);
extern const char* const kModels[15];

}  // namespace edits
