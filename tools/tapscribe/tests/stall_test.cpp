// A FIFO log whose reader stalls (stopped with SIGSTOP, a pager with a full
// screen), resumes or goes away, and stops of every kind at several moments
// around a write that waits for it. One rule over all of them: the run ends
// within about a second of the stop, with its closing lines, no ERROR or
// closing line starting in the middle of another line of the combined output
// (`>out 2>&1`), and an exit code the README gives; and every byte the
// firmware wrote is either in the log or still unread in the target's ring.
//
// CI runs a sample (every moment once); with TAPSCRIBE_FULL_SWEEP=1 in the
// environment (stall_sweep.sh) every kind of stop meets every moment after
// stalls of several lengths.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "child.h"
#include "exit_codes.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program at the other end of the FIFO: a thread that reads along, or
// stalls, as told; it can also close its end and open it again.
class FifoReader {
public:
    explicit FifoReader(const std::string &path) : path_(path) {
        come_back();
        thread_ = std::thread([this] { run(); });
    }
    ~FifoReader() {
        end();
        if (fd_ >= 0) close(fd_);
    }
    void read_along() { set_reading(true); }
    void stall() { set_reading(false); }
    void go_away() {
        std::lock_guard<std::mutex> lock(mutex_);
        close(fd_);
        fd_ = -1;
    }
    void come_back() {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    // Once the program has ended: also what is left in the FIFO. Everything
    // read, in order.
    std::string finish() {
        end();
        char buf[65536];
        ssize_t n;
        while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) data_.append(buf, size_t(n));
        return data_;
    }

private:
    void set_reading(bool reading) {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = reading;
    }
    void end() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void run() {
        char buf[65536];
        while (!done_) {
            ssize_t n = -1;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (reading_ && fd_ >= 0) n = read(fd_, buf, sizeof buf);
                if (n > 0) data_.append(buf, size_t(n));
            }
            if (n <= 0) std::this_thread::sleep_for(1ms);
        }
    }

    std::string path_;
    std::mutex mutex_;
    int fd_ = -1;
    bool reading_ = true;
    std::string data_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct StopKind {
    const char *name;
    int signal;  // 0: the key
};
const StopKind kKinds[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"the key", 0}};

enum class Moment { Before, While, AfterResuming, ResumingAfterTheStop, ReaderGone, FirstBlock };

struct MomentCase {
    Moment moment;
    const char *name;
    std::string scenario;
    std::set<int> codes;  // the exit codes the README gives for it
};

const std::string kReport = "stream_report = yes\n";
const std::string kFullSpeed = "[probe]\nstream = counter\nstream_rate = 0\n" + kReport;

const MomentCase kMoments[] = {
    // 20000 bytes a second take seconds to fill the FIFO: no write waits yet.
    {Moment::Before, "before a write waits", "[probe]\nstream = counter\nstream_rate = 20000\n" + kReport,
     {kExitOk}},
    {Moment::While, "while a write waits", kFullSpeed, {kExitLogWrite}},
    {Moment::AfterResuming, "after the reader read on", kFullSpeed, {kExitOk}},
    {Moment::ResumingAfterTheStop, "the reader reads on 0.2 s after the stop", kFullSpeed,
     {kExitOk, kExitLogWrite}},
    {Moment::ReaderGone, "the reader went and a new one stalls", kFullSpeed, {kExitLogWrite}},
    // A first block of 512 KiB, eight times what the FIFO holds, while the
    // reader reads nothing: the header and the first block wait.
    {Moment::FirstBlock, "while the first block waits",
     "[probe]\nram = 0x20000000 0x100000\nrtt_size = 0x80000\nstream = counter\nstream_rate = 0\n" + kReport,
     {kExitLogWrite}},
};

// "About a second", with room for a loaded machine.
constexpr double kWithinSeconds = 3.0;

struct Outcome {
    int code;
    double seconds;   // from the stop to the end
    std::string out;  // standard output and standard error as one stream
    std::string log;  // what the readers took
};

Outcome run_case(const MomentCase &m, const StopKind &kind, std::chrono::milliseconds stall) {
    TempDir dir;
    std::string fifo = dir.file("log.fifo");
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    FifoReader reader(fifo);
    Child c({fifo}, dir.write("scenario.ini", m.scenario), Child::Mode::Combined);
    Clock::time_point stopped;
    auto stop = [&] {
        stopped = Clock::now();
        if (kind.signal) c.signal(kind.signal);
        else c.send("k");
    };
    if (m.moment == Moment::FirstBlock) {
        reader.stall();
        c.wait_for_output("  Size:  524288 bytes.\n");
        std::this_thread::sleep_for(stall);
        stop();
    } else {
        c.wait_for_output("Transfering ...\r");
        std::this_thread::sleep_for(200ms);  // read along for a while
        reader.stall();
        std::this_thread::sleep_for(stall);
        switch (m.moment) {
        case Moment::AfterResuming:
            reader.read_along();
            std::this_thread::sleep_for(300ms);
            stop();
            break;
        case Moment::ResumingAfterTheStop:
            stop();
            std::this_thread::sleep_for(200ms);
            reader.read_along();
            break;
        case Moment::ReaderGone:
            reader.go_away();
            c.wait_for_output("Broken pipe", 30s);
            reader.come_back();
            std::this_thread::sleep_for(stall);
            stop();
            break;
        default:
            stop();
        }
    }
    Outcome o;
    o.code = c.wait_exit(20s);
    o.seconds = std::chrono::duration<double>(Clock::now() - stopped).count();
    o.out = c.out;
    o.log = reader.finish();
    return o;
}

bool at_line_start(const std::string &text, size_t at) { return at == 0 || text[at - 1] == '\n'; }

// The closing lines at `at`: "Shuting down ...", a line end, any ERROR
// lines, then "stopped".
bool whole_closing(const std::string &out, size_t at) {
    const std::string shutting = "Shuting down ...\n";
    if (out.compare(at, shutting.size(), shutting) != 0) return false;
    at += shutting.size();
    while (out.compare(at, 7, "ERROR: ") == 0) {
        at = out.find('\n', at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return out.compare(at, 8, "stopped\n") == 0;
}

// The firmware's report at its stop: the bytes it wrote and how many of
// them the host had not read. False without one.
bool firmware_report(const std::string &out, uint64_t &wrote, uint64_t &unread) {
    const std::string head = "sim: stream stopped after ";
    size_t at = out.find(head);
    if (at == std::string::npos) return false;
    char *end = nullptr;
    wrote = std::strtoull(out.c_str() + at + head.size(), &end, 10);
    if (std::strncmp(end, " bytes, ", 8) != 0) return false;
    unread = std::strtoull(end + 8, &end, 10);
    return std::strncmp(end, " of them not read", 17) == 0;
}

// What the outcome breaks of the rule; empty when it holds.
std::vector<std::string> violations(const MomentCase &m, const Outcome &o) {
    std::vector<std::string> v;
    char text[160];
    if (o.code == Child::kTimedOut) {
        v.push_back("still running 20 s after the stop");
    } else if (o.seconds > kWithinSeconds) {
        std::snprintf(text, sizeof text, "ended %.1f s after the stop", o.seconds);
        v.push_back(text);
    }
    if (!m.codes.count(o.code)) v.push_back("exit code " + std::to_string(o.code));
    bool told = o.out.find("ERROR: writing the log file ") != std::string::npos;
    if (o.code == kExitOk && o.out.find("ERROR") != std::string::npos) v.push_back("an ERROR with exit code 0");
    if (o.code == kExitLogWrite && !told) v.push_back("exit code 9 without telling the failed write");
    for (size_t at = o.out.find("ERROR"); at != std::string::npos; at = o.out.find("ERROR", at + 1))
        if (!at_line_start(o.out, at)) v.push_back("an ERROR starts in the middle of a line");
    size_t at = o.out.find("Shuting down ...");
    if (at == std::string::npos || !at_line_start(o.out, at) || !whole_closing(o.out, at))
        v.push_back("no whole closing lines");

    if (o.log.size() < 24 || o.log.compare(0, 8, "\xFF\x54\xFF\x52\xFF\x41\xFF\x01", 8) != 0) {
        v.push_back("the log has no header");
        return v;
    }
    uint64_t logged = o.log.size() - 24;
    if (counter_prefix(o.log) != logged) v.push_back("the log is not the stream from its start");
    uint64_t wrote = 0, unread = 0;
    if (!firmware_report(o.out, wrote, unread)) {
        v.push_back("no report of the firmware");
    } else if (wrote - unread != logged) {
        std::snprintf(text, sizeof text, "the firmware wrote %llu bytes, %llu of them unread, the log holds %llu",
                      (unsigned long long)wrote, (unsigned long long)unread, (unsigned long long)logged);
        v.push_back(text);
    }
    return v;
}

}  // namespace

TEST(Stall, StopEndsTheRunWhateverTheFifoReaderDoesAndNothingLoggedIsLost) {
    const bool full = std::getenv("TAPSCRIBE_FULL_SWEEP") != nullptr;
    std::vector<std::chrono::milliseconds> stalls{300ms};
    if (full) stalls = {300ms, 1000ms, 2000ms};
    int cases = 0, failed = 0;
    double longest = 0;
    for (size_t i = 0; i < std::size(kMoments); ++i) {
        const MomentCase &m = kMoments[i];
        for (const StopKind &kind : kKinds) {
            // The key is read only once the logging runs.
            if (m.moment == Moment::FirstBlock && !kind.signal) continue;
            // The sample: every moment once, the kinds of stop taking turns.
            if (!full && &kind != &kKinds[i % std::size(kKinds)]) continue;
            for (auto stall : stalls) {
                Outcome o = run_case(m, kind, stall);
                std::vector<std::string> broken = violations(m, o);
                ++cases;
                if (o.code != Child::kTimedOut) longest = std::max(longest, o.seconds);
                if (broken.empty()) continue;
                ++failed;
                std::string all;
                for (const auto &b : broken) all += "\n  " + b;
                ADD_FAILURE() << kind.name << " " << m.name << " after a stall of " << stall.count() << " ms:" << all
                              << "\n--- output:\n"
                              << o.out;
            }
        }
    }
    std::printf("stall sweep: %d cases, %d failed; the longest run from a stop to its end took %.2f s\n", cases,
                failed, longest);
}

// The log is standard output, a pipe whose reader has stalled (`tapscribe
// /dev/stdout | less` with a full screen): the console's own lines wait for
// the same reader. A stop still ends the run within about a second, with the
// failed write told and its exit code.
TEST(Stall, StopEndsTheRunWhenTheLogIsStandardOutputAndItsReaderStalls) {
    for (const StopKind &kind : {kKinds[1], kKinds[3]}) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        Child c({"/dev/stdout"}, dir.write("scenario.ini", kFullSpeed));
        ASSERT_TRUE(c.wait_for_output("Transfering ...\r"));
        std::this_thread::sleep_for(300ms);  // the pipe fills
        auto stopped = Clock::now();
        if (kind.signal) c.signal(kind.signal);
        else c.send("k");
        int code = c.wait_exit(20s, false);
        double seconds = std::chrono::duration<double>(Clock::now() - stopped).count();
        EXPECT_NE(code, Child::kTimedOut);
        EXPECT_LE(seconds, kWithinSeconds);
        EXPECT_EQ(code, kExitLogWrite);
        EXPECT_NE(c.err.find("ERROR: writing the log file /dev/stdout failed: its reader took nothing more"),
                  std::string::npos)
            << c.err;
    }
}
