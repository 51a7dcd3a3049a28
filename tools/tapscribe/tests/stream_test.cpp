// A long stream from the simulated firmware through the program into the
// log file, byte for byte.
#include <gtest/gtest.h>

#include "child.h"
#include "exit_codes.h"

TEST(Stream, SixtyFourMiBArriveByteExact) {
    constexpr uint64_t kTotal = 64ull << 20;
    TempDir dir;
    std::string log = dir.file("stream.log");
    std::string scenario = dir.write("scenario.ini",
                                     "[probe]\nram = 0x20000000 0x40000\nrtt = 0x20000000\nrtt_size = 0x20000\n"
                                     "stream = counter\nstream_rate = 0\nstream_bytes = " +
                                         std::to_string(kTotal) + "\n");
    Child c({log}, scenario);
    // The firmware announces the end once the host has read everything.
    ASSERT_TRUE(c.wait_for_output("sim: stream of " + std::to_string(kTotal) + " bytes complete and drained",
                                  std::chrono::seconds(300)))
        << c.out << c.err;
    c.send("x");
    ASSERT_EQ(c.wait_exit(), kExitOk) << c.err;
    EXPECT_EQ(c.err, "");

    std::string data = read_file(log);
    ASSERT_EQ(data.size(), 24 + kTotal);
    EXPECT_LE(header_word(data, 16), 0x20000u);  // the first block is at most one ring
    EXPECT_EQ(counter_prefix(data), kTotal);
}

TEST(Stream, SlowLinkAndSmallRingWrapManyTimes) {
    constexpr uint64_t kTotal = 200000;
    TempDir dir;
    std::string log = dir.file("slow.log");
    Child c({log}, dir.write("scenario.ini",
                             "[probe]\nrtt_size = 1000\nstream = counter\nstream_rate = 0\nlatency_us = 50\n"
                             "bandwidth = 20000000\nstream_bytes = " + std::to_string(kTotal) + "\n"));
    ASSERT_TRUE(c.wait_for_output("complete and drained", std::chrono::seconds(300))) << c.out << c.err;
    c.close_input();
    ASSERT_EQ(c.wait_exit(), kExitOk) << c.err;
    std::string data = read_file(log);
    ASSERT_EQ(data.size(), 24 + kTotal);
    EXPECT_EQ(counter_prefix(data), kTotal);
}
