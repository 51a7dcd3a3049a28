/*
 * Checks parse_scenario in three ways: on one text that uses every kind of line, on a table of
 * faulty texts, and, through load_scenario, on a path that cannot be read. Lines before the first
 * [probe] hold injections; each [probe] starts a new probe that owns the lines after it. A faulty
 * text gives an empty result and an error that begins with the line number.
 */
#include <gtest/gtest.h>

#include "scenario.h"

using namespace dapsim;

TEST(Scenario, ReadsProbesTargetsAndInjections) {
    std::string error;
    auto sc = parse_scenario(R"(# two probes
fail = dap_read_word from=3 count=2 code=-7 addr=0x20000010
corrupt = dap_read_memory value=0xdeadbeef
delay = dap_enable us=500 target=2
say = dap_read_word bytes=300 from=2
[probe]
serial = AAA111
target_file = /tmp/seated
ram = 0x20000000 0x20000
rtt = 0x20000100
rtt_size = 4096
stream = counter
stream_bytes = 1000
stream_rate = 0
stream_report = yes
latency_us = 20
bandwidth = 4000000
word = 0x20000000 0x11223344
text = 0x20000010 hello world
[probe]
rtt = none
)",
                             error);
    ASSERT_TRUE(sc) << error;
    ASSERT_EQ(sc->probes.size(), 2u);
    const ProbeConfig &a = sc->probes[0];
    EXPECT_EQ(a.serial, "AAA111");
    EXPECT_EQ(a.ram_size, 0x20000u);
    EXPECT_EQ(a.rtt_address, 0x20000100u);
    EXPECT_EQ(a.stream, StreamKind::Counter);
    EXPECT_EQ(a.stream_bytes, 1000u);
    EXPECT_TRUE(a.stream_report);
    EXPECT_FALSE(sc->probes[1].stream_report);
    EXPECT_EQ(a.bandwidth, 4000000u);
    EXPECT_EQ(a.target_file, "/tmp/seated");
    EXPECT_TRUE(sc->probes[1].target_file.empty());
    ASSERT_EQ(a.pokes.size(), 2u);
    // A word poke is stored as its four bytes, lowest first. A text poke keeps its terminating
    // NUL, so 11 characters give 12 bytes.
    EXPECT_EQ(a.pokes[0].bytes, std::string("\x44\x33\x22\x11", 4));
    EXPECT_EQ(a.pokes[1].bytes, std::string("hello world\0", 12));
    // A probe without a serial is named by its position in the file, so the second one becomes
    // SIM00002.
    EXPECT_EQ(sc->probes[1].serial, "SIM00002");
    EXPECT_FALSE(sc->probes[1].rtt);
    ASSERT_EQ(sc->injections.size(), 4u);
    EXPECT_EQ(sc->injections[0].from, 3u);
    EXPECT_EQ(sc->injections[0].count, 2u);
    EXPECT_EQ(sc->injections[0].code, -7);
    EXPECT_EQ(*sc->injections[0].address, 0x20000010u);
    EXPECT_TRUE(sc->injections[1].corrupt);
    EXPECT_EQ(sc->injections[1].value, 0xdeadbeefu);
    EXPECT_EQ(sc->injections[2].delay_us, 500u);
    // An injection without count= has count 0. One without target= has an empty target.
    EXPECT_EQ(sc->injections[2].count, 0u);
    EXPECT_EQ(*sc->injections[2].target, 2u);
    EXPECT_FALSE(sc->injections[0].target);
    EXPECT_EQ(sc->injections[3].say_bytes, 300u);
    EXPECT_EQ(sc->injections[3].from, 2u);
    EXPECT_EQ(sc->injections[3].count, 0u);
    EXPECT_EQ(sc->injections[0].say_bytes, 0u);
}

TEST(Scenario, ErrorsNameTheLineAndTheFault) {
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"serial = X\n", "1: 'serial' belongs in a [probe] section"},
        {"[probe]\nram = 0x20000000\n", "2: 'ram' needs 'address size'"},
        {"[probe]\n\nidcode = 12q\n", "3: 'idcode' needs a 32-bit unsigned number, got '12q'"},
        {"[probe]\nflash = 0xFFFFF000 0x2000\n", "2: 'flash' region is empty or runs past the 32-bit address space"},
        {"[probe]\nflash = 0 0xFFFFFFFF\n",
         "2: 'flash' region of 4294967295 bytes: flash and RAM of a probe may hold at most 256 MiB together"},
        {"[probe]\nflash = 0 0x8000000\n\nram = 0x20000000 0x8000001\n",
         "4: 'ram' region of 134217729 bytes: flash and RAM of a probe may hold at most 256 MiB together"},
        {"[probe]\ncolour = red\n", "2: unknown key 'colour'"},
        {"[target]\n", "1: unknown section [target]"},
        {"fail = dap_frobnicate\n", "1: unknown call 'dap_frobnicate'"},
        {"corrupt = dap_read_word\n", "1: 'corrupt' needs value="},
        {"corrupt = dap_open value=1\n", "1: 'corrupt' applies to dap_read_word and dap_read_memory only"},
        {"fail = dap_open code=0\n", "1: 'code' needs a non-zero number"},
        {"fail = dap_open from=0\n", "1: 'from' needs a number from 1"},
        {"fail = dap_enable target=0\n", "1: 'target' needs a target number from 1"},
        {"say = dap_open\n", "1: 'say' needs bytes="},
        {"say = dap_open bytes=16777217\n", "1: 'bytes' needs a number from 1 to 16 MiB"},
        {"fail = dap_open bytes=3\n", "1: 'bytes' is not known for 'fail'"},
        {"[probe]\nstream = fast\n", "2: 'stream' is none, text or counter"},
        {"[probe]\nstream_report = 1\n", "2: 'stream_report' is yes or no"},
        {"record =\n", "1: 'record' needs a file name"},
        {"[probe]\nram = 0x20000000 0x100\nrtt_size = 1024\n", "1: probe 'SIM00001': RTT buffer does not fit in RAM"},
        {"[probe]\nrtt = 0x10000000\n", "1: probe 'SIM00001': RTT control block does not fit in RAM"},
        {"[probe]\nrtt_up = 0x80000000\nrtt_down = 0x80000000\nrtt_channel = 9\n",
         "1: probe 'SIM00001': RTT control block does not fit in RAM"},  // the counts' sum wraps at 32 bits
        {"[probe]\nrtt_channel = 3\n", "1: probe 'SIM00001': rtt_channel is not below rtt_up"},
        {"[probe]\nword = 0x30000000 1\n", "1: probe 'SIM00001': word/text outside RAM"},
        {"garbage\n", "1: expected 'key = value'"},
    };
    // The checks use EXPECT rather than ASSERT so that every case runs. The case text is printed
    // with a failure to show which case it was.
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(parse_scenario(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Scenario, MissingFileIsNamed) {
    std::string error;
    // The error names the path exactly as given.
    EXPECT_FALSE(load_scenario("/nonexistent/scenario.ini", error));
    EXPECT_EQ(error, "scenario /nonexistent/scenario.ini: cannot be read");
}
