// Designs whose section headers a user's hand or another program changed:
// the cases of the unread-sections sweep and the one rule every case must
// keep after the program opened and saved it.
#pragma once

#include <string>
#include <vector>

namespace unread {

// A design as the program saved it (its "[Window]", "[Pinloom]" and
// "[Pinloom state]" sections), the family key that reads it and the code
// the program generates from it.
struct SavedDesign {
    std::string name;
    std::string key;
    std::string text;
    std::string code;
};

// One design with one header changed, in one kind of line ends.
struct Case {
    std::string label;  // design, header, variant and line ends
    std::string key;
    std::string text;  // the design file to open
    std::string code;  // setup_soc.cgen beside it: the code of the design as saved
};

// Every variant (letter case, blanks inside and around the brackets, a
// trailing comment, a typo in the model, an unknown type) of the chip's,
// the view state's and a window's header of every design, each with LF, CR
// LF and CR-only line ends.
std::vector<Case> make_cases(const std::vector<SavedDesign>& designs);

// Every n-th case, starting at the first: the sample CI runs.
std::vector<Case> sample(const std::vector<Case>& cases, size_t every);

// The rule, checked after the program opened the case's design and saved it
// (or refused it): every line of every section the program does not read is
// in the design file as it was, in its place (after the section that came
// before it), and the code file holds the code of the design as saved, not
// a default chip's. Empty when it holds, else what broke it.
std::string check(const Case& c, const std::string& writtenDesign, const std::string& writtenCode);

// The family key of a model name ("BirchP" -> "birche"); empty for none.
std::string key_of_model(const std::string& model);

}  // namespace unread
