// What the dump reader leaves of a damaged capture: no byte at a place its
// record did not mean, no record vanished without its range lost, no alarm
// for console text, and the ranges a file cut short leaves unknown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "dump_builder.h"
#include "dump_damage_gen.h"
#include "dump_file.h"
#include "mem.h"
#include "test_support.h"
#include "text_util.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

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
        capture_stdout([&] { load_dump_file(path, regs); });
    }
}

std::string lines_of(const std::string& text, size_t first, size_t count) {
    std::string out;
    size_t n = 0;
    for_each_line(text, 0, [&](std::string_view line) {
        if (n >= first && n < first + count) out += line;
        ++n;
    });
    return out;
}

const std::vector<uint8_t> kSixteen(16, 0x5A);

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
    std::string damaged_eof = eof;
    damaged_eof[damaged_eof.size() - 2] = '0';
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<AddressRange> cut;
    } cases[] = {
        {"QEMU dump", {birch}, {}},
        {"QEMU dump without its zero records", {without_zero_records(birch)}, {}},
        {"QEMU dump, CR LF and console text after the end", {with_line_ends(birch, "\r\n") + "reset\r\n12:34\r\n"}, {}},
        // A line that begins with a colon opens the records again: damage,
        // and no end of file after it.
        {"QEMU dump, a colon line after the end", {birch + ":)\n"}, {{0x20008000, kEnd1}, {kBase2, kEnd2}}},
        {"cut after a line", {lines_of(birch, 0, 106)}, {{0x20000640, kEnd1}, {kBase2, kEnd2}}},
        {"cut inside a record",
         {lines_of(birch, 0, 106) + lines_of(birch, 106, 1).substr(0, 20)},
         {{0x20000640, kEnd1}, {kBase2, kEnd2}}},
        {"end of file damaged", {lines_of(birch, 0, 2054) + damaged_eof}, {{0x20008000, kEnd1}, {kBase2, kEnd2}}},
        {"records after the end of file",
         {birch + upper(0x4012) + hex_record(0, 0x100, kSixteen)},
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
    for (const Case& c : cases) {
        mem().Reset();
        load_texts(c.files);
        std::vector<AddressRange> cut = mem().cut_off();
        ASSERT_EQ(cut.size(), c.cut.size()) << c.what;
        for (size_t i = 0; i < cut.size(); ++i) {
            EXPECT_EQ(cut[i].begin, c.cut[i].begin) << c.what << " " << i;
            EXPECT_EQ(cut[i].end, c.cut[i].end) << c.what << " " << i;
        }
    }
}

namespace {

// The records a sample damages: the first (an extended address), the last
// data record (the end of file follows it) and one between.
std::vector<size_t> sampled_records(size_t count) {
    if (whole_damage_sweep()) {
        std::vector<size_t> all(count);
        for (size_t i = 0; i < count; ++i) all[i] = i;
        return all;
    }
    return {0, count / 2, count - 2};
}

}  // namespace

TEST_F(DumpDamage, NoByteMovedOrInventedAndNoRecordVanishes) {
    auto started = std::chrono::steady_clock::now();
    uint64_t cases = 0, blind = 0, failed = 0, failed_by_form[kForms] = {};
    std::string failures;
    const std::vector<TestDump> dumps = damage_test_dumps();
    for (size_t d = 0; d < dumps.size(); ++d) {
        const TestDump& dump = dumps[d];
        if (!in_damage_slice(d)) continue;
        const LoadedImage intact = load_dump_text(dump.series, dump.text);
        // The dump as written, and with console text between its records and CR LF line ends.
        DamageGenerator with_console(dump.text, static_cast<uint32_t>(2 * d + 1));
        const std::string texts[] = {dump.text, with_line_ends(with_console.WithConsole(), "\r\n")};
        // A sample takes one of the two, in turn.
        for (size_t v = whole_damage_sweep() ? 0 : d % 2; v < 2; v += whole_damage_sweep() ? 1 : 2) {
            const std::string& text = texts[v];
            DamageGenerator gen(text, static_cast<uint32_t>(1000 + 2 * d + v));
            for (size_t record : sampled_records(gen.records())) {
                for (int form = 0; form < kForms; ++form) {
                    std::string what;
                    bool nothing_to_tell;
                    std::string damaged = gen.Damage(record, static_cast<DamageForm>(form), what, nothing_to_tell);
                    if (nothing_to_tell) {
                        ++blind;
                        continue;
                    }
                    ++cases;
                    std::string fault = check_damaged(intact, load_dump_text(dump.series, damaged));
                    if (fault.empty()) continue;
                    ++failed_by_form[form];
                    if (failed++ < 20) failures += dump.name + ", " + what + ": " + fault + "\n";
                }
            }
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("damaged dumps: %llu (and %llu that leave nothing to tell the damage by), failed: %llu, %.1f s\n",
                static_cast<unsigned long long>(cases), static_cast<unsigned long long>(blind),
                static_cast<unsigned long long>(failed), seconds);
    const char* forms[kForms] = {"insert", "delete", "replace", "join", "line break", "cut", "two"};
    for (int form = 0; form < kForms; ++form)
        std::printf("%s%s %llu", form == 0 ? "failed per form:" : ",", forms[form],
                    static_cast<unsigned long long>(failed_by_form[form]));
    std::printf("\n");
    EXPECT_EQ(failed, 0u) << failures;
}

TEST_F(DumpDamage, ConsoleTextOutsideTheRecordsLosesNothingAndBetweenThemMovesNothing) {
    uint64_t cases = 0, failed = 0;
    std::string failures;
    const std::vector<TestDump> dumps = damage_test_dumps();
    // Outside the records (before the first line that begins with a colon
    // and after the end of file) console text is read as such.
    std::string outside;
    for (const ConsoleLine& kind : console_kinds())
        if (kind.text.find_first_not_of(' ') == std::string::npos || kind.text[kind.text.find_first_not_of(' ')] != ':')
            outside += kind.text + "\n";
    for (size_t d = 0; d < dumps.size(); ++d) {
        if (!in_damage_slice(d)) continue;
        const LoadedImage intact = load_dump_text(dumps[d].series, dumps[d].text);
        const std::string around = outside + dumps[d].text + outside;
        for (const std::string& text : {around, with_line_ends(around, "\r\n")}) {
            ++cases;
            std::string fault = check_console(intact, load_dump_text(dumps[d].series, text));
            if (!fault.empty() && failed++ < 20) failures += dumps[d].name + ", around: " + fault + "\n";
        }
        // Between the records it is damage at its place: what the records
        // after it give may be unknown, but nothing moves.
        for (uint32_t seed = 0; seed < (whole_damage_sweep() ? 40u : 2u); ++seed) {
            DamageGenerator gen(dumps[d].text, seed);
            std::string text = gen.WithConsole();
            for (const std::string& mixed : {text, with_line_ends(text, "\r\n")}) {
                ++cases;
                std::string fault = check_damaged(intact, load_dump_text(dumps[d].series, mixed));
                if (!fault.empty() && failed++ < 20)
                    failures += dumps[d].name + ", seed " + std::to_string(seed) + ": " + fault + "\n";
            }
        }
    }
    std::printf("dumps with console text: %llu, failed: %llu\n", static_cast<unsigned long long>(cases),
                static_cast<unsigned long long>(failed));
    EXPECT_EQ(failed, 0u) << failures;
}
