// Tables of the engine's pure parts: numbers, CRC, frames, row checks,
// Intel HEX and merge.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "bootsim.h"
#include "downloadbase.h"
#include "meminfo.h"
#include "support.h"
#include "utils.h"

using namespace testsupport;

// ParseNumber, as these cases pin it, reads "$" and "0x"/"0X" as hex prefixes and trims blanks and
// line ends. Text without a leading number yields 0, and so does a decimal number with a stray
// character, while a hex number stops at its first non-digit: "$12G4" gives 0x12. Sixteen hex F
// digits give -1, all 64 bits set.
TEST(ParseNumber, Table) {
  struct Case { const char* text; int64_t value; };
  const Case cases[] = {
      {"$1F", 31},  {"0x4000", 16384}, {"0X4000", 16384}, {"  12  ", 12}, {"\t12\r\n", 12},
      {"-5", -5},   {"0xZZ", 0},       {"x123", 0},       {"abc", 0},     {"", 0},
      {"12G4", 0}, {"$12G4", 0x12},   {"$G", 0},         {"0x", 0},      {"$ffffffffffffffff", -1},
  };
  // The text is streamed after each mismatch so the failure names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
  // Seventeen digits overflow 64 bits; the expectation shows the leading 1 shifted out, leaving
  // the low sixteen digits 0x1223344556677889.
  EXPECT_EQ(ParseHex("11223344556677889"), 0x1223344556677889u) << "more than 16 digits lose the high bits";
}

// ParseWholeNumber and ParseAddress are held to the same texts: a partial or overflowing parse
// must give no value rather than a cut one.
TEST(ParseNumber, WholeNumbersAndAddresses) {
  // A whole number or nothing: no text cut at its first stray character,
  // no high bits lost.
  struct Case {
    const char* text;
    // Empty when the text is not one whole number within int64_t; "0x8000000000000000" is one past
    // INT64_MAX and so empty.
    std::optional<int64_t> whole;
    // Empty also for negatives and for values above 0xFFFFFFFF, as "-5", "99999999999" and
    // "0x100004000", which a cut to 32 bits would have turned into 0x4000.
    std::optional<uint32_t> address;
  };
  const Case cases[] = {
      {"$1F", 31, 31u},
      {" 0x4000 ", 0x4000, 0x4000u},
      {"0XFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFFu},
      {"4294967295", 4294967295, 0xFFFFFFFFu},
      {"-5", -5, std::nullopt},
      {"99999999999", 99999999999, std::nullopt},
      {"0x100004000", 0x100004000, std::nullopt},
      {"0x7fffffffffffffff", INT64_MAX, std::nullopt},
      {"0x8000000000000000", std::nullopt, std::nullopt},
      {"0x10000000000004000", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"12G4", std::nullopt, std::nullopt},
      {"$12G4", std::nullopt, std::nullopt},
      {"1x5", std::nullopt, std::nullopt},
      {"0x", std::nullopt, std::nullopt},
      {"$", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  // Both parsers run on every text, so each case checks two functions at once.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWholeNumber(c.text), c.whole) << c.text;
    EXPECT_EQ(ParseAddress(c.text), c.address) << c.text;
  }
}

// The two bytes written after the data are the checksum; the vectors also fix which of them goes
// first on the wire.
TEST(Crc16, VectorsOnTheWire) {
  struct Case { const char* text; uint8_t first, second; };
  const Case cases[] = {{"123456789", 0x4B, 0x37}, {"abc", 0x57, 0x49}};
  for (const Case& c : cases) {
    FakeUart uart;
    // SendData frames the payload; the checks below look only at its last two bytes and at the
    // total, data plus two.
    SendData(uart, int(strlen(c.text)), reinterpret_cast<const uint8_t*>(c.text));
    ASSERT_EQ(uart.written.size(), qsizetype(strlen(c.text) + 2));
    EXPECT_EQ(uint8_t(uart.written[uart.written.size() - 2]), c.first) << c.text;
    EXPECT_EQ(uint8_t(uart.written[uart.written.size() - 1]), c.second) << c.text;
  }
  // The table method agrees with a plain bitwise CRC on arbitrary data.
  std::vector<uint8_t> data(8192);
  // An 8 KiB pattern whose bytes depend on both i and i/32, so it does not repeat with a short
  // period.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 5));
  uint16_t table = Crc16(data.data(), int(data.size()));
  uint16_t bitwise = bootsim::Crc16Modbus(data.data(), data.size());
  // Crc16 must equal the reference with its two bytes exchanged: for a reference of 0x1234 the
  // expected table result is 0x3412.
  EXPECT_EQ(table, uint16_t(bitwise >> 8 | bitwise << 8));
}

// Arguments follow the command text low byte first: SendSetBaud(921600) appends 00 10 0E 00, since
// 921600 is 0x000E1000. Frames are compared as spaced hex so a failure shows the differing bytes.
TEST(Frames, ExactBytes) {
  struct Case { std::function<void(TUartDev&)> send; QByteArray bytes; };
  // Where a frame carries a second number only two bytes of it go out: SendStart with 8192 writes
  // 00 20 and SendPageCmd with 0x10005 writes 05 00.
  const std::vector<Case> cases = {
      {[](TUartDev& u) { SendStart(u, 0x4000, 8192); },
       Bytes({0x23, 0x24, 0x73, 0x74, 0x61, 0x72, 0x74, 0x00, 0x40, 0x00, 0x00, 0x00, 0x20})},
      {[](TUartDev& u) { SendReadPage(u, 0x6000); },
       Bytes({0x23, 0x24, 0x72, 0x65, 0x61, 0x64, 0x64, 0x00, 0x60, 0x00, 0x00})},
      {[](TUartDev& u) { SendSetBaud(u, 921600); }, QByteArray("#$sbaud") + Bytes({0x00, 0x10, 0x0E, 0x00})},
      {[](TUartDev& u) { SendPageCmd(u, 0x20000010, 0x10005, "#$stram"); },
       QByteArray("#$stram") + Bytes({0x10, 0x00, 0x00, 0x20, 0x05, 0x00})},
      {[](TUartDev& u) { SendSetEntry(u, 0x4000); }, QByteArray("#$setja") + Bytes({0x00, 0x40, 0x00, 0x00})},
      {[](TUartDev& u) { SendJumpRam(u, 0x20000000); }, QByteArray("#$jumpd") + Bytes({0, 0, 0, 0x20})},
      {[](TUartDev& u) { SendJumpFlash(u); }, QByteArray("#$jumpp")},
      {[](TUartDev& u) { SendQueryLock(u); }, QByteArray("#$state")},
      {[](TUartDev& u) { SendLock(u); }, QByteArray("#$lockk")},
      {[](TUartDev& u) { SendUnlock(u); }, QByteArray("#$unlck")},
  };
  for (const Case& c : cases) {
    FakeUart uart;
    // A fresh FakeUart per case keeps one frame's bytes out of the next case's comparison.
    c.send(uart);
    EXPECT_EQ(uart.written.toHex(' '), c.bytes.toHex(' '));
  }
  FakeUart uart;
  // An empty payload is refused by exception before anything reaches the device, as the next check
  // confirms.
  EXPECT_THROW(SendData(uart, 0, nullptr), std::runtime_error);
  EXPECT_TRUE(uart.written.isEmpty());
}

// MemClassOf gives 1 for 0x4000..0x83FFF, 2 for 0x20000000..0x2000FFFF and 0 around both; each
// bound is probed on both sides.
TEST(MemoryMap, ClassesAndLabels) {
  EXPECT_EQ(MemClassOf(0x3FFF), 0);
  EXPECT_EQ(MemClassOf(0x4000), 1);
  EXPECT_EQ(MemClassOf(0x83FFF), 1);
  EXPECT_EQ(MemClassOf(0x84000), 0);
  EXPECT_EQ(MemClassOf(0x20000000), 2);
  EXPECT_EQ(MemClassOf(0x2000FFFF), 2);
  EXPECT_EQ(MemClassOf(0x20010000), 0);
  // FormatMapAddress writes eight upper-case hex digits after "0x", split into two groups of four.
  EXPECT_EQ(FormatMapAddress(0x83FFF), "0x0008 3FFF");
  EXPECT_EQ(FormatMapAddress(0x43FFF), "0x0004 3FFF");
  // MapY puts the top of flash at the given top and its start at top plus height: 0x83FFF maps to
  // 10, 0x4000 to 10 + 640, and 0x43FFF, about halfway up the range, to 320 of 640.
  EXPECT_EQ(MapY(0x83FFF, 10, 640), 10);
  EXPECT_EQ(MapY(0x4000, 10, 640), 650);
  EXPECT_EQ(MapY(0x43FFF, 0, 640), 320);
}

// The cases fix which error wins when several apply, so their order is the order of the checks.
TEST(ValidateBin, TextsInOrder) {
  QTemporaryDir dir;
  // Writes a file of the given size filled with 'x' and returns its path.
  auto file = [&](const QString& name, int size) {
    QString p = dir.filePath(name);
    WriteFile(p, QByteArray(size, 'x'));
    return p;
  };
  const QString small = file("small.bin", 16), empty = file("empty.bin", 0);
  const QString full = file("full.bin", 512 * 1024), page = file("page.bin", 8192), less = file("less.bin", 8191);
  // Sizes around the 64 KiB RAM range, for a start one byte into it.
  const QString ramFit = file("ram.bin", 0xFFFE), ramBig = file("ramBig.bin", 0xFFFF);
  struct Case { QString file; uint32_t address; const char* status; bool valid; int memClass; };
  // By these cases an image must end before the last byte of its range: at 0x82000, 8192 bytes
  // reach 0x84000 and are refused while 8191 pass; at 0x20000001, 0xFFFE bytes pass and 0xFFFF do
  // not. Flash needs page-aligned starts, RAM does not. The class is reported even when refused,
  // but is 0 for a missing or empty file.
  const Case cases[] = {
      {dir.filePath("missing.bin"), 0x4000, "ERROR: file not exists.", false, 0},
      {empty, 0x4001, "ERROR: bin file is empty", false, 0},  // emptiness before the address
      {small, 0x4001, "ERROR: address must be at flash page boundary", false, 1},
      {small, 0x3000, "ERROR: load address out of range", false, 0},
      {full, 0x4000, "ERROR: memory capacity exceeded", false, 1},
      {page, 0x82000, "ERROR: memory capacity exceeded", false, 1},
      {less, 0x82000, "OK. file size = 8191 B", true, 1},
      {small, 0x20000000, "OK. file size = 16 B", true, 2},
      {ramFit, 0x20000001, "OK. file size = 65534 B", true, 2},
      {ramBig, 0x20000001, "ERROR: memory capacity exceeded", false, 2},
      {small, 0x4000, "OK. file size = 16 B", true, 1},
  };
  for (const Case& c : cases) {
    TBinCheck r = ValidateBin(c.file, c.address);
    // File name and address together identify the case in the failure text.
    EXPECT_EQ(r.Status, c.status) << QFileInfo(c.file).fileName().toStdString() << " @" << c.address;
    EXPECT_EQ(r.Valid, c.valid) << c.status;
    EXPECT_EQ(r.MemClass, c.memClass) << c.status;
  }
  // FileSize holds the byte count of a valid file and -1 when the file is refused as empty.
  EXPECT_EQ(ValidateBin(small, 0x4000).FileSize, 16);
  EXPECT_EQ(ValidateBin(empty, 0x4000).FileSize, -1);
  // A load address that is no 32-bit number is refused once the file is found.
  TBinCheck noNumber = ValidateBin(small, std::nullopt);
  EXPECT_EQ(noNumber.Status, "ERROR: load address is not a 32-bit number");
  EXPECT_FALSE(noNumber.Valid);
  EXPECT_EQ(ValidateBin(dir.filePath("missing.bin"), std::nullopt).Status, "ERROR: file not exists.");
}

// Given a buffer, ValidateBin hands out the bytes it read, but only when it accepts; a refused
// file leaves the buffer as it was.
TEST(ValidateBin, ReadingChecksTheBytesItReads) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.bin");
  struct Case {
    const char* name;
    QByteArray content;
    uint32_t address;
    const char* status;
  };
  // 0x7FFFF bytes is the largest image the cases accept at 0x4000; one more byte reaches the last
  // byte of flash and is refused.
  const QByteArray big(0x7FFFF, 'b');
  const Case cases[] = {
      {"a small image", Pattern(100, 1), 0x4000, "OK. file size = 100 B"},
      {"the largest flash image", big, 0x4000, "OK. file size = 524287 B"},
      {"one byte more", big + "x", 0x4000, "ERROR: memory capacity exceeded"},
      {"far too large: not read whole", QByteArray(3 << 20, 'c'), 0x4000, "ERROR: memory capacity exceeded"},
      {"empty", QByteArray(), 0x4000, "ERROR: bin file is empty"},
      {"too large for RAM", QByteArray(0x10000, 'r'), 0x20000000, "ERROR: memory capacity exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.content);
    // Preset so a buffer left untouched can be told from one overwritten, even with empty content.
    QByteArray bytes = "old";
    const TBinCheck r = ValidateBin(path, c.address, &bytes);
    EXPECT_EQ(r.Status, c.status);
    // Validity is derived from the expected text, so each case needs only its status.
    EXPECT_EQ(r.Valid, QByteArray(c.status).startsWith("OK."));
    if (r.Valid) {
      EXPECT_TRUE(bytes == c.content);
      EXPECT_EQ(r.FileSize, c.content.size());
    } else {
      EXPECT_EQ(bytes, "old") << "nothing is handed out";
    }
    // The 3 MiB file is refused by its size, yet FileSize still reports that size although its
    // bytes were not all read.
    if (c.content.size() > 0x80000) {
      EXPECT_EQ(r.FileSize, c.content.size()) << "its size, though not read whole";
    }
  }
}

// A FIFO, a device, a folder, links to them and link loops are each refused with a message naming
// what they are or why they could not be read.
TEST(ValidateBin, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("pipe.bin");
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // Should the check open the pipe for reading, it would wait for a writer:
  // this one comes after a while and closes at once, so the check returns.
  std::atomic<bool> checked{false};
  // Opening a FIFO for writing without blocking fails while no reader has it open, so this thread
  // retries every 10 ms, up to about three seconds, and stops as soon as the check has returned.
  std::thread writer([&] {
    for (int i = 0; i < 300 && !checked; ++i) {
      int fd = open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        // Closing at once gives a reader that did open the pipe an end of file, so a check that
        // opened it still returns and the test fails on its status instead of hanging.
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  TBinCheck r = ValidateBin(fifo, 0x4000);
  // Set after the check, so the writer stops retrying once nothing can be waiting on the pipe.
  checked = true;
  // Joined before the checks so the thread never outlives the locals it captured by reference.
  writer.join();
  // Each says what it is, as a save onto it does.
  EXPECT_EQ(r.Status, "ERROR: it is a FIFO, not a regular file.");
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(ValidateBin("/dev/null", 0x4000).Status, "ERROR: it is a character device, not a regular file.");
  EXPECT_EQ(ValidateBin(dir.path(), 0x4000).Status, "ERROR: it is a folder, not a regular file.");
  const QString toFifo = dir.filePath("to-pipe.bin"), loop = dir.filePath("loop.bin");
  // Links are followed: the link to the FIFO is refused as a FIFO.
  ASSERT_TRUE(QFile::link(fifo, toFifo));
  // A link to itself cannot be resolved; its error text is the system's ELOOP message.
  ASSERT_TRUE(QFile::link(loop, loop));
  EXPECT_EQ(ValidateBin(toFifo, 0x4000).Status, "ERROR: it is a FIFO, not a regular file.");
  EXPECT_EQ(ValidateBin(loop, 0x4000).Status, "ERROR: file cannot be read: " + QString::fromLocal8Bit(strerror(ELOOP)));
  EXPECT_EQ(ValidateBin(dir.filePath("missing.bin"), 0x4000).Status, "ERROR: file not exists.");
  // A dangling link reads as a missing file, not as a read error.
  ASSERT_TRUE(QFile::link(dir.filePath("missing.bin"), dir.filePath("dangling.bin")));
  EXPECT_EQ(ValidateBin(dir.filePath("dangling.bin"), 0x4000).Status, "ERROR: file not exists.");
}

// Ranges are start and last byte, both included: 0x4000..0x5FFF and 0x6000..0x6FFF are adjacent
// and do not overlap, and the order of the two ranges does not matter.
TEST(CheckBinRows, OverlapAndQuestions) {
  EXPECT_TRUE(IsOverlapped(0x4000, 0x7FFF, 0x6000, 0x6FFF));
  EXPECT_FALSE(IsOverlapped(0x4000, 0x5FFF, 0x6000, 0x6FFF));
  // Even single-byte ranges overlap when they start at the same address.
  EXPECT_TRUE(IsOverlapped(0x6000, 0x6000, 0x6000, 0x6000)) << "equal starts always overlap";
  EXPECT_TRUE(IsOverlapped(0x6000, 0x6FFF, 0x4000, 0x7FFF));

  // FakePrompt records each question as "kind|title|text"; these are the exact texts CheckBinRows
  // must produce.
  const QString overlapQ = "warnconfirm|Warning|Overlapping among bin files detected.\n\nAre you sure to proceed?";
  const QString noneQ = "confirm|Warning|No bin file is selected to be downloaded or verified.\n\nAre you sure to proceed?";
  const QString invalidE = "error|Error|One or more bin file(s) are not correctly configured.";
  struct Case { std::vector<TBinRowState> rows; bool answer; bool result; QStringList asked; };
  // Row a spans 0x4000 bytes from 0x4000, so it reaches 0x7FFF and overlaps b at 0x6000; aShort
  // ends at 0x5FFF and does not.
  const TBinRowState a{true, true, 0x4000, 0x4000, "Burn Bin #1", "OK. file size = 16384 B"};
  const TBinRowState b{true, true, 0x6000, 0x100, "Burn Bin #2", "OK. file size = 256 B"}, c = b;
  const TBinRowState aShort{true, true, 0x4000, 0x2000, "Burn Bin #1", "OK. file size = 8192 B"};
  // Rows whose first flag is false are left out of every check: an invalid one among them raises
  // no error, and one alone counts as no row selected.
  const TBinRowState unchecked{false, true, 0x6000, 0x100, "Burn Bin #3", "OK. file size = 256 B"};
  const TBinRowState badUnchecked{false, false, 0, -1, "Burn Bin #4", "ERROR: file not exists."};
  const TBinRowState bad{true, false, 0, -1, "Burn Bin #5", "ERROR: memory capacity exceeded"};
  const TBinRowState bad2{true, false, 0, -1, "Burn Bin #6", "ERROR: load address is not a 32-bit number"};
  // By these cases, invalid selected rows end the check with one error listing each as "name:
  // status", with no question and whatever the answer; otherwise an overlap asks a warning
  // confirmation and an empty selection a plain one, and the answer becomes the result.
  const std::vector<Case> cases = {
      {{a, b}, true, true, {overlapQ}},
      {{a, b}, false, false, {overlapQ}},
      {{aShort, c}, false, true, {}},
      {{a, unchecked, badUnchecked}, false, true, {}},
      {{a, bad, b}, true, false, {invalidE + "\n\nBurn Bin #5: ERROR: memory capacity exceeded"}},
      {{bad, badUnchecked, bad2},
       true,
       false,
       {invalidE +
        "\n\nBurn Bin #5: ERROR: memory capacity exceeded\nBurn Bin #6: ERROR: load address is not a 32-bit number"}},
      {{unchecked}, false, false, {noneQ}},
      {{unchecked}, true, true, {noneQ}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    FakePrompt prompt;
    prompt.answer = cases[i].answer;
    // A fresh prompt per case, so asked holds only that case's questions.
    EXPECT_EQ(CheckBinRows(cases[i].rows, prompt), cases[i].result) << "case " << i;
    EXPECT_EQ(prompt.asked, cases[i].asked) << "case " << i;
  }
}

namespace {
// Builds one Intel HEX record: count, 16-bit address high byte first, type and data, then the
// checksum that makes all bytes sum to zero modulo 256, written as upper-case hex after a colon.
// For Data(0x4000, {1, 2}) the bytes 02 40 00 00 01 02 sum to 0x45, so the checksum is 0xBB.
QString HexLine(int count, uint16_t address, int type, const QByteArray& data) {
  QByteArray rec;
  rec.append(char(count));
  rec.append(char(address >> 8));
  rec.append(char(address));
  rec.append(char(type));
  rec.append(data);
  uint8_t sum = 0;
  for (char ch : rec) sum = uint8_t(sum + uint8_t(ch));
  // uint8_t(-sum) is the two's complement of the running sum, taken only after every byte has been
  // added.
  rec.append(char(uint8_t(-sum)));
  return ":" + QString::fromLatin1(rec.toHex().toUpper());
}
// A type 0 data record whose count is the data length.
QString Data(uint16_t address, const QByteArray& d) { return HexLine(int(d.size()), address, 0, d); }
// n bytes counting up from start, wrapping at 256.
QByteArray Seq(uint8_t start, int n) {
  QByteArray b;
  for (int i = 0; i < n; ++i) b.append(char(uint8_t(start + i)));
  return b;
}
}  // namespace

// LoadIntelHex is called with 8192-byte pages and 0xFF fill: sections start at page boundaries, a
// gap is filled while the next data lies in the same page, and sections come out in address order.
TEST(IntelHex, Sections) {
  QTemporaryDir dir;
  const QString eof = ":00000001FF";
  struct Case {
    const char* name;
    QStringList lines;
    std::vector<std::pair<uint32_t, QByteArray>> sections;
    // LoadIntelHex's return value is expected to match this flag: true only when the file's last
    // record is an end-of-file one.
    bool ended = true;  // the file ends with an end-of-file record
  };
  QStringList gap;
  // Sixteen records cover 0x4000..0x40FF; the 0x100-byte gap before 0x4200 lies in the same page
  // and is filled.
  for (int a = 0x4000; a < 0x4100; a += 16) gap << Data(uint16_t(a), Seq(uint8_t(a), 16));
  gap << Data(0x4200, Seq(1, 4)) << eof;
  // In the segment case, data at 0xFFFE with no base and data at segment 0x1000, base 0x10000, run
  // on without a gap, so one section starts at 0xE000, the page of 0xFFFE; segment 0x4001 puts the
  // next byte at 0x40010, in a section from 0x40000 padded by 0x10 bytes. After an end record the
  // base returns to 0.
  const std::vector<Case> cases = {
      {"a gap inside a page is filled: one section",
       gap,
       {{0x4000,
         [] {
           // Builds the expected bytes of the gap case: the records, the filled gap, then the four
           // trailing bytes.
           QByteArray b;
           for (int a = 0x4000; a < 0x4100; a += 16) b += Seq(uint8_t(a), 16);
           // The filled gap runs from 0x4100 to 0x41FF, exactly 0x100 bytes.
           return b + QByteArray(0x100, char(0xFF)) + Seq(1, 4);
         }()}}},
      {"a gap across a page end starts a section at the next page",
       {Data(0x5FF8, Seq(1, 4)), Data(0x6004, Seq(5, 4)), eof},
       {{0x4000, QByteArray(0x1FF8, char(0xFF)) + Seq(1, 4)}, {0x6000, QByteArray(4, char(0xFF)) + Seq(5, 4)}}},
      {"data running on across a page end stays one section",
       {Data(0x5FFE, Seq(1, 2)), Data(0x6000, Seq(3, 2)), Data(0x6010, Seq(5, 1)), eof},
       {{0x4000, QByteArray(0x1FFE, char(0xFF)) + Seq(1, 4) + QByteArray(14, char(0xFF)) + Seq(5, 1)}}},
      {"where records overlap the later one wins",
       {Data(0x4000, Seq(1, 4)), Data(0x4002, Seq(9, 1)), eof},
       {{0x4000, Bytes({1, 2, 9, 4})}}},
      {"unaligned start is padded",
       {Data(0x5010, Seq(9, 3)), eof},
       {{0x4000, QByteArray(0x1010, char(0xFF)) + Seq(9, 3)}}},
      {"extended linear address moves data up",
       {HexLine(2, 0, 4, Bytes({0x00, 0x01})), Data(0x0000, Seq(5, 2)), eof},
       {{0x10000, Seq(5, 2)}}},
      {"extended segment address moves data up by sixteen times the segment",
       {Data(0xFFFE, Seq(1, 2)), HexLine(2, 0, 2, Bytes({0x10, 0x00})), Data(0x0000, Seq(3, 2)),
        HexLine(2, 0, 2, Bytes({0x40, 0x01})), Data(0x0000, Seq(5, 1)), eof},
       {{0xE000, QByteArray(0x1FFE, char(0xFF)) + Seq(1, 4)}, {0x40000, QByteArray(0x10, char(0xFF)) + Seq(5, 1)}}},
      {"blank lines and trailing blanks are skipped",
       {Data(0x4000, Seq(1, 2)) + "  \t", "", "   ", Data(0x4002, Seq(3, 2)), eof, ""},
       {{0x4000, Seq(1, 4)}}},
      {"files joined: read on after an end record, from address 0 again",
       {HexLine(2, 0, 4, Bytes({0x00, 0x01})), Data(0x0000, Seq(1, 2)), eof, Data(0x4002, Seq(3, 2)), eof},
       {{0x4000, QByteArray(2, char(0xFF)) + Seq(3, 2)}, {0x10000, Seq(1, 2)}}},
      {"data after the last end record", {Data(0x4000, Seq(1, 2)), eof, Data(0x4002, Seq(3, 2))},
       {{0x4000, Seq(1, 4)}}, false},
      {"no end of file record", {Data(0x4000, Seq(1, 2))}, {{0x4000, Seq(1, 2)}}, false},
      {"backwards into the same page",
       {Data(0x4010, Seq(1, 2)), Data(0x4000, Seq(7, 1)), eof},
       {{0x4000, Seq(7, 1) + QByteArray(0xF, char(0xFF)) + Seq(1, 2)}}},
      {"backwards into an earlier page: sections in address order",
       {Data(0x6010, Seq(1, 2)), Data(0x4000, Seq(7, 1)), eof},
       {{0x4000, Seq(7, 1)}, {0x6000, QByteArray(0x10, char(0xFF)) + Seq(1, 2)}}},
      {"lower-case digits and CRLF", {Data(0x4000, Seq(0xAB, 2)).toLower(), eof}, {{0x4000, Seq(0xAB, 2)}}},
      {"only an end of file record", {eof}, {}},
  };
  // Each case rewrites the same file with CR LF line ends and a final line end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath("in.hex");
    WriteFile(path, c.lines.join("\r\n").toLatin1() + "\r\n");
    TBinSectionArray sections;
    // The result must match whether the case ends with an end record.
    EXPECT_EQ(LoadIntelHex(path, 8192, 0xFF, sections), c.ended);
    // Asserted so the indexing below never runs past either list.
    ASSERT_EQ(sections.size(), c.sections.size());
    for (size_t i = 0; i < sections.size(); ++i) {
      EXPECT_EQ(sections[i].Address, c.sections[i].first);
      // Compared as hex so a failure shows which bytes differ.
      EXPECT_EQ(sections[i].Bytes.toHex(), c.sections[i].second.toHex());
    }
  }
  TBinSectionArray sections;
  // A missing file throws instead of returning false, which stays reserved for a file without end
  // record.
  EXPECT_THROW(LoadIntelHex(dir.filePath("none.hex"), 8192, 0xFF, sections), std::runtime_error);
}

// A malformed line makes LoadIntelHex throw with the file name, the 1-based line number and the
// reason, and leave the output empty.
TEST(IntelHex, AMalformedLineRefusesTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("bad.hex");
  const QString good = Data(0x4000, Seq(1, 2));  // :024000000102BB
  // eol is the line end placed between lines: LF unless a case sets CR or CR LF.
  struct Case { QStringList lines; int line; const char* wrong; const char* eol = "\n"; };
  // A record needs two hex digits each for count, two address bytes, type, every data byte and
  // checksum: 10 data bytes need 2 * (1 + 2 + 1 + 10 + 1) = 30 digits. Columns count from 1 at the
  // colon, so the ';' after the 15 characters of good is column 16. A line of 604 zeros is refused
  // as too long although its count is 0.
  const Case cases[] = {
      {{good, "garbage"}, 2, "the line does not begin with \":\""},
      {{good, "", "", " :024000000102BB"}, 4, "the line does not begin with \":\""},
      {{":024000000102BC"}, 1, "wrong checksum 0xBC, expected 0xBB"},
      // A line cut short is told as such, not by a checksum that is not there.
      {{":0A4000000102B3"}, 1, "the line ends early: a record of 10 data bytes has 30 hex digits, the line 14"},
      {{good, Data(0x4002, Seq(1, 16)).left(30)},
       2,
       "the line ends early: a record of 16 data bytes has 42 hex digits, the line 29"},
      {{":00"}, 1, "the line ends early: a record of 0 data bytes has 10 hex digits, the line 2"},
      {{":"}, 1, "the line ends early: a record of 0 data bytes has 10 hex digits, the line 0"},
      {{":" + QString(302 * 2, '0')}, 1, "the record is too long"},
      {{":0100000401FA"}, 1, "the extended linear address record is too short"},
      {{":0100000201FC"}, 1, "the extended segment address record is too short"},
      {{good + ";note"}, 1, "unexpected character at column 16"},
      {{good, ":00000001FF", "garbage"}, 3, "the line does not begin with \":\""},
      // Each of the three line ends counts one line.
      {{good, "", ":024000000102BC"}, 3, "wrong checksum 0xBC, expected 0xBB", "\r"},
      {{good, "", ":024000000102BC"}, 3, "wrong checksum 0xBC, expected 0xBB", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrong);
    SCOPED_TRACE(QByteArray(c.eol).toHex().toStdString());
    // Every file gets a closing end record, so each refusal comes from the bad line and not from a
    // missing end.
    WriteFile(path, (c.lines.join(c.eol) + c.eol + ":00000001FF" + c.eol).toLatin1());
    // Preset with a section so the test shows that a refused file clears the output rather than
    // leaving old content.
    TBinSectionArray sections = {TBinSection{0x4000, "x"}};
    try {
      LoadIntelHex(path, 8192, 0xFF, sections);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                QStringLiteral("Invalid Intel HEX file \"%1\", line %2: %3.").arg(path).arg(c.line).arg(c.wrong).toStdString());
    }
    // Holds for every refusal: no partial sections survive.
    EXPECT_TRUE(sections.empty()) << "nothing is kept";
  }
}

// A read error after a successful open must throw with the system's reason instead of loading a
// shorter file.
TEST(IntelHex, AFileThatCannotBeReadWholeIsRefused) {
  // /proc/self/mem opens, even for root, and fails at its first read: what
  // was not read is no shorter file.
  TBinSectionArray sections = {TBinSection{0x4000, "x"}};
  try {
    LoadIntelHex("/proc/self/mem", 8192, 0xFF, sections);
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to read file \"/proc/self/mem\": " + std::string(strerror(EIO)));
  }
  // The preset section is gone after the failed read too.
  EXPECT_TRUE(sections.empty());
}

TEST(IntelHex, FilesFromTheArmToolchain) {
  // objcopy's output of a firmware built here: CR LF lines, extended segment
  // address records past 64 KiB; also with LF or CR lines and a blank line
  // after the end, as editors leave them.
  const QByteArray hex = ReadFile(FLASHGATE_HEX_FIRMWARE_DIR "firmware.hex");
  const QByteArray flat = ReadFile(FLASHGATE_HEX_FIRMWARE_DIR "firmware.bin");
  // Preconditions on the fixture: it must end with a CR LF end record and hold a segment record
  // for 0x10000, or the cases below would not test what they claim.
  ASSERT_TRUE(hex.endsWith(":00000001FF\r\n"));
  ASSERT_TRUE(hex.contains("\n:020000021000EC\r\n")) << "a segment record at 0x10000";
  // Variants with only LF or only CR line ends, built from the CR LF original.
  QByteArray lf = hex, cr = hex;
  lf.replace("\r\n", "\n");
  cr.replace("\r\n", "\r");
  struct Case { const char* name; QByteArray text; };
  const Case cases[] = {{"CR LF", hex}, {"CR LF and a blank line", hex + "\r\n"}, {"LF", lf},
                        {"LF and a blank line", lf + "\n"}, {"CR", cr}, {"CR and a blank line", cr + "\r"}};
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath("firmware.hex");
    WriteFile(path, c.text);
    TBinSectionArray sections;
    LoadIntelHex(path, 8192, 0xFF, sections);
    // Expected sections: 0x4000 and 0x40000, the second holding 0x10 fill bytes before the
    // fixture's text.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].Address, 0x4000u);
    EXPECT_EQ(sections[1].Address, 0x40000u);
    EXPECT_EQ(sections[1].Bytes, QByteArray(0x10, char(0xFF)) + "flashgate hex fixture");
    // Laid out at their addresses, the sections are the flat binary.
    QByteArray laid(flat.size(), char(0xFF));
    // Each section goes at its offset from 0x4000, where the flat binary starts; replacing an
    // equal length keeps the size.
    for (const TBinSection& s : sections) laid.replace(qsizetype(s.Address - 0x4000), s.Bytes.size(), s.Bytes);
    EXPECT_EQ(laid.size(), flat.size());
    EXPECT_TRUE(laid == flat);
  }
}

TEST(IntelHex, FilesJoinedIntoOneKeepTheDataOfEach) {
  // cat app.hex boot.hex > all.hex: the firmware ends in a segment at
  // 0x40000; the file joined after it has no address record of its own.
  const QByteArray app = ReadFile(FLASHGATE_HEX_FIRMWARE_DIR "firmware.hex");
  // The second file: 16 bytes at 0x0100 and its own end record, with no address record before
  // them.
  const QByteArray boot = (Data(0x0100, Seq(1, 16)) + "\r\n:00000001FF\r\n").toLatin1();
  QTemporaryDir dir;
  const QString one = dir.filePath("one.hex"), all = dir.filePath("all.hex");
  WriteFile(one, app);
  WriteFile(all, app + boot);
  TBinSectionArray alone, joined;
  ASSERT_TRUE(LoadIntelHex(one, 8192, 0xFF, alone));
  ASSERT_TRUE(LoadIntelHex(all, 8192, 0xFF, joined));
  // One section more than the first file alone: the second file's data, back at base 0, starts a
  // section at page 0.
  ASSERT_EQ(joined.size(), alone.size() + 1);
  // Sections are in address order, so that page-0 section comes first and the rest follow shifted
  // by one.
  EXPECT_EQ(joined[0].Address, 0u);
  EXPECT_EQ(joined[0].Bytes, QByteArray(0x100, char(0xFF)) + Seq(1, 16));
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(joined[i + 1].Address, alone[i].Address);
    EXPECT_TRUE(joined[i + 1].Bytes == alone[i].Bytes) << i;
  }
}

TEST(IntelHex, ImportedAndMergedItIsTheFileAsObjcopyReadsIt) {
  // The sections of any file, merged, are the file's bytes with 0xFF in the
  // gaps, as the toolchain's objcopy converts it; no two sections overlap.
  auto run = [](int from, int to) {  // records of 16 bytes or fewer covering [from, to)
    QStringList lines;
    for (int a = from; a < to; a += 16)
      lines << Data(uint16_t(a), Seq(uint8_t(a * 7 + (a >> 8)), std::min(16, to - a)));
    return lines;
  };
  // A type 4 record sets the upper 16 address bits; a type 2 record sets a segment whose value
  // times 16 becomes the base.
  auto linear = [](int upper) { return HexLine(2, 0, 4, Bytes({upper >> 8, upper & 0xFF})); };
  auto segment = [](int seg) { return HexLine(2, 0, 2, Bytes({seg >> 8, seg & 0xFF})); };
  struct Case {
    const char* name;
    QStringList lines;
    std::vector<uint32_t> sections;
  };
  // In the linear case, base 1 puts 0x0010..0x002F at 0x10010 and 0x2100 at 0x12100, giving
  // sections at 0x10000 and 0x12000; in the segment case 0x0400 gives base 0x4000 and 0x1000 gives
  // 0x10000, where the backward run at offset 0 joins the page of 0x10100.
  const std::vector<Case> cases = {
      {"a gap inside a page", run(0x4000, 0x4100) + run(0x4200, 0x4300), {0x4000}},
      {"gaps inside pages and across page ends",
       run(0x4010, 0x4020) + run(0x5F00, 0x5F80) + run(0x6080, 0x6100) + run(0x6200, 0x6211) + run(0x9FFF, 0xA003),
       {0x4000, 0x6000, 0x8000}},
      {"backwards",
       run(0x8000, 0x8100) + run(0x4100, 0x4180) + run(0x4000, 0x4040) + run(0x6000, 0x6001),
       {0x4000, 0x6000, 0x8000}},
      {"extended linear addresses",
       QStringList{linear(0)} + run(0xE000, 0xE010) + QStringList{linear(1)} + run(0x0010, 0x0030) +
           run(0x2100, 0x2110) + QStringList{linear(0)} + run(0x4000, 0x4008),
       {0x4000, 0xE000, 0x10000, 0x12000}},
      {"extended segment addresses",
       QStringList{segment(0x0400)} + run(0x0000, 0x0020) + QStringList{segment(0x1000)} + run(0x0100, 0x0120) +
           run(0x0000, 0x0004),
       {0x4000, 0x10000}},
  };
  QTemporaryDir dir;
  const QString hex = dir.filePath("in.hex"), flat = dir.filePath("objcopy.bin");
  std::vector<std::pair<std::string, QByteArray>> files;
  // Each case is written with LF line ends and closed by an end record; the firmware fixture is
  // added last, with no expected addresses.
  for (const Case& c : cases) files.push_back({c.name, (c.lines.join("\n") + "\n:00000001FF\n").toLatin1()});
  files.push_back({"the toolchain's firmware", ReadFile(FLASHGATE_HEX_FIRMWARE_DIR "firmware.hex")});
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    WriteFile(hex, files[i].second);
    QProcess objcopy;
    // FLASHGATE_OBJCOPY comes from the build; objcopy converts the hex file to a flat binary with
    // 0xFF in gaps, the reference for this test.
    objcopy.start(FLASHGATE_OBJCOPY, {"-I", "ihex", "-O", "binary", "--gap-fill", "0xFF", hex, flat});
    // Up to 60 s, as generous as the other waits in the suite.
    ASSERT_TRUE(objcopy.waitForFinished(60000));
    ASSERT_EQ(objcopy.exitCode(), 0) << objcopy.readAllStandardError().toStdString();
    const QByteArray reference = ReadFile(flat);
    TBinSectionArray sections;
    LoadIntelHex(hex, 8192, 0xFF, sections);
    std::vector<TMergeInput> rows;
    std::vector<uint32_t> addresses;
    for (const TBinSection& s : sections) {
      // Each section becomes a merge row with its memory class as MemClassOf computes it.
      rows.push_back({s.Address, s.Bytes, MemClassOf(s.Address)});
      addresses.push_back(s.Address);
      // Every section must start on an 8192-byte page.
      EXPECT_EQ(s.Address % 8192, 0u);
    }
    // Only the hand-written cases have expected addresses; the last file is the firmware fixture.
    if (i < cases.size()) {
      EXPECT_EQ(addresses, cases[i].sections);
    }
    // Widened to 64 bits so the end of a section near 0xFFFFFFFF cannot wrap around and pass.
    for (size_t j = 1; j < sections.size(); ++j)
      EXPECT_GE(sections[j].Address, uint64_t(sections[j - 1].Address) + uint64_t(sections[j - 1].Bytes.size()))
          << "sections " << j - 1 << " and " << j << " overlap";
    QByteArray merged;
    uint32_t low = 0;
    QString error;
    ASSERT_TRUE(MergeImages(rows, merged, low, error)) << error.toStdString();
    // objcopy's file starts at the first data byte, the merge at its page.
    ASSERT_GE(merged.size(), reference.size());
    // lead is the fill from the page start to objcopy's first data byte, which must stay under one
    // page.
    const qsizetype lead = merged.size() - reference.size();
    EXPECT_LT(lead, 8192);
    EXPECT_EQ(merged.left(lead), QByteArray(lead, char(0xFF)));
    EXPECT_TRUE(merged.mid(lead) == reference) << "the bytes differ from objcopy's";
  }
}

// MergeImages lays rows into one buffer from the lowest address, fills gaps with 0xFF and sets low
// to that address.
TEST(Merge, Cases) {
  const QByteArray a(16, 'A'), b(16, 'B'), big(0x40, 'C');
  QByteArray merged;
  uint32_t low = 0;
  QString error;

  // The 16-byte gap from 0x4010 to 0x401F is filled with 0xFF.
  ASSERT_TRUE(MergeImages({{0x4000, a, 1}, {0x4020, b, 1}}, merged, low, error));
  EXPECT_EQ(low, 0x4000u);
  EXPECT_EQ(merged, QByteArray(16, 'A') + QByteArray(16, char(0xFF)) + QByteArray(16, 'B'));

  // The end is the highest end over all rows, not the end of the highest row.
  ASSERT_TRUE(MergeImages({{0x4000, big, 1}, {0x4010, a, 1}}, merged, low, error));
  // The later row overwrites the earlier inside its range: A replaces C at 0x4010..0x401F, and C
  // continues to 0x403F.
  EXPECT_EQ(merged, QByteArray(0x10, 'C') + QByteArray(16, 'A') + QByteArray(0x20, 'C'));

  // Rows of different memory classes are refused, and error names the reason.
  EXPECT_FALSE(MergeImages({{0x4000, a, 1}, {0x20000000, b, 2}}, merged, low, error));
  EXPECT_TRUE(error.contains("Flash and RAM")) << error.toStdString();
  // An empty list of rows is refused too.
  EXPECT_FALSE(MergeImages({}, merged, low, error));
}

// Two calls give two different files, each holding its own content; the test removes them itself.
TEST(TempFiles, CreatedExclusivelyWithContent) {
  const QString p1 = WriteTempBinFile("one"), p2 = WriteTempBinFile("two");
  EXPECT_NE(p1, p2);
  EXPECT_EQ(ReadFile(p1), "one");
  EXPECT_EQ(ReadFile(p2), "two");
  QFile::remove(p1);
  QFile::remove(p2);
}

// WriteBinFile refuses anything that is not a regular file after following links, throws with the
// reason, and leaves the target and its folder as they were; a link to a regular file or to a
// missing name is written through.
TEST(WriteBinFile, ReplacesRegularFilesOnlyAndWritesThroughLinks) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("pipe"), folder = dir.filePath("folder"), file = dir.filePath("file.bin");
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkdir(folder));
  WriteFile(file, "old");
  const QString toFifo = dir.filePath("to-pipe"), toFile = dir.filePath("to-file");
  ASSERT_TRUE(QFile::link(fifo, toFifo));
  ASSERT_TRUE(QFile::link(file, toFile));
  // A link that leads nowhere but round in a loop would be replaced too.
  const QString loop = dir.filePath("loop");
  ASSERT_TRUE(QFile::link(loop, loop));
  // Reason text for the non-regular cases, filled in with what the target is.
  const QString isA = QStringLiteral("it is %1, not a regular file.");
  struct Case {
    QString target;
    QString reason;
  };
  // Each target must throw; the message carries the path as given, not the link's destination.
  for (const Case& c : {Case{fifo, isA.arg("a FIFO")}, Case{toFifo, isA.arg("a FIFO")},
                        Case{folder, isA.arg("a folder")}, Case{loop, QString::fromLocal8Bit(strerror(ELOOP))}}) {
    try {
      WriteBinFile(c.target, "new");
      ADD_FAILURE() << "written: " << c.target.toStdString();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                QStringLiteral("Unable to write file \"%1\": %2").arg(c.target, c.reason).toStdString());
    }
  }
  struct stat st;
  // lstat checks the entry itself, not what a link leads to, so these show nothing was replaced.
  ASSERT_EQ(lstat(fifo.toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still there";
  for (const QString& link : {toFifo, loop}) {
    ASSERT_EQ(lstat(link.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.toStdString();
  }
  EXPECT_TRUE(QFileInfo(folder).isDir());
  // pipe, folder, file.bin, to-pipe, to-file and loop make six entries, so any extra one is a
  // leftover temporary file; System is needed to list the FIFO and the broken link.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 6)
      << "no temporary file left behind";

  // A link to a regular file writes that file and stays a link.
  WriteBinFile(toFile, "new");
  // The file behind the link gets the bytes, and the link itself stays a link.
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_TRUE(QFileInfo(toFile).isSymLink());
  WriteBinFile(dir.filePath("fresh.bin"), "x");
  EXPECT_EQ(ReadFile(dir.filePath("fresh.bin")), "x");
  // A link to a file that is not there yet replaces nothing: the file is made.
  const QString dangling = dir.filePath("to-later");
  ASSERT_TRUE(QFile::link(dir.filePath("later.bin"), dangling));
  // The dangling link's destination is created, and the link stays.
  WriteBinFile(dangling, "y");
  EXPECT_EQ(ReadFile(dir.filePath("later.bin")), "y");
  EXPECT_TRUE(QFileInfo(dangling).isSymLink());
}

TEST(WriteBinFile, AWriteThatFailsKeepsTheOldFileAndSaysWhy) {
  // As on a full disk: a small save fails only when its buffer is written
  // out, a large one at its first write; one that fits partly fails after
  // writing some. Each keeps the old file, leaves no temporary file behind
  // and names the reason.
  QTemporaryDir dir;
  const QString target = dir.filePath("old.bin");
  // The system's text for EFBIG, which both the reason and the exception message must carry.
  const QString tooLarge = QString::fromLocal8Bit(strerror(EFBIG));
  struct Case {
    const char* name;
    int size;
    rlim_t limit;
  };
  const Case cases[] = {{"small, nothing fits", 100, 0},
                        {"small, part fits", 100, 40},
                        {"large, nothing fits", 40000, 0},
                        {"large, part fits", 40000, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(target, "old content");
    // A mode other than the default, so a replacement that lost the old mode bits would show.
    ASSERT_EQ(chmod(target.toLocal8Bit().constData(), 0640), 0);
    QString reason;
    {
      // The limit lasts only for this block, so the checks after it can read and stat freely.
      FileSizeLimit full(c.limit);
      // SaveBinFile reports failure by its result and the reason out-parameter; WriteBinFile below
      // reports the same by exception.
      EXPECT_FALSE(SaveBinFile(target, Pattern(c.size, 1), reason));
    }
    EXPECT_EQ(reason, tooLarge);
    EXPECT_EQ(ReadFile(target), "old content");
    struct stat st;
    ASSERT_EQ(stat(target.toLocal8Bit().constData(), &st), 0);
    // Only the permission and special bits are compared, not the file type bits.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"old.bin"}) << "no temporary file left";
    // The limit sits inside the try, so it is undone during unwinding, before the catch runs.
    try {
      FileSizeLimit full(c.limit);
      WriteBinFile(target, Pattern(c.size, 1));
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                QStringLiteral("Unable to write file \"%1\": %2").arg(target, tooLarge).toStdString());
    }
    EXPECT_EQ(ReadFile(target), "old content");
    // A new file is not left behind either.
    {
      FileSizeLimit full(c.limit);
      // A save to a name that did not exist must leave no file under that name.
      EXPECT_FALSE(SaveBinFile(dir.filePath("new.bin"), Pattern(c.size, 1), reason));
    }
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"old.bin"});
  }
}

namespace {
// While set, fsync fails with this error, as a file system does when it
// cannot keep what it took (a network one, a full one that allocates late).
std::atomic<int> failingFlush{0};
}  // namespace

// Defined in the test binary, this fsync is found before the C library's, so fsync calls in the
// process come here; it fails with failingFlush's error while that is set and otherwise passes on
// to the next definition.
extern "C" int fsync(int fd) {
  if (const int error = failingFlush.load()) {
    errno = error;
    return -1;
  }
  using Fsync = int (*)(int);
  // Looked up once, on first use; RTLD_NEXT finds the next definition in lookup order after this
  // one, the C library's.
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

TEST(WriteBinFile, TheBytesReachTheDiskBeforeTheyReplaceTheOldFile) {
  // A flush that fails keeps the old file and names the reason.
  QTemporaryDir dir;
  const QString target = dir.filePath("old.bin");
  WriteFile(target, "old content");
  QString reason;
  // ENOSPC makes the flush fail as a full disk would; it is reset right after the save so later
  // code sees the real fsync.
  failingFlush = ENOSPC;
  // The expected outcome shows that SaveBinFile flushes before the old file is replaced.
  const bool saved = SaveBinFile(target, Pattern(100, 1), reason);
  failingFlush = 0;
  EXPECT_FALSE(saved);
  EXPECT_EQ(reason, QString::fromLocal8Bit(strerror(ENOSPC)));
  EXPECT_EQ(ReadFile(target), "old content");
  EXPECT_EQ(FolderEntries(dir.path()), QStringList{"old.bin"}) << "no temporary file left";
  // With fsync working again the same save succeeds.
  ASSERT_TRUE(SaveBinFile(target, Pattern(100, 1), reason)) << reason.toStdString();
  EXPECT_EQ(ReadFile(target), Pattern(100, 1));
}

// The target's permission bits survive a save, a file its user may not write is left alone, and a
// new file's mode comes from the file mask.
TEST(WriteBinFile, KeepsTheTargetsPermissionBits) {
  QTemporaryDir dir;
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    SCOPED_TRACE(mode);
    // Each mode gets its own file, named by the mode in octal, such as f640.bin.
    const QString target = dir.filePath(QStringLiteral("f%1.bin").arg(mode, 0, 8));
    WriteFile(target, "old");
    ASSERT_EQ(chmod(target.toLocal8Bit().constData(), mode), 0);
    QString reason;
    // access() decides, since root may write a 0444 file and then takes the normal path.
    if (access(target.toLocal8Bit().constData(), W_OK) != 0) {
      // A file its user may not write (only root may) is not replaced.
      EXPECT_FALSE(SaveBinFile(target, "new", reason));
      // The refusal carries the system's EACCES text.
      EXPECT_EQ(reason, QString::fromLocal8Bit(strerror(EACCES)));
      EXPECT_EQ(ReadFile(target), "old");
      continue;
    }
    ASSERT_TRUE(SaveBinFile(target, "new", reason)) << reason.toStdString();
    EXPECT_EQ(ReadFile(target), "new");
    struct stat st;
    ASSERT_EQ(stat(target.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  // A new file gets what the process's file mask leaves of rw for all.
  const mode_t mask = umask(027);
  QString reason;
  ASSERT_TRUE(SaveBinFile(dir.filePath("fresh.bin"), "x", reason));
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(dir.filePath("fresh.bin").toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

namespace {
// Inode number of the file a path leads to, or 0 when stat fails.
ino_t Inode(const QString& path) {
  struct stat st;
  return stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
}
// The EFBIG text shared by the tests below.
const QString kTooLarge = QString::fromLocal8Bit(strerror(EFBIG));
}  // namespace

TEST(WriteBinFile, WhereNoNewFileFitsBesideTheFileIsWrittenInPlace) {
  // A name of 245 to 255 characters leaves no room for the new file's
  // suffix: the file is written in place, cut to its new length, and keeps
  // its old text and length when the disk has no room; a new file of such
  // a name is made directly.
  QTemporaryDir dir;
  for (int length : {245, 250, 255}) {
    SCOPED_TRACE(length);
    // The length includes ".ini": 245 gives 241 'n' characters plus four.
    const QString target = dir.filePath(QString(length - 4, 'n') + ".ini");
    WriteFile(target, Pattern(3000, 1));
    // Kept to show later saves reuse the same file.
    const ino_t before = Inode(target);
    QString reason;
    // Growing from 3000 to 5000 bytes and then shrinking to 5 checks that a save in place also
    // cuts off the old tail.
    ASSERT_TRUE(SaveBinFile(target, Pattern(5000, 2), reason)) << reason.toStdString();
    EXPECT_EQ(ReadFile(target), Pattern(5000, 2));
    ASSERT_TRUE(SaveBinFile(target, "short", reason)) << reason.toStdString();
    EXPECT_EQ(ReadFile(target), "short");
    EXPECT_EQ(Inode(target), before) << "written in place";
    {
      // 100 bytes fit, 5000 do not; the failed save must leave "short" as it was, text and length.
      FileSizeLimit full(100);
      EXPECT_FALSE(SaveBinFile(target, Pattern(5000, 3), reason));
    }
    EXPECT_EQ(reason, kTooLarge);
    EXPECT_EQ(ReadFile(target), "short");
    // With the file gone, a save must create it under the same long name.
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(SaveBinFile(target, "new", reason)) << reason.toStdString();
    EXPECT_EQ(ReadFile(target), "new");
    ASSERT_TRUE(QFile::remove(target));
    // Nothing else may remain, since no side file could be made.
    EXPECT_EQ(FolderEntries(dir.path()), QStringList()) << "nothing left beside it";
  }
}

// The part of the test below that runs as a user who may write the file
// but not its folder.
void SaveInAFolderTheUserMayNotWrite(const QString& target) {
  // Runs where the folder is not writable, so no file can be made beside the target; the save must
  // go in place and keep the inode.
  const ino_t before = Inode(target);
  QString reason;
  ASSERT_TRUE(SaveBinFile(target, Pattern(4000, 2), reason)) << reason.toStdString();
  EXPECT_EQ(ReadFile(target), Pattern(4000, 2));
  EXPECT_EQ(Inode(target), before);
  {
    FileSizeLimit full(1000);
    // 1000 bytes fit, 8000 do not; the failed save keeps the 4000-byte content.
    EXPECT_FALSE(SaveBinFile(target, Pattern(8000, 3), reason));
  }
  EXPECT_EQ(reason, kTooLarge);
  EXPECT_EQ(ReadFile(target), Pattern(4000, 2));
}

// Runs the save as a user who may write the file but not its folder: as itself after removing the
// folder's write bits, or, under root, as nobody in a child process.
TEST(WriteBinFile, AWritableFileInAFolderTheUserMayNotWriteIsWrittenInPlace) {
  // Environment marker that tells the test body it is the child run.
  const char* const kChild = "FLASHGATE_TEST_FOLDER_NOT_WRITABLE";
  // The child receives the target path as the marker's value.
  if (qEnvironmentVariableIsSet(kChild)) {  // the run below
    SaveInAFolderTheUserMayNotWrite(qEnvironmentVariable(kChild));
    return;
  }
  QTemporaryDir dir;
  const QString target = dir.filePath("settings.ini");
  WriteFile(target, "old content");
  const QByteArray folder = dir.path().toLocal8Bit(), path = target.toLocal8Bit();
  // A non-root user loses write access to the folder with mode 0555.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);
    SaveInAFolderTheUserMayNotWrite(target);
  } else {
    // Root may write any folder: the save runs as nobody, who owns the
    // file, in root's folder.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // 0755 lets nobody enter and read the folder but not write it.
    ASSERT_EQ(chmod(folder.constData(), 0755), 0);
    // nobody must own the file so the child may write it.
    ASSERT_EQ(chown(path.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    // The child's exit code is 0 only when its part passed; 127 means it never ran the test.
    EXPECT_EQ(RunThisTestAs(nobody->pw_uid, nobody->pw_gid, kChild, path), 0)
        << "(an exit code of 127: the child could not become nobody)";
  }
  // Checked in the parent, so the child's writes are confirmed from outside it.
  EXPECT_EQ(ReadFile(target), Pattern(4000, 2));
  EXPECT_EQ(FolderEntries(dir.path()), QStringList{"settings.ini"});
  // Write access is given back so the temporary folder can be removed.
  ASSERT_EQ(chmod(folder.constData(), 0700), 0);
}

// A file with two hard links is saved in place, so both names keep one inode and see the new
// bytes; a failed save leaves both as they were.
TEST(WriteBinFile, AFileWithSeveralNamesIsWrittenForAllOfThem) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.bin"), b = dir.filePath("b.bin");
  WriteFile(a, "old");
  // link() adds a second name for the same inode.
  ASSERT_EQ(link(a.toLocal8Bit().constData(), b.toLocal8Bit().constData()), 0);
  QString reason;
  ASSERT_TRUE(SaveBinFile(a, Pattern(3000, 1), reason)) << reason.toStdString();
  EXPECT_EQ(ReadFile(b), Pattern(3000, 1)) << "the other name sees the new bytes";
  EXPECT_EQ(Inode(a), Inode(b));
  {
    FileSizeLimit full(1000);
    // Saved through the other name; 9000 bytes exceed the 1000-byte limit.
    EXPECT_FALSE(SaveBinFile(b, Pattern(9000, 2), reason));
  }
  EXPECT_EQ(reason, kTooLarge);
  EXPECT_EQ(ReadFile(a), Pattern(3000, 1));
  // Only the two names remain: no side file.
  EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"a.bin", "b.bin"}));
}

TEST(WriteBinFile, AFileSavedByRootKeepsItsOwnerAndGroup) {
  // As under sudo for the serial port: the user's file stays the user's.
  // Only root may give a file to another user: the suite runs as root.
  ASSERT_EQ(geteuid(), 0u) << "this test needs root (sudo bash scripts/test.sh)";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  QTemporaryDir dir;
  const QString target = dir.filePath("settings.ini");
  WriteFile(target, "old");
  const QByteArray path = target.toLocal8Bit();
  // Owner, group and 0664 differ from what a file created by root would get, so a save that made a
  // new file would show.
  ASSERT_EQ(chown(path.constData(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(path.constData(), 0664), 0);
  QString reason;
  ASSERT_TRUE(SaveBinFile(target, "new", reason)) << reason.toStdString();
  EXPECT_EQ(ReadFile(target), "new");
  struct stat st;
  ASSERT_EQ(stat(path.constData(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0664));
}

TEST(WriteBinFile, LeftoversOfKilledSavesGoWithTheNextSaveThatSucceeds) {
  // Only "NAME.saving-" six of [0-9a-z] ".tmp" beside that file: a user's
  // own copies, and the forms of earlier saves without the mark, stay.
  QTemporaryDir dir;
  const QString target = dir.filePath("s.ini");
  WriteFile(target, "old");
  // Each matches the pattern: the name, ".saving-", six lower-case letters or digits, then ".tmp".
  const QStringList leftovers = {"s.ini.saving-a1b2c3.tmp", "s.ini.saving-zzzzzz.tmp"};
  // Each misses the pattern in one respect: upper case, five characters, an extra suffix, another
  // base name or no mark.
  const QStringList others = {"s.ini.bak.tmp", "s.ini.old.tmp", "s.ini.1.tmp", "s.ini.a1b2c3.tmp", "s.ini.zz.tmp",
                              "s.ini.saving-A1B2C3.tmp", "s.ini.saving-a1b2c.tmp", "s.ini.saving-a1b2c3.tmp.bak",
                              "t.ini.saving-a1b2c3.tmp", "s.ini.tmp"};
  for (const QString& name : leftovers + others) WriteFile(dir.filePath(name), "left");
  QString reason;
  {
    // A limit of 0 fails the save, which must then remove none of the files.
    FileSizeLimit full(0);
    EXPECT_FALSE(SaveBinFile(target, "new", reason));
  }
  // The target plus every file written above.
  EXPECT_EQ(FolderEntries(dir.path()).size(), 1 + leftovers.size() + others.size()) << "a failed save removes none";
  // The successful save removes the two matching leftovers and nothing else.
  ASSERT_TRUE(SaveBinFile(target, "new", reason)) << reason.toStdString();
  QStringList expected = others + QStringList{"s.ini"};
  expected.sort();
  EXPECT_EQ(FolderEntries(dir.path()), expected);
  EXPECT_EQ(ReadFile(target), "new");
}

// WriteTempBinFile places its file in TMPDIR; pointing that at an empty folder shows whether a
// failed write leaves anything.
TEST(TempFiles, AWriteThatFailsLeavesNoFile) {
  QTemporaryDir dir;
  // The prior value is kept to be put back after the loop.
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", dir.path().toLocal8Bit());
  for (int size : {100, 40000}) {
    SCOPED_TRACE(size);
    try {
      // Inside the try, so the limit is lifted before the catch checks the folder.
      FileSizeLimit full(0);
      WriteTempBinFile(Pattern(size, 2));
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      const QString text = QString::fromStdString(e.what());
      // The message names the temporary file, which starts with the folder and "flashgate-" and
      // ends in ".bin".
      EXPECT_TRUE(text.startsWith("Unable to write file \"" + dir.path() + "/flashgate-")) << e.what();
      EXPECT_TRUE(text.endsWith(".bin\": " + QString::fromLocal8Bit(strerror(EFBIG)))) << e.what();
    }
    EXPECT_EQ(FolderEntries(dir.path()), QStringList()) << "nothing left in the temporary folder";
  }
  qputenv("TMPDIR", oldTmp);
}

TEST(Options, CounterEntryAndPort) {
  TOpCounter counter;
  // A negative limit is never reached, however many increments.
  counter.Limit = -1;
  for (int i = 0; i < 100; ++i) counter.Inc();
  EXPECT_FALSE(counter.LimitReached());
  // A limit is reached once Current exceeds it: with Limit 0, Current 0 is not reached and 1 is;
  // with Limit 2, 2 is not and 3 is.
  counter.Limit = 0;
  counter.Current = 0;
  EXPECT_FALSE(counter.LimitReached());
  counter.Inc();
  EXPECT_TRUE(counter.LimitReached());
  counter.Limit = 2;
  counter.Current = 2;
  EXPECT_FALSE(counter.LimitReached());
  counter.Inc();
  EXPECT_TRUE(counter.LimitReached());
  // Current stops at INT32_MAX: CanGrow turns false there and a further Inc leaves it unchanged.
  counter.Current = INT32_MAX - 1;
  EXPECT_TRUE(counter.CanGrow());
  counter.Inc();
  EXPECT_FALSE(counter.CanGrow());
  counter.Inc();
  EXPECT_EQ(counter.Current, INT32_MAX) << "no signed overflow";

  // SetAddress stores a number as 0x hex text: "16384" reads back as "0x4000".
  TOpSetEntry entry;
  entry.SetAddress("0x4000");
  EXPECT_EQ(entry.Address(), "0x4000");
  entry.SetAddress("16384");
  EXPECT_EQ(entry.Address(), "0x4000");
  // No 32-bit number: kept as written, and the number is 0, in neither
  // flash nor RAM, not the text cut to 32 bits.
  entry.SetAddress("0x1FFFFFFFF");
  EXPECT_EQ(entry.Address(), "0x1FFFFFFFF");
  EXPECT_EQ(entry.Value(), 0u);
  entry.SetAddress("0x20000000");
  EXPECT_EQ(entry.Address(), "0x20000000");
  EXPECT_EQ(entry.Value(), 0x20000000u);

  // A timeout of 50 is replaced by 10000, while 100 is kept.
  TPortSettings port;
  port.SetTimeout(50);
  EXPECT_EQ(port.Timeout(), 10000);
  port.SetTimeout(100);
  EXPECT_EQ(port.Timeout(), 100);

  FakeUart uart;
  // A bare number becomes a COM port name; "-1" and a name are kept as written.
  uart.SetPort("7");
  EXPECT_EQ(uart.Port(), "COM7");
  uart.SetPort("-1");
  EXPECT_EQ(uart.Port(), "-1");
  uart.SetPort("DAPLink");
  EXPECT_EQ(uart.Port(), "DAPLink");
  port.SetPort("3");
  port.SetBaud(921600);
  // AssignToUart hands over the port, under the same COM rule, and the baud rate.
  port.AssignToUart(uart);
  EXPECT_EQ(uart.Port(), "COM3");
  EXPECT_EQ(uart.Baud(), 921600);
  // The exact count of rates offered.
  EXPECT_EQ(SupportedBaudRates().size(), 18u);
}

// FirstMismatch returns the index of the first differing byte among the first n, or -1 when they
// agree.
TEST(Downloader, BaseHelpers) {
  uint8_t a[] = {1, 2, 3, 4}, b[] = {1, 2, 9, 4};
  EXPECT_EQ(TDownloader::FirstMismatch(a, b, 4), 2);
  EXPECT_EQ(TDownloader::FirstMismatch(a, b, 2), -1);
}

#include <atomic>
#include <numeric>
#include "Async.h"

// A result read as failure after a swallowed error: Downloader.WorkerCallsAndReleaseWhileOneRuns.
TEST(Async, SwallowedErrorStillCompletes) {
  std::atomic<int> completions{0};
  // The work throws; the completion still runs once and the call stops counting as live.
  RunAsync([] { throw std::runtime_error("probe gone"); }, [&] { ++completions; });
  ASSERT_TRUE(WaitFor([&] { return completions == 1 && LiveAsyncCalls() == 0; })) << "the thread ends";
}

TEST(Async, PostsFromOtherThreadsRunOnTheUiThreadInOrder) {
  // Called first, on this thread, whose id every post is then checked against.
  PrepareUiThreadPosting();
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<int> seen;
  bool elsewhere = false;
  std::thread other([&] {
    // Posts from another thread, each capturing its index so their order can be checked.
    for (int i = 0; i < 100; ++i) PostToUiThread([&, i] {
        seen.push_back(i);
        elsewhere |= std::this_thread::get_id() != ui;
      });
  });
  // Joined first so all 100 posts are queued before waiting.
  other.join();
  // WaitFor runs the event loop, where the posts execute; seen and elsewhere are touched only
  // there.
  ASSERT_TRUE(WaitFor([] { return PendingUiThreadPosts() == 0; }));
  std::vector<int> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(seen, expected);
  // No post ran off the thread that prepared posting.
  EXPECT_FALSE(elsewhere);
}

// RunProcess starts a program directly with an argument list, a working folder, an addition to
// PATH and extra environment entries, and throws when the program cannot be started.
TEST(Process, RunsWithArgumentVectorFolderAndEnvironment) {
  QTemporaryDir dir;
  // The argument holds shell characters; without a shell they reach the program unchanged.
  const QString name = "a b;$(echo x)";
  ASSERT_TRUE(RunProcess("/usr/bin/touch", {name}, dir.path(), QString(), {}));
  // Checked by the file's appearing, as the program may still be running when RunProcess returns.
  EXPECT_TRUE(WaitFor([&] { return QFile::exists(dir.filePath(name)); }));
  // The extra entries win over the current environment; the path addition
  // goes at the end of PATH.
  qputenv("FLASHGATE_TEST", "old");
  // Writing env.tmp and then moving it means env.txt appears only with its full content, so the
  // read below never sees a partial file.
  ASSERT_TRUE(RunProcess("/bin/sh", {"-c", "printf %s \"$FLASHGATE_TEST|$PATH\" > env.tmp && mv env.tmp env.txt"},
                         dir.path(), "/opt/extra", {"FLASHGATE_TEST=new"}));
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(dir.filePath("env.txt")); }));
  // The expected PATH is the test's own, with the addition after a colon at the end.
  EXPECT_EQ(ReadFile(dir.filePath("env.txt")), "new|" + qgetenv("PATH") + ":/opt/extra");
  EXPECT_THROW(RunProcess(dir.filePath("no-such-program"), {}, dir.path(), QString(), {}), std::runtime_error);
  EXPECT_TRUE(ExeFolder().endsWith('/'));
  // The test binary itself must be found in ExeFolder.
  EXPECT_TRUE(QFileInfo(ExeFolder() + "flashgate_engine_test").isFile());
}

#include <QPointer>
#include <future>

namespace {
// Opens TDownloader's worker calls to the test: the state hooks do nothing, and Call forwards to
// RunWorkerCall.
class WorkerDownloader : public TDownloader {
public:
  using TDownloader::TDownloader;
  bool SetActive(bool) override { return false; }
  void SetState(int) override {}
  void Call(std::function<int()> c, std::function<void(int)> d) { RunWorkerCall(std::move(c), std::move(d)); }
};
}  // namespace

// Worker calls report through their completion, an exception as -1; Release while a call runs
// defers freeing until it ends and then runs no completion.
TEST(Downloader, WorkerCallsAndReleaseWhileOneRuns) {
  TOperations ops;
  TOpBatch batch;
  auto* dl = new WorkerDownloader(&ops, &batch);
  // QPointer clears itself when the downloader is deleted, so the test can tell when it is freed.
  QPointer<TDownloader> alive(dl);
  std::vector<int> results;
  dl->Call([] { return 0; }, [&](int r) { results.push_back(r); });
  dl->Call([]() -> int { throw std::runtime_error("library crashed"); }, [&](int r) { results.push_back(r); });
  ASSERT_TRUE(WaitFor([&] { return results.size() == 2 && !dl->WorkerRunning(); }));
  // Sorted, as the two calls may complete in either order.
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<int>{-1, 0})) << "an error in the call reads as failure";

  // The promise holds the next call's work until set, keeping it running across Release.
  auto gate = std::make_shared<std::promise<void>>();
  // A shared_future can be copied into the lambda and waited on from the worker thread.
  std::shared_future<void> open = gate->get_future().share();
  bool completed = false;
  dl->Call([open] { open.wait(); return 0; }, [&](int) { completed = true; });
  dl->Release();
  // Gives pending events, such as a deferred delete, 50 ms to run.
  Pump(50);
  EXPECT_TRUE(alive) << "not freed while its worker call runs";
  gate->set_value();
  // Once the blocked call ends, the downloader is freed.
  ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }));
  EXPECT_FALSE(completed) << "a released downloader runs no completion";
}
