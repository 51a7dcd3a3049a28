// The sections of a design file, line by line: every line is either read
// (a header or a line that a settings handler takes) or kept and written
// back in its place at every save.
//
// A line opens a section when, without the blanks around it, it begins with
// a bracket (a header, or one that is damaged, text after it), holds a
// header "[Type][Name]" that something else stands before (a mark, a
// comment word, a byte-order mark, any text), whatever follows it, or ends
// with "][Name]" (a header without its first bracket); a line "KEY=..." of
// a chip section whose KEY the chip takes is read as that key whatever
// brackets its value holds, and opens none. A section is read when its header stands alone on its line (on the file's
// first line after a UTF-8 byte-order mark too) and a settings handler
// reads it; of several chip sections of the family the last is read.
// Every other section (an unknown type or model, other letter case, blanks
// inside the brackets, text before or after the header, a chip section that
// a later one replaces, a view state that no chip section comes before, and
// text before the first header) is kept whole.
// Lines of a read section that its handler does not take (comments, unknown
// keys, lines it reads only in part, damaged lines) are kept in that
// section, before the line the program writes for what follows them.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct DesignSections {
    // What Dear ImGui is to read: the sections a settings handler reads,
    // each header as "[Type][Name]", lines ended by "\n".
    std::string read;
    // The file's line number (from 1) of each line of `read`.
    std::vector<size_t> readNumbers;
    // The file's first line as it was read.
    std::string firstLine;
    // A line of a read section that its handler does not take, and the key
    // of the line the program writes that it goes before (empty: the
    // section's end).
    struct KeptLine {
        std::string line;
        std::string before;
    };
    struct Section {
        // Read: which section of the written settings it is ("chip",
        // "state", "init", or type and name); empty: kept whole.
        std::string role;
        // As read, header first (none for the text before the first
        // header), without the blank lines at its end.
        std::vector<std::string> lines;
        std::vector<size_t> numbers;  // the file's line number of each
        // A chip section of the family that a later one replaces, or a view
        // state that no chip section came before: kept before the chip's
        // section, so that the design read again is the same.
        bool beforeChip = false;
        std::vector<KeptLine> kept;  // read: its lines that were not taken
    };
    std::vector<Section> sections;  // in file order; the first: text before the first header
    // Each kept section that looks like a design's: "section H was not read
    // (REASON)".
    std::vector<std::string> unread;
    // The models of the family (small letters): their chip sections.
    std::vector<std::string> familyModels;
};

// Whether the chip of a model takes design lines of that key (the name of a
// peripheral or clock block).
using KeyTaker = std::function<bool(const std::string& model, const std::string& key)>;

// Splits a design text. `familyModels` names the models whose chip sections
// the family key reads (any letter case); none: every chip section is read.
// A line of a chip section whose key `takesKey` says the chip takes is read
// as that key whatever brackets its value holds, and opens no section.
DesignSections split_design_sections(const std::string& text, const std::vector<std::string>& familyModels = {},
                                     const KeyTaker& takesKey = {});

// The lines that the handlers of read sections took, as they told them
// while reading: by role, the file's line numbers.
struct TakenLines {
    std::map<std::string, std::set<size_t>> byRole;
};

// Once the handlers have read `sections.read`: a line of a section whose
// handler tells what it took is taken when it told so. For the other sections,
// whose handlers do not tell, `written`, the settings text they write right
// then, tells it: a line is taken when the section written for it holds the
// same text, or a line of its key whose items name the key of each of its
// items "KEY=VALUE" whatever their values (a value of bare items, as a
// window's position: the key alone). Every other line is kept; a read
// section for which nothing is written is kept whole.
void keep_lines_not_taken(DesignSections& sections, const std::string& written, const TakenLines& told = {});

// `written`, the settings text Dear ImGui made, with every kept line put
// back into its section and every kept section after the section that came
// before it in the file (the nearest one before it that is written), or at
// the start.
std::string put_back_kept_sections(const std::string& written, const DesignSections& sections);

// A line as a message shows it: bytes that show nothing or are no UTF-8
// as "\xNN", a long one shortened in its middle.
std::string shown_line(const std::string& line);
