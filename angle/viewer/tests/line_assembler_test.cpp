// Line assembly from received chunks into the one-line slot.
#include "line_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A step feeds one chunk; with `take` the UI thread then takes the waiting
// line (if any).
struct Step {
    // Bytes handed to feed() in one call; they may hold several lines, part of one, or none.
    std::string chunk;
    // False leaves a delivered line waiting in the slot, so lines completed by the next steps find
    // it full.
    bool take = true;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> delivered;
};

// Builds a fresh slot and assembler for each case and feeds the steps in order; after a taking
// step it copies the waiting line and releases the slot. Example "line while the slot is full
// dropped": A waits untaken, B then finds the slot full and is dropped, B's step takes A, and C is
// delivered.
std::vector<std::string> run(const std::vector<Step>& steps) {
    LineSlot slot;
    LineAssembler assembler;
    std::vector<std::string> delivered;
    for (const Step& s : steps) {
        assembler.feed(s.chunk.data(), s.chunk.size(), slot);
        if (!s.take) continue;
        if (const char* line = slot.peek()) {
            delivered.emplace_back(line);
            slot.release();
        }
    }
    return delivered;
}

TEST(LineAssembler, Table) {
    // 9999 bytes is the longest line still delivered; one more byte and the whole line is dropped.
    const std::string max_line(9999, 'a');
    const std::string long_line(10000, 'b');
    const Case cases[] = {
        {"LF ends a line", {{"A1\n"}}, {"A1"}},
        {"CR ends a line", {{"X\r"}}, {"X"}},
        {"NUL ends a line", {{std::string("X\0", 2)}}, {"X"}},
        {"CR LF ends one line", {{"X\r\n"}, {"Y\r\n"}}, {"X", "Y"}},
        {"empty lines are ignored", {{std::string("\n\r\n\0\r", 5)}}, {}},
        {"second line of a chunk dropped while the first waits", {{"A1\nB2\n"}}, {"A1"}},
        {"line split across receives", {{"AB"}, {"C"}, {"\n"}}, {"ABC"}},
        {"9999 bytes delivered", {{max_line + "\n"}}, {max_line}},
        {"10000 bytes dropped, the next line delivered", {{long_line + "\nok\n"}}, {"ok"}},
        {"bytes past 10000 discarded", {{long_line}, {long_line}, {"\n"}, {"next\n"}}, {"next"}},
        {"line while the slot is full dropped", {{"A\n", false}, {"B\n"}, {"C\n"}}, {"A", "C"}},
        {"pending bytes carried on", {{"AB"}, {"C\nD\n"}}, {"ABC"}},
    };
    // The case name is printed with a failing comparison to tell which row broke.
    for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.delivered) << c.name;
}

TEST(LineAssembler, OverlongLineIsNotDeliveredEvenWhenTheSlotIsFree) {
    // "10000 bytes dropped" above takes the slot after the whole chunk; here
    // each step is checked on its own.
    LineSlot slot;
    LineAssembler assembler;
    const std::string long_line(10000, 'b');
    assembler.feed(long_line.data(), long_line.size(), slot);
    // An overlong line is still kept pending at 10000 bytes; it is only dropped once its line end
    // arrives.
    EXPECT_EQ(assembler.pending_length(), 10000u);
    assembler.feed("\n", 1, slot);
    EXPECT_EQ(slot.peek(), nullptr);
    // The line end clears the pending bytes without delivering them, so the next line starts
    // empty.
    EXPECT_EQ(assembler.pending_length(), 0u);
    assembler.feed("ok\n", 3, slot);
    ASSERT_NE(slot.peek(), nullptr);
    EXPECT_STREQ(slot.peek(), "ok");
}

}  // namespace
