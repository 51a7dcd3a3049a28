// Channel set-up, the first drain and the reader's passes against the
// simulated target, with the ring laid out by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "channel.h"
#include "probe_fixture.h"

namespace {

// Firmware layout used below: control block at 0x20000000, channel 0's
// descriptor at 0x20000018, its ring of 1024 bytes at 0x20000400.
constexpr uint32_t kDesc = 0x20000018, kWrOff = kDesc + 12, kRdOff = kDesc + 16, kRing = 0x20000400;
constexpr uint32_t kSize = 1024;
// The fault lines below name these addresses: WrOff at descriptor + 12 is 0x20000024, RdOff at +
// 16 is 0x20000028, and ring + 1000 is 0x200007E8.
const std::string kLayout = "[probe]\nstream = none\nrtt = 0x20000000\nrtt_size = 1024\nrtt_buffer = 0x20000400\n";

// Each ring byte depends only on its index, so ring(from, to) is exactly what reading that stretch
// must give; the pattern repeats every 256 bytes.
uint8_t ring_byte(uint32_t i) { return uint8_t(i * 13 + 7); }

std::string ring(uint32_t from, uint32_t to) {
    std::string s;
    for (uint32_t i = from; i < to; ++i) s += char(ring_byte(i));
    return s;
}

// Fills the ring, sets the target's offsets and points the session at it.
void lay_out(ConnectedSession &c, uint32_t rd, uint32_t wr) {
    std::vector<uint8_t> bytes(kSize);
    for (uint32_t i = 0; i < kSize; ++i) bytes[i] = ring_byte(i);
    ASSERT_EQ(dap_download_data(c.s.probe, kRing, bytes.data(), kSize), 0);
    c.set_word(kWrOff, wr);
    c.s.control_block = 0x20000000;
    c.s.descriptor = kDesc;
    c.s.write_offset_address = kWrOff;
    c.s.read_offset_address = kRdOff;
    c.s.buffer = kRing;
    c.s.read_offset = rd;
    // A host buffer sized to hold the whole ring.
    c.s.channel_data.assign(kSize, 0);
    c.s.log = std::fopen(c.dir.file("log").c_str(), "wb");
}

// Closes the log so its buffered bytes reach the file, and leaves the session without a stream.
std::string logged(ConnectedSession &c) {
    std::fclose(c.s.log);
    c.s.log = nullptr;
    return read_file(c.dir.file("log"));
}

// Written to RdOff before a pass; reading it back unchanged proves the pass wrote no RdOff.
constexpr uint32_t kUntouched = 0x5E5E5E5E;

}  // namespace

// With rd 1000 and wr 10, a pass reads the 24 bytes up to the ring's end, then 10 from its start,
// 34 in all, and RdOff becomes 10. With wr 0 it stops at the end and wraps the offset to 0. A
// WrOff equal to the ring size or above, or an unreadable one, counts as no answer and changes
// nothing. If the read after the wrap fails, the first part is still logged and RdOff moves to 0.
// If only the RdOff write fails, the bytes are already logged and the host offset has moved.
TEST(ReaderPass, DrainsTheRingAndWritesRdOffBack) {
    struct Case {
        const char *name;
        std::string faults;
        uint32_t rd, wr;
        PassResult result;
        std::string log;
        uint32_t read_offset, target_rdoff;
        const char *err;
    } cases[] = {
        {"wrapped", "", 1000, 10, PassResult::Consumed, ring(1000, 1024) + ring(0, 10), 10, 10, ""},
        {"straight", "", 5, 100, PassResult::Consumed, ring(5, 100), 100, 100, ""},
        {"up to the end", "", 1000, 0, PassResult::Consumed, ring(1000, 1024), 0, 0, ""},
        {"empty", "", 5, 5, PassResult::Idle, "", 5, kUntouched, ""},
        // An offset outside the ring is no answer from the target.
        {"WrOff just past the ring", "corrupt = dap_read_word value=1024 addr=0x20000024 count=0\n", 5, 9,
         PassResult::NoAnswer, "", 5, kUntouched, ""},
        {"WrOff all ones", "corrupt = dap_read_word value=0xFFFFFFFF addr=0x20000024 count=0\n", 5, 9,
         PassResult::NoAnswer, "", 5, kUntouched, ""},
        {"WrOff read fails", "fail = dap_read_word addr=0x20000024 count=0\n", 5, 9, PassResult::NoAnswer, "", 5,
         kUntouched, ""},
        {"wrapped read fails", "fail = dap_read_memory addr=0x200007E8\n", 1000, 10, PassResult::NoAnswer, "", 1000,
         kUntouched, ""},
        {"straight read fails", "fail = dap_read_memory addr=0x20000405\n", 5, 100, PassResult::NoAnswer, "", 5,
         kUntouched, ""},
        {"second read fails", "fail = dap_read_memory addr=0x20000400\n", 1000, 10, PassResult::Consumed,
         ring(1000, 1024), 0, 0, ""},
        {"RdOff write fails", "fail = dap_write_word addr=0x20000028 from=2\n", 5, 100, PassResult::Failed,
         ring(5, 100), 100, kUntouched, "ERROR: failed to update RdOff\n"},
    };
    // A fresh session for each case keeps one case's faults from reaching the next.
    for (const Case &k : cases) {
        ConnectedSession c(k.faults + kLayout);
        lay_out(c, k.rd, k.wr);
        // lay_out does not write RdOff, so the marker is set here.
        c.set_word(kRdOff, kUntouched);
        testing::internal::CaptureStderr();
        PassResult result = reader_pass(c.s);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err) << k.name;
        EXPECT_EQ(result, k.result) << k.name;
        EXPECT_EQ(c.s.read_offset, k.read_offset) << k.name;
        // s.logged counts the bytes the session wrote to the log, so it must equal the file's
        // length.
        EXPECT_EQ(c.s.logged, k.log.size()) << k.name;
        EXPECT_EQ(logged(c), k.log) << k.name;
        uint32_t rdoff = 0;
        dap_read_word(c.s.probe, kRdOff, &rdoff);
        EXPECT_EQ(rdoff, k.target_rdoff) << k.name;
    }
}

// /dev/full refuses every write with ENOSPC. While it does, a pass neither moves the host offset
// nor writes RdOff, so the 34 bytes stay in the ring. log_write_failed keeps the first report from
// being repeated.
TEST(ReaderPass, BytesTheFileDidNotTakeStayInTheRingAndAreReadAgain) {
    ConnectedSession c(kLayout);
    lay_out(c, 1000, 10);
    // The temporary log is kept aside, to be put back once writes should succeed.
    std::FILE *file = c.s.log;
    // log_name is the name shown in the error message.
    c.s.log_name = "/dev/full";
    c.s.log = std::fopen("/dev/full", "wb");
    c.set_word(kRdOff, kUntouched);
    // The first failure is told at once, the next of the run not again.
    for (const char *err : {"ERROR: writing the log file /dev/full failed: No space left on device.\n", ""}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader_pass(c.s), PassResult::NotWritten);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
        EXPECT_EQ(c.s.read_offset, 1000u);
        EXPECT_EQ(c.word(kRdOff), kUntouched);
        EXPECT_EQ(c.s.logged, 0u);
        EXPECT_TRUE(c.s.log_write_failed);
    }
    // Once the file takes bytes again, the same ones arrive whole.
    std::fclose(c.s.log);
    c.s.log = file;
    // The same 34 bytes as before, 24 up to the end and 10 from the start, now all reach the file
    // and RdOff moves to 10. The refused passes added nothing to the count.
    EXPECT_EQ(reader_pass(c.s), PassResult::Consumed);
    EXPECT_EQ(c.word(kRdOff), 10u);
    EXPECT_EQ(c.s.logged, 34u);
    EXPECT_EQ(read_file(c.dir.file("log")), ring(1000, 1024) + ring(0, 10));
    // A failure after a good write is told again.
    c.s.log = std::fopen("/dev/full", "wb");
    // Moving WrOff to 20 gives 10 new bytes, from 10 to 20, for the failing write to refuse.
    c.set_word(kWrOff, 20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader_pass(c.s), PassResult::NotWritten);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // The temporary log goes back, so the session ends with the stream it opened.
    std::fclose(c.s.log);
    c.s.log = file;
}

TEST(ReaderPass, BytesAreInTheFileBeforeTheirRdOffGoesBack) {
    // RdOff goes back with the pass's one write; the log is read as the
    // target sees it (the stream is not closed).
    ConnectedSession c(kLayout);
    lay_out(c, 1000, 10);
    ASSERT_EQ(reader_pass(c.s), PassResult::Consumed);
    EXPECT_EQ(c.word(kRdOff), 10u);
    // The file is read while the log stream is still open, so the bytes must already have left the
    // stream's buffer when the pass returns.
    EXPECT_EQ(read_file(c.dir.file("log")), ring(1000, 1024) + ring(0, 10));
}

// The rate is shown in kB/s with two decimals (19.994 gives 19.99), and the amount comes from
// format_amount. shown holds the width of the last text without padding. A plain line gets 16
// spaces even after nothing wider, and after the notice as many spaces as the notice was longer;
// the notice line itself gets none.
TEST(RateLine, NoticeOfAProbeNotAnsweringAndItsClearing) {
    const std::string plain = "Transfer rate: 19.99 kB/s Data written: 6.00 kB";
    size_t shown = 0;
    EXPECT_EQ(rate_line(19.994, 6000, 0, shown), plain + std::string(16, ' ') + "\r");
    EXPECT_EQ(shown, plain.size());
    const std::string notice = "Transfer rate: 0.00 kB/s Data written: 6.00 kB  probe not answering for 12 s";
    // A nonzero third argument is the number of seconds the probe has not answered, appended after
    // two spaces.
    EXPECT_EQ(rate_line(0, 6000, 12, shown), notice + "\r");
    EXPECT_EQ(shown, notice.size());
    // The line after the notice covers it.
    EXPECT_EQ(rate_line(19.994, 6000, 0, shown), plain + std::string(notice.size() - plain.size(), ' ') + "\r");
    EXPECT_EQ(rate_line(19.994, 6000, 0, shown), plain + std::string(16, ' ') + "\r");
    // A notice line with 999.99 MB written and 999 s fits 80 columns.
    shown = 0;
    // A shown of 0 means there is no earlier line to cover.
    EXPECT_LE(rate_line(0, 999990000, 999, shown).size(), 80u);
}

namespace {

// Reads one header word starting at byte at: four value bytes, each after a 0xFF, least
// significant first.
uint32_t header_word(const std::string &log, int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(uint8_t(log[size_t(at + 2 * i)]), 0xFF);
        v |= uint32_t(uint8_t(log[size_t(at + 2 * i + 1)])) << (8 * i);
    }
    return v;
}

// Local time since midnight in whole seconds, given in milliseconds.
uint32_t local_ms_of_day() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return uint32_t((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000);
}

}  // namespace

// With rd 1000 and wr 10, the first block is the 34 wrapped bytes. The header's word at byte 8 is
// the time of day in milliseconds and the word at byte 16 is the block's length.
TEST(FirstDrain, WritesHeaderAndFirstBlockThenWaitsForNewData) {
    ConnectedSession c(kLayout);
    lay_out(c, 1000, 10);
    uint32_t before = local_ms_of_day();
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(first_drain(c.s));
    auto took = std::chrono::steady_clock::now() - start;
    uint32_t after = local_ms_of_day();
    EXPECT_GE(took, std::chrono::milliseconds(1000));  // 1000 polls of a silent channel, 1 ms apart
    EXPECT_EQ(c.word(kRdOff), 10u);
    EXPECT_EQ(c.s.read_offset, 10u);
    std::string log = logged(c);
    ASSERT_EQ(log.size(), 24u + 34u);
    EXPECT_EQ(log.substr(0, 8), std::string("\xFF\x54\xFF\x52\xFF\x41\xFF\x01", 8));
    uint32_t t = header_word(log, 8);
    // Across midnight the time of day restarts at 0, so the window check would fail.
    if (after >= before) {  // not across midnight
        // One second of slack each way, since local_ms_of_day drops the milliseconds.
        EXPECT_GE(t + 1000, before);
        EXPECT_LE(t, after + 1000);
    }
    EXPECT_EQ(header_word(log, 16), 34u);
    EXPECT_EQ(log.substr(24), ring(1000, 1024) + ring(0, 10));
}

// WrOff 4096 lies outside the 1024-byte ring, so nothing is read: the header gives a block of 0
// bytes and neither offset moves.
TEST(FirstDrain, UnusableWrOffGivesAnEmptyFirstBlock) {
    ConnectedSession c("corrupt = dap_read_word value=4096 addr=0x20000024 count=0\n" + kLayout);
    lay_out(c, 7, 20);
    c.set_word(kRdOff, kUntouched);
    EXPECT_TRUE(first_drain(c.s));  // WrOff differs from RdOff at once: no wait
    EXPECT_EQ(c.word(kRdOff), kUntouched);
    EXPECT_EQ(c.s.read_offset, 7u);
    std::string log = logged(c);
    ASSERT_EQ(log.size(), 24u);
    EXPECT_EQ(header_word(log, 16), 0u);
}

// first_drain succeeds with an empty or partial block when a ring read fails, and the header's
// length matches the bytes that follow it. Only a header the file refuses makes it fail, and then
// neither offset moves.
TEST(FirstDrain, HandsBackOnlyWhatIsInTheFile) {
    struct Case {
        const char *name;
        std::string faults;
        uint32_t rd, wr;
        bool full_disk;
        bool result;
        std::string block;
        uint32_t read_offset, target_rdoff;
    } cases[] = {
        {"straight read fails", "fail = dap_read_memory addr=0x20000405\n", 5, 100, false, true, "", 5, kUntouched},
        {"wrapped read fails", "fail = dap_read_memory addr=0x200007E8\n", 1000, 10, false, true, "", 1000, kUntouched},
        {"read after the wrap fails", "fail = dap_read_memory addr=0x20000400\n", 1000, 10, false, true,
         ring(1000, 1024), 0, 0},
        {"header not written", "", 1000, 10, true, false, "", 1000, kUntouched},
    };
    for (const Case &k : cases) {
        ConnectedSession c(k.faults + kLayout);
        lay_out(c, k.rd, k.wr);
        c.set_word(kRdOff, kUntouched);
        if (k.full_disk) {
            std::fclose(c.s.log);
            // /dev/full replaces the log, so the header's write fails.
            c.s.log = std::fopen("/dev/full", "wb");
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(first_drain(c.s), k.result) << k.name;
        // Error output is captured only to keep it off the console; its text is not checked.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.s.read_offset, k.read_offset) << k.name;
        EXPECT_EQ(c.word(kRdOff), k.target_rdoff) << k.name;
        std::string log = logged(c);
        // For a failed drain the file's contents are not examined.
        if (k.result) {
            ASSERT_EQ(log.size(), 24 + k.block.size()) << k.name;
            EXPECT_EQ(header_word(log, 16), k.block.size()) << k.name;
            EXPECT_EQ(log.substr(24), k.block) << k.name;
        }
    }
}

// Channel 0's descriptor is found at control block + 24, so the derived WrOff and RdOff addresses
// equal those of the fixed layout above. The size comes from the scenario's 512-byte ring.
TEST(OpenChannel, ShowsTheChannelAndStartsTheReader) {
    ConnectedSession c("[probe]\nstream = none\nrtt = 0x20000000\nrtt_name = Logger\nrtt_size = 512\n");
    c.s.control_block = 0x20000000;
    testing::internal::CaptureStdout();
    int result = open_channel(c.s, 0, c.dir.file("out.log").c_str());
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(out, "Selected RTT Channel description:\n  Index: 0\n  Name:  Logger\n  Size:  512 bytes.\n\n");
    // The reader thread is running; the fixture's destructor stops it.
    EXPECT_TRUE(c.s.reader.joinable());
    EXPECT_EQ(c.s.write_offset_address, kWrOff);
    EXPECT_EQ(c.s.read_offset_address, kRdOff);
    EXPECT_EQ(c.s.buffer_size(), 512u);
}

// A control block of 0 is refused without a message. Indexes 3 and -1 are refused against a count
// of 3, and the count, read from control block + 16, is printed unsigned. Rings of 0 bytes or over
// 16 MiB, one ending past 0xFFFFFFFF, and a RdOff not below the size are refused. A read failure's
// code, 9 or -7 here, is printed and returned.
TEST(OpenChannel, RefusesValuesItCannotUse) {
    struct Case {
        const char *name;
        std::string scenario;
        uint32_t control_block;
        int channel;
        int result;
        const char *err;
    } cases[] = {
        {"no control block", "", 0, 0, kChannelNoControlBlock, ""},
        {"index past the table", "", 0x20000000, 3, kChannelInvalid,
         "ERROR: RTT channel 3 does not exist (the target has 3 up-channels).\n"},
        {"negative index", "", 0x20000000, -1, kChannelInvalid,
         "ERROR: RTT channel -1 does not exist (the target has 3 up-channels).\n"},
        {"huge table", "word = 0x20000010 0xFFFFFFFF\n", 0x20000000, 0x7FFFFFFF, kChannelInvalid,
         "ERROR: RTT channel 2147483647 does not exist (the target has 4294967295 up-channels).\n"},
        {"unused channel", "", 0x20000000, 1, kChannelInvalid,
         "ERROR: RTT channel 1 has an unusable buffer: 0 bytes at 0x0.\n"},
        {"size over 16 MiB", "word = 0x20000020 0x1000001\n", 0x20000000, 0, kChannelInvalid,
         "ERROR: RTT channel 0 has an unusable buffer: 16777217 bytes at 0x200000b4.\n"},
        {"ring past 4 GiB", "word = 0x2000001C 0xFFFFFF00\n", 0x20000000, 0, kChannelInvalid,
         "ERROR: RTT channel 0 has an unusable buffer: 1024 bytes at 0xffffff00.\n"},
        {"RdOff beyond the ring", "word = 0x20000028 1024\n", 0x20000000, 0, kChannelInvalid,
         "ERROR: RTT channel 0 has a read offset of 1024 in a buffer of 1024 bytes.\n"},
        {"descriptor unreadable", "fail = dap_read_memory addr=0x20000018\n", 0x20000000, 0, 9,
         "ERROR: reading the RTT channel from the target failed (9).\n"},
        {"header unreadable", "fail = dap_read_memory addr=0x20000000 code=-7\n", 0x20000000, 0, -7,
         "ERROR: reading the RTT channel from the target failed (-7).\n"},
    };
    // The pokes overwrite single descriptor words: the ring address at descriptor + 4
    // (0x2000001C), its size at + 8 (0x20000020) and RdOff at + 16 (0x20000028).
    for (const Case &k : cases) {
        ConnectedSession c("[probe]\nstream = none\nrtt = 0x20000000\n" + k.scenario);
        c.s.control_block = k.control_block;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = open_channel(c.s, k.channel, c.dir.file("out.log").c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err) << k.name;
        EXPECT_EQ(result, k.result) << k.name;
        // No refusal leaves a reader running or a log stream open.
        EXPECT_FALSE(c.s.reader.joinable()) << k.name;
        EXPECT_EQ(c.s.log, nullptr) << k.name;
    }
}

TEST(OpenChannel, UnreadableNamesShowEmptyAndLogFilesMustBeCreatableAndWritable) {
    // A name pointer of 0, or one the target cannot read, shows an empty name without refusing the
    // channel.
    for (const char *poke : {"word = 0x20000018 0\n", "word = 0x20000018 0x90000000\n"}) {
        ConnectedSession c(std::string("[probe]\nstream = none\nrtt = 0x20000000\n") + poke);
        c.s.control_block = 0x20000000;
        testing::internal::CaptureStdout();
        EXPECT_EQ(open_channel(c.s, 0, c.dir.file("out.log").c_str()), 0) << poke;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("  Name:  \n"), std::string::npos) << poke;
    }
    ConnectedSession c("[probe]\nstream = none\nrtt = 0x20000000\n");
    c.s.control_block = 0x20000000;
    // A log in a directory that does not exist cannot be created; the message carries the path and
    // the system's reason.
    std::string bad = c.dir.file("missing/out.log");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_channel(c.s, 0, bad.c_str()), kChannelLogFile);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: cannot create log file " + bad + ": No such file or directory\n");

    // A log that takes not even its header: no reader is started.
    ConnectedSession full("[probe]\nstream = none\nrtt = 0x20000000\n");
    full.s.control_block = 0x20000000;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The header is written before any reader starts, so a file that refuses it stops the open
    // with kChannelLogWrite.
    EXPECT_EQ(open_channel(full.s, 0, "/dev/full"), kChannelLogWrite);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: writing the log file /dev/full failed: No space left on device.\n");
    EXPECT_FALSE(full.s.reader.joinable());
}
