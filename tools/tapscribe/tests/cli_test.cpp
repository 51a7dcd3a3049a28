// The program as users run it: exit codes and messages for options, probe
// choice and every failure, against scenario files.
#include <gtest/gtest.h>

#include <algorithm>

#include "child.h"
#include "exit_codes.h"
#include "options.h"

namespace {

// Every run prints this path (the executable's path plus ".log") as its first line of standard
// output, so each expected output below starts with it.
const std::string kDefaultLog = std::string(TAPSCRIBE_EXE) + ".log";
// Two probes, listed in this order in the "several probes" message; the lower-case `-usb bbb222`
// below still picks the second one, so the serial filter does not depend on case.
const char *kTwoProbes = "[probe]\nserial = AAA111\nproduct = P1\n[probe]\nserial = BBB222\nproduct = P2\n";

}  // namespace

// Some option errors go to standard error and others are printed as ERROR lines on standard
// output. The search-range errors come only after the banner and have their own exit code.
TEST(Cli, OptionErrorsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"-help"}, kExitOk, kDefaultLog + "\n" + help_text(kDefaultLog), ""},
        {{"-RTTChannel"}, kExitOptions, kDefaultLog + "\n", "ERROR: missing value for option: -RTTChannel\n"},
        {{"-Foo", "1"}, kExitOptions, kDefaultLog + "\n", "ERROR: unknown option: -Foo\n"},
        {{"-If", "jtag"}, kExitOptions, kDefaultLog + "\nERROR: only SWD is supported\n", ""},
        {{"-IP", "127.0.0.1"}, kExitOptions, kDefaultLog + "\nERROR: `-IP` is not supported\n", ""},
        {{"-RTTSearchRanges", "0x20000000 0x8000, 0x20008000 0x8000"}, kExitSearchRange,
         kDefaultLog + "\nTapscribe (v1.1)\n\n",
         "Invalid RTT Search Range format:  0x20008000 0x8000. Expected 'address size'.\n"},
        {{"-RTTSearchRanges", "0x20000000"}, kExitSearchRange, kDefaultLog + "\nTapscribe (v1.1)\n\n",
         "Invalid RTT Search Range format: 0x20000000. Expected 'address size'.\n"},
    };
    for (const Case &c : cases) {
        // No scenario path is given: each case stops on its options, and nothing in its expected
        // output comes from a probe.
        RunResult r = run_tapscribe(c.args, "");
        EXPECT_EQ(r.code, c.code) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

// Each case gives a piece of standard output that must appear somewhere, and the exact standard
// error. An empty piece is found in any output, so those cases check only the code and standard
// error.
TEST(Cli, EveryFailureHasItsOwnCodeAndMessage) {
    struct Case {
        const char *name;
        std::string scenario;
        std::vector<std::string> args;
        int code;
        std::string out_part, err;
    } cases[] = {
        {"no probe", "", {}, kExitProbeChoice, "Tapscribe (v1.1)\n\n", "DAPLink device not found.\n"},
        {"several probes", kTwoProbes, {}, kExitProbeChoice, "Tapscribe (v1.1)\n\n",
         "Mutiple DAPLink devices are found. Use -USB to select one:\nAAA111 P1\nBBB222 P2\n"},
        {"filter matches none", kTwoProbes, {"-USB", "CCC"}, kExitProbeChoice, "", "DAPLink device not found.\n"},
        {"init fails", "fail = dap_init count=0\n[probe]\n", {}, kExitInit, "no CMSIS-DAP interface found\n",
         "ERROR: the probe library could not be initialised.\n"},
        {"scenario broken", "[probe]\nram = 1\n", {}, kExitInit, ":2: 'ram' needs 'address size'\n",
         "ERROR: the probe library could not be initialised.\n"},
        // The line of the check is the one earlier builds printed.
        {"open fails", "fail = dap_open\n[probe]\n", {}, kExitConnect,
         "dap_open(dap_link, &sel_dev, 0, clk_speed) = 9 (line $72)\n",
         "Failed to connect to target. Is it in power saving mode?\n"},
        {"target asleep", "fail = dap_enable count=0 code=5\n[probe]\n", {}, kExitConnect,
         "dap_enable(dap_link, &v) = 5 (line $73)\n", "Failed to connect to target. Is it in power saving mode?\n"},
        {"no control block", "[probe]\nrtt = none\n", {}, kExitNoControlBlock,
         "Searching for RTT Control Block ... ", "not found.\n"},
        {"block elsewhere", "[probe]\nrtt = 0x20000100\n", {}, kExitNoControlBlock, "", "not found.\n"},
        {"unused channel", "[probe]\n", {"-RTTChannel", "1"}, kExitChannel, "found at 0x20000000\n",
         "ERROR: RTT channel 1 has an unusable buffer: 0 bytes at 0x0.\n"},
        {"hostile size", "[probe]\nstream = none\nword = 0x20000020 0x7FFFFFFF\n", {}, kExitChannel, "",
         "ERROR: RTT channel 0 has an unusable buffer: 2147483647 bytes at 0x200000b4.\n"},
        {"channel out of table", "[probe]\nrtt_up = 2\n", {"-RTTChannel", "2"}, kExitChannel, "",
         "ERROR: RTT channel 2 does not exist (the target has 2 up-channels).\n"},
        {"descriptor unreadable", "fail = dap_read_memory addr=0x20000018\n[probe]\n", {}, kExitChannel, "",
         "ERROR: reading the RTT channel from the target failed (9).\n"},
        {"log file not creatable", "[probe]\n", {"/nonexistent-dir/x.log"}, kExitLogFile, "",
         "ERROR: cannot create log file /nonexistent-dir/x.log: No such file or directory\n"},
    };
    // A fresh folder for each case keeps one case's scenario and log files away from the next.
    for (const Case &c : cases) {
        TempDir dir;
        // Even an empty scenario is written to a file: a file with no probe section is what gives
        // "DAPLink device not found."
        RunResult r = run_tapscribe(c.args, dir.write("scenario.ini", c.scenario));
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_part), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// The range 0x20000000 0x1000 covers 0x20000200, where the scenario puts the control block, so the
// search finds it inside the given range.
TEST(Cli, ChosenProbeRunsToTheKeyAndLogs) {
    TempDir dir;
    std::string log = dir.file("chosen.log");
    Child c({"-usb", "bbb222", "-RTTSearchRanges", "0x20000000 0x1000", log},
            dir.write("scenario.ini", std::string(kTwoProbes) + "rtt = 0x20000200\n"));
    // The key is sent only after the transfer line, so the whole start-up text is already in
    // `out`.
    ASSERT_TRUE(c.wait_for_output("Transfering ...\r"));
    c.send("q");
    EXPECT_EQ(c.wait_exit(), kExitOk) << c.err;
    EXPECT_EQ(c.err, "");
    std::string expected = kDefaultLog + "\nTapscribe (v1.1)\n\n"
                           "DAPLink device confirmed successfully.\n"
                           "Core idcode = 0x2ba01477\n"
                           "Connected to:\n"
                           "        Vendor: Suite simulation\n"
                           "       Product: P2\n"
                           "           S/N: BBB222\n"
                           "  Capabilities: SWD, JTAG, SWO-UART\n"
                           "\n\n"
                           "Searching for RTT Control Block ... found at 0x20000200\n"
                           "Selected RTT Channel description:\n  Index: 0\n  Name:  Terminal\n  Size:  1024 bytes.\n\n"
                           "Output file: : " + log + "\n\n"
                           "Getting RTT data from target. Press any key to quit.\n" +
                           std::string(60, '-') + "\n\nTransfering ...\r";
    // Only the start is compared: rate lines and the shut-down lines follow "Transfering ...\r".
    EXPECT_EQ(c.out.substr(0, expected.size()), expected);
    EXPECT_NE(c.out.find("\nShuting down ...\nstopped\n"), std::string::npos);
    std::string data = read_file(log);
    ASSERT_GE(data.size(), 24u);
    // The first eight bytes of the 24-byte log header, each byte preceded by FF in the way
    // header_word reads.
    EXPECT_EQ(data.substr(0, 8), std::string("\xFF\x54\xFF\x52\xFF\x41\xFF\x01", 8));
}

// run_tapscribe closes standard input at once. End of input ends the run the way a key does, with
// code kExitOk.
TEST(Cli, EndOfInputStopsTheRun) {
    TempDir dir;
    RunResult r = run_tapscribe({dir.file("a.log")}, dir.write("scenario.ini", "[probe]\n"));
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find("stopped\n"), std::string::npos);
}

// The scenario makes the reader's first RdOff write fail. The run does not end until a key is
// sent, and it still prints "stopped", but it exits with the reader's own code.
TEST(Cli, ReaderThatCannotWriteRdOffEndsWithItsOwnCode) {
    TempDir dir;
    // The first write is the first drain's; the reader's first one fails.
    Child c({dir.file("a.log")}, dir.write("scenario.ini", "fail = dap_write_word from=2 count=0\n[probe]\n"));
    ASSERT_TRUE(c.wait_for_error("failed to update RdOff\n"));
    c.send("\n");
    EXPECT_EQ(c.wait_exit(), kExitReaderFailed);
    EXPECT_EQ(c.err, "ERROR: failed to update RdOff\n");
    EXPECT_NE(c.out.find("stopped\n"), std::string::npos);
}

// A device with no room gives ENOSPC. A 10-byte limit is smaller than the 24-byte header, so the
// first write fails with EFBIG, which shows the program does not die of SIGXFSZ.
TEST(Cli, LogThatTakesNotEvenItsHeaderEndsTheRunAtOnce) {
    struct Case {
        const char *name;
        bool device;
        long long limit;
        const char *reason;
    } cases[] = {
        {"full device", true, -1, "No space left on device"},
        {"room for 10 bytes", false, 10, "File too large"},
    };
    for (const Case &k : cases) {
        TempDir dir;
        std::string log = k.device ? "/dev/full" : dir.file("a.log");
        // Standard input stays open: the run ends without a key.
        Child c({log}, dir.write("scenario.ini", "[probe]\n"), Child::Mode::Pipes, k.limit);
        EXPECT_EQ(c.wait_exit(), kExitLogWrite) << k.name;
        EXPECT_EQ(c.err, "ERROR: writing the log file " + log + " failed: " + k.reason + ".\n") << k.name;
        EXPECT_EQ(c.out.find("Transfering"), std::string::npos) << k.name;
    }
}

TEST(Cli, FullDiskIsToldAtOnceAndItsBytesWaitInTheTarget) {
    struct Case {
        const char *name;
        std::string scenario;
        uint64_t total;
        long long limit;
    } cases[] = {
        // The 800-byte banner: the disk fills inside the first block.
        {"in the first block", banner_and(""), 800, 24 + 300},
        // The first block is at most one ring (1024 bytes).
        {"in a later pass", "[probe]\nstream = counter\nstream_bytes = 40000\nstream_rate = 20000\n", 40000, 12288},
    };
    for (const Case &k : cases) {
        TempDir dir;
        std::string log = dir.file("a.log");
        Child c({log}, dir.write("scenario.ini", k.scenario), Child::Mode::Pipes, k.limit);
        const std::string error = "ERROR: writing the log file " + log + " failed: File too large.\n";
        ASSERT_TRUE(c.wait_for_error(error, std::chrono::seconds(30))) << k.name << "\n" << c.err;

        // While the disk stays full, the file holds the stream up to its
        // limit and the rate line counts no more than that.
        for (int line = 0; line < 2; ++line) {
            // Two rate lines that start after the error, each read up to its closing "\r" so that
            // its figure is complete.
            size_t at = c.out.size();
            ASSERT_TRUE(c.wait_for_output("Data written: ", std::chrono::seconds(30), at)) << k.name;
            // The search for "\r" starts at that line's "Data written: ", so the "\r" found is the
            // one that ends this rate line.
            ASSERT_TRUE(c.wait_for_output("\r", std::chrono::seconds(30), c.out.find("Data written: ", at)));
        }
        std::string data = read_file(log);
        // The file has grown to exactly the limit and no further.
        ASSERT_EQ(data.size(), uint64_t(k.limit)) << k.name;
        // The channel bytes come after the 24-byte header; in the second case that is 12288 - 24 =
        // 12264 bytes.
        uint64_t channel = data.size() - 24;
        EXPECT_EQ(counter_prefix(data), channel) << k.name;
        // The header word at offset 16 is capped at the channel bytes actually in the file. The
        // rate line's figure, added to it, may not go past what the file holds.
        uint64_t first_block_in_file = std::min<uint64_t>(header_word(data, 16), channel);
        EXPECT_LE(first_block_in_file + last_written_at_least(c.out), channel) << k.name << "\n" << c.out;
        EXPECT_EQ(c.out.find("complete and drained"), std::string::npos) << k.name;

        // Room again: what waited in the target follows without a gap.
        c.set_file_size_limit(-1);
        ASSERT_TRUE(c.wait_for_output("complete and drained", std::chrono::seconds(60))) << k.name;
        data = read_file(log);
        // The file now holds the header plus the whole stream: 824 bytes in the first case and
        // 40024 in the second.
        EXPECT_EQ(data.size(), 24 + k.total) << k.name;
        EXPECT_EQ(counter_prefix(data), k.total) << k.name;
        c.close_input();
        // The run still ends with kExitLogWrite after recovering, and standard error holds the
        // error message exactly once.
        EXPECT_EQ(c.wait_exit(), kExitLogWrite) << k.name;
        EXPECT_EQ(c.err, error) << k.name;
    }
}
