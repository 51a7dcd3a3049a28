// The line-edit rule on hand-made saved files: what it accepts (a line read,
// a line kept in its section) and what it catches (a line lost, one kept in
// another section, an unused chip section not kept or not told, a file that
// a second run changes), and the generator's reach.
#include <gtest/gtest.h>

#include <set>

#include "line_edits.h"

namespace {

// The window section ends with a blank line and stands before the chip section, so a line that
// moves out of the chip section lands here and counts as misplaced.
const std::string kWindow = "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n";
// The header "[Pinloom][BirchP]\n" is 18 characters, so kChip.substr(0, 18) is the header alone
// and kChip.substr(18) its key lines with the closing blank line; the examples below splice edits
// in between.
const std::string kChip = "[Pinloom][BirchP]\nUART0=baud=921600,wlen=3,\nPLL=enable=1,loop=70\n\n";
// The state section closes the text with no blank line after it.
const std::string kState = "[Pinloom state][BirchP]\nScale_ClockTree=170.000000\n";

// The fields come in the order that bases_of fills from a -gen run: name, family key, saved
// design, saved code; each call builds a new Base.
edits::Base base() { return {"hand-made", "birche", kWindow + kChip + kState, "code of BirchP\n"}; }

// One hand-made case: input is the edited text handed to check, saved and output become the run's
// design file and messages, code its code file, usedCode the code made from the design with only
// the used chip section, problems the expected prefixes in order.
struct Example {
    const char* what;
    std::string input, saved, output;
    std::string code = "code of BirchP\n";
    std::string usedCode;
    std::vector<std::string> problems;  // the start of each problem expected
};

TEST(LineEditRule, AcceptsWhatIsReadOrKeptAndCatchesTheRest)
{
    // The message a run must print for a section header it did not read, with the header as
    // written (here with its "#") and the reason in brackets.
    const std::string told = "pinloom: design.ini: section #[Pinloom][BirchP] was not read (x); it is kept as it is\n";
    const std::string twiceTold =
        "pinloom: design.ini: section [Pinloom][BirchP] was not read (a later one is used); it is kept as it is\n";
    // The same chip as kChip with only UART0's baud changed, so the two sections differ yet name
    // one model.
    const std::string variant = "[Pinloom][BirchP]\nUART0=baud=115200,wlen=3,\nPLL=enable=1,loop=70\n\n";
    const Example examples[] = {
        {"as saved", kWindow + kChip + kState, kWindow + kChip + kState, "", "", "", {}},
        {"a header with blanks around it is read",
         kWindow + "  [Pinloom][BirchP]\t\n" + kChip.substr(18) + kState,
         kWindow + kChip + kState,
         "",
         "",
         "",
         {}},
        {"a comment kept in its section",
         kWindow + kChip.substr(0, 18) + "; mine\n" + kChip.substr(18) + kState,
         kWindow + kChip.substr(0, 18) + "; mine\n" + kChip.substr(18) + kState,
         "",
         "",
         "",
         {}},
        {"a comment kept in another section",
         kWindow + kChip.substr(0, 18) + "; mine\n" + kChip.substr(18) + kState,
         kWindow + "; mine\n" + kChip + kState,
         "",
         "",
         "",
         {"line misplaced"}},
        {"a comment dropped",
         kWindow + "; mine\n" + kChip + kState,
         kWindow + kChip + kState,
         "",
         "",
         "",
         {"line lost"}},
        {"a key line carried with its values",
         kWindow + kChip.substr(0, 18) + "UART0=wlen=3,\n" + kChip.substr(18) + kState,
         kWindow + kChip + kState,
         "",
         "",
         "",
         {}},
        {"a key line read whatever its values",
         kWindow + kChip.substr(0, 18) + "UART0=baud=9600,wlen=8,\n" + kChip.substr(18) + kState +
             "\n[Pinloom state][BirchP]\nScale_ClockTree=150.000000\n",
         kWindow + kChip + kState,
         "",
         "",
         "",
         {}},
        {"a key line with an item whose key is not carried",
         kWindow + kChip.substr(0, 18) + "UART0=baud=9600,nosuch=1,\n" + kChip.substr(18) + kState,
         kWindow + kChip + kState,
         "",
         "",
         "",
         {"line lost"}},
        {"a key line whose value holds a header, read as the key",
         kWindow + kChip.substr(0, 18) + "UART0=baud=9600,wlen=[a][b],\n" + kChip.substr(18) + kState,
         kWindow + kChip + kState,
         "",
         "",
         "",
         {}},
        {"a line of a key not taken that holds a header, read as a key",
         kWindow + kChip + "X=a [b][c]\n" + kState,
         kWindow + kChip + kState,
         "",
         "",
         "",
         {"line lost"}},
        {"a prefixed chip header kept with its lines and told",
         kWindow + "#" + kChip + kState,
         kWindow + "#" + kChip + kState,
         told,
         "",
         "",
         {}},
        {"a prefixed chip header kept but not told",
         kWindow + "#" + kChip + kState,
         kWindow + "#" + kChip + kState,
         "",
         "",
         "",
         {"not told"}},
        {"a prefixed chip header and its lines dropped",
         kWindow + "#" + kChip + kState,
         kWindow + "[Pinloom][BirchK]\nUART0=baud=115200,\n\n" + kState,
         told,
         "",
         "",
         {"line lost"}},
        {"a commented chip header with text after it, kept with its lines and told",
         kWindow + "# [Pinloom][BirchK] old\nUART0=baud=9600,\n\n" + kChip + kState,
         kWindow + "# [Pinloom][BirchK] old\nUART0=baud=9600,\n\n" + kChip + kState,
         "pinloom: design.ini: section # [Pinloom][BirchK] old was not read (x); it is kept as it is\n",
         "",
         "",
         {}},
        {"a commented chip header with text after it, not told",
         kWindow + "# [Pinloom][BirchK] old\nUART0=baud=9600,\n\n" + kChip + kState,
         kWindow + "# [Pinloom][BirchK] old\nUART0=baud=9600,\n\n" + kChip + kState,
         "",
         "",
         "",
         {"not told"}},
        {"the chip twice: the first kept whole and told",
         kWindow + variant + kChip + kState,
         kWindow + variant + kChip + kState,
         twiceTold,
         "code of BirchP\n",
         "code of BirchP\n",
         {}},
        {"the chip twice: the first dropped",
         kWindow + variant + kChip + kState,
         kWindow + kChip + kState,
         twiceTold,
         "code of BirchP\n",
         "code of BirchP\n",
         {"line lost", "a chip section not used"}},
        {"the chip twice: the first's code",
         kWindow + kChip + variant + kState,
         kWindow + kChip + variant + kState,
         twiceTold,
         "code of the first\n",
         "code of the second\n",
         {"code"}},
    };
    // The same Run stands for the first and the second run, so no example has a second run that
    // changes files; window is false.
    for (const Example& e : examples) {
        SCOPED_TRACE(e.what);
        const edits::Case c{"test", e.what, e.input, false, false};
        const edits::Run first{0, e.output, e.saved, e.code};
        const edits::Verdict v = edits::check(c, base(), first, first, false, e.usedCode);
        std::string got;
        for (const std::string& p : v.problems) got += p + "\n";
        ASSERT_EQ(v.problems.size(), e.problems.size()) << got;
        // rfind(prefix, 0) == 0 holds only when the problem starts with the expected text, so the
        // order of the problems matters as well as their count.
        for (size_t i = 0; i < e.problems.size(); i++) EXPECT_EQ(v.problems[i].rfind(e.problems[i], 0), 0u) << got;
    }
}

TEST(LineEditRule, ASecondRunThatChangesTheFilesAndARefusalThatWrites)
{
    const edits::Case c{"test", "as saved", base().text, true, true};
    const edits::Run first{0, "", base().text, base().code};
    // Only the code file of the second run differs (one more line), and that alone must be
    // reported as exactly one problem.
    edits::Run again = first;
    again.code += "// more\n";
    EXPECT_EQ(edits::check(c, base(), first, again, false, "").problems.size(), 1u);
    // Exit code 2 with a design that grew by one character: a refusal that still wrote the file
    // fails.
    const edits::Run refused{2, "refused", base().text + "x", base().code};
    EXPECT_FALSE(edits::check(c, base(), refused, refused, false, "").ok());
    // Exit code 134 with both files as saved still fails, so an unchanged file does not excuse a
    // bad exit.
    const edits::Run crashed{134, "", base().text, base().code};
    EXPECT_FALSE(edits::check(c, base(), crashed, crashed, false, "").ok());
}

TEST(LineEditRule, OnlyTheLastChipSectionOfTheFamilyIsKept)
{
    // A section of a Cedar model, outside the family of the key "birche".
    const std::string other = "[Pinloom][CedarM]\nADC=enableClk=1,\n\n";
    // With one Birch chip section only, nothing is dropped and the result is empty, so run_case
    // lays no "used" design.
    EXPECT_EQ(edits::used_chip_only(kWindow + kChip + other + kState, "birche"), "");
    // With a second Birch header written with a blank and in lower case, the earlier BirchP
    // section goes and that later section stays with the rest of the file.
    EXPECT_EQ(edits::used_chip_only(kWindow + kChip + "[Pinloom] [birchk]\n\n" + kState, "birche"),
              kWindow + "[Pinloom] [birchk]\n\n" + kState);
}

// Every kind of edit is made of a saved design, and each edit changes it.
TEST(LineEditGenerator, MakesEveryKindOfEditEachChangingTheDesign)
{
    std::set<std::string> kinds;
    // Indices 0 to 51 of a total of 52 stand for every source of a sweep of 52, so each index's
    // share of the edits is made once.
    for (size_t i = 0; i < 52; i++)
        for (const edits::Case& c : edits::cases_for(i, 52, base())) {
            kinds.insert(c.kind);
            // Only the kind "none" may leave the design as saved; any other kind must change the
            // text.
            if (c.kind != "none") {
                EXPECT_NE(c.text, base().text) << c.label;
            }
        }
    // Across all the indices, the kinds made must be exactly edits::kinds(): none missing and none
    // unlisted.
    EXPECT_EQ(kinds, std::set<std::string>(edits::kinds().begin(), edits::kinds().end()));
}

}  // namespace
