// The memory image and the dump file reader, on files from the dump generator.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "dump_builder.h"
#include "dump_file.h"
#include "mem.h"
#include "read_audit.h"
#include "settings.h"
#include "test_support.h"
#include "text_util.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

const char kErr[] = "[\033[31;1mERR \033[0m] ";

class DumpTest : public testing::Test {
protected:
    void SetUp() override { mem().Reset(); }
    void TearDown() override { mem().Reset(); }
};

}  // namespace

TEST_F(DumpTest, GeneratedBirchDumpsFillTheImageAndRegisters) {
    mem().SetupFamilyRegions("birche");
    RegisterSet regs;
    std::string out = capture_stdout([&] {
        load_dump_file(fixture("dump_birch.txt"), regs);
        load_dump_file(fixture("dump_next.txt"), regs);
    });
    EXPECT_EQ(regs.pc, 0x02040054u);
    EXPECT_EQ(regs.msp, 0x20001000u);
    EXPECT_EQ(regs.psp, 0x20003000u);  // only the second file's line counts
    EXPECT_EQ(regs.control, 2u);
    EXPECT_TRUE(regs.read_from_dump);

    EXPECT_EQ(read_u32(0x20000000), 0x03020100u);
    EXPECT_EQ(read_u32(0x2000000c), 0x0f0e0d0cu);
    EXPECT_EQ(read_u32(0x20003ffc), 0xa7a6a5a4u);
    EXPECT_EQ(read_u32(0x20000100), 0u);        // bad checksum: dropped
    EXPECT_EQ(read_u32(0x20013ffc), 0u);        // ran past the region: dropped silently
    EXPECT_EQ(read_u32(0x20010000), 0u);        // over-long record: rejected
    EXPECT_EQ(read_u32(0x40120010), 0x12345678u);
    EXPECT_EQ(read_u32(0x40120100), 0xdeadbeefu);  // extended base carried into the next file

    std::string first = "[....] loading " + fixture("dump_birch.txt") + "\n";
    EXPECT_EQ(out.rfind(first, 0), 0u);
    EXPECT_NE(out.find("[INFO] ASSERTION found, more info: " + settings().assertion_page +
                       "?q=%5BASSERTION%5D%20%40%20src%2Fmain.c%3A42\n"),
              std::string::npos);
    EXPECT_NE(out.find(std::string(kErr) + "bad hex line: :04010000"), std::string::npos);
    EXPECT_NE(out.find(std::string(kErr) + "bad hex line: :60000000"), std::string::npos);
    EXPECT_NE(out.find(std::string(kErr) + "Mem::Write: memory range error: @0x30000000, size = 4\n"),
              std::string::npos);
    EXPECT_EQ(out.find("@0x20013ffc"), std::string::npos);
    EXPECT_NE(out.find("[\033[32;1m OK \033[0m] done\n"), std::string::npos);
}

TEST_F(DumpTest, UnreadableOrEmptyDumpsAreErrors) {
    mem().SetupFamilyRegions("birche");
    TempDir dir;
    write_file(dir / "empty.txt", "");
    write_file(dir / "text.txt", "a log of something else\nR0: 1234\n:zz\n");
    write_file(dir / "registers.txt", "PC: 00001234\n");
    // A line far longer than any record, and a file far larger than any dump.
    write_file(dir / "long.txt", "PC: 00001234\n" + std::string(65537, 'x') + "\n");
    write_file(dir / "longest.txt", "PC: 00001234\n" + std::string(65536, 'x') + "\n");
    write_file(dir / "huge.txt", "");
    std::filesystem::resize_file(dir / "huge.txt", (64u << 20) + 1);
    struct Case {
        std::string path;
        std::string error;  // empty: the file loads
        bool loading_line;
    } cases[] = {
        {"/nonexistent/dump.txt", "cannot read dump file /nonexistent/dump.txt: No such file or directory", false},
        {dir.path(), "cannot read dump file " + dir.path() + ": Is a directory", false},
        // Opens, but reading fails.
        {"/proc/self/mem", "cannot read dump file /proc/self/mem: Input/output error", true},
        {dir / "empty.txt", "no record found in dump file " + dir / "empty.txt", true},
        {dir / "text.txt", "no record found in dump file " + dir / "text.txt", true},
        {dir / "registers.txt", "", true},
        {dir / "long.txt",
         "dump file " + dir / "long.txt" + ": line 2 is longer than 65536 characters: no memory dump has such lines",
         true},
        {dir / "longest.txt", "", true},
        {dir / "huge.txt", "dump file " + dir / "huge.txt" + " is larger than 64 MiB: no memory dump is that large",
         false},
    };
    for (const Case& c : cases) {
        RegisterSet regs;
        bool loaded = false;
        std::string out = capture_stdout([&] { loaded = load_dump_file(c.path, regs); });
        EXPECT_EQ(loaded, c.error.empty()) << c.path;
        std::string loading = "[....] loading " + c.path + "\n";
        std::string expected = (c.loading_line ? loading : "") +
                               (c.error.empty() ? "[\033[32;1m OK \033[0m] done\n" : kErr + c.error + "\n");
        EXPECT_EQ(out, expected) << c.path;
    }
}

TEST_F(DumpTest, AStreamLargerThanAnyDumpEnds) {
    // Empty lines through a pipe, which has no size to test beforehand.
    TempDir dir;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        // The reader closes its end early: the write then fails instead of raising SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        int fd = open(fifo.c_str(), O_WRONLY);
        std::string lines(1 << 20, '\n');
        for (int i = 0; i < 80 && fd >= 0; ++i)
            if (write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) break;
        if (fd >= 0) close(fd);
    });
    RunResult r = run_elfscope_input(
        {"history", "-bundle", "BirchE", "typical", "v3.0.0", "-db", fixture("firmware/rtos.db"), "-dump", fifo}, "",
        20);
    // Should the program never have opened the pipe, a reader of our own lets the writer end.
    int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    writer.join();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 254);
    EXPECT_NE(r.out.find("[....] loading " + fifo + "\n" + kErr + "dump file " + fifo +
                         " is larger than 64 MiB: no memory dump is that large\nUsage of history:\n"),
              std::string::npos)
        << r.out;
}

TEST_F(DumpTest, LineEndsAndAByteOrderMarkReadAlike) {
    // The generated dumps hold records, register and assertion lines, and
    // records to be rejected with and without an error line.
    // A record first, so that a mark before it would hide it.
    std::vector<std::string> texts = {
        DumpBuilder().u32(0x2000f000, 0x04030201).Text() + read_file(fixture("dump_birch.txt")),
        read_file(fixture("dump_next.txt"))};
    auto load = [&](const std::function<std::string(const std::string&)>& save) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        TempDir dir;
        RegisterSet regs;
        std::string out;
        for (size_t i = 0; i < texts.size(); ++i) {
            std::string path = dir / ("dump" + std::to_string(i) + ".txt");
            write_file(path, save(texts[i]));
            out += capture_stdout([&] { load_dump_file(path, regs); });
            size_t at;
            while ((at = out.find(dir.path())) != std::string::npos) out.replace(at, dir.path().size(), "DIR");
        }
        std::vector<std::vector<uint8_t>> image;
        for (const auto& r : mem().regions()) image.push_back(r->data);
        return std::make_tuple(out, image, regs.pc, regs.msp, regs.psp, regs.control);
    };
    auto lf = load([](const std::string& t) { return t; });
    ASSERT_NE(std::get<0>(lf).find("[INFO] ASSERTION found"), std::string::npos);
    EXPECT_EQ(load([](const std::string& t) { return with_line_ends(t, "\r"); }), lf) << "CR";
    EXPECT_EQ(load([](const std::string& t) { return with_line_ends(t, "\r\n"); }), lf) << "CR LF";
    EXPECT_EQ(load([](const std::string& t) { return "\xEF\xBB\xBF" + t; }), lf) << "byte-order mark";
}

TEST_F(DumpTest, TypedReadsOutsideTheImageRaise) {
    mem().SetupFamilyRegions("aldere");
    ASSERT_EQ(mem().regions().size(), 2u);
    EXPECT_EQ(mem().regions()[1]->base, 0x400A0000u);
    EXPECT_EQ(TargetRef<uint32_t>(0x2000fffc).get(), 0u);
    try {
        TargetRef<uint64_t>(0x2000fffc).get();
        FAIL() << "no exception";
    } catch (const MemAccessException& e) {
        EXPECT_STREQ(e.what(), "memory access violation: @0x2000fffc, size = 8");
    }
    EXPECT_THROW(read_u32(0x30000000), MemAccessException);
}

TEST_F(DumpTest, RegionChecksCannotOverflow) {
    mem().AddRegion(0xFFFF0000u, 0x10000);
    EXPECT_NE(mem().Translate(0xFFFFFFFFu, 1), nullptr);
    EXPECT_EQ(mem().Translate(0xFFFFFFFFu, 2), nullptr);
    EXPECT_EQ(mem().Translate(0xFFFFFFF0u, 0x20), nullptr);
    EXPECT_FALSE(mem().regions()[0]->Contains(0xFFFF0000u, 0xFFFFFFFFull));
    EXPECT_TRUE(mem().regions()[0]->Contains(0xFFFF0000u, 0x10000));
}

TEST_F(DumpTest, RestrictionWindow) {
    mem().SetupFamilyRegions("birch");
    mem().Restrict(0x20001000, 0x100);
    EXPECT_NE(mem().Translate(0x20001000, 0x100), nullptr);
    std::string out = capture_stdout([&] { EXPECT_EQ(mem().Translate(0x200010fc, 8), nullptr); });
    EXPECT_EQ(out, std::string(kErr) + "Mem: memory range restricted: @0x200010fc, size = 8, 20001000, 256\n");
    mem().Unrestrict();
    EXPECT_NE(mem().Translate(0x200010fc, 8), nullptr);
}

TEST_F(DumpTest, UnknownFamilyHasNoRegions) {
    mem().SetupFamilyRegions("cedar");
    EXPECT_TRUE(mem().regions().empty());
    std::string out = capture_stdout([&] { mem().LoadHexLine(":0400000001020304F2\n"); });
    EXPECT_EQ(out, std::string(kErr) + "Mem::Write: memory range error: @0x00000000, size = 4\n");
}

namespace {

// An extended linear address record.
std::string base(uint16_t upper, bool damaged = false) {
    return hex_record(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)}, damaged);
}

}  // namespace

TEST_F(DumpTest, DroppedRecordsLeaveTheirRangesLost) {
    const std::vector<uint8_t> sixteen(16, 0x5A);
    auto rec = [&](uint16_t offset) { return hex_record(0, offset, sixteen); };
    auto bad = [&](uint16_t offset) { return hex_record(0, offset, sixteen, true); };
    // The record with a stray character in its offset.
    auto head_broken = [&](uint16_t offset) {
        std::string line = rec(offset);
        return line.replace(4, 1, "~");
    };
    auto joined = [](std::string first, const std::string& second) { return first.erase(first.size() - 1) + second; };
    std::string offset_changed = bad(0x100);
    offset_changed[4] = '9';  // 0900: the checksum fails
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<AddressRange> lost;  // what the whole Birch image has lost
        uint64_t unplaced;
    } cases[] = {
        // A record whose checksum fails fills the gap between its neighbours,
        // not the place a changed head names (a sound record gave it).
        {"bad checksum", {base(0x2000), rec(0xF0), bad(0x100), rec(0x110)}, {{0x20000100, 0x20000110}}, 0},
        {"offset digit changed",
         {base(0x2000), rec(0xF0), offset_changed, rec(0x110)},
         {{0x20000100, 0x20000110}},
         0},
        {"offset digit changed to the place of a record before it",
         {base(0x2000), rec(0x100), bad(0x110).replace(5, 1, "0"), rec(0x120)},
         {{0x20000110, 0x20000120}},
         0},
        {"bad checksum and a count too small",
         {base(0x2000), rec(0xF0), hex_record(0, 0x100, sixteen, true, 4), rec(0x110)},
         {{0x20000100, 0x20000110}},
         0},
        {"line cut short",
         {base(0x2000), rec(0xF0), rec(0x100).substr(0, 17) + "\n", rec(0x110)},
         {{0x20000100, 0x20000110}},
         0},
        {"longer than a record may be",
         {base(0x2000), rec(0x1F0), hex_record(0, 0x200, std::vector<uint8_t>(96, 1)), rec(0x260)},
         {{0x20000200, 0x20000260}},
         0},
        {"cut at the end of a region", {base(0x2001), hex_record(0, 0x3FF8, sixteen)}, {{0x20013FF8, 0x20014008}}, 0},
        {"outside every region", {base(0x3000), hex_record(0, 0, {1, 2, 3, 4})}, {{0x30000000, 0x30000004}}, 0},
        {"written again later",
         {base(0x2000), rec(0xF0), bad(0x100), hex_record(0, 0x104, {1, 2, 3, 4, 5, 6, 7, 8})},
         {{0x20000100, 0x20000104}},
         0},
        // Between records that follow each other it filled nothing.
        {"written, then damaged",
         {base(0x2000), rec(0x100), hex_record(0, 0x108, {1, 2}, true), rec(0x110)},
         {},
         0},
        {"neighbouring records make one range",
         {base(0x2000), rec(0xF0), bad(0x100), bad(0x110), rec(0x120)},
         {{0x20000100, 0x20000120}},
         0},
        // Records that fill nothing, told by their head.
        {"damaged end of file", {base(0x2000), rec(0xF0), hex_record(0x01, 0, {}, true)}, {}, 0},
        {"data record typed as an end of file",
         {base(0x2000), rec(0xF0), hex_record(0x01, 0x100, sixteen, true), rec(0x110)},
         {{0x20000100, 0x20000110}},
         0},
        // The records after a damaged line that may have been an extended
        // address are placed while they go on rising.
        {"data record typed as an extended address",
         {base(0x2000), rec(0xF0), hex_record(0x04, 0x100, sixteen, true), rec(0x110)},
         {{0x20000100, 0x20000110}},
         0},
        {"line cut after its offset", {base(0x2000), rec(0xF0), ":100100\n", rec(0x110)}, {{0x20000100, 0x20000110}}, 0},
        {"a first data record that may have been an extended address",
         {base(0x2000), hex_record(0x00, 0, {0x20, 0x01}, true), rec(0x100)},
         {{0x20000000, 0x20000100}},
         0},
        // One that lands at or below what was placed is of unknown place,
        // and so is every record after it until the next sound extended address.
        {"extended address cut, the records going on lower",
         {base(0x2000), rec(0xFF0), ":0200000\n", rec(0), rec(0x10), base(0x2000), rec(0x20)},
         {{0x20001000, 0x20014000}},
         3},
        {"extended address unreadable",
         {base(0x2000), rec(0xFFF0), ":0200~00042001D9\n", rec(0)},
         {{0x20010000, 0x20014000}},
         2},
        // Damaged lines among records of unknown place: a record they held is of unknown place too.
        {"extended address and the first record broken by line breaks",
         {base(0x2000).substr(0, 11) + "\n", base(0x2000).substr(11), rec(0).substr(0, 8) + "\n", rec(0).substr(8),
          rec(0x10), rec(0x20)},
         {},
         3},
        {"extended address with noise, joined to the first record of its region",
         {base(0x2001), rec(0), rec(0x10), joined(base(0x4012).insert(9, "7\x1b\xbe#"), rec(0)), rec(0x10), rec(0x20)},
         {{0x20010000, 0x20010010}, {0x20010020, 0x20014000}},
         3},
        // An extended address whose value is lost: nothing is placed until the next.
        {"damaged extended address",
         {base(0x2000), base(0x2001, true), rec(0x100), rec(0x110), base(0x2000), rec(0x200)},
         {},
         2},
        // Noise that leaves a record's address unreadable: it filled the gap
        // between the sound records around it.
        {"offset unreadable", {base(0x2000), rec(0x100), head_broken(0x110), rec(0x120)}, {{0x20000110, 0x20000120}}, 0},
        {"offset unreadable where zero records were left out",
         {base(0x2000), rec(0x100), head_broken(0x110), "boot ok\n", rec(0x200)},
         {{0x20000110, 0x20000200}},
         0},
        {"offset unreadable, the next record lower",
         {base(0x2000), rec(0x200), head_broken(0x210), rec(0x100)},
         {{0x20000000, 0x20000100}, {0x20000210, 0x20014000}},
         0},
        {"offset unreadable at the end of the file",
         {base(0x2000), rec(0x100), head_broken(0x110)},
         {{0x20000110, 0x20014000}},
         0},
        {"offset unreadable before the first record",
         {base(0x2000), head_broken(0x0), rec(0x100)},
         {{0x20000000, 0x20000100}},
         0},
        // A line that may be console text is damage only in a gap it could
        // have filled: any gap, or one that holds the place its head names.
        {"a colon and a few digits between records that follow each other",
         {base(0x2000), rec(0x100), ":6+DEADBEEF: 4\n", rec(0x110)},
         {},
         0},
        {"a colon and a few digits in a gap", {base(0x2000), rec(0x100), ":6+DEADBEEF: 4\n", rec(0x200)}, {{0x20000110, 0x20000200}}, 0},
        // A data record's head as written is damage in any gap: noise may have changed its offset.
        {"a head that names a place outside the gap",
         {base(0x2000), rec(0x100), ":10090000\n", rec(0x200)},
         {{0x20000110, 0x20000200}},
         0},
        {"a head between records that follow each other", {base(0x2000), rec(0x100), ":10090000\n", rec(0x110)}, {}, 0},
        {"a head that names a place in the gap",
         {base(0x2000), rec(0x100), ":10015000\n", rec(0x200)},
         {{0x20000110, 0x20000200}},
         0},
        {"a head whose type noise changed, naming a place in the gap",
         {base(0x2000), rec(0x100), ":10015042\n", rec(0x200)},
         {{0x20000110, 0x20000200}},
         0},
        {"a head whose type noise changed, naming a place outside the gap",
         {base(0x2000), rec(0x100), ":10090042\n", rec(0x200)},
         {},
         0},
        {"a head with a count no record has, in a gap",
         {base(0x2000), rec(0x100), ":90000000\n", rec(0x120)},
         {{0x20000110, 0x20000120}},
         0},
        // A record found whole after noise or joined to another: its own range.
        {"joined records", {base(0x2000), joined(rec(0x100), rec(0x110)), rec(0x120)}, {{0x20000110, 0x20000120}}, 0},
        {"noise before a record", {base(0x2000), "~" + rec(0x100), rec(0x110)}, {{0x20000100, 0x20000110}}, 0},
        // Two damages: eight characters of noise where its head was.
        {"eight characters of noise before a record's digits",
         {base(0x2000), rec(0x100), "\xe2\x82\xac" "0+\xa5.A 0" + rec(0x110).substr(8), rec(0x120)},
         {{0x20000110, 0x20000120}},
         0},
        // An extended address found whole is taken, but not trusted.
        {"extended address after noise", {base(0x2000), "~" + base(0x2001), rec(0x100)}, {}, 0},
    };
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        std::string out = capture_stdout([&] {
            mem().BeginDumpFile();
            for (const std::string& line : c.lines) mem().LoadHexLine(line);
            mem().EndDumpFile();
        });
        std::vector<AddressRange> lost = mem().LostIn(0, 0x100000000ull);
        ASSERT_EQ(lost.size(), c.lost.size()) << c.what;
        for (size_t i = 0; i < lost.size(); ++i) {
            EXPECT_EQ(lost[i].begin, c.lost[i].begin) << c.what;
            EXPECT_EQ(lost[i].end, c.lost[i].end) << c.what;
        }
        EXPECT_EQ(mem().unplaced_records(), c.unplaced) << c.what;
    }
    // The last case placed its record after the extended address found.
    EXPECT_TRUE(mem().AnyWritten(0x20010100, 0x10));
    EXPECT_FALSE(mem().AnyWritten(0x20000100, 0x10));
}

TEST_F(DumpTest, HexRecordEdges) {
    mem().SetupFamilyRegions("birch");
    struct Case {
        const char* line;
        int result;
        bool logged;
    } cases[] = {
        {":\n", -1, false},                         // no digits
        {"0400000001020304F2\n", -1, true},         // no colon: a record that lost it
        {":0001\n", -1, false},                     // too short to tell from console text: judged by the gap
        {":0000\n", -1, false},                     // short record with a good checksum
        {":0800000001020304EE\n", -1, true},        // count beyond the data
        {":04000000010203F6\n", -1, true},          // count one past the data
        {":0100000412E9\n", -1, true},              // extended address without its second byte
        {":00000001FF\n", 0, false},                // end-of-file record
    };
    for (const Case& c : cases) {
        int result = 0;
        std::string out = capture_stdout([&] { result = mem().LoadHexLine(c.line); });
        EXPECT_EQ(result, c.result) << c.line;
        EXPECT_EQ(!out.empty(), c.logged) << c.line << out;
    }
}

TEST(RecordDamage, LineShapes) {
    const std::string data = hex_record(0, 0x0670, std::vector<uint8_t>(16, 0xA5)).substr(0, 43);  // no line end
    const std::string next = hex_record(0, 0x0680, std::vector<uint8_t>(16, 0xA5)).substr(0, 43);
    const std::string address = hex_record(0x04, 0, {0x20, 0x01}).substr(0, 15);
    // What the line holds: a sound record first, records found whole, text
    // that cannot be read whole, text that is damage only in a gap.
    enum Kind { kNone, kSound, kWhole, kUnreadable, kUncertain };
    struct Case {
        std::string line;
        Kind kind;
        bool may_be_address = false;
        size_t whole = 0;
        int offset = -1;  // the data record a readable head names
    } cases[] = {
        // Console text around a dump: never record text.
        {"trace dump\n", kNone},
        {"PC: 0000154C\n", kNone},
        {"MSP: 20003E5C\n", kNone},
        {"R0 = 0x20001000  R1 = 0x00000000  R12 = 0xFFFFFFFF\n", kNone},
        {"D0 = 0x3ff0000000000000\n", kNone},
        {"xPSR: 61000000 LR:0000154D\n", kNone},
        {"[ASSERTION] @ src/main.c:42\n", kNone},
        {"boot v2.1.0 (build 3f2a1b4c5d6e7f8091a2b3c4d5e6f708192a3b4c)\n", kNone},
        {"uuid:0000180a00001000800000805f9b34fb\n", kNone},
        {"12:34:56.789 connected\n", kNone},
        {":12:30 tick\n", kNone},
        {":DEADBEEF~Hard fault at 0x0800\n", kNone},
        {":DEADBEEF is the value at 0x20001234 and 0xcafe, see the address table\n", kNone},
        {"\n", kNone},
        // Clean records.
        {data + "\n", kSound},
        {data + " \r\n", kSound},
        // Console text, or what noise left of a record: damage only in a gap.
        {":) ok\n", kUncertain, true},
        {"key: value\n", kNone},
        {"C0:FF:EE:12:34:56\n", kUncertain, true},
        {":6+DEADBEEF: 4\n", kUncertain, true},
        // A head whose type is no record's: a record cut short whose type
        // noise changed, damage only in a gap that holds the place it names.
        {":3c4F7acd\n", kUncertain, true, 0, 0x4F7A},
        {":020000420\n", kUncertain, true, 0, 0x0000},
        // A count no record has: no place named, damage in any gap.
        {":90000000\n", kUncertain, true},
        {"3f2a1b4c5d6e7f8091a2b3c4d5e6f708192a3b4c\n", kUncertain},
        {data.substr(0, 5) + "\n", kUncertain, true},
        {data.substr(0, 9) + "\n", kUncertain, true},
        {":\n", kUncertain, true},
        {"x" + data.substr(2) + "\n", kUncertain},
        {"0x0000000000\n", kUncertain, true},
        {data + "Fehler\n", kUnreadable, true, 1},
        // A damaged record with console text joined after it.
        {data.substr(0, 11) + "12:34:56.789 connected\n", kUnreadable, false, 0, 0x0670},
        {data.substr(0, 14) + ":\xc3\xbf" + data.substr(14) + "\x1b[31;1mERROR\x1b[0m heap low\n", kUnreadable, false, 0,
         0x0670},
        {"A.~:" + data.substr(4) + "\n", kUncertain},
        // Up to eight characters of noise (two damages) before as many digits as a data record keeps.
        {" .1\xa5" "f~" + data.substr(6) + "\n", kUncertain},
        {"\xa5! \xc3\x82" + data.substr(4, 5) + ".#\t\xc3\x82" + data.substr(13) + "\n", kUncertain},
        {"~~~~~~~~~" + data.substr(3) + "\n", kNone},
        {":0200~00042001D9\n", kUncertain, true},
        // Records found whole after noise, or with the colon lost.
        {"~" + data + "\n", kWhole, false, 1},
        {std::string(1, '\0') + data + "\n", kWhole, false, 1},
        {"\xef\xbf\xbd\xef\xbf\xbd" + data.substr(1) + "\n", kWhole, false, 1},
        {"[12.3] boot" + data + "\n", kWhole, false, 1},
        {";" + data.substr(1) + "\n", kWhole, false, 1},
        {"5" + data.substr(1) + "\n", kWhole, false, 1},
        {data.substr(1) + "\n", kWhole, false, 1},
        {":~" + data.substr(1) + "\n", kUnreadable, true, 1},
        {":~" + next + "\n", kUnreadable, true, 1},
        {"?" + address.substr(1) + "\n", kWhole, false, 1},
        {";:02000000F20A02\n", kWhole, false, 1},
        {"PC: 0000154C" + data + "\n", kWhole, false, 1},
        // Noise in the head or the data, a checksum that fails, a record cut.
        {":1~" + data.substr(3) + "\n", kUnreadable},
        {data.substr(0, 6) + "~" + data.substr(7) + "\n", kUnreadable},
        {data.substr(0, 20) + "~" + data.substr(21) + "\n", kUnreadable, false, 0, 0x0670},
        {data.substr(0, 20) + "\xef\xbf\xbd\xc2\xba" + data.substr(22) + "\n", kUnreadable, false, 0, 0x0670},
        {data.substr(0, 42) + "0\n", kUnreadable, false, 0, 0x0670},
        {data.substr(0, 20) + "\n", kUnreadable, true, 0, 0x0670},
        {address.substr(0, 9) + "\n", kUnreadable, true},
        // Records joined on one line by a lost line break.
        {data + next + "\n", kWhole, false, 1},
        {data + next + address + "\n", kWhole, false, 2},
        {data + next.substr(0, 20) + "\n", kUnreadable, true},
        {data + "~\n", kUnreadable, true},
        {data.substr(0, 41) + next + "\n", kUnreadable, false, 1},
        {data.substr(0, 20) + next + "\n", kUnreadable, true, 1},
        {data + address.substr(0, 14) + "\n", kUnreadable, true},
        {":101" + address + "\n", kUnreadable, true, 1},
    };
    for (const Case& c : cases) {
        RecordDamage d = find_record_damage(c.line);
        Kind kind = d.unreadable ? kUnreadable
                    : d.uncertain ? kUncertain
                    : !d.whole.empty() ? kWhole
                    : !d.first.empty() ? kSound
                                      : kNone;
        EXPECT_EQ(kind, c.kind) << c.line;
        if (kind == kUnreadable || kind == kUncertain) {
            EXPECT_EQ(d.may_be_address, c.may_be_address) << c.line;
        }
        EXPECT_EQ(d.whole.size(), c.whole) << c.line;
        EXPECT_EQ(d.head ? d.head->offset : -1, c.offset) << c.line;
    }
}

TEST(RegisterLines, Forms) {
    struct Case {
        const char* line;
        bool applies;
        uint32_t pc, msp;
        bool refused = false;  // logged as a bad line
    } cases[] = {
        {"PC: 00001234\n", true, 0x1234, 0},
        {"PC: 0x1234\n", true, 0, 0},
        {"PC:1234\n", false, 0, 0},
        {"pc: 1234\n", false, 0, 0},
        {"MSP: 20001000 PC: 1234\n", true, 0, 0x20001000},
        {"xx PC: fffffff0\n", true, 0xfffffff0, 0},
        {"MSP: 0000000020001000\n", true, 0, 0x20001000},
        {"PC: 123456789\n", false, 0, 0, true},  // beyond 32 bits
        {"LR: 1234\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        RegisterSet r;
        std::string out = capture_stdout([&] { EXPECT_EQ(parse_register_line(c.line, r), c.applies) << c.line; });
        EXPECT_EQ(r.pc, c.pc) << c.line;
        EXPECT_EQ(r.msp, c.msp) << c.line;
        EXPECT_EQ(out, c.refused ? std::string(kErr) + "bad register line: " + c.line : std::string()) << c.line;
    }
}

TEST(RegisterLines, EntriesAndAssertionsAreFoundAsThePatternsFindThem) {
    // The patterns the lines are described by, searched as a regular
    // expression search does; every line below must give the same groups.
    const std::regex register_pattern(R"(([A-Z]+):\s+([0-9a-fA-F]+))");
    const std::regex assertion_pattern(R"(\[ASSERTION\]\s*@\s*([^:]+):([0-9]+))");
    auto check = [&](const std::string& line) {
        std::smatch m;
        auto entry = find_register_entry(line);
        if (std::regex_search(line, m, register_pattern)) {
            EXPECT_TRUE(entry && entry->name == m.str(1) && entry->value == m.str(2)) << line;
        } else {
            EXPECT_FALSE(entry) << line;
        }
        auto place = find_assertion(line);
        if (std::regex_search(line, m, assertion_pattern)) {
            EXPECT_TRUE(place && place->file == m.str(1) && place->line == m.str(2)) << line;
        } else {
            EXPECT_FALSE(place) << line;
        }
    };
    for (const char* line : {"PC: 00001234\n",
                             "xPSR: 61000000\n",
                             "R0: 1 PC: 2\n",
                             "AB:CD: 12\n",
                             "ABC:\t\v 1f\n",
                             "PC: \n12\n",
                             "PC:\n",
                             "pc: 12\n",
                             "P C: 12\n",
                             "MSP: 0x20001000\n",
                             "PC: g12\n",
                             ":: A: 1\n",
                             "[ASSERTION] @ src/main.c:42\n",
                             "[ASSERTION]@x.c:7",
                             "[ASSERTION] @   :12\n",
                             "[ASSERTION] @:12\n",
                             "[ASSERTION] @ a:b:12\n",
                             "[ASSERTION] x [ASSERTION] @ y.c:3\n",
                             "[ASSERTION] @ a.c: 1 [ASSERTION] @ b.c:2\n",
                             "[ASSERTION] @ [ASSERTION] @ c.c:9\n",
                             "[ASSERTION] \t@\t f g.c:10:11\n",
                             "ASSERTION @ x.c:1\n",
                             "[ASSERTION] @ x.c\n",
                             "[ASSERTION] @ \n:5",
                             "PC: 1 [ASSERTION] @ x.c:1\n"})
        check(line);
    // Lines of the characters that matter, at random (the same ones every run).
    std::mt19937 random(40);
    const std::string alphabet = "AP:C @[]SERTION \t\n1f0x";
    for (int i = 0; i < 20000; ++i) {
        std::string line(random() % 24, ' ');
        for (char& c : line) c = alphabet[random() % alphabet.size()];
        check(line);
    }
    // Long lines whose every colon nearly fits (pieces as the loader reads them).
    std::string capitals;
    for (int i = 0; i < 3; ++i) capitals += std::string(300, 'A') + ":";
    check(capitals + " 12\n");
    check(capitals + "\n");
    std::string tags;
    for (int i = 0; i < 60; ++i) tags += "[ASSERTION] @ ";
    check(tags + ": x\n");
    check(tags + ":12\n");
}

TEST(RegisterLines, CommandLineValuesWin) {
    RegisterSet dump;
    dump.pc = 1;
    dump.msp = 2;
    dump.psp = 3;
    dump.control = 4;
    RegisterSet cmd;
    cmd.pc = 9;
    merge_registers(dump, cmd);
    EXPECT_EQ(cmd.pc, 9u);
    EXPECT_EQ(cmd.msp, 2u);
    EXPECT_EQ(cmd.psp, 3u);
    EXPECT_EQ(cmd.control, 4u);
}

TEST(AssertionLines, QueryEscapesReservedCharacters) {
    EXPECT_EQ(assertion_query("src/main.c", "42"), "%5BASSERTION%5D%20%40%20src%2Fmain.c%3A42");
    EXPECT_EQ(assertion_query("a\\b=?.c", "1"), "%5BASSERTION%5D%20%40%20a%5Cb%3D%3F.c%3A1");
    std::string out;
    out = capture_stdout([&] { EXPECT_FALSE(check_assertion_line("ASSERTION @ x.c:1\n")); });
    EXPECT_EQ(out, "");
}

namespace {

// Writes the dump text to `path` and runs each command on it against the
// series' firmware: every exit code and output, one after the other.
std::string run_on_dump(const std::string& series, const std::string& family, const std::string& path,
                        const std::string& text, const std::vector<std::vector<std::string>>& commands) {
    write_file(path, text);
    std::string out;
    for (std::vector<std::string> command : commands) {
        command.insert(command.end(),
                       {"-bundle", family, "typical", "v3.0.0", "-db", fixture("firmware/rtos.db"), "-app",
                        fixture("firmware/" + series + "/app_" + series + ".elf"), "-dump", path});
        RunResult r = run_elfscope(command);
        out += "exit " + std::to_string(r.exit_code) + "\n" + r.out;
    }
    return out;
}

}  // namespace

TEST(DumpFilesQemu, LineEndsAndAByteOrderMarkGiveTheSameResults) {
    // The Alder dump stops on an assertion, the Birch one on a fault. (Every
    // kind of line end is compared on the loader's own results above.)
    for (const std::string series : {"aldere", "birche"}) {
        const std::string family = series == "aldere" ? "AlderE" : "BirchE";
        // Records first, so that a mark before them would hide the first.
        std::string records, others;
        for_each_line(read_file(fixture("firmware/" + series + "/dump.txt")), 0,
                      [&](std::string_view line) { (line.substr(0, 1) == ":" ? records : others) += line; });
        const std::string lf = records + others;
        TempDir dir;
        const std::string path = dir / "dump.txt";
        std::vector<std::vector<std::string>> commands = {{"call-stack"}, {"check-heap", "+mem"}};
        if (series == "birche") commands = {{"check-task", "+call_stack"}, {"history"}};
        auto run_all = [&](const std::string& text) { return run_on_dump(series, family, path, text, commands); };
        std::string expected = run_all(lf);
        ASSERT_NE(expected.find(series == "aldere" ? "ASSERTION found" : "recovering call stack"), std::string::npos)
            << expected;
        EXPECT_EQ(run_all(with_line_ends(lf, "\r")), expected) << series << " CR";
        EXPECT_EQ(run_all("\xEF\xBB\xBF" + lf), expected) << series << " byte-order mark";
    }
}

TEST(DumpFilesQemu, DumpsWithoutTheirZeroRecordsGiveTheSameResults) {
    // A dump writer may leave out the records of zeros: the image reads them
    // as zeros all the same, and no result may take them for missing memory.
    {
        const std::string series = "birche", family = "BirchE";
        std::string whole = read_file(fixture("firmware/" + series + "/dump.txt")), sparse;
        for_each_line(whole, 0, [&](std::string_view line) {
            bool zeros = line.substr(0, 3) == ":10" && line.substr(7, 2) == "00" &&
                         line.substr(9, 32).find_first_not_of('0') == std::string_view::npos;
            if (!zeros) sparse += line;
        });
        ASSERT_LT(sparse.size(), whole.size() * 2 / 3);
        TempDir dir;
        const std::string path = dir / "dump.txt";
        auto run_all = [&](const std::string& text) {
            return run_on_dump(series, family, path, text,
                               {{"call-stack", "+mem"},
                                {"check-task", "+call_stack", "+mem"},
                                {"check-heap", "+mem"},
                                {"history"},
                                {"bt-isr-history"},
                                {"check-host-queue"},
                                {"check-os-timer"}});
        };
        std::string expected = run_all(whole);
        // Every result is confirmed but the walk of the running task's stale
        // context, which check-task flags as a guess before it runs (it
        // leaves the exit code alone).
        size_t guess = expected.find("this is probably wrong");
        size_t unconfirmed = expected.find("not confirmed");
        EXPECT_NE(guess, std::string::npos);
        EXPECT_GT(unconfirmed, guess);
        EXPECT_EQ(expected.find("not confirmed", unconfirmed + 1), std::string::npos) << expected;
        size_t exits = 0;
        for (size_t at = expected.find("exit 0\n"); at != std::string::npos; at = expected.find("exit 0\n", at + 1))
            ++exits;
        EXPECT_EQ(exits, 7u) << expected;
        EXPECT_EQ(run_all(sparse), expected);
    }
}
