// The image's one model of what the dumps gave: each byte given, left out or
// unknown with its cause; the reads that every check makes through it, and
// the audits that put "not confirmed" in place of a result.
#include <gtest/gtest.h>

#include "dump_builder.h"
#include "mem.h"
#include "read_audit.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

const char kErr[] = "[\033[31;1mERR \033[0m] ";

std::string base(uint16_t upper) {
    return hex_record(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}
std::string rec(uint16_t offset, uint8_t value = 7) {
    return hex_record(0x00, offset, std::vector<uint8_t>(16, value));
}
const std::string kEnd = hex_record(0x01, 0, {});

// Loads each file's lines into a fresh Birch image, as the dump reader does.
void load(const std::vector<std::vector<std::string>>& files) {
    mem().Reset();
    mem().SetupFamilyRegions("birche");
    capture_stdout([&] {
        for (const auto& lines : files) {
            mem().BeginDumpFile();
            for (const std::string& line : lines) mem().LoadHexLine(line);
            mem().EndDumpFile();
        }
    });
}

std::string runs_text(const std::vector<UnknownRun>& runs) {
    static const char* const kCauses[] = {"lost", "unplaced", "cut off", "not entered"};
    std::string text;
    for (const UnknownRun& r : runs)
        text +=
            format_text("%s @[%08llx..%08llx) ", kCauses[static_cast<int>(r.cause)],
                        static_cast<unsigned long long>(r.range.begin), static_cast<unsigned long long>(r.range.end));
    return text;
}

class ByteStates : public testing::Test {
protected:
    void TearDown() override { mem().Reset(); }
};

}  // namespace

TEST_F(ByteStates, EachByteIsGivenLeftOutOrUnknownForItsCause) {
    const std::vector<std::string> complete = {base(0x2000), rec(0x00), rec(0x20), kEnd};
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> files;
        uint32_t address, size;
        std::string unknown;
    } cases[] = {
        // A complete dump leaves the zero record at 0x10 out: it counts as given.
        {"left out", {complete}, 0x2000000c, 0x18, ""},
        {"a region no record entered", {complete}, 0x40120000, 8, "not entered @[40120000..40120008) "},
        {"cut short: the rest of the region after its last record",
         {{base(0x2000), rec(0x00), rec(0x20)}},
         0x2000000c,
         0x30,
         "cut off @[20000030..2000003c) "},
        {"cut short: every region above it",
         {{base(0x2000), rec(0x00)}},
         0x40120000,
         4,
         "cut off @[40120000..40120004) "},
        {"end record followed by console text", {{base(0x2000), rec(0x00), kEnd, "boot\n"}}, 0x20000010, 4, ""},
        {"end record not the last record",
         {{base(0x2000), rec(0x00), kEnd, rec(0x40)}},
         0x20000050,
         4,
         "cut off @[20000050..20000054) "},
        // A byte one file gave stays given though another was cut before it.
        {"given by another file",
         {complete, {base(0x2000), rec(0x00)}},
         0x2000001c,
         8,
         "cut off @[2000001c..20000020) "},
        // A damaged line before the next page filled the gap up to it.
        {"lost, whole, though the read meets part of it",
         {{base(0x2000), rec(0x00), hex_record(0, 0x10, std::vector<uint8_t>(16, 7), true), base(0x2001), rec(0x00),
           kEnd}},
         0x20000014,
         4,
         "lost @[20000010..20010000) "},
        {"lost after another file gave it",
         {{base(0x2000), rec(0x00), rec(0x10), rec(0x20), kEnd},
          {base(0x2000), rec(0x00), hex_record(0, 0x10, std::vector<uint8_t>(16, 9), true), base(0x2001), kEnd}},
         0x20000014,
         4,
         "lost @[20000010..20010000) "},
        // Records of unknown place (after a damaged line that may have held an
        // extended address) may belong anywhere no record wrote; what an
        // earlier file's sound records gave stays given.
        {"unplaced",
         {{base(0x2000), rec(0x00), rec(0x20), ":0200000\n", rec(0x00), kEnd}},
         0x2000000c,
         8,
         "unplaced @[20000010..20000014) "},
        {"unplaced after another file gave it",
         {{base(0x2000), rec(0x00), rec(0x10), rec(0x20), kEnd},
          {base(0x2000), rec(0x00), ":0200000\n", rec(0x20), kEnd},
          {base(0x2000), rec(0x20), kEnd}},
         0x2000000c,
         0x18,
         ""},
    };
    for (const Case& c : cases) {
        load(c.files);
        EXPECT_EQ(runs_text(mem().UnknownIn(c.address, c.size)), c.unknown) << c.what;
    }
}

TEST_F(ByteStates, AResultStandsOnlyWhenItsReadsMetNoUnknownByte) {
    // Lost up to the next page (a damaged line before it); cut after the record there.
    load({{base(0x2000), rec(0x00), hex_record(0, 0x10, std::vector<uint8_t>(16, 7), true), base(0x2001), rec(0x20)}});
    std::string out = capture_stdout([] {
        ReadAudit outer;
        read_u32(0x20000000);
        {
            ReadAudit inner;
            read_u32(0x20000004);
            EXPECT_TRUE(inner.Confirms("", "y = 7"));
        }
        {
            // What is only printed stays inside a shielding audit.
            ReadAudit shield(true);
            read_u32(0x20000010);
            EXPECT_FALSE(shield.Sound());
        }
        EXPECT_TRUE(outer.Sound());
        {
            ReadAudit cut;
            read_u32(0x20010040);
            read_u32(0x20010048);
            EXPECT_FALSE(cut.Confirms("\t", "z = 0"));
        }
        EXPECT_FALSE(outer.Sound());
        EXPECT_FALSE(dump_holds("", "the ring", 0x40120000, 8));
        EXPECT_TRUE(dump_holds("", "the words", 0x20000000, 8));
        read_u32(0x2000000e);  // two bytes of the dropped record
        EXPECT_FALSE(outer.Confirms("", "x = 1"));
    });
    EXPECT_EQ(
        out, std::string(kErr) + "\tnot confirmed: z = 0; the dump ends before @[20010040..2001004c)\n" + kErr +
                 "not confirmed: the ring; the dump ends before @[40120000..40120008)\n" + kErr +
                 "not confirmed: x = 1; the dump lost @[20000010..20010000) (records dropped at loading, first at dump "
                 "file 1:3)\n");
    EXPECT_EQ(capture_stdout([] { EXPECT_TRUE(report_unconfirmed_results()); }),
              std::string(kErr) +
                  "not every result above is confirmed: some read @[20000010..20010000), which the dump lost (records "
                  "dropped at loading, first at dump file 1:3)\n");

    // A read that meets an unknown byte marks the run whatever the check
    // makes of it; one that meets left-out zeros does not.
    load({{base(0x2000), rec(0x00), rec(0x20), kEnd}});
    read_u32(0x20000010);
    EXPECT_FALSE(mem().unconfirmed());
    read_u32(0x40120000);
    EXPECT_TRUE(mem().unconfirmed());
    EXPECT_EQ(capture_stdout([] { report_unconfirmed_results(); }),
              std::string(kErr) + "not every result above is confirmed: the dump lacks memory they need\n");
}
