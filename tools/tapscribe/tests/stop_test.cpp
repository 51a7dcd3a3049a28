// How a session ends as a script or a service runs it (standard input a
// pipe that stays open): stop signals, the log on disk while it runs, and a
// probe that stops answering.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "child.h"
#include "exit_codes.h"

namespace {

using namespace std::chrono_literals;

const std::string kClosing = "\nShuting down ...\nstopped\n";

bool text_at(const std::string &out, size_t at, const std::string &text) {
    return out.compare(at, text.size(), text) == 0;
}

const std::string kNotice = "probe not answering for ";

// Waits for a whole rate line with the notice at `from` or after; the
// notice's place, or npos.
size_t wait_for_notice(Child &c, size_t from = 0) {
    if (!c.wait_for_output(kNotice, 30s, from)) return std::string::npos;
    size_t at = c.out.find(kNotice, from);
    return c.wait_for_output("\r", 30s, at) ? at : std::string::npos;
}

// The seconds that the notice at `at` shows.
long notice_seconds(const std::string &out, size_t at) {
    return std::strtol(out.c_str() + at + kNotice.size(), nullptr, 10);
}

// The log: header magic, then exactly the counter stream, at least as long
// as the first block and what the last rate line counted.
void expect_whole_counter_log(const std::string &log, const std::string &out, const std::string &what) {
    std::string data = read_file(log);
    ASSERT_GE(data.size(), 24u) << what;
    EXPECT_EQ(data.substr(0, 8), std::string("\xFF\x54\xFF\x52\xFF\x41\xFF\x01", 8)) << what;
    uint64_t channel_bytes = data.size() - 24;
    EXPECT_EQ(counter_prefix(data), channel_bytes) << what;
    EXPECT_LE(header_word(data, 16), 1024u) << what;  // the first block is at most one ring
    EXPECT_GE(channel_bytes, header_word(data, 16) + last_written_at_least(out)) << what;
}

const std::string kBannerDrained = "sim: stream of 800 bytes complete and drained";

// Waits until `path` exists, taking in the program's output meanwhile.
bool wait_for_file(Child &c, const std::string &path) {
    auto limit = std::chrono::steady_clock::now() + 60s;
    while (access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() >= limit) return false;
        c.read_available();
        usleep(1000);
    }
    return true;
}

// A counter stream at 20000 bytes per second, and `fault`.
std::string counter_and(const std::string &fault) {
    return fault + "\n[probe]\nstream = counter\nstream_rate = 20000\n";
}

// A counter stream whose WrOff reads take 2 ms each, and `fault`.
std::string slow_polls_and(const std::string &fault) {
    return "delay = dap_read_word us=2000 addr=0x20000024 count=0\n" + fault +
           "\n[probe]\nstream = counter\nstream_rate = 20000\n";
}

}  // namespace

TEST(Stop, SignalEndsTheSessionAsTheKeyDoesWithTheLogWhole) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::string what = strsignal(sig);
        TempDir dir;
        std::string log = dir.file("s.log");
        Child c({log}, dir.write("scenario.ini", "[probe]\nstream = counter\nstream_rate = 20000\n"));
        ASSERT_TRUE(c.wait_for_output("Data written: ")) << what;
        c.signal(sig);
        EXPECT_EQ(c.wait_exit(), kExitOk) << what << "\n" << c.out << c.err;
        EXPECT_NE(c.out.find(kClosing), std::string::npos) << what;
        EXPECT_EQ(c.err, "") << what;
        expect_whole_counter_log(log, c.out, what);
    }
}

TEST(Stop, SignalFromTheVeryStartEndsTheSessionOnceTheLogIsBegun) {
    // The probe library takes a moment to start: the signal arrives while
    // the program connects, right after the first line it prints.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::string what = strsignal(sig);
        TempDir dir;
        std::string log = dir.file("s.log");
        Child c({log}, dir.write("scenario.ini",
                                 "delay = dap_init us=300000\n"
                                 "[probe]\nstream = counter\nstream_rate = 20000\n"));
        ASSERT_TRUE(c.wait_for_output("\n")) << what;
        c.signal(sig);
        EXPECT_EQ(c.out.find("Core idcode"), std::string::npos) << what;
        EXPECT_EQ(c.wait_exit(), kExitOk) << what << "\n" << c.out << c.err;
        EXPECT_NE(c.out.find("Transfering ...\r"), std::string::npos) << what;
        EXPECT_NE(c.out.find(kClosing), std::string::npos) << what;
        EXPECT_EQ(c.err, "") << what;
        expect_whole_counter_log(log, c.out, what);
    }
}

TEST(Stop, SignalDuringALongSearchEndsItAfterTheReadUnderWay) {
    // The control block lies at the end of 16 MiB searched in reads of 512
    // bytes that take 2 ms each: the whole search would take over a minute.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::string what = strsignal(sig);
        TempDir dir;
        std::string log = dir.file("s.log");
        Child c({"-RTTSearchRanges", "0x20000000 0x1000000", log},
                dir.write("scenario.ini", "delay = dap_read_memory us=2000 count=0\n[probe]\n"
                                          "ram = 0x20000000 0x1000000\nrtt = 0x20FFF000\nstream = counter\n"));
        const std::string searching = "Searching for RTT Control Block ... ";
        ASSERT_TRUE(c.wait_for_output(searching)) << what;
        c.signal(sig);
        EXPECT_EQ(c.wait_exit(), kExitNoControlBlock) << what << "\n" << c.out << c.err;
        EXPECT_EQ(c.out.substr(c.out.find(searching)), searching + "\nShuting down ...stopped\n") << what;
        EXPECT_EQ(c.err, "ERROR: stopped before the RTT control block was found; nothing was logged.\n") << what;
        EXPECT_NE(access(log.c_str(), F_OK), 0) << what;
    }
}

TEST(Stop, WithoutStandardInputTheSessionEndsAfterTheFirstBlock) {
    // Started with standard input closed, there is no key to wait for: the
    // session ends as at once, and the stop signals' own pipe does not take
    // standard input's place.
    TempDir dir;
    std::string log = dir.file("s.log");
    Child c({log}, dir.write("scenario.ini", "[probe]\nstream = counter\nstream_rate = 20000\n"), Child::Mode::NoInput);
    EXPECT_EQ(c.wait_exit(30s), kExitOk) << c.out << c.err;
    EXPECT_NE(c.out.find(kClosing), std::string::npos);
    expect_whole_counter_log(log, c.out, "no standard input");
}

TEST(Stop, SignalBeforeTheKeyWaitEndsTheSessionOnceTheLogIsBegun) {
    // Each WrOff read takes 5 ms, so the first drain's wait for data on the
    // silent channel lasts seconds: the signal arrives during it.
    TempDir dir;
    std::string log = dir.file("s.log");
    Child c({log}, dir.write("scenario.ini",
                             "delay = dap_read_word us=5000 addr=0x20000024 count=0\n"
                             "[probe]\nstream = none\n"));
    ASSERT_TRUE(c.wait_for_output("  Size:  1024 bytes.\n"));
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait_exit(), kExitOk) << c.out << c.err;
    EXPECT_NE(c.out.find("Transfering ...\r"), std::string::npos);
    EXPECT_NE(c.out.find(kClosing), std::string::npos);
    std::string data = read_file(log);
    ASSERT_EQ(data.size(), 24u);
    EXPECT_EQ(header_word(data, 16), 0u);
}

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

TEST(Stop, KilledAtAnyMomentTheBytesHandedBackAreInTheFile) {
    // The firmware tells the end of its banner once RdOff has passed the
    // banner's last byte; from then on the log holds the banner, whenever
    // the program dies. The first block goes back to the target before the
    // program waits up to a second for more: kills during that wait too.
    struct Moment {
        const char *name;
        std::string output;                   // the kill follows this output, or
        std::chrono::milliseconds after_log;  // this time after the log appears
    } moments[] = {
        {"50 ms after the log appears", "", 50ms},
        {"500 ms after the log appears", "", 500ms},
        {"as the banner is handed back", kBannerDrained, 0ms},
        {"as the reader starts", "Transfering ...\r", 0ms},
    };
    for (const Moment &m : moments) {
        TempDir dir;
        std::string log = dir.file("k.log");
        Child c({log}, dir.write("scenario.ini", banner_and("")));
        if (m.output.empty()) {
            ASSERT_TRUE(wait_for_file(c, log)) << m.name;
            std::this_thread::sleep_for(m.after_log);
        } else {
            ASSERT_TRUE(c.wait_for_output(m.output)) << m.name << "\n" << c.out;
        }
        c.signal(SIGKILL);
        ASSERT_EQ(c.wait_exit(), Child::kSignalled) << m.name;
        std::string data = read_file(log);
        if (c.out.find(kBannerDrained) == std::string::npos) {
            // Killed before the banner went back: it stays in the target.
            EXPECT_TRUE(m.output.empty()) << m.name;
            continue;
        }
        EXPECT_EQ(data.size(), 24u + 800u) << m.name;
        EXPECT_EQ(header_word(data, 16), 800u) << m.name;
        EXPECT_EQ(counter_prefix(data), 800u) << m.name;
    }
}

TEST(Stop, ProbeThatStopsAnsweringForGoodIsShownAndReported) {
    struct Case {
        const char *name;
        std::string fault;
    } cases[] = {
        // After at least a second of logging.
        {"WrOff reads fail from the 500th on", "fail = dap_read_word addr=0x20000024 from=500 count=0"},
        // The first four reads are the search, the control block, the
        // descriptor and the name; the first drain's are the first to fail.
        {"every read of the ring fails", "fail = dap_read_memory from=5 count=0"},
        // A damaged control block: a write offset outside the ring.
        {"WrOff reads 0xFFFFFFFF from the 500th on",
         "corrupt = dap_read_word value=0xFFFFFFFF addr=0x20000024 from=500 count=0"},
    };
    for (const Case &k : cases) {
        TempDir dir;
        std::string log = dir.file("s.log");
        Child c({log}, dir.write("scenario.ini", slow_polls_and(k.fault)));
        // Quiet for the first seconds, then shown on the rate line, which
        // stays within 80 columns, and counted up on the lines after it. (The
        // seconds a line shows depend on when the passes end: only their
        // order is certain.)
        size_t first = wait_for_notice(c);
        ASSERT_NE(first, std::string::npos) << k.name << "\n" << c.out;
        size_t second = wait_for_notice(c, first + 1);
        ASSERT_NE(second, std::string::npos) << k.name << "\n" << c.out;
        EXPECT_GE(notice_seconds(c.out, first), 3) << k.name << "\n" << c.out;
        EXPECT_GT(notice_seconds(c.out, second), notice_seconds(c.out, first)) << k.name << "\n" << c.out;
        size_t line = c.out.rfind('\r', first) + 1;
        EXPECT_TRUE(text_at(c.out, line, "Transfer rate: 0.00 kB/s Data written: ")) << c.out.substr(line);
        EXPECT_LE(c.out.find('\r', first) - line, 80u);

        c.close_input();
        EXPECT_EQ(c.wait_exit(), kExitNoAnswer) << k.name << "\n" << c.out << c.err;
        EXPECT_NE(c.out.find(kClosing), std::string::npos) << k.name;
        EXPECT_EQ(c.err.rfind("ERROR: the probe was not answering: no read has succeeded for ", 0), 0u) << c.err;
        expect_whole_counter_log(log, c.out, k.name);
    }
}

TEST(Stop, NoticeClearsWhenTheProbeAnswersAgain) {
    TempDir dir;
    std::string log = dir.file("s.log");
    // WrOff reads 500 to 2999 fail: for at least five seconds.
    Child c({log},
            dir.write("scenario.ini", slow_polls_and("fail = dap_read_word addr=0x20000024 from=500 count=2500")));
    size_t notice = wait_for_notice(c);
    ASSERT_NE(notice, std::string::npos) << c.out;
    // The first rate line without the notice covers the longer line it
    // overwrites; after it the stream goes on.
    ASSERT_TRUE(c.wait_for_output("B                ", 30s, notice)) << c.out.substr(notice);
    size_t last = c.out.rfind(kNotice);
    size_t line = c.out.find('\r', last) + 1;
    ASSERT_TRUE(c.wait_for_output("\r", 30s, line));
    size_t cleared = c.out.find('\r', line);
    EXPECT_TRUE(text_at(c.out, line, "Transfer rate: ")) << c.out.substr(line);
    EXPECT_GE(cleared - line, line - 1 - (c.out.rfind('\r', last) + 1)) << c.out.substr(notice);
    uint64_t before = last_written_at_least(c.out);
    while (last_written_at_least(c.out) <= before + 1000)
        ASSERT_TRUE(c.wait_for_output("\r", 30s, c.out.rfind('\r') + 1)) << c.out.substr(cleared);

    c.close_input();
    EXPECT_EQ(c.wait_exit(), kExitOk) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.out.find(kNotice, cleared), std::string::npos);
    expect_whole_counter_log(log, c.out, "stretch");
}

TEST(Stop, FullDiskAndAProbeThatStopsAnsweringAreBothTold) {
    // The log takes the header and 100 bytes of the banner; every WrOff read
    // after the first drain's first one fails.
    TempDir dir;
    std::string log = dir.file("s.log");
    Child c({log}, dir.write("scenario.ini", banner_and("fail = dap_read_word addr=0x20000024 from=2 count=0")),
            Child::Mode::Pipes, 24 + 100);
    const std::string written = "ERROR: writing the log file " + log + " failed: File too large.\n";
    ASSERT_TRUE(c.wait_for_error(written, 30s)) << c.err;
    ASSERT_NE(wait_for_notice(c), std::string::npos) << c.out;
    c.close_input();
    EXPECT_EQ(c.wait_exit(), kExitLogWrite) << c.out << c.err;
    EXPECT_EQ(c.err.rfind(written + "ERROR: the probe was not answering: no read has succeeded for ", 0), 0u) << c.err;
    std::string data = read_file(log);
    ASSERT_EQ(data.size(), 24u + 100u);
    EXPECT_EQ(header_word(data, 16), 800u);
    EXPECT_EQ(counter_prefix(data), 100u);
}

TEST(Stop, RunThatEndsWhileItsReadsFailSaysSoAlsoWithinItsFirstSeconds) {
    // The grace before the rate line's notice does not decide what the end
    // tells: only whether the reads were failing as the run ended.
    struct Case {
        const char *name;
        std::string scenario;
        std::string stop_after;  // the output after which the input closes
        int code;
    } cases[] = {
        // The first four reads are the search, the control block, the
        // descriptor and the name. The banner is in the ring before the
        // first drain tries to read it.
        {"every ring read fails, stopped at once", banner_and("fail = dap_read_memory from=5 count=0"), "",
         kExitNoAnswer},
        {"every WrOff read fails, stopped as the reader starts",
         counter_and("fail = dap_read_word addr=0x20000024 count=0"), "Transfering ...\r", kExitNoAnswer},
        {"ring reads fail in the reader, stopped at its first rate line",
         counter_and("fail = dap_read_memory from=6 count=0"), "Data written: ", kExitNoAnswer},
        {"the first ring reads fail, later ones answer", counter_and("fail = dap_read_memory from=5 count=3"),
         "Data written: ", kExitOk},
    };
    for (const Case &k : cases) {
        TempDir dir;
        std::string log = dir.file("s.log");
        Child c({log}, dir.write("scenario.ini", k.scenario));
        if (!k.stop_after.empty()) {
            ASSERT_TRUE(c.wait_for_output(k.stop_after)) << k.name << "\n" << c.out;
        }
        c.close_input();
        EXPECT_EQ(c.wait_exit(), k.code) << k.name << "\n" << c.out << c.err;
        EXPECT_NE(c.out.find(kClosing), std::string::npos) << k.name;
        EXPECT_EQ(c.out.find(kNotice), std::string::npos) << k.name;  // ended within the grace
        if (k.code == kExitNoAnswer)
            EXPECT_EQ(c.err.rfind("ERROR: the probe was not answering: no read has succeeded for ", 0), 0u) << c.err;
        else
            EXPECT_EQ(c.err, "") << k.name;
        expect_whole_counter_log(log, c.out, k.name);
    }
}

TEST(Stop, AStopWhileAProbeCallHangsEndsTheRunWithoutIt) {
    // One probe call takes 10 s: dap_open while the program connects, a
    // read of the ring while it logs, or dap_free at the end that the key
    // begins. The stop comes a second into the call (the key's own end, at
    // once);
    // the run ends long before the call would return, says which call it
    // left, and the log holds its header and the stream, nothing else.
    struct Case {
        const char *call;
        std::string fault;
        std::string before_stop;  // output that comes right before the call
        bool key;                 // the key stops it, else SIGTERM
    };
    const Case cases[] = {
        {"dap_open", "delay = dap_open us=10000000", "DAPLink device confirmed successfully.\n", false},
        {"dap_read_memory", "delay = dap_read_memory us=10000000 from=30", "Transfering ...\r", true},
        {"dap_read_memory", "delay = dap_read_memory us=10000000 from=30", "Transfering ...\r", false},
        {"dap_free", "delay = dap_free us=10000000", "Transfering ...\r", true},
    };
    for (const Case &k : cases) {
        std::string what = std::string(k.call) + (k.key ? ", the key" : ", SIGTERM");
        TempDir dir;
        std::string log = dir.file("s.log");
        Child c({log}, dir.write("scenario.ini", counter_and(k.fault)));
        ASSERT_TRUE(c.wait_for_output(k.before_stop)) << what;
        std::this_thread::sleep_for(1s);
        auto stop = std::chrono::steady_clock::now();
        if (k.key)
            c.send("x");
        else
            c.signal(SIGTERM);
        EXPECT_EQ(c.wait_exit(), kExitNoAnswer) << what << "\n" << c.out << c.err;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - stop;
        EXPECT_LT(took.count(), 5.0) << what << ": the run waited for the call";
        EXPECT_EQ(c.err.rfind(std::string("ERROR: the probe did not answer: ") + k.call + " had not returned ", 0), 0u)
            << what << "\n"
            << c.err;
        if (std::string(k.call) == "dap_open") {
            EXPECT_NE(c.out.find("\nShuting down ...stopped\n"), std::string::npos) << what << "\n" << c.out;
            EXPECT_NE(access(log.c_str(), F_OK), 0) << what << ": a log was made";
        } else {
            EXPECT_NE(c.out.find(kClosing), std::string::npos) << what << "\n" << c.out;
            std::string data = read_file(log);
            ASSERT_GE(data.size(), 24u) << what;
            EXPECT_EQ(counter_prefix(data), data.size() - 24) << what;
        }
    }
}

TEST(Stop, AKeyPressedWhileASlowCallConnectsIsHeardOnceTheLogIsBegun) {
    // The key is a stop from the moment the program waits for it: pressed
    // while dap_open takes 3 s, it waits in the input until the logging has
    // begun, and then ends the session as the key always does.
    TempDir dir;
    std::string log = dir.file("s.log");
    Child c({log}, dir.write("scenario.ini", counter_and("delay = dap_open us=3000000")));
    ASSERT_TRUE(c.wait_for_output("DAPLink device confirmed successfully.\n"));
    std::this_thread::sleep_for(500ms);
    c.send("x");
    EXPECT_EQ(c.wait_exit(), kExitOk) << c.out << c.err;
    EXPECT_NE(c.out.find("Transfering ...\r"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find(kClosing), std::string::npos) << c.out;
    EXPECT_EQ(c.err.find("ERROR"), std::string::npos) << c.err;
    expect_whole_counter_log(log, c.out, "a key while connecting");
}

TEST(Stop, AStopWhileARunOfShortCallsGoesOnEndsItASecondLater) {
    // Every call of the connection takes 0.6 s: connecting takes over four
    // seconds, none of its calls hangs. A stop right after the first line
    // ends the run about a second later, inside whichever call is under
    // way, with the closing lines; no log was made.
    TempDir dir;
    std::string log = dir.file("s.log");
    std::string slow;
    for (const char *call : {"list_dap_devices", "dap_open", "dap_enable", "dap_info_get_vendor",
                             "dap_info_get_product", "dap_info_get_ser_num", "dap_info_get_capabilities"})
        slow += std::string("delay = ") + call + " us=600000\n";
    Child c({log}, dir.write("scenario.ini", counter_and(slow)));
    ASSERT_TRUE(c.wait_for_output("\n"));
    auto stop = std::chrono::steady_clock::now();
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait_exit(), kExitNoAnswer) << c.out << c.err;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - stop;
    EXPECT_LT(took.count(), 3.0) << "the run went on to its end";
    EXPECT_EQ(c.err.rfind("ERROR: the probe did not answer: ", 0), 0u) << c.err;
    EXPECT_NE(c.out.find("\nShuting down ...stopped\n"), std::string::npos) << c.out;
    EXPECT_NE(access(log.c_str(), F_OK), 0) << "a log was made";
}
