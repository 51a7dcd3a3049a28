// Finding the control block through the simulated probe.
#include <gtest/gtest.h>

#include "control_block.h"
#include "probe_fixture.h"

namespace {
uint32_t search(const std::string &scenario, std::vector<SearchRange> ranges, std::string *err = nullptr) {
    ConnectedSession c(scenario);
    testing::internal::CaptureStderr();
    uint32_t found = find_control_block(c.s.probe, ranges);
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return found;
}
}  // namespace

TEST(ControlBlockSearch, FindsAlignedBlocksAnywhereInTheRange) {
    struct Case {
        uint32_t at;
        std::vector<SearchRange> ranges;
        uint32_t expect;
    } cases[] = {
        {0x20000000, {{0x20000000, 24}}, 0x20000000},           // the defaults
        {0x20000100, {{0x20000000, 0x1000}}, 0x20000100},       // in the first chunk
        {0x200001FC, {{0x20000000, 0x1000}}, 0x200001FC},       // straddles the first chunk boundary
        {0x200003F8, {{0x20000000, 0x1000}}, 0x200003F8},       // straddles the second
        {0x20000404, {{0x20000000, 0x40F}}, 0x20000404},        // ends with the range
        {0x20000404, {{0x20000000, 0x40E}}, 0},                 // one byte short
        {0x20000800, {{0x20000000, 0x100}, {0x20000700, 0x200}}, 0x20000800},  // second range
    };
    for (const Case &c : cases) {
        char scenario[200];
        std::snprintf(scenario, sizeof scenario, "[probe]\nstream = none\nrtt = 0x%x\n", c.at);
        EXPECT_EQ(search(scenario, c.ranges), c.expect) << std::hex << c.at;
    }
}

TEST(ControlBlockSearch, UnalignedIdentifiersAreReportedAndSkipped) {
    std::string err;
    // 0x200003F6: only the last byte lies in the next 512-byte chunk.
    uint32_t found = search("[probe]\nstream = none\nrtt = 0x20000800\ntext = 0x20000101 SEGGER RTT\n"
                            "text = 0x200001FE SEGGER RTT\ntext = 0x200003F6 SEGGER RTT\n",
                            {{0x20000000, 0x1000}}, &err);
    EXPECT_EQ(found, 0x20000800u);
    EXPECT_EQ(err,
              "found RTT CB at unaligned address 0x20000101\n"
              "found RTT CB at unaligned address 0x200001fe\n"
              "found RTT CB at unaligned address 0x200003f6\n");
}

TEST(ControlBlockSearch, ReadFailuresAbandonOnlyThatRange) {
    std::string err;
    // The second chunk of the first range fails; the second range is read.
    uint32_t found = search("fail = dap_read_memory from=2\n[probe]\nstream = none\nrtt = 0x20000400\n",
                            {{0x20000000, 0x1000}, {0x20000400, 0x100}}, &err);
    EXPECT_EQ(found, 0x20000400u);
    EXPECT_EQ(err, "Error reading memory from 0x20000200\n");

    // Past the end of RAM, and past the end of the address space.
    found = search("[probe]\nstream = none\nram = 0x20000000 0x1000\nrtt = 0x20000800\n",
                   {{0x20000F00, 0x200}, {0xFFFFFF00, 0x200}, {0x20000000, 0x1000}}, &err);
    EXPECT_EQ(found, 0x20000800u);
    EXPECT_EQ(err, "Error reading memory from 0x20000f00\nError reading memory from 0xffffff00\n");
}

TEST(ControlBlockSearch, HugeRangesNeedNoHostMemoryOfTheirSize) {
    std::string err;
    uint32_t found = search("[probe]\nstream = none\nram = 0x20000000 0x1000\nrtt = 0x20000800\n",
                            {{0x20000000, 0xFFFFFFFF}}, &err);
    EXPECT_EQ(found, 0x20000800u);
    EXPECT_EQ(search("[probe]\nrtt = none\nram = 0x20000000 0x1000\n", {{0x20000000, 0xFFFFFFFF}}, &err), 0u);
    EXPECT_EQ(err, "Error reading memory from 0x20001000\n");
}

TEST(ControlBlockSearch, AStopIsAskedAfterEveryReadThatDidNotFindTheBlock) {
    // The block lies in the fifth read of the first range; the first read
    // of the second range fails.
    ConnectedSession c("fail = dap_read_memory addr=0x30000000\n[probe]\nstream = none\nrtt = 0x20000800\n");
    struct Case {
        std::vector<SearchRange> ranges;
        int stop_at;  // the answer to this question is true
        uint32_t expect;
        int asked;
    } cases[] = {
        {{{0x20000000, 0x1000}}, 1, 0, 1},
        {{{0x20000000, 0x1000}}, 4, 0, 4},
        {{{0x20000000, 0x1000}}, 5, 0x20000800, 4},  // found before the fifth question
        {{{0x30000000, 0x1000}, {0x20000000, 0x1000}}, 1, 0, 1},
    };
    for (const Case &k : cases) {
        int asked = 0;
        testing::internal::CaptureStderr();
        uint32_t found = find_control_block(c.s.probe, k.ranges, [&] { return ++asked == k.stop_at; });
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(found, k.expect) << k.stop_at;
        EXPECT_EQ(asked, k.asked) << k.stop_at;
    }
}
