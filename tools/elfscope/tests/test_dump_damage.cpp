// The ranges a dump file cut short leaves unknown. (What the reader leaves of
// damaged captures is judged by the damage oracle: test_damage_rules.cpp.)
#include <gtest/gtest.h>

#include "dump_builder.h"
#include "dump_file.h"
#include "mem.h"
#include "test_support.h"
#include "text_util.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

// Loads dump texts of hex records into the birche memory image and checks the address ranges it
// then reports as cut off. Each case resets the image, loads its files in order into it and
// compares mem().cut_off() with the expected ranges one by one.
class DumpDamage : public testing::Test {
protected:
    void SetUp() override { mem().Reset(); }
    void TearDown() override { mem().Reset(); }
};

// Loads the texts as dump files, one after the other, into the Birch image.
void load_texts(const std::vector<std::string>& texts) {
    mem().SetupFamilyRegions("birche");
    TempDir dir;
    RegisterSet regs;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string path = dir / ("dump" + std::to_string(i) + ".txt");
        write_file(path, texts[i]);
        // Output is captured and dropped; files load in the order given, which the two-file cases
        // vary.
        capture_stdout([&] { load_dump_file(path, regs); });
    }
}

// Joins the lines whose zero-based index runs from first to first + count - 1.
std::string lines_of(const std::string& text, size_t first, size_t count) {
    std::string out;
    size_t n = 0;
    for_each_line(text, 0, [&](std::string_view line) {
        if (n >= first && n < first + count) out += line;
        ++n;
    });
    return out;
}

// At offset 0x100 this payload covers 0x100 to 0x10F, so a cut after it starts at 0x110.
const std::vector<uint8_t> kSixteen(16, 0x5A);

// Extended address record with the upper 16 address bits, high byte first: after upper(0x4012),
// data at offset 0x7000 lands at 0x40127000.
std::string upper(uint16_t value) {
    return hex_record(0x04, 0, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// The Birch image's regions: [20000000..20014000) and [40120000..40128000).
constexpr uint64_t kEnd1 = 0x20014000, kBase2 = 0x40120000, kEnd2 = 0x40128000;

}  // namespace

TEST_F(DumpDamage, CutOffRanges) {
    const std::string birch = read_file(fixture("firmware/birche/dump.txt"));
    // Line 6 is the extended address, line 7 the record of 20000000.
    const std::string eof = hex_record(0x01, 0, {});
    // The end-of-file record with the character two from its end set to '0'.
    std::string damaged_eof = eof;
    damaged_eof[damaged_eof.size() - 2] = '0';
    // With 16-byte data records from line index 6 on, 106 lines keep 100 records, 0x640 bytes, so
    // the cut starts at 0x20000640; 2054 lines keep 2048 records, 0x8000 bytes, giving 0x20008000.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<AddressRange> cut;
    } cases[] = {
        {"QEMU dump", {birch}, {}},
        {"QEMU dump without its zero records", {without_zero_records(birch)}, {}},
        {"QEMU dump, CR LF and console text after the end", {with_line_ends(birch, "\r\n") + "reset\r\n:)\r\n"}, {}},
        {"cut after a line", {lines_of(birch, 0, 106)}, {{0x20000640, kEnd1}, {kBase2, kEnd2}}},
        {"cut inside a record", {lines_of(birch, 0, 106) + lines_of(birch, 106, 1).substr(0, 20)},
         {{0x20000640, kEnd1}, {kBase2, kEnd2}}},
        {"end of file damaged", {lines_of(birch, 0, 2054) + damaged_eof}, {{0x20008000, kEnd1}, {kBase2, kEnd2}}},
        {"records after the end of file", {birch + upper(0x4012) + hex_record(0, 0x100, kSixteen)},
         {{0x40120110, kEnd2}}},
        {"cut before any data record", {lines_of(birch, 0, 6)}, {{0x20000000, kEnd1}, {kBase2, kEnd2}}},
        {"register lines only", {lines_of(birch, 0, 5)}, {}},
        {"cut in the second region", {upper(0x4012) + hex_record(0, 0x7000, kSixteen)}, {{0x40127010, kEnd2}}},
        // A byte a sound record wrote is given, whichever file wrote it.
        {"a cut file, then a complete one that gives the rest",
         {upper(0x2000) + hex_record(0, 0x100, kSixteen), upper(0x2000) + hex_record(0, 0x200, kSixteen) + eof},
         {{0x20000110, 0x20000200}, {0x20000210, kEnd1}, {kBase2, kEnd2}}},
        {"a complete file, then a cut one",
         {upper(0x2000) + hex_record(0, 0x200, kSixteen) + eof, upper(0x2000) + hex_record(0, 0x100, kSixteen)},
         {{0x20000110, 0x20000200}, {0x20000210, kEnd1}, {kBase2, kEnd2}}},
    };
    // Reset per case, since the fixture resets only around the whole test and no case may see an
    // earlier case's records.
    for (const Case& c : cases) {
        mem().Reset();
        load_texts(c.files);
        std::vector<AddressRange> cut = mem().cut_off();
        // A size mismatch stops the test here, so later cases go unchecked.
        ASSERT_EQ(cut.size(), c.cut.size()) << c.what;
        for (size_t i = 0; i < cut.size(); ++i) {
            EXPECT_EQ(cut[i].begin, c.cut[i].begin) << c.what << " " << i;
            EXPECT_EQ(cut[i].end, c.cut[i].end) << c.what << " " << i;
        }
    }
}
