// How a session ends as a script or a service runs it (standard input a
// pipe that stays open): the log on disk while it runs.
#include <gtest/gtest.h>

#include "child.h"
#include "exit_codes.h"

TEST(Stop, EveryByteHandedBackToTheTargetIsInTheFileAlready) {
    // The firmware says "drained" once RdOff has reached its last byte; the
    // program is still running and has closed nothing.
    constexpr uint64_t kTotal = 50000;
    TempDir dir;
    std::string log = dir.file("s.log");
    Child c({log}, dir.write("scenario.ini", "[probe]\nstream = counter\nstream_rate = 0\nstream_bytes = " +
                                                 std::to_string(kTotal) + "\n"));
    ASSERT_TRUE(c.wait_for_output("complete and drained"));
    std::string data = read_file(log);
    EXPECT_EQ(data.size(), 24 + kTotal);
    EXPECT_EQ(counter_prefix(data), kTotal);
    c.close_input();
    EXPECT_EQ(c.wait_exit(), kExitOk) << c.err;
}
