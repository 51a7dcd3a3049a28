// Command-line pieces that need no probe: numbers, names, ranges, options.
#include <gtest/gtest.h>

#include "channel.h"
#include "exit_codes.h"
#include "options.h"

// The cases show that text containing "0x", even not at its start, is read as hexadecimal from its
// third character. So "abc0x10" reads "c0", stops at the x and gives 0xC0, and "0x0x10" reads
// "0x10". Other text is decimal, so "0X10" gives 0 and "12abc" stops at 12. Leading spaces are
// skipped, "-1" gives 0xFFFFFFFF, and values past 32 bits stay at 0xFFFFFFFF.
TEST(Options, ParseAddressReadsHexAfterTheThirdCharacterOrDecimal) {
    struct Case {
        const char *text;
        uint32_t value;
    } cases[] = {
        {"0x20001000", 0x20001000}, {"536875008", 0x20001000}, {"0X10", 0},  // only "0x" is hexadecimal
        {"12abc", 12},              {"abc0x10", 0xC0},         {"0x", 0},
        {"-1", 0xFFFFFFFF},         {"99999999999", 0xFFFFFFFF}, {"0xFFFFFFFFF", 0xFFFFFFFF},
        {"  42", 42},               {"0x0x10", 0x10},
    };
    for (const Case &c : cases) EXPECT_EQ(parse_address(c.text), c.value) << c.text;
}

// Only the last lowercase ".exe" is replaced, wherever it stands: "/d.exe/prog" loses everything
// from it on and becomes "/d.log". ".EXE" is not matched, so ".log" is appended, as for a name
// with no ".exe".
TEST(Options, DefaultLogNameReplacesTheLastDotExe) {
    struct Case {
        const char *exe, *log;
    } cases[] = {
        {"C:\\tools\\tapscribe.exe", "C:\\tools\\tapscribe.log"},
        {"/usr/bin/tapscribe", "/usr/bin/tapscribe.log"},
        {"/x/TAPSCRIBE.EXE", "/x/TAPSCRIBE.EXE.log"},
        {"a.exe.exe", "a.exe.log"},
        {"/d.exe/prog", "/d.log"},
        {"ab", "ab.log"},
    };
    for (const Case &c : cases) EXPECT_EQ(default_log_name_for(c.exe), c.log) << c.exe;
    // The running test program's path must hold no ".exe", since the expected name is that path
    // with ".log" appended.
    EXPECT_EQ(default_log_name(), std::string(TAPSCRIBE_TEST_EXE) + ".log");
}

// An empty text gives one 24-byte range at the address passed in. Pieces are split at each comma
// and must be exactly two numbers with one space between. The first piece that is not, including
// the empty one after a trailing comma, is handed back verbatim in bad, so ", " fails on its
// leading space.
TEST(Options, SearchRanges) {
    struct Case {
        const char *text;
        bool ok;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        const char *bad;
    } cases[] = {
        {"", true, {{0x20001000, 24}}, ""},
        {"0x20000000 0x8000,0x20008000 0x8000", true, {{0x20000000, 0x8000}, {0x20008000, 0x8000}}, ""},
        {"536870912 4096", true, {{0x20000000, 4096}}, ""},
        {"0x20000000 0x8000, 0x20008000 0x8000", false, {}, " 0x20008000 0x8000"},
        {"0x20000000  0x8000", false, {}, "0x20000000  0x8000"},
        {"0x1 0x2 0x3", false, {}, "0x1 0x2 0x3"},
        {"0x1", false, {}, "0x1"},
        {"0x1 0x2,", false, {}, ""},
    };
    for (const Case &c : cases) {
        std::vector<SearchRange> ranges;
        // A value no parse could produce, so a failure that leaves bad alone shows up.
        std::string bad = "unset";
        ASSERT_EQ(parse_search_ranges(c.text, 0x20001000, ranges, bad), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(bad, c.bad) << c.text;
            continue;
        }
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (auto r : ranges) got.push_back({r.start, r.size});
        EXPECT_EQ(got, c.ranges) << c.text;
    }
}

namespace {
// Builds argv with the program name first. The pointers point into args, which lives until
// parse_command_line returns, and "default.log" is passed as the default log name.
ParseOutcome parse(std::vector<std::string> args) {
    std::vector<char *> argv{const_cast<char *>("tapscribe")};
    for (auto &a : args) argv.push_back(a.data());
    return parse_command_line(int(argv.size()), argv.data(), "default.log");
}
}  // namespace

TEST(Options, ValuesAndDefaults) {
    ParseOutcome o = parse({});
    ASSERT_TRUE(o.run);
    EXPECT_EQ(o.options.speed, 10000000);
    EXPECT_EQ(o.options.channel, 0);
    EXPECT_EQ(o.options.rtt_address, 0x20000000u);
    EXPECT_EQ(o.options.log_name, "default.log");
    EXPECT_EQ(o.options.device, "CORTEX-M3");

    // Option names match in any case and -Speed is taken in kHz, so 4000 gives 4000000. The
    // interface is upper-cased, and each bare argument is a log name, with the last one kept.
    o = parse({"-sPeEd", "4000", "-if", "swd", "-usb", "SN1", "first.log", "-RTTCHANNEL", "2", "second.log",
               "-rttaddress", "0x20001000", "-Device", "X", "-RTTSearchRanges", "1 2"});
    ASSERT_TRUE(o.run);
    EXPECT_EQ(o.options.speed, 4000000);
    EXPECT_EQ(o.options.interface, "SWD");
    EXPECT_EQ(o.options.usb, "SN1");
    EXPECT_EQ(o.options.channel, 2);
    EXPECT_EQ(o.options.log_name, "second.log");
    EXPECT_EQ(o.options.rtt_address, 0x20001000u);
    EXPECT_EQ(o.options.device, "X");
    EXPECT_EQ(o.options.search_ranges, "1 2");

    // A negative speed keeps the default of 10000000, while text that is no number gives 0.
    EXPECT_EQ(parse({"-Speed", "-5"}).options.speed, 10000000);
    EXPECT_EQ(parse({"-Speed", "abc"}).options.speed, 0);
}

// A missing value is found before the name is checked, so "-Bogus" alone is told as a missing
// value. The interface and -IP refusals go to standard output, the rest to standard error. A help
// request, in any letter case, ends the run with kExitOk and the help text, and later arguments
// such as -Bogus are not checked.
TEST(Options, ErrorsAndHelpEndTheRun) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *out, *err;
    } cases[] = {
        {{"-RTTChannel"}, kExitOptions, "", "ERROR: missing value for option: -RTTChannel\n"},
        {{"-Bogus"}, kExitOptions, "", "ERROR: missing value for option: -Bogus\n"},
        {{"-Bogus", "1"}, kExitOptions, "", "ERROR: unknown option: -Bogus\n"},
        {{"-If", "jtag"}, kExitOptions, "ERROR: only SWD is supported\n", ""},
        {{"-IP", "10.0.0.1"}, kExitOptions, "ERROR: `-IP` is not supported\n", ""},
        {{"-Speed", "3000000"}, kExitOptions, "", "ERROR: speed out of range: 3000000\n"},
        {{"-?", "-Bogus"}, kExitOk, nullptr, ""},
        {{"x.log", "-HELP"}, kExitOk, nullptr, ""},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ParseOutcome o = parse(c.args);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(o.run) << c.args[0];
        EXPECT_EQ(o.exit_code, c.code) << c.args[0];
        // A null out stands for the help text built with the default log name.
        EXPECT_EQ(out, c.out ? c.out : help_text("default.log")) << c.args[0];
        EXPECT_EQ(err, c.err) << c.args[0];
    }
    // The help text opens with the default log name passed in.
    EXPECT_EQ(help_text("d.log"),
              "Default logfile file name: d.log\n\nAvailable options:\n-Device <devicename>\n-If <ifname>\n"
              "-Speed <speed>\n-USB <SN>\n-IP <SN>\n-RTTAddress <RTTAddress>\n-RTTSearchRanges \"<Rangestart> "
              "<RangeSize>[, <Range1Start> <Range1Size>, ...]\n-RTTChannel <RTTChannel>\n<OutFilename>\n\n");
}

TEST(LogFormat, HeaderAndAmounts) {
    // Each of the 12 header bytes is preceded by 0xFF. Four fixed bytes come first, then each
    // argument least significant byte first, so 0x01020304 appears as 04 03 02 01.
    auto h = log_header(0x01020304, 0xA0B0C0D0);
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.end()),
              (std::vector<uint8_t>{0xFF, 0x54, 0xFF, 0x52, 0xFF, 0x41, 0xFF, 0x01, 0xFF, 0x04, 0xFF, 0x03,
                                    0xFF, 0x02, 0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xC0, 0xFF, 0xB0, 0xFF, 0xA0}));
    // Amounts step by 1000 with two decimals: up to 1000 bytes in B, up to 1000000 in kB (1000000
    // gives 1000.00 kB), above that in MB, so 2500000 gives 2.50 MB.
    struct Case {
        uint64_t bytes;
        const char *text;
    } cases[] = {{0, "0 B"},           {999, "999 B"},           {1000, "1000 B"},
                 {1500, "1.50 kB"},    {1000000, "1000.00 kB"}, {2500000, "2.50 MB"}};
    for (const Case &c : cases) EXPECT_EQ(format_amount(c.bytes), c.text);
}
