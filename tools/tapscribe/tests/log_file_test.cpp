// The log file as other programs share it: a FIFO and its readers, a
// second run on a log that a running one writes, and a run started without
// standard output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "child.h"
#include "exit_codes.h"

namespace {

using namespace std::chrono_literals;

const char *kCounter = "[probe]\nstream = counter\nstream_rate = 20000\n";

// A counter stream of `total` bytes, sent as fast as the host reads.
std::string counter_of(uint64_t total) {
    return "[probe]\nstream = counter\nstream_rate = 0\nstream_bytes = " + std::to_string(total) + "\n";
}

// A FIFO that takes the log, and a reader on it that the test opens without
// waiting for the program and reads at its own pace.
struct FifoLog {
    TempDir dir;
    std::string path = dir.file("log.fifo");
    int reader = -1;
    std::string data;  // what the readers took, in order

    FifoLog() {
        if (mkfifo(path.c_str(), 0600) == 0) open_reader();
    }
    ~FifoLog() { close_reader(); }
    void open_reader() { reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
    void close_reader() {
        if (reader >= 0) close(reader);
        reader = -1;
    }
    // Reads until `data` holds `want` bytes or two minutes have passed,
    // taking in the program's output meanwhile.
    void read_up_to(uint64_t want, Child &c) {
        auto limit = std::chrono::steady_clock::now() + 120s;
        while (data.size() < want && std::chrono::steady_clock::now() < limit) {
            char buf[65536];
            ssize_t got = read(reader, buf, std::min<size_t>(sizeof buf, want - data.size()));
            if (got > 0) data.append(buf, size_t(got));
            else std::this_thread::sleep_for(1ms);
            c.read_available();
        }
    }
};

}  // namespace

TEST(LogFile, FifoThatNoProgramReadsIsRefusedAtOnce) {
    // Opening it for writing would wait for a reader for good.
    TempDir dir;
    std::string fifo = dir.file("log.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Child c({fifo}, dir.write("scenario.ini", kCounter));  // standard input stays open
    EXPECT_EQ(c.wait_exit(30s), kExitLogFile) << c.out << c.err;
    EXPECT_EQ(c.err, "ERROR: cannot create log file " + fifo + ": it is a FIFO and no program reads it\n");
}

TEST(LogFile, FifoWithAReaderTakesTheWholeStreamAtTheReadersPace) {
    // The reader lets the FIFO fill before it reads: the program's writes
    // wait for room, as they would on any FIFO.
    constexpr uint64_t kTotal = 300000;
    FifoLog fifo;
    ASSERT_GE(fifo.reader, 0);
    Child c({fifo.path}, fifo.dir.write("scenario.ini", counter_of(kTotal)));
    ASSERT_TRUE(c.wait_for_output("Transfering ...\r", 60s)) << c.out << c.err;
    std::this_thread::sleep_for(1s);
    fifo.read_up_to(24 + kTotal, c);
    ASSERT_TRUE(c.wait_for_output("complete and drained", 60s)) << c.out;
    c.close_input();
    EXPECT_EQ(c.wait_exit(), kExitOk) << c.err;
    EXPECT_EQ(c.err, "");
    ASSERT_EQ(fifo.data.size(), 24 + kTotal);
    EXPECT_EQ(counter_prefix(fifo.data), kTotal);
}

TEST(LogFile, FifoWhoseReaderGoesIsToldAsAFailedWriteAndTheNextReaderGetsTheRest) {
    constexpr uint64_t kTotal = 300000;
    FifoLog fifo;
    ASSERT_GE(fifo.reader, 0);
    Child c({fifo.path}, fifo.dir.write("scenario.ini", counter_of(kTotal)));
    // The first reader takes part of the stream and goes; the program's
    // next write has no reader.
    fifo.read_up_to(24 + 5000, c);
    fifo.close_reader();
    const std::string told = "ERROR: writing the log file " + fifo.path + " failed: Broken pipe.\n";
    ASSERT_TRUE(c.wait_for_error(told, 60s)) << c.out << c.err;

    // A reader that comes later gets the rest without a gap.
    fifo.open_reader();
    ASSERT_GE(fifo.reader, 0);
    fifo.read_up_to(24 + kTotal, c);
    ASSERT_TRUE(c.wait_for_output("complete and drained", 60s)) << c.out;
    c.close_input();
    EXPECT_EQ(c.wait_exit(), kExitLogWrite) << c.out << c.err;
    EXPECT_NE(c.out.find("\nShuting down ...\nstopped\n"), std::string::npos) << c.out;
    EXPECT_EQ(c.err, told);
    ASSERT_EQ(fifo.data.size(), 24 + kTotal);
    EXPECT_EQ(counter_prefix(fifo.data), kTotal);
}

TEST(LogFile, SecondRunOnALogThatARunningOneWritesIsRefusedAndLeavesItWhole) {
    TempDir dir;
    std::string log = dir.file("s.log");
    std::string scenario = dir.write("scenario.ini", kCounter);
    Child first({log}, scenario);
    ASSERT_TRUE(first.wait_for_output("Data written: ")) << first.out << first.err;

    RunResult second = run_tapscribe({log}, scenario);
    EXPECT_EQ(second.code, kExitLogFile) << second.out << second.err;
    EXPECT_EQ(second.err, "ERROR: cannot create log file " + log + ": another Tapscribe is logging into it\n");

    // The first run goes on into its own log, which holds its stream alone.
    size_t at = first.out.size();
    ASSERT_TRUE(first.wait_for_output("Data written: ", 30s, at));
    first.close_input();
    EXPECT_EQ(first.wait_exit(), kExitOk) << first.err;
    EXPECT_EQ(first.err, "");
    std::string data = read_file(log);
    ASSERT_GE(data.size(), 24u);
    EXPECT_EQ(data.substr(0, 8), std::string("\xFF\x54\xFF\x52\xFF\x41\xFF\x01", 8));
    EXPECT_EQ(counter_prefix(data), data.size() - 24);
    EXPECT_GE(data.size() - 24, header_word(data, 16) + last_written_at_least(first.out));

    // Once it has ended, a run creates the log anew: the longer earlier log
    // leaves nothing behind.
    RunResult later = run_tapscribe({log}, scenario);
    EXPECT_EQ(later.code, kExitOk) << later.err;
    std::string again = read_file(log);
    ASSERT_GE(again.size(), 24u);
    EXPECT_LT(again.size(), data.size());
    EXPECT_EQ(counter_prefix(again), again.size() - 24);
}

TEST(LogFile, WithoutStandardOutputTheLogHoldsTheStreamAlone) {
    // Started with standard output closed (`>&-`): the log must not take
    // its place, or the console's lines would go into it.
    TempDir dir;
    std::string log = dir.file("n.log");
    Child c({log}, dir.write("scenario.ini", kCounter), Child::Mode::NoOutput);
    std::this_thread::sleep_for(1500ms);  // a rate line or more
    c.close_input();
    EXPECT_EQ(c.wait_exit(), kExitOk) << c.err;
    std::string data = read_file(log);
    ASSERT_GE(data.size(), 24u);
    EXPECT_EQ(data.substr(0, 8), std::string("\xFF\x54\xFF\x52\xFF\x41\xFF\x01", 8));
    EXPECT_EQ(counter_prefix(data), data.size() - 24);
    EXPECT_EQ(data.find("Transfer"), std::string::npos);
}
