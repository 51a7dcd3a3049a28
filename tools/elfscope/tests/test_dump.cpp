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
#include "dump_oracle.h"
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
        std::string told = "";  // error lines before it
    } cases[] = {
        {"/nonexistent/dump.txt", "cannot read dump file /nonexistent/dump.txt: No such file or directory", false},
        {dir.path(), "cannot read dump file " + dir.path() + ": Is a directory", false},
        // Opens, but reading fails.
        {"/proc/self/mem", "cannot read dump file /proc/self/mem: Input/output error", true},
        {dir / "empty.txt", "no record found in dump file " + dir / "empty.txt", true},
        // A line that begins with a colon is damage wherever it stands.
        {dir / "text.txt", "no record found in dump file " + dir / "text.txt", true, "bad hex line: :zz\n\n"},
        {dir / "registers.txt", "", true},
        // Read in pieces: console text before the records.
        {dir / "long.txt", "", true},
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
        std::string expected = (c.loading_line ? loading : "") + (c.told.empty() ? "" : kErr + c.told) +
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
        // A guard against a hang only: under the sanitizers on a busy machine
        // reading the 64 MiB takes seconds.
        120);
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

TEST_F(DumpTest, DamagedLinesCostTheGapAroundThemAndThePlaceAfterThem) {
    const std::vector<uint8_t> sixteen(16, 0x5A);
    auto rec = [&](uint16_t offset) { return hex_record(0, offset, sixteen); };
    auto bad = [&](uint16_t offset) { return hex_record(0, offset, sixteen, true); };
    // The record with a stray character at a position of its text.
    auto noisy = [&](uint16_t offset, size_t at, const char* noise = "~") {
        std::string line = rec(offset);
        return line.replace(at, 1, noise);
    };
    const std::string segment = hex_record(0x02, 0, {0x10, 0x00});
    const std::string start = hex_record(0x03, 0, {0, 0, 0x38, 0});
    const std::string end = hex_record(0x01, 0, {});
    // The rest of the first Birch region after an address, and the second region.
    auto rest = [](uint64_t from) { return std::vector<AddressRange>{{from, 0x20014000}, {0x40120000, 0x40128000}}; };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<AddressRange> lost;  // what the whole Birch image has lost
        uint64_t unplaced;
        int told = 1;  // "bad hex line" messages
    } cases[] = {
        // Before a data record, any damaged line may have held an extended
        // address: that record and the ones after it are of unknown place
        // until the next sound extended address, and so is the line. Records
        // that adjoin prove nothing.
        {"bad checksum", {base(0x2000), rec(0xF0), bad(0x100), rec(0x110)}, {}, 2},
        {"bad checksum between records that adjoin", {base(0x2000), rec(0x100), bad(0x110), rec(0x110)}, {}, 2},
        {"a colon and a few digits", {base(0x2000), rec(0x100), ":6+DEADBEEF: 4\n", rec(0x110)}, {}, 2},
        {"a head that names a place elsewhere", {base(0x2000), rec(0x100), ":10090000\n", rec(0x110)}, {}, 2},
        {"noise in the count", {base(0x2000), rec(0xF0), noisy(0x100, 1), rec(0x110)}, {}, 2},
        {"a blank in the count", {base(0x2000), rec(0xF0), noisy(0x100, 1, " "), rec(0x110)}, {}, 2},
        {"a non-ASCII character in the count",
         {base(0x2000), rec(0xF0), noisy(0x100, 1, "\xC3\xAA"), rec(0x110)},
         {},
         2},
        {"noise after the colon", {base(0x2000), rec(0xF0), rec(0x100).insert(1, "~"), rec(0x110)}, {}, 2},
        {"the colon dropped", {base(0x2000), rec(0xF0), rec(0x100).substr(1), rec(0x110)}, {}, 2},
        {"line cut short", {base(0x2000), rec(0xF0), rec(0x100).substr(0, 17) + "\n", rec(0x110)}, {}, 2},
        {"console text between records", {base(0x2000), rec(0x100), "boot ok\n", rec(0x110)}, {}, 2},
        {"console text without a hex digit", {base(0x2000), rec(0x100), "ready.\n", rec(0x110)}, {}, 2},
        {"an extended address whose checksum fails",
         {base(0x2000), rec(0x100), base(0x2000, true), rec(0x110), rec(0x120)},
         {},
         3},
        {"an extended address cut to its colon", {base(0x2000), rec(0x36B0), ":\n", rec(0x36C0)}, {}, 2},
        {"an extended address cut after its colon", {base(0x2000), rec(0x36B0), ":~\n", ": \n", rec(0x36C0)}, {}, 3, 2},
        {"an extended address damaged at two places",
         {base(0x2000), rec(0x36F0), ":~02000~0042001D9\n", rec(0x3800), rec(0x3810)},
         {},
         3},
        {"damaged extended address, the page named again later",
         {base(0x2000), base(0x2001, true), rec(0x100), rec(0x110), base(0x2000), rec(0x200)},
         {},
         3},
        // A start address places nothing: the damaged line still waits.
        {"damaged line, start address, data", {base(0x2000), rec(0), ":1\n", start, rec(0x10)}, {}, 2},
        {"damaged line before a segment address", {base(0x2000), rec(0), ":1\n", segment, rec(0x10)}, {}, 2},
        // Before an extended address, an end of file or the file's end, a
        // damaged line lies in the gap the records leave before it: that is lost.
        {"before the next page",
         {base(0x2000), rec(0x100), bad(0x110), base(0x2001), rec(0)},
         {{0x20000110, 0x20010000}},
         0},
        {"two damaged lines before the next page",
         {base(0x2000), rec(0x100), ":1\n", "~~\n", base(0x2001), rec(0)},
         {{0x20000110, 0x20010000}},
         0,
         2},
        {"at the end of the file", {base(0x2000), rec(0x100), noisy(0x110, 3)}, rest(0x20000110), 0},
        {"damaged end of file", {base(0x2000), rec(0xF0), hex_record(0x01, 0, {}, true)}, rest(0x20000100), 0},
        {"before the end of file", {base(0x2000), rec(0xF0), ":1\n", end}, rest(0x20000100), 0},
        {"a record written after the loss",
         {base(0x2000), rec(0xF0), bad(0x100), base(0x2000), hex_record(0, 0x104, {1, 2, 3, 4, 5, 6, 7, 8})},
         {{0x20000100, 0x20000104}, {0x2000010C, 0x20014000}},
         0},
        // After the end of file it is told and costs nothing.
        {"a line that begins with a colon after the end of file", {base(0x2000), rec(0), end, ":)\n"}, {}, 0},
        // A gap with no room: the line held nothing, and is told all the same.
        {"at the end of a page", {base(0x2000), rec(0xFFF0), ":1\n", base(0x2001), rec(0)}, {}, 0},
        // Outside the records: console text.
        {"before the first record", {"PC:0000154C\n", "12:34:56 boot\n", base(0x2000), rec(0)}, {}, 0, 0},
        {"console text after the end of file", {base(0x2000), rec(0), end, "12:34:56 reboot\n"}, {}, 0, 0},
        {"blank lines between records", {base(0x2000), rec(0), " \t\n", "\n", rec(0x10)}, {}, 0, 0},
        // A segment address: the records after it have no known place until
        // the next extended address.
        {"segment address", {base(0x2000), rec(0), segment, rec(0x10), rec(0x20), base(0x2000), rec(0x30)}, {}, 2, 0},
        // Records that do not fit the image: what the image lost of them.
        {"cut at the end of a region",
         {base(0x2001), hex_record(0, 0x3FF8, sixteen)},
         {{0x20013FF8, 0x20014000}},
         0,
         0},
        {"outside every region", {base(0x3000), hex_record(0, 0, {1, 2, 3, 4})}, {}, 0, 0},
        // Records before any extended address are at base 0, as Intel HEX
        // has it (a flash image names no page); console text before them,
        // such as an extended address that lost its colon, stands where
        // their extended address may have been: they have no known place
        // until the next one. Text before a file's own extended address
        // costs nothing.
        {"records at base 0 before any extended address", {rec(0), rec(0x10), base(0x2000), rec(0x20)}, {}, 0, 0},
        {"an extended address that lost its colon before the records",
         {"x" + base(0x2000), rec(0), rec(0x10), base(0x2000), rec(0x20)},
         {},
         2,
         0},
        {"console text before the file's own extended address", {"boot\n", base(0x2000), rec(0)}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        std::string out = capture_stdout([&] {
            mem().BeginDumpFile("d.txt");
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
        // Every damaged line is told.
        int told = 0;
        for (size_t at = out.find("bad hex line: "); at != std::string::npos; at = out.find("bad hex line: ", at + 1))
            ++told;
        EXPECT_EQ(told, c.told) << c.what << "\n" << out;
    }
}

TEST_F(DumpTest, TheFirstLineThatMadeBytesUnknownIsNamed) {
    mem().SetupFamilyRegions("birche");
    const std::vector<uint8_t> sixteen(16, 0x5A);
    capture_stdout([&] {
        mem().BeginDumpFile("first.txt");
        for (const std::string& line : {base(0x2000), hex_record(0, 0, sixteen), std::string(":1\n"),
                                        std::string("~\n"), base(0x2001), hex_record(0, 0, sixteen)})
            mem().LoadHexLine(line);
        mem().EndDumpFile();
        mem().BeginDumpFile("second.txt");
        for (const std::string& line :
             {std::string("boot\n"), hex_record(0, 0x10, sixteen), std::string("ok\n"), hex_record(0, 0x20, sixteen)})
            mem().LoadHexLine(line);
        mem().EndDumpFile();
    });
    // The base carried into the second file; its first line, before its
    // records, is console text that may have been their extended address,
    // the one between them damage (dropped with them: it may have held one).
    EXPECT_EQ(mem().unplaced_records(), 3u);
    EXPECT_EQ(mem().unplaced_reason(),
              "after the console text second.txt:1 before the file's first record, which may have held an extended "
              "address");
    std::vector<UnknownRun> lost = mem().UnknownIn(0x20000020, 8);
    ASSERT_FALSE(lost.empty());
    EXPECT_EQ(lost[0].cause, Unknown::Lost);
    EXPECT_EQ(mem().LineText(lost[0].line), "first.txt:3");
    EXPECT_EQ(mem().damaged_lines(), 3u);
    EXPECT_EQ(mem().LineText(mem().first_damaged_line()), "first.txt:3");
}

// The base a later file's records take before its own extended address
// holds only where nothing stands between them and the place it came from:
// a damaged line or console text after the earlier file's end record may
// have been the extended address they rest on. Blank, whole register and
// assertion lines cost nothing, and a sound extended address sets it anew.
TEST_F(DumpTest, LinesAfterAnEndRecordStandBetweenTheBaseAndTheNextFilesRecords) {
    const std::vector<uint8_t> first_bytes(16, 0x11), second_bytes(16, 0x22);
    const std::string end = hex_record(0x01, 0, {});
    struct Case {
        const char* what;
        std::vector<std::string> after_end;  // the first file's lines after its end record
        uint32_t second_at;                  // where the second file's record lies when its place is known
        const char* named;                   // the line named as why it is not (after the line's
                                             // file:line), or null
    };
    const Case cases[] = {
        {"an extended address damaged after the end record", {":0200000420~1D9"}, 0, "the damaged line"},
        {"an extended address cut to its colon", {":"}, 0, "the damaged line"},
        {"an extended address that lost its colon", {"020000042001D9"}, 0, "the console text"},
        {"console text, then a blank line", {"> dump", ""}, 0, "the console text"},
        {"blank, whole register and assertion lines",
         {"", "PC: 0000154C", "[ASSERTION] @ src/main.c:42"},
         0x20000010,
         nullptr},
        {"console text, then a sound extended address", {"> dump", ":020000042001D9"}, 0x20010010, nullptr},
    };
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        TempDir dir;
        std::string first = base(0x2000) + hex_record(0, 0, first_bytes) + end;
        for (const std::string& line : c.after_end) first += line + "\n";
        write_file(dir / "first.txt", first);
        write_file(dir / "second.txt", hex_record(0, 0x10, second_bytes) + end);
        RegisterSet regs;
        capture_stdout([&] {
            load_dump_file(dir / "first.txt", regs);
            load_dump_file(dir / "second.txt", regs);
        });
        // The first file's own record stays given either way.
        EXPECT_TRUE(mem().UnknownIn(0x20000000, 16).empty()) << c.what;
        EXPECT_EQ(read_u32(0x20000000), 0x11111111u) << c.what;
        if (c.named == nullptr) {
            EXPECT_EQ(mem().unplaced_records(), 0u) << c.what;
            EXPECT_TRUE(mem().UnknownIn(c.second_at, 16).empty()) << c.what;
            EXPECT_EQ(read_u32(c.second_at), 0x22222222u) << c.what;
            continue;
        }
        EXPECT_EQ(mem().unplaced_records(), 1u) << c.what;
        EXPECT_EQ(mem().unplaced_reason(), std::string("after ") + c.named + " " + (dir / "first.txt") +
                                               ":4, which may have held an extended address")
            << c.what;
        // Not given at the old base, nor at any page the record may lie in.
        for (uint32_t at : {0x20000010u, 0x20010010u}) {
            std::vector<UnknownRun> unknown = mem().UnknownIn(at, 16);
            ASSERT_FALSE(unknown.empty()) << c.what << " @" << std::hex << at;
            EXPECT_EQ(unknown[0].cause, Unknown::Unplaced) << c.what;
        }
    }
}

// A capture whose records are of unknown page may have dumped again a page
// an earlier capture gave: what that capture gave at their offsets is no
// longer sure; other offsets, and what the same capture gave, stay.
TEST_F(DumpTest, RecordsOfUnknownPageLeaveWhatEarlierCapturesGaveAtTheirOffsetsUnknown) {
    auto rec = [](uint16_t offset, uint8_t value) { return hex_record(0, offset, std::vector<uint8_t>(16, value)); };
    const std::string end = hex_record(0x01, 0, {});
    enum State { Given, Unsure };
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> files;
        std::vector<std::tuple<uint32_t, State, uint8_t>> bytes;  // address, state, value when given
        int told;
    };
    const Case cases[] = {
        {"a later file's extended address damaged",
         {{base(0x2000), rec(0x3680, 0x11), rec(0x3690, 0x11), end}, {":~02000~0042000DA\n", rec(0x3680, 0x22), end}},
         {{0x20003680, Unsure, 0}, {0x2000368F, Unsure, 0}, {0x20003690, Given, 0x11}, {0x20013680, Unsure, 0}},
         1},
        {"a later file after a damaged line before its first record",
         {{base(0x2001), rec(0x3680, 0x11), end}, {base(0x2000), ":1\n", rec(0x3680, 0x22), end}},
         {{0x20013680, Unsure, 0}, {0x20003680, Unsure, 0}},
         1},
        // In one file, text after a sound end record stands between the
        // records when another capture follows: the extended address that
        // lost its colon leaves the second capture's page unknown.
        {"a second capture whose extended address lost its colon",
         {{base(0x2001), rec(0x3680, 0x11), end, "trace dump\n", "x" + base(0x2000), rec(0x3680, 0x22), end}},
         {{0x20013680, Unsure, 0}, {0x20003680, Unsure, 0}},
         2},
        {"a second capture that names its page",
         {{base(0x2001), rec(0x3680, 0x11), end, "trace dump\n", base(0x2000), rec(0x3680, 0x22), end}},
         {{0x20013680, Given, 0x11}, {0x20003680, Given, 0x22}},
         1},
        {"text after the last end record",
         {{base(0x2000), rec(0x3680, 0x11), end, "reboot\n"}},
         {{0x20003680, Given, 0x11}},
         0},
        // A file's extended address that lost its colon, or has noise before
        // it, stands before the file's first line that begins with a colon:
        // console text, before records that would take the base carried in
        // (0 in the first file). They have no known place, and the page they
        // belonged to is not given as zeros no record wrote.
        {"a later file's extended address that lost its colon",
         {{base(0x2001), rec(0x3680, 0x11), end}, {"trace dump\n", base(0x2000).substr(1), rec(0x3680, 0x22), end}},
         {{0x20013680, Unsure, 0}, {0x20003680, Unsure, 0}, {0x20013690, Unsure, 0}},
         0},
        {"a later file's extended address with noise before it",
         {{base(0x2001), rec(0x3680, 0x11), end}, {"~" + base(0x2000), rec(0x3680, 0x22), end}},
         {{0x20013680, Unsure, 0}, {0x20003680, Unsure, 0}},
         0},
        {"the first page's extended address lost its colon",
         {{"trace dump\n", base(0x2000).substr(1), rec(0x3680, 0x11), base(0x2001), rec(0x3680, 0x22), end}},
         {{0x20003680, Unsure, 0}, {0x20003690, Unsure, 0}, {0x20013680, Given, 0x22}},
         0},
        {"a later file on the carried base after console text",
         {{base(0x2001), rec(0x3680, 0x11), end},
          {"trace dump\n", rec(0x3690, 0x22), base(0x2001), rec(0x36A0, 0x33), end}},
         {{0x20013680, Given, 0x11}, {0x20013690, Unsure, 0}, {0x200136A0, Given, 0x33}},
         0},
        // Untouched: text before a file's own extended address, a later file
        // on the carried base with nothing before its records, a flash image
        // (records at 0, nothing before them) loaded before a dump.
        {"a later file that names its page after console text",
         {{base(0x2001), rec(0x3680, 0x11), end}, {"trace dump\n", base(0x2000), rec(0x3680, 0x22), end}},
         {{0x20013680, Given, 0x11}, {0x20003680, Given, 0x22}},
         0},
        {"a later file on the carried base",
         {{base(0x2001), rec(0x3680, 0x11), end}, {rec(0x3690, 0x22), end}},
         {{0x20013680, Given, 0x11}, {0x20013690, Given, 0x22}},
         0},
        {"a flash image before a dump",
         {{rec(0, 0x5A), rec(0x10, 0x5A), end}, {"trace dump\n", base(0x2000), rec(0x3680, 0x22), end}},
         {{0x20003680, Given, 0x22}, {0x20000000, Given, 0}},
         0},
        {"one capture writes each address once",
         {{base(0x2000), rec(0x3680, 0x11), ":1\n", rec(0x3680, 0x22), end}},
         {{0x20003680, Given, 0x11}},
         1},
    };
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        std::string out = capture_stdout([&] {
            int n = 0;
            for (const std::vector<std::string>& file : c.files) {
                mem().BeginDumpFile("f" + std::to_string(++n) + ".txt");
                for (const std::string& line : file) mem().LoadHexLine(line);
                mem().EndDumpFile();
            }
        });
        for (const auto& [address, state, value] : c.bytes) {
            EXPECT_EQ(mem().UnknownIn(address, 1).empty(), state == Given) << c.what << std::hex << " @" << address;
            if (state == Given) {
                EXPECT_EQ(*mem().Translate(address, 1), value) << c.what;
            }
        }
        int told = 0;
        for (size_t at = out.find("bad hex line: "); at != std::string::npos; at = out.find("bad hex line: ", at + 1))
            ++told;
        EXPECT_EQ(told, c.told) << c.what << "\n" << out;
    }
}

TEST_F(DumpTest, AFloodOfBadLinesIsCountedPastAFewHundred) {
    mem().SetupFamilyRegions("birche");
    TempDir dir;
    std::string text = base(0x2000);
    for (int i = 0; i < 100000; ++i) text += ":0\n";
    write_file(dir / "flood.txt", text);
    RegisterSet regs;
    std::string out = capture_stdout([&] { load_dump_file(dir / "flood.txt", regs); });
    size_t told = 0;
    for (size_t at = out.find("bad hex line: "); at != std::string::npos; at = out.find("bad hex line: ", at + 1))
        ++told;
    EXPECT_EQ(told, 300u);
    EXPECT_NE(out.find(std::string(kErr) + "99700 more bad hex lines in " + dir / "flood.txt" + ", not shown\n"),
              std::string::npos);
    EXPECT_EQ(mem().damaged_lines(), 100000u);
}

TEST_F(DumpTest, HexRecordEdges) {
    mem().SetupFamilyRegions("birch");
    struct Case {
        const char* line;
        int result;
        bool logged;
    } cases[] = {
        {":\n", Mem::kDamagedLine, true},                    // no digits
        {"0400000001020304F2\n", Mem::kDamagedLine, true},   // no colon: a record that lost it
        {":0001\n", Mem::kDamagedLine, true},                // too short for a record
        {":0000\n", Mem::kDamagedLine, true},                // short record with a good checksum
        {":0800000001020304EE\n", Mem::kDamagedLine, true},  // count beyond the data
        {":04000000010203F6\n", Mem::kDamagedLine, true},    // count one past the data
        {":0100000412E9\n", Mem::kDamagedLine, true},        // extended address without its second byte
        {":00000001FF\n", 0, false},                         // end-of-file record
        {"  :00000001FF \t\r\n", 0, false},                  // with blanks around it
    };
    for (const Case& c : cases) {
        // Inside the records, after an extended address.
        int result = 0;
        std::string out = capture_stdout([&] {
            mem().BeginDumpFile();
            mem().LoadHexLine(":020000042000DA\n");
            result = mem().LoadHexLine(c.line);
            mem().EndDumpFile();
        });
        EXPECT_EQ(result, c.result) << c.line;
        EXPECT_EQ(out.find("bad hex line: " + std::string(c.line) + "\n") != std::string::npos, c.logged)
            << c.line << out;
    }
    // Before any line that begins with a colon a line is console text; a
    // colon opens the records, sound or not.
    std::string out = capture_stdout([&] {
        mem().BeginDumpFile();
        EXPECT_EQ(mem().LoadHexLine("0400000001020304F2\n"), -1);
        EXPECT_FALSE(mem().in_records());
        EXPECT_EQ(mem().LoadHexLine(":\n"), Mem::kDamagedLine);
        EXPECT_TRUE(mem().in_records());
        EXPECT_EQ(mem().LoadHexLine(":00000001FF\n"), 0);
        EXPECT_FALSE(mem().in_records());
        mem().EndDumpFile();
    });
    EXPECT_EQ(out, std::string(kErr) + "bad hex line: :\n\n");
}

TEST_F(DumpTest, InsideTheRecordsEveryLineIsARecordARegisterOrAssertionLineABlankOrDamage) {
    mem().SetupFamilyRegions("birche");
    const std::string rec = hex_record(0, 0x0670, std::vector<uint8_t>(16, 0xA5)).substr(0, 43);  // no line end
    const std::string next = hex_record(0, 0x0680, std::vector<uint8_t>(16, 0xA5)).substr(0, 43);
    enum Kind { kRecord, kKept, kDamage };
    struct Case {
        std::string line;
        Kind kind;
    } cases[] = {
        {rec, kRecord},
        {"   " + rec + " \t", kRecord},
        {"PC: 0000154C", kKept},
        {"MSP: 20001000", kKept},
        {"PSP: 20002000", kKept},
        {"CTL: 00000002", kKept},
        // A line of the form of another register, or of none the reader
        // reads, could be noise on a record: damage.
        {"xPSR: 61000000", kDamage},
        {"R0: 00000001", kDamage},
        {"LR: FFFFFFF9", kDamage},
        {"Tick: 0001ABCD", kDamage},
        {"pc: 0000154C", kDamage},
        {"CONTROL: 00000002", kDamage},
        {"[ASSERTION] @ src/main.c:42", kKept},
        {"", kKept},
        {" \t ", kKept},
        // Anything else, whatever its form.
        {"trace dump", kDamage},
        {"deadbeef", kDamage},
        {": ok", kDamage},
        {":", kDamage},
        {":~", kDamage},
        {": ", kDamage},
        {"PC:0000154C", kDamage},            // no blank after the colon
        {"MSP: 0000000020001000", kDamage},  // a value of sixteen digits
        {"PC: 0000154C 0000154D", kDamage},  // more than one value
        {":MSP: 20003E5C", kDamage},         // a colon before a register line
        {"R0 = 0x12345678", kDamage},
        {"12:34:56.789 connected", kDamage},
        {"~" + rec, kDamage},
        {rec + "Fehler", kDamage},
        {rec + next, kDamage},
        {rec.substr(0, 20), kDamage},
        {rec.substr(1), kDamage},
        {"\xef\xbf\xbd" + rec.substr(1), kDamage},
        {std::string(1, '\0') + rec, kDamage},
        {"[ASSERTION] @ src/main.c:42 :10", kDamage},
    };
    TempDir dir;
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        const std::string path = dir / "dump.txt";
        // The line between two records that adjoin, which prove no place.
        write_file(path, ":020000042000DA\n" + hex_record(0, 0x0660, std::vector<uint8_t>(16, 1)) + c.line + "\n" +
                             next + "\n:00000001FF\n");
        RegisterSet regs;
        std::string out = capture_stdout([&] { load_dump_file(path, regs); });
        EXPECT_EQ(out.find("bad hex line") != std::string::npos, c.kind == kDamage) << escaped(c.line) << "\n" << out;
        EXPECT_EQ(mem().unplaced_records(), c.kind == kDamage ? 2u : 0u) << escaped(c.line);
        EXPECT_EQ(read_u32(0x20000680), c.kind == kDamage ? 0u : 0xA5A5A5A5u) << escaped(c.line);
        EXPECT_EQ(read_u32(0x20000670), c.kind == kRecord ? 0xA5A5A5A5u : 0u) << escaped(c.line);
    }
}

TEST_F(DumpTest, ALineIsJudgedWholeWhateverItsLength) {
    const std::string rec = hex_record(0, 0x0670, std::vector<uint8_t>(16, 0xA5)).substr(0, 43);  // no line end
    const std::string next = hex_record(0, 0x0680, std::vector<uint8_t>(16, 0xA5));
    const std::string pc = "PC: 0000154C";
    struct Shape {
        const char* what;
        std::function<std::string(const std::string&, size_t)> line;
        bool kept;  // blanks around it cost nothing; noise makes it damage
    } shapes[] = {
        {"noise before", [](const std::string& s, size_t n) { return std::string(n, '~') + s; }, false},
        {"noise after", [](const std::string& s, size_t n) { return s + std::string(n, '~'); }, false},
        {"blanks around", [](const std::string& s, size_t n) { return std::string(n, ' ') + s + std::string(n, '\t'); },
         true},
        {"blanks, then noise far after", [](const std::string& s, size_t n) { return s + std::string(n, ' ') + "~"; },
         false},
    };
    TempDir dir;
    for (size_t n : {size_t(1022), size_t(1023), size_t(1024), size_t(5000), size_t(70000)}) {
        for (const Shape& shape : shapes) {
            for (bool is_record : {true, false}) {
                const std::string what =
                    std::string(shape.what) + (is_record ? " a record, " : " PC, ") + std::to_string(n) + " characters";
                mem().Reset();
                mem().SetupFamilyRegions("birche");
                // Inside the records, between two that adjoin (which prove no place).
                write_file(dir / "dump.txt", ":020000042000DA\n" + hex_record(0, 0x0660, std::vector<uint8_t>(16, 1)) +
                                                 shape.line(is_record ? rec : pc, n) + "\n" + next + ":00000001FF\n");
                RegisterSet regs;
                std::string out = capture_stdout([&] { load_dump_file(dir / "dump.txt", regs); });
                EXPECT_EQ(out.find("bad hex line") == std::string::npos, shape.kept) << what;
                EXPECT_EQ(mem().unplaced_records(), shape.kept ? 0u : 2u) << what;
                EXPECT_EQ(read_u32(0x20000680), shape.kept ? 0xA5A5A5A5u : 0u) << what;
                EXPECT_EQ(read_u32(0x20000670), shape.kept && is_record ? 0xA5A5A5A5u : 0u) << what;
                if (!is_record) {
                    EXPECT_EQ(regs.state[kRegPc], shape.kept ? RegisterState::Given : RegisterState::Damaged) << what;
                    if (shape.kept) {
                        EXPECT_EQ(regs.pc, 0x154Cu) << what;
                    }
                }
                // Only the head of a long line is kept for the message.
                EXPECT_LT(out.size(), 4096u) << what;
            }
        }
        // Before the records, a long console line costs nothing and the
        // register it ends in is read.
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        write_file(dir / "console.txt", std::string(n, '~') + " " + pc + "\n" + std::string(n, '=') + "\n" +
                                            ":020000042000DA\n" + next + ":00000001FF\n");
        RegisterSet regs;
        std::string out = capture_stdout([&] { load_dump_file(dir / "console.txt", regs); });
        EXPECT_EQ(out.find("bad"), std::string::npos) << n;
        EXPECT_EQ(regs.state[kRegPc], RegisterState::Given) << n;
        EXPECT_EQ(regs.pc, 0x154Cu) << n;
        EXPECT_EQ(read_u32(0x20000680), 0xA5A5A5A5u) << n;
        // An assertion line whose file runs past the head kept: whole, or
        // damage with anything but digits and blanks after its colon, or
        // with anything before its tag.
        const std::string folder(n, 'd');
        for (auto [line, kept] : {std::pair{"\t [ASSERTION] \t@ " + folder + "/main.c:42 \t", true},
                                  std::pair{"[ASSERTION]@" + folder + ":7", true},
                                  std::pair{"[ASSERTION] @ " + folder + "/main.c:42x", false},
                                  std::pair{"[ASSERTION] @ " + folder + "/main.c:", false},
                                  std::pair{"[ASSERTION] @ " + folder + "/main.c", false},
                                  std::pair{"~[ASSERTION] @ " + folder + "/main.c:42", false},
                                  std::pair{"[ASSERTION] ~ @ " + folder + "/main.c:42", false}}) {
            mem().Reset();
            mem().SetupFamilyRegions("birche");
            write_file(dir / "assertion.txt", ":020000042000DA\n" + hex_record(0, 0x0660, std::vector<uint8_t>(16, 1)) +
                                                  line + "\n" + next + ":00000001FF\n");
            std::string out = capture_stdout([&] { load_dump_file(dir / "assertion.txt", regs); });
            const std::string what = escaped(line.substr(0, 20)) + "... " + std::to_string(line.size());
            EXPECT_EQ(out.find("bad hex line") == std::string::npos, kept) << what;
            EXPECT_EQ(read_u32(0x20000680), kept ? 0xA5A5A5A5u : 0u) << what;
        }
    }
}

TEST_F(DumpTest, ADamagedLineInALaterFileLosesItsGapThoughAnEarlierFileGaveIt) {
    TempDir dir;
    auto rec = [](uint16_t offset, uint8_t fill) { return hex_record(0, offset, std::vector<uint8_t>(16, fill)); };
    std::string first = base(0x2000);
    for (uint16_t offset = 0x100; offset < 0x200; offset += 16) first += rec(offset, 0x11);
    write_file(dir / "first.txt", first + ":00000001FF\n");
    // The second capture ends below the first, with a damaged line before its end.
    for (const std::string& damage : {std::string(":10~\n"), rec(0x110, 0x22).insert(5, "~")}) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        write_file(dir / "second.txt", base(0x2000) + rec(0x100, 0x22) + damage + ":00000001FF\n");
        RegisterSet regs;
        capture_stdout([&] {
            load_dump_file(dir / "first.txt", regs);
            load_dump_file(dir / "second.txt", regs);
        });
        // The later capture's sound record before the damage is given.
        EXPECT_EQ(read_u32(0x20000100), 0x22222222u) << damage;
        // Its gap may have held records over what the first capture gave
        // (later records overwrite earlier ones): lost, up to the region's
        // end and in every region above.
        for (uint32_t at : {0x20000110u, 0x200001F0u, 0x20000200u}) {
            std::vector<UnknownRun> lost = mem().UnknownIn(at, 16);
            ASSERT_EQ(lost.size(), 1u) << damage << std::hex << at;
            EXPECT_EQ(lost[0].cause, Unknown::Lost) << damage;
            EXPECT_EQ(mem().LineText(lost[0].line), dir / "second.txt" + ":3") << damage;
        }
        EXPECT_FALSE(mem().UnknownIn(0x40120000, 4).empty()) << damage;
    }
}

TEST_F(DumpTest, ADamagedLineGivesNoRegister) {
    mem().SetupFamilyRegions("birche");
    TempDir dir;
    const std::string records = ":020000042000DA\n" + hex_record(0, 0, std::vector<uint8_t>(16, 1));
    struct Case {
        const char* what;
        std::string text;
        RegisterState msp;
        std::string why;
    } cases[] = {
        {"a whole line before the records", "MSP: 20003E5C\n" + records, RegisterState::Given, ""},
        {"a whole line between the records", records + "MSP: 20003E5C\n", RegisterState::Given, ""},
        {"a line that begins with a colon", ":MSP: 20003E5C\n" + records, RegisterState::Damaged,
         "the dump's line " + dir / "dump.txt" + ":1 `:MSP: 20003E5C` gives no whole value of MSP"},
        {"a line inside the records that is no whole register line", records + "~MSP: 20003E5C\n",
         RegisterState::Damaged,
         "the dump's line " + dir / "dump.txt" + ":3 `~MSP: 20003E5C` gives no whole value of MSP"},
        // A whole line and a damaged line that names it: its value is not known.
        {"a whole line and a damaged one", "MSP: 20003E5C\n" + records + ":MSP: 20003E5C\n", RegisterState::Damaged,
         "the dump's line " + dir / "dump.txt" + ":4 `:MSP: 20003E5C` gives no whole value of MSP"},
        // No line names it, but a damaged line inside the records may have.
        {"no line names it", records + ":10~\n", RegisterState::Damaged,
         "the dump gives no whole line of MSP; the damaged line " + dir / "dump.txt" + ":3 may have held it"},
        // Console text before the records is no damage.
        {"console text before the records", "MS~: 20003E5C\n" + records, RegisterState::Absent, ""},
    };
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        write_file(dir / "dump.txt", c.text + ":00000001FF\n");
        RegisterSet regs;
        capture_stdout([&] { load_dump_file(dir / "dump.txt", regs); });
        EXPECT_EQ(regs.state[kRegMsp], c.msp) << c.what;
        EXPECT_EQ(regs.why[kRegMsp], c.why) << c.what;
        if (c.msp == RegisterState::Given) {
            EXPECT_EQ(regs.msp, 0x20003E5Cu) << c.what;
        }
    }
}

TEST(RegisterLines, Forms) {
    struct Case {
        const char* line;
        bool applies;
        uint32_t pc, msp;
    } cases[] = {
        {"PC: 00001234\n", true, 0x1234, 0},
        {"PC: 0x1234\n", true, 0, 0},
        {"PC:1234\n", false, 0, 0},
        {"pc: 1234\n", false, 0, 0},
        {"MSP: 20001000 PC: 1234\n", true, 0, 0x20001000},
        {"xx PC: fffffff0\n", true, 0xfffffff0, 0},
        {"MSP: 0000000020001000\n", true, 0, 0x20001000},
        {"PC: 123456789\n", false, 0, 0},  // beyond 32 bits (the loader tells it as a bad line)
        {"LR: 1234\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        RegisterSet r;
        std::string out = capture_stdout([&] { EXPECT_EQ(parse_register_line(c.line, r), c.applies) << c.line; });
        EXPECT_EQ(r.pc, c.pc) << c.line;
        EXPECT_EQ(r.msp, c.msp) << c.line;
        EXPECT_EQ(out, "") << c.line;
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
