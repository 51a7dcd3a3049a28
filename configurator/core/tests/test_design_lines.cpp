// What the reading of a design section takes and tells of its lines.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "design_lines.h"

// Which lines a section's reading takes, and what it tells: a value not
// read, a key given twice in a line (with its first value), a line whose
// keys a later line gives again (with the values it changes). A line kept
// already is told only when a later line changes a value of it, since the
// program's own line after it always gives its keys again.
TEST(DesignLines, KeysGivenAgainAreToldWithTheEarlierValues)
{
    using P = DesignLines::Pair;
    // A pair read, as written and as the program writes it.
    auto R = [](const char* key, const char* value, const char* asRead = nullptr) {
        return P{key, value, true, "", asRead ? asRead : value};
    };
    DesignLines d("d.ini");
    d.Line("chip", 2, "UART0", {R("baud", "9600"), R("parity", "0")}, true);
    d.Line("chip", 3, "UART1", {P{"baud", "fast", false, "a whole number", ""}}, true);
    d.Line("chip", 4, "UART1", {R("baud", "600"), R("baud", "300")}, true);
    d.Line("chip", 5, "UART0", {R("baud", "921600"), R("parity", "1")}, true);
    d.Line("chip", 6, "UART0", {R("baud", "921600")}, false);  // a comment after it
    d.Line("chip", 7, "UART0", {R("baud", "921600")}, true);
    d.Line("chip", 8, "PLL", {R("loop", "60")}, false);
    d.Line("chip", 9, "PLL", {R("loop", "64")}, true);
    d.Line("state", 11, "", {R("Scale_ClockTree", "300")}, true);
    EXPECT_EQ(d.Taken(), (std::set<size_t>{7, 9, 11}));
    EXPECT_TRUE(d.Told());
    EXPECT_EQ(d.Notices(),
              (std::vector<std::string>{
                  "d.ini: line 3, UART1: baud=fast was not read (baud takes a whole number); the line is kept as it is",
                  "d.ini: line 4, UART1: baud=600 is given twice in the line; the later value is read and the line "
                  "is kept as it is",
                  "d.ini: line 2, UART0: baud=9600, parity=0 are given again on line 5, whose values are read; line "
                  "2 is kept as it is",
                  "d.ini: line 5, UART0: its pairs are given again on line 6 with the same values; line 5 is kept as "
                  "it is",
                  "d.ini: line 8, PLL: loop=60 is given again on line 9, whose value is read; line 8 is kept as it "
                  "is",
              }));

    // A line kept for its comment, whose values the program's own line after
    // it gives again, as it writes them: the values are the same however
    // they were written.
    DesignLines quiet("d.ini");
    quiet.Line("chip", 2, "UART0", {R("baud", "9600")}, false);
    quiet.Line("chip", 3, "UART0", {R("baud", "9600")}, true);
    quiet.Line("chip", 4, "DIV##spi0", {R("multi", "01", "1"), R("div", "0x6", "6")}, false);
    quiet.Line("chip", 5, "DIV##spi0", {R("multi", "1"), R("div", "6")}, true);
    quiet.Line("state", 6, "", {R("Scale_ClockTree", "170", "170.000000")}, false);
    quiet.Line("state", 7, "", {R("Scale_ClockTree", "170.000000")}, true);
    EXPECT_FALSE(quiet.Told()) << (quiet.Notices().empty() ? "" : quiet.Notices().front());
    EXPECT_EQ(quiet.Taken(), (std::set<size_t>{3, 5, 7}));
}
