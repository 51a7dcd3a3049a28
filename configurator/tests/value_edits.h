// Value edits of design files, and the rule every value must keep once the
// program has opened and saved the design with -gen.
//
// The designs edited are the empty design of every model and the
// repository's designs, each as the program saved it (`edits::Base`). Every
// key of every line of the chip section (peripherals and clock blocks) and
// of the view state gets a value in another form, one form a key, turned
// over the keys so that every form meets every kind of key: hexadecimal,
// leading zeros, signed, with a fraction or an exponent, blanks, units,
// underscores, letters, empty, very long, out of range, another value of
// the key's range; a clock value without a digit ("loop=O", "index=x");
// a comment after a line's last value ("//", ";", "#", after blanks) with
// and without a trailing comma; a line written twice with another value
// (two lines, "baud=9600,baud=921600" in one line, a clock block twice);
// a blank or a tab after a line's last value, at the very end of the line,
// with and without a comment after it. Blanks that end a line carry
// nothing: the line's last value is read up to them.
//
// The oracle reads each value itself (value_keys.h) and checks:
// 1. A value read: the saved design and the code are those -gen writes for
//    the same value written in decimal, exit code 0.
// 2. A value refused: the user's line is still in the saved design, byte for
//    byte, before the program's own line of that name; the rest of the
//    design and the code are those of the design without the refused pair
//    (the key keeps the value it had before); it is told on the output
//    (a line naming the file, the line's number, the key and the value);
//    exit code 2.
// 3. A value the oracle is unsure of: 1 or 2.
// 4. A comment after a line's last value: the value is read (1) and the line
//    stays, byte for byte, before the program's own line.
// 5. A key given twice: the later value is read, the earlier line kept
//    before the program's own and told (2, the design compared with the
//    input without the earlier pairs).
// 6. A second -gen on what the first wrote changes neither file.
#pragma once

#include <string>
#include <vector>

#include "line_edits.h"

namespace values {

enum class Expect { Read, Refuse, Either };

struct ValueCase {
    std::string kind;     // the kind of edit (the form), for the figures
    std::string keyKind;  // the kind of key, for the figures
    std::string label;    // the base, the line and what was done to it
    std::string text;     // the design file to open
    Expect expect = Expect::Read;
    std::string readRef;     // the design with the value written in decimal; empty: the base itself
    std::string refuseRef;   // the design without the refused pairs; empty: the base itself
    std::string kept;        // the user's line that stays (refused, twice, comment)
    size_t lineNo = 0;       // its number in `text`, from 1
    std::string name;        // the name before "=" of the line, which the program writes its own line of
    std::string key, value;  // what is told: the key and its value as written
    bool comment = false;    // the value is read and the line stays
};

// The kinds of edit, in the order of the figures.
const std::vector<std::string>& value_kinds();

// The value edits of base `index` (its place among the bases turns the
// forms). `unknown` gets every "NAME: key" of the base the oracle has no
// range for.
std::vector<ValueCase> value_cases(size_t index, const edits::Base& base, std::vector<std::string>* unknown);

struct ValueVerdict {
    std::vector<std::string> problems;  // each broken part of the rule, with what was seen
    bool ok() const { return problems.empty(); }
};

// Checks the rule. `read` and `refused` are the -gen runs of the case's
// readRef and refuseRef (the base's own files when those are empty).
ValueVerdict check_value(const ValueCase& c, const edits::Run& first, const edits::Run& again, const edits::Run& read,
                         const edits::Run& refused);

}  // namespace values
