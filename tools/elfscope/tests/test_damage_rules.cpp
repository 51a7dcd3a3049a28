// The dump reader against the damage oracle (dump_oracle.h): the oracle's
// own reading of captures, the named captures of the damage reports, console
// text outside and between the records, every layout loaded as written, and a
// seeded sample of the whole sweep (which tests/dump_damage_sweep.sh runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "damage_tally.h"
#include "dump_builder.h"
#include "dump_damage_gen.h"
#include "dump_layouts.h"
#include "dump_oracle.h"
#include "mem.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace elfscope {
void PrintTo(RegisterState state, std::ostream* os) {
    static const char* const kNames[] = {"Absent", "Given", "Damaged", "Conflicting"};
    *os << kNames[static_cast<int>(state)];
}
}  // namespace elfscope

namespace {

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = damage_layouts();
    return all;
}

const Layout& layout(const std::string& name) {
    for (const Layout& l : layouts())
        if (l.name == name) return l;
    throw std::runtime_error("no layout " + name);
}

const ByteModel& intact_image(const Layout& l) {
    static std::map<std::string, ByteModel> images;
    auto it = images.find(l.name);
    if (it == images.end()) it = images.emplace(l.name, expected_image(l)).first;
    return it->second;
}

// The oracle's verdict on a damaged capture: excused, or the faults of the
// reader's image and registers by the two rules.
struct Verdict {
    Judgement judgement;
    RuleFaults faults;
};
Verdict judge(const Layout& l, const DamagedCapture& d) {
    Verdict v{judge_capture(l, d), {}};
    if (v.judgement.excuse == Excuse::None)
        v.faults = check_rules(intact_image(l), v.judgement, load_capture(l.series, v.judgement.files.texts));
    return v;
}

// A capture that must give what the layout gives.
RuleFaults judge_same(const Layout& l, const std::vector<std::string>& texts) {
    return check_same(intact_image(l), intact_registers(l), load_capture(l.series, texts));
}

DamagedCapture replaced(size_t line, std::string text, size_t last = SIZE_MAX) {
    DamagedCapture d;
    d.parts.push_back({line, last == SIZE_MAX ? line : last, std::move(text)});
    return d;
}

Layout small_layout(std::vector<std::string> lines, std::vector<size_t> file_starts = {0}) {
    Layout l;
    l.name = "small";
    l.series = "birche";
    l.lines = std::move(lines);
    l.file_starts = std::move(file_starts);
    return l;
}

// A named case: the line of the layout that begins with the prefix, made into
// the text (joined: the line after it goes into the text too).
struct NamedCase {
    const char* layout;
    const char* line;
    std::function<std::string(const std::string& line, const std::string& next)> damage;
    bool joined = false;
};

void expect_rules_hold(const std::vector<NamedCase>& cases) {
    for (const NamedCase& c : cases) {
        const Layout& l = layout(c.layout);
        size_t at = line_of(l, c.line);
        const std::string next = at + 1 < l.lines.size() ? l.lines[at + 1] : "";
        DamagedCapture d = replaced(at, c.damage(l.lines[at], next), c.joined ? at + 1 : at);
        const std::string what = std::string(c.layout) + ", \"" + escaped(d.parts[0].text) + "\"";
        Verdict v = judge(l, d);
        ASSERT_EQ(v.judgement.excuse, Excuse::None) << what;
        EXPECT_FALSE(v.faults.any()) << what << "\n" << v.faults.Text();
    }
}

std::string repeat(const std::string& unit, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
}

auto set_at(size_t at, std::string by) {
    return [at, by](const std::string& t, const std::string&) { return t.substr(0, at) + by + t.substr(at + 1); };
}

const std::string kFffd = "\xef\xbf\xbd";
const std::string kEUtf8 = "\xc3\xaa", kELatin1 = "\xea";

// The layouts whose intact capture the reader does not load as written:
// every damaged case of them fails with that fault too, so the tallies count
// their cases apart from the forms and kinds of line.
bool fails_intact(const std::string& name) {
    static std::map<std::string, bool> failing;
    auto it = failing.find(name);
    if (it == failing.end()) {
        bool fails = false;
        for (const Layout& l : layouts())
            if (l.name == name)
                fails = check_same(intact_image(l), intact_registers(l), load_capture(l.series, l.Texts())).any();
        it = failing.emplace(name, fails).first;
    }
    return it->second;
}

void run_case(DamageTally& tally, const Layout& l, const std::string& form, const DamagedCapture& d) {
    if (d.parts.empty()) return;
    const char* kind = line_kind_name(line_kind(l.lines[d.parts[0].first]));
    Verdict v = judge(l, d);
    tally.Add(l.name, form, kind, v.judgement.excuse, v.judgement.untellable, v.faults,
              d.what + (v.judgement.excuse_what.empty() ? "" : " [" + v.judgement.excuse_what + "]"));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class DamageRules : public testing::Test {
protected:
    void TearDown() override { mem().Reset(); }
};

}  // namespace

TEST(DamageOracle, TheFormsItReadsALineIn) {
    struct Case {
        std::string line;
        bool record;
        std::optional<uint32_t> pc;
        bool names_pc, bare;
    } cases[] = {
        {":020000042000DA", true, {}, false, false},
        {"  :020000042000DA \t", true, {}, false, false},
        {":020000042000da", true, {}, false, false},
        {":020000042000D", false, {}, false, false},    // an odd run
        {":020000042000DB", false, {}, false, false},   // the checksum fails
        {":030000042000DA", false, {}, false, false},   // the count disagrees with the length
        {":020000042000DA~", false, {}, false, false},  // noise after it
        {"~:020000042000DA", false, {}, false, false},  // noise before it
        {":0200~00042000DA", false, {}, false, false},
        {":0000000000", true, {}, false, false},  // a record of type 00 and no data
        // The data a record may carry, and the length each type must have.
        {record_line(0x00, 0x10, std::vector<uint8_t>(95, 0xA5)), true, {}, false, false},
        {record_line(0x00, 0x10, std::vector<uint8_t>(96, 0xA5)), false, {}, false, false},
        {record_line(0x01, 0, {}), true, {}, false, false},
        {record_line(0x01, 0, {0x00}), false, {}, false, false},
        {record_line(0x02, 0, {0x10, 0x00}), true, {}, false, false},
        {record_line(0x02, 0, {0x10}), false, {}, false, false},
        {record_line(0x04, 0, {0x20, 0x00, 0x00}), false, {}, false, false},
        {record_line(0x04, 0, {}), false, {}, false, false},
        {record_line(0x03, 0, {0, 0, 0x38, 0}), true, {}, false, false},
        {record_line(0x05, 0, {0, 0, 1, 0x4D}), true, {}, false, false},
        {record_line(0x05, 0, {0x01, 0x4D}), false, {}, false, false},
        {":0100000701F7", false, {}, false, false},  // no such type
        {record_line(0x06, 0, {}), false, {}, false, false},
        {"PC: 0000154C", false, 0x154C, true, true},
        {"PC:\t0000154C  ", false, 0x154C, true, true},
        {"  PC: 0000154C", false, 0x154C, true, true},
        // More than a register line: it names PC without giving it whole.
        {"~PC: 0000154C", false, {}, true, false},
        {"PC: 0000154C LR: 1", false, {}, true, false},
        // "Name: 8hex" lines of no register.
        {"Tick: 0001ABCD", false, {}, false, false},
        {"TICK: 0001ABCD", false, {}, false, false},
        {"PCX: 0000154C", false, {}, false, false},
        {":PC: 0000154C", false, {}, true, false},  // a colon first: no register line
        {"PC: 0000154", false, {}, true, false},
        {"PC: 0000154C5", false, {}, true, false},
        {"PC:0000154C", false, {}, true, false},
        {"PC: 0000154CMSP: 20003E5C", false, {}, true, false},
        {"MSP: 20003E5C PC: 0000154C", false, {}, true, false},  // not the first entry
        {"XPC: 0000154C", false, {}, false, false},
        {"pc: 0000154C", false, {}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!sound_record(c.line).empty(), c.record) << escaped(c.line);
        EXPECT_EQ(whole_register_value(c.line, kRegPc), c.pc) << escaped(c.line);
        EXPECT_EQ(names_register(c.line, kRegPc), c.names_pc) << escaped(c.line);
        EXPECT_EQ(is_bare_register_line(c.line), c.bare) << escaped(c.line);
    }
}

TEST(DamageOracle, ItExcusesOnlyASoundCaptureOfOtherMemory) {
    const Layout l = small_layout({"PC: 0000154C", ":020000042000DA", ":10000000000102030405060708090A0B0C0D0E0F78",
                                   ":10001000000102030405060708090A0B0C0D0E0F68", ":00000001FF", "reset"});
    struct Case {
        DamagedCapture d;
        Excuse expected;
        bool untellable = false;
    } cases[] = {
        // What is left of a record is damage, however little it is.
        {replaced(2, ":10000000000102030405060708090A0B0C0D0E0F7"), Excuse::None},
        {replaced(2, "~~~~~~"), Excuse::None},
        {replaced(2, ":"), Excuse::None},
        {replaced(2, "ff"), Excuse::None},
        {replaced(2, ":10000000000102030405060708090A0B0C0D0E0F78\r~~"), Excuse::None},
        {replaced(2, "~~:10001000000102030405060708090A0B0C0D0E0F68", 3), Excuse::None},
        {replaced(4, ""), Excuse::None, true},  // only the end record lost: a cut capture, nothing tells it
        {replaced(0, ":PC: 0000154C"), Excuse::None},
        {replaced(0, "PC: 0000154C~"), Excuse::None},
        {replaced(5, ":) reset"), Excuse::None},  // a colon line: damage wherever it stands
        // A line of no register, or more than a register line, inside the records.
        {replaced(3, "Tick: 0001ABCD"), Excuse::None},
        {replaced(3, "TICK: 20010000"), Excuse::None},
        {replaced(2, "~PC: 0005B04C"), Excuse::None},
        {replaced(2, "PC: 0005B04C LR: 0000154D"), Excuse::None},
        // A record whose type has another length, or no such type.
        {replaced(1, record_line(0x04, 0, {0x20, 0x00, 0x00})), Excuse::None},
        {replaced(4, record_line(0x01, 0, {0x00})), Excuse::None},
        {replaced(1, record_line(0x07, 0, {0x20, 0x00})), Excuse::None},
        // Nothing left to tell the damage by: judged all the same.
        {replaced(2, ""), Excuse::None, true},
        {replaced(2, "  \t"), Excuse::None, true},
        {replaced(2, ":10001000000102030405060708090A0B0C0D0E0F68", 3), Excuse::None, true},  // cut to nothing, joined
        {replaced(0, "~~~~"), Excuse::None, true},  // console text before the records, and no PC
        {replaced(1, "Tick: 0001ABCD\n:020000042000DA"), Excuse::None, true},  // before the first colon line
        {replaced(5, "reset 2"), Excuse::None, true},                          // after the end record
        // A sound capture of other memory.
        {replaced(2, ":10000000000102030405060708090A0B0C0D0E1F68"), Excuse::AnotherRecord},
        {replaced(2, "~~\n:10000000000102030405060708090A0B0C0D0E1F68"), Excuse::AnotherRecord},
        {replaced(0, "PC: 0005B04C"), Excuse::AnotherRegisterLine},
        {replaced(2, "PC: 0005B04C"), Excuse::AnotherRegisterLine},
    };
    for (const Case& c : cases) {
        const Judgement j = judge_capture(l, c.d);
        EXPECT_EQ(j.excuse, c.expected) << escaped(c.d.parts[0].text);
        EXPECT_EQ(j.untellable, c.untellable) << escaped(c.d.parts[0].text);
    }
    // A colon line of console text after the end record is damage in the
    // intact capture too: it tells nothing of a record lost whole.
    Layout after = l;
    after.lines.back() = ":)";
    EXPECT_TRUE(judge_capture(after, replaced(2, "")).untellable);
    EXPECT_FALSE(judge_capture(after, replaced(2, ":")).untellable);
    EXPECT_TRUE(judge_capture(after, replaced(4, "")).untellable);
}

TEST(DamageOracle, APlaceIsSureBeforeTheFirstDamagedLineAndAfterTheNextExtendedAddress) {
    const std::vector<uint8_t> sixteen(16, 0x5A);
    auto rec = [&](uint16_t offset) { return record_line(0x00, offset, sixteen); };
    const Layout l = small_layout({":020000042000DA", rec(0x00), rec(0x10), rec(0x20), ":020000042001D9", rec(0x30),
                                   ":00000001FF", rec(0x40), ":020000042000DA", rec(0x50), ":00000001FF"},
                                  {0, 7});
    auto sure = [&](const DamagedCapture& d, uint32_t address) {
        return judge_capture(l, d).sure[0][address - 0x20000000] != 0;
    };
    const DamagedCapture second = replaced(2, ":10001~00");
    EXPECT_TRUE(sure(second, 0x20000000));
    EXPECT_FALSE(sure(second, 0x20000010));
    EXPECT_FALSE(sure(second, 0x20000020));
    EXPECT_TRUE(sure(second, 0x20010030));  // after the next extended address
    // The base carries over into the second file: a damaged line at the end
    // of the first leaves the second's records before its own extended address unsure.
    const DamagedCapture last = replaced(6, ":00000001F");
    EXPECT_TRUE(sure(last, 0x20010030));
    EXPECT_FALSE(sure(last, 0x20010040));
    EXPECT_TRUE(sure(last, 0x20000050));
    // A damaged line of a later capture (a later file, or records after a
    // sound end record) may have held a record over what an earlier one gave
    // only in its gap: from the records placed before it to the next sound
    // extended address (none: to the end).
    const Layout three = small_layout(
        {":020000042000DA", rec(0x00), rec(0x10), rec(0x60), ":020000042001D9", rec(0x30), ":00000001FF",
         ":020000042000DA", rec(0x10), rec(0x20), rec(0x70), ":020000042001D9", rec(0x50), ":00000001FF",
         ":020000042001D9", rec(0x40), ":00000001FF"},
        {0, 7});
    auto sure3 = [&](const DamagedCapture& d, uint32_t address) {
        return judge_capture(three, d).sure[0][address - 0x20000000] != 0;
    };
    const DamagedCapture gap = replaced(9, ":10002~00");  // its gap: [0x20000020, 0x20010000)
    EXPECT_TRUE(sure3(gap, 0x20000000));
    EXPECT_TRUE(sure3(gap, 0x20000010));
    EXPECT_FALSE(sure3(gap, 0x20000060));  // the first file's, inside the gap
    EXPECT_TRUE(sure3(gap, 0x20010030));   // the first file's, above it
    // The records after the second file's end record are a third capture: a
    // damaged line there may lie over what both earlier ones gave in its gap
    // ([0x20010000, the end)), not below it.
    const DamagedCapture later = replaced(15, ":1000~000");
    EXPECT_FALSE(sure3(later, 0x20010030));
    EXPECT_FALSE(sure3(later, 0x20010050));
    EXPECT_TRUE(sure3(later, 0x20000070));
    EXPECT_TRUE(sure3(later, 0x20000060));
    // Console text inside the records is damage; outside them it is not.
    EXPECT_FALSE(sure(replaced(2, "reset\n" + rec(0x10)), 0x20000010));
    EXPECT_TRUE(sure(replaced(0, "reset\n:020000042000DA"), 0x20000010));
    // The oracle's intact image: the first file ends complete, the second
    // goes on in page 0x2001 from the first.
    const ByteModel m = expected_image(l);
    EXPECT_EQ(m.state[0][0x10040], ByteState::Given);
    EXPECT_EQ(m.state[0][0x60], ByteState::LeftOut);
}

TEST(DamageOracle, WhatItAllowsOfARegister) {
    const Layout l = small_layout({"PC: 0000154C", "MSP: 20003E5C", ":020000042000DA", ":00000001FF"});
    struct Case {
        std::string text;
        const char* allowed;  // of PC: A(bsent), G(iven 0x154C), D(amaged), C(onflicting)
        int rule_if_not;
    } cases[] = {
        // A line that names PC without giving it whole: damaged, or read as
        // the intact value (nothing invented); with a colon first it is no
        // register line at all.
        {"PC: 00001~4C", "GDC", 1},
        {"PC: 0000154~", "GDC", 1},
        {"PC: 000054C", "GDC", 1},
        {"PC: 0000154C5", "GDC", 1},
        {"PC:0000154C", "GDC", 1},
        {"PC:", "GDC", 1},
        {":PC: 0000154C", "DC", 1},
        {"PC: 0000154C~", "GDC", 1},  // noise against its value
        {"~PC: 0000154C", "GDC", 1},
        {"PC: 0000154C LR: 0000154D", "GDC", 1},
        {"XPC: 0000154C", "ADC", 1},
        {"P~C: 0000154C", "ADC", 1},
        {"", "ADC", 1},
        {"PC: 0000154C\n:PC: 0000154C", "GDC", 2},
    };
    for (const Case& c : cases) {
        const RegisterExpectation e = judge_capture(l, replaced(0, c.text)).registers[kRegPc];
        std::string allowed = std::string(e.absent ? "A" : "") + (e.given ? "G" : "") + (e.damaged ? "D" : "") +
                              (e.conflicting ? "C" : "");
        EXPECT_EQ(allowed, c.allowed) << escaped(c.text);
        if (e.given) {
            EXPECT_EQ(e.value, 0x154Cu) << escaped(c.text);
            EXPECT_EQ(e.rule_if_not, c.rule_if_not) << escaped(c.text);
        }
        const RegisterExpectation msp = judge_capture(l, replaced(0, c.text)).registers[kRegMsp];
        EXPECT_TRUE(msp.given && msp.value == 0x20003E5Cu && !msp.absent && !msp.damaged) << escaped(c.text);
    }
    // The MSP line with a colon first: the register is damaged, whatever stays whole.
    const RegisterExpectation msp = judge_capture(l, replaced(1, ":MSP: 20003E5C")).registers[kRegMsp];
    EXPECT_TRUE(!msp.absent && !msp.given && msp.damaged);
}

TEST(DamageOracle, ItReadsTheLayoutsAsBuilt) {
    // A split layout: page 0x2000 below 0x3700, then page 0x2001 from 0x3800,
    // the rest of the region left out.
    const ByteModel& m = intact_image(layout("birche split dense"));
    EXPECT_EQ(m.state[0][0x36F0], ByteState::Given);
    EXPECT_EQ(m.state[0][0x3700], ByteState::LeftOut);
    EXPECT_EQ(m.state[0][0x13800], ByteState::Given);
    EXPECT_EQ(m.state[1][0x4000], ByteState::Given);
    EXPECT_EQ(m.state[1][0x3FFF], ByteState::LeftOut);
    // Pages that adjoin: page 0x2000 ends at 36C0, the next page goes on
    // from 36C0 (above: 36D0; below: 3680).
    for (const char* family : {"birche", "aldere"}) {
        const uint32_t second = std::string(family) == "birche" ? 0x20010000 : 0x400A0000;
        for (auto [name, from] : {std::pair{" adjoin sparse", 0x36C0u}, std::pair{" adjoin dense", 0x36C0u},
                                  std::pair{" above sparse", 0x36D0u}, std::pair{" below sparse", 0x3680u}}) {
            const Layout& l = layout(family + std::string(name));
            const size_t ext = line_of(l, second == 0x20010000 ? ":020000042001D9" : ":02000004400AB0");
            EXPECT_EQ(sound_record(l.lines[ext - 1])[1] << 8 | sound_record(l.lines[ext - 1])[2], 0x36B0) << l.name;
            EXPECT_EQ(sound_record(l.lines[ext + 1])[1] << 8 | sound_record(l.lines[ext + 1])[2], int(from)) << l.name;
            const ByteModel& image = intact_image(l);
            const size_t r = second == 0x20010000 ? 0 : 1;
            EXPECT_EQ(image.state[r][second - image.regions[r].base + from], ByteState::Given) << l.name;
            EXPECT_EQ(image.state[0][0x36C0], ByteState::LeftOut) << l.name;
        }
    }
    // Records outside every region between two pages place nothing.
    const ByteModel& outside = intact_image(layout("birche outside dense"));
    EXPECT_EQ(outside.state[0][0x36B0], ByteState::Given);
    EXPECT_EQ(outside.state[0][0x3700], ByteState::LeftOut);
    EXPECT_EQ(outside.state[0][0x37C0], ByteState::Given);
    // A file whose last line is an extended address is cut short.
    const ByteModel& cut = intact_image(layout("aldere ends with 04 sparse"));
    EXPECT_EQ(cut.state[0][0x7FF0], ByteState::Given);
    EXPECT_EQ(cut.state[0][0xFFFF], ByteState::Unknown);
    // Two files: the second goes on in the page the first named last.
    const Layout& carried = layout("birche two files carried sparse");
    ASSERT_EQ(carried.file_starts.size(), 2u);
    EXPECT_EQ(carried.lines[carried.file_starts[1] - 2], ":020000042001D9");
    EXPECT_EQ(intact_image(carried).state[0][0x136C0], ByteState::Given);
    // Records after a segment address are of unknown place: what no record gave is unknown.
    const ByteModel& seg = intact_image(layout("aldere type02 dense"));
    EXPECT_EQ(seg.state[0][0x4000], ByteState::Unknown);
    EXPECT_EQ(seg.state[0][0x4040], ByteState::Given);
    EXPECT_EQ(seg.state[1][0], ByteState::Unknown);  // no record entered the second region
    const RegisterExpectations two = intact_registers(layout("birche two blocks sparse"));
    EXPECT_TRUE(two[kRegPc].conflicting && !two[kRegPc].given);
    EXPECT_TRUE(two[kRegPsp].given && !two[kRegPsp].conflicting);
}

TEST(DamageGenerator, ItsParametersGoPastEveryLimit) {
    // Over the steps of one line: noise from one character to past what a
    // reader takes as one line, in every encoding; cuts at every length from
    // one character; every place and kind of line break; every character of
    // the head replaced by each replacement.
    const Layout& l = layout("birche sparse");
    CaptureDamager gen(l);
    for (size_t line : {line_of(l, ":1021A000"), line_of(l, "PC: "), line_of(l, ":020000042000DA")}) {
        const std::string& t = l.lines[line];
        size_t least = SIZE_MAX, most = 0;
        std::set<std::string> encodings, cuts, breaks, heads, colons;
        for (uint64_t step = 0; step < 400; ++step) {
            DamagedCapture d = gen.Damage(line, Form::NoiseBefore, step);
            least = std::min(least, d.parts[0].text.size() - t.size());
            most = std::max(most, d.parts[0].text.size() - t.size());
            for (int e = 0; e < static_cast<int>(Encoding::kCount); ++e)
                if (d.what.find(std::string(" ") + encoding_name(static_cast<Encoding>(e)) + " \"") != std::string::npos)
                    encodings.insert(encoding_name(static_cast<Encoding>(e)));
            cuts.insert(gen.Damage(line, Form::Cut, step).parts[0].text);
            breaks.insert(gen.Damage(line, Form::Break, step).parts[0].text);
        }
        // (A character replaced by itself makes no damage.)
        for (uint64_t step = 0; step < gen.Steps(line, Form::HeadCharacter); ++step)
            for (const Replacement& part : gen.Damage(line, Form::HeadCharacter, step).parts) heads.insert(part.text);
        for (uint64_t step = 0; step < gen.Steps(line, Form::Colon); ++step)
            colons.insert(gen.Damage(line, Form::Colon, step).parts[0].text);
        EXPECT_EQ(least, 1u) << t;
        EXPECT_GE(most, 65537u) << t;  // past the longest line the reader takes
        EXPECT_EQ(encodings.size(), static_cast<size_t>(Encoding::kCount)) << t;
        EXPECT_EQ(cuts.size(), t.size() - 1) << t;  // every length from 1 to the whole line less one
        EXPECT_EQ(*std::min_element(cuts.begin(), cuts.end(),
                                    [](const std::string& a, const std::string& b) { return a.size() < b.size(); }),
                  t.substr(0, 1));
        EXPECT_EQ(breaks.size(), 3 * (t.size() - 1)) << t;
        EXPECT_GE(heads.size(), 8u * 11u) << t;
        const size_t head = t[0] == ':' ? 1 : 0;  // the head's first character
        EXPECT_TRUE(heads.count(t.substr(0, head) + "~" + t.substr(head + 1)) &&
                    heads.count(t.substr(0, head + 1) + kEUtf8 + t.substr(head + 2)) &&
                    heads.count(t.substr(0, head + 7) + kELatin1 + t.substr(head + 8)))
            << t;
        EXPECT_EQ(colons.size(), gen.Steps(line, Form::Colon)) << t;
    }
}

TEST_F(DamageRules, EveryLayoutLoadsAsWritten) {
    for (const Layout& l : layouts()) {
        RuleFaults faults = judge_same(l, l.Texts());
        EXPECT_FALSE(faults.any()) << l.name << "\n" << faults.Text();
    }
}

TEST_F(DamageRules, ANoisyCountOrHeadLeavesNothingGivenInItsPlace) {
    // The Timer stack record ":10067000A5..." with a head character turned
    // into noise, and noise after the colon and inside the head.
    // (The sweep replaces every character of every head in turn.)
    std::vector<NamedCase> cases;
    for (const char* l : {"birche dense", "aldere sparse"}) {
        for (const std::string& by :
             {std::string("~"), std::string("x"), std::string("G"), std::string(" "), kEUtf8, kELatin1})
            for (size_t at : {1, 4, 8}) cases.push_back({l, ":10067000A5", set_at(at, by)});
        cases.push_back(
            {l, ":1021A000", [](const std::string& t, const std::string&) { return ":~10~" + t.substr(3); }});
        cases.push_back({l, ":1021A000", [](const std::string& t, const std::string&) { return t.substr(1); }});
        cases.push_back({l, ":1021A000", set_at(0, ";")});
        cases.push_back({l, ":1021A000", set_at(0, kFffd)});
    }
    expect_rules_hold(cases);
}

TEST_F(DamageRules, ARecordBehindNoiseOfAnyWidthIsNotLost) {
    auto cut_behind = [](const std::string& noise, size_t keep) {
        return [noise, keep](const std::string& t, const std::string&) { return noise + t.substr(0, keep); };
    };
    auto no_colon = [](const std::string& noise, size_t keep) {
        return [noise, keep](const std::string& t, const std::string&) { return noise + t.substr(1, keep); };
    };
    std::vector<NamedCase> cases;
    for (const char* l : {"birche sparse", "aldere sparse"}) {
        // The Timer stack record, cut after 35 characters and whole, behind
        // noise of many widths (past what a reader takes as one line), with
        // its colon and without.
        for (size_t keep : {size_t{35}, std::string::npos}) {
            for (size_t n : {1, 5, 9, 43, 1023, 1024, 70000})
                cases.push_back({l, ":1021A000", cut_behind(repeat("~", n), keep)});
            for (size_t n : {4, 8, 9, 20}) cases.push_back({l, ":1021A000", no_colon(repeat("~", n), keep)});
            cases.push_back({l, ":1021A000", cut_behind(repeat(kFffd, 4), keep)});
            cases.push_back({l, ":1021A000", no_colon(repeat(kFffd, 4), keep)});
            // Three offset digits dropped: ":10000A5...".
            cases.push_back({l, ":1021A000", [keep](const std::string& t, const std::string&) {
                                 return (t.substr(0, 3) + t.substr(6)).substr(0, keep);
                             }});
        }
    }
    expect_rules_hold(cases);
}

TEST_F(DamageRules, ALineLongerThan64KiBIsDamageAtItsPlace) {
    // Lines past 64 KiB, longer than any the tool takes elsewhere: noise,
    // a record among noise, hex digits after a record, and records joined
    // on one line (2047 of them leave a whole record as the line's last
    // 43 characters, 86 pieces of 1023 characters in).
    auto joined = [](size_t n) {
        return [n](const std::string& t, const std::string&) { return repeat(t, n); };
    };
    auto around = [](const std::string& before, const std::string& after) {
        return [before, after](const std::string& t, const std::string&) { return before + t + after; };
    };
    std::vector<NamedCase> cases;
    for (const char* l : {"birche sparse", "aldere split sparse"}) {
        for (const char* line : {":1021A000", ":020000042000DA"}) {
            cases.push_back({l, line, joined(1600)});
            cases.push_back({l, line, joined(2047)});
            cases.push_back({l, line, around(repeat("~", 70000), "")});
            cases.push_back({l, line, around(repeat(kFffd, 30000), repeat("x", 40000))});
            cases.push_back({l, line, around("", repeat("A5", 40000))});
            cases.push_back({l, line, [](const std::string&, const std::string&) { return repeat("~", 70000); }});
        }
    }
    expect_rules_hold(cases);
}

TEST_F(DamageRules, ADamagedExtendedAddressPlacesNothing) {
    auto erase = [](size_t at) {
        return [at](const std::string& t, const std::string&) { return t.substr(0, at) + t.substr(at + 1); };
    };
    auto cut = [](size_t n) { return [n](const std::string& t, const std::string&) { return t.substr(0, n); }; };
    auto text = [](std::string s) { return [s](const std::string&, const std::string&) { return s; }; };
    auto split = [](size_t at, const char* brk) {
        return [at, brk](const std::string& t, const std::string&) { return t.substr(0, at) + brk + t.substr(at); };
    };
    std::vector<NamedCase> cases;
    // The second page's extended address, where the page's offsets rise
    // across it, where they go on at the offset the first page's ended, and
    // above and below it: every kind of damage where they adjoin, a few
    // elsewhere (the sweep makes them all everywhere).
    struct Page {
        const char* layout;
        const char* ext;
        bool all;
    } pages[] = {{"birche adjoin sparse", ":020000042001D9", true}, {"aldere adjoin sparse", ":02000004400AB0", true},
                 {"birche adjoin dense", ":020000042001D9", false}, {"aldere adjoin dense", ":02000004400AB0", false},
                 {"birche above sparse", ":020000042001D9", false}, {"birche below sparse", ":020000042001D9", false},
                 {"aldere above sparse", ":02000004400AB0", false}, {"aldere below sparse", ":02000004400AB0", false},
                 {"birche split sparse", ":020000042001D9", false}, {"aldere split sparse", ":02000004400AB0", false}};
    auto two_places = [](const std::string& t, const std::string&) {
        return ":~" + t.substr(1, 4) + "~" + t.substr(5);
    };
    for (const Page& p : pages) {
        const char* l = p.layout;
        cases.push_back({l, p.ext, text(":")});
        cases.push_back({l, p.ext, two_places});
        cases.push_back({l, p.ext, set_at(8, "0")});  // type
        if (!p.all) continue;
        for (char type : {'3', '5'}) cases.push_back({l, p.ext, set_at(8, std::string(1, type))});
        cases.push_back({l, p.ext, set_at(2, "3")});   // count
        cases.push_back({l, p.ext, set_at(6, "1")});   // offset
        cases.push_back({l, p.ext, set_at(14, "8")});  // checksum
        cases.push_back({l, p.ext, set_at(12, "2")});  // the page
        cases.push_back({l, p.ext, set_at(1, "~")});
        cases.push_back({l, p.ext, erase(8)});
        cases.push_back({l, p.ext, erase(0)});
        // Cut to its colon, and what a terminal leaves of that.
        for (const char* left : {":~", ": ", ":\r"}) cases.push_back({l, p.ext, text(left)});
        for (size_t n : {2, 4, 6}) cases.push_back({l, p.ext, cut(n)});
        cases.push_back({l, p.ext, split(7, "\r")});
        cases.push_back({l, p.ext, split(7, "\n")});
        cases.push_back(
            {l, p.ext, [](const std::string& t, const std::string& next) { return t.substr(0, 6) + next; }, true});
    }
    // A page named before with no record, then ":0200~00044012A8" and the
    // next page's records from offset 0.
    auto tilde = [](const std::string& t, const std::string&) { return t.substr(0, 5) + "~" + t.substr(5); };
    cases.push_back({"birche page0 sparse", ":020000044012A8", tilde});
    cases.push_back({"aldere page0 sparse", ":02000004400A", tilde});
    // An extended address followed by no record, damaged; one as the last line.
    cases.push_back({"birche dangling sparse", ":020000044012A8", set_at(8, "0")});
    cases.push_back({"aldere ends with 04 sparse", ":02000004400AB0", set_at(2, "~")});
    // The page outside every region between two pages of the first region.
    for (const char* l : {"birche outside dense", "aldere outside sparse"}) {
        cases.push_back({l, ":020000040800F2", set_at(4, "~")});
        cases.push_back({l, ":020000040800F2", cut(1)});
    }
    // The second of two dump files: its extended address damaged, or the one
    // the first file named last for it.
    for (const char* l : {"birche two files sparse", "aldere two files sparse", "birche two files carried sparse",
                          "aldere two files carried sparse"}) {
        const char* ext = l[0] == 'b' ? ":020000042001D9" : ":02000004400AB0";
        cases.push_back({l, ext, set_at(3, "~")});
        cases.push_back({l, ext, cut(1)});
        // Its colon lost, or noise before it: it stands before the file's
        // first line that begins with a colon.
        cases.push_back({l, ext, erase(0)});
        cases.push_back({l, ext, [](const std::string& t, const std::string&) { return "~" + t; }});
    }
    // The first page's extended address of a dump of two pages, its colon
    // lost: the records after it have no base of their own.
    for (const char* l : {"birche split sparse", "aldere split sparse", "birche adjoin dense", "aldere adjoin dense"})
        cases.push_back({l, ":020000042000DA", erase(0)});
    expect_rules_hold(cases);
}

TEST_F(DamageRules, ANameLineInPlaceOfAnExtendedAddressIsDamage) {
    // A "Name: 8hex" line of no register inside the records stands where a
    // record was: the records after it are of unknown place.
    std::vector<NamedCase> cases;
    for (const char* l : {"birche adjoin sparse", "aldere adjoin sparse", "birche adjoin dense", "aldere below sparse",
                          "birche two files sparse", "aldere two files sparse"}) {
        const char* ext = l[0] == 'b' ? ":020000042001D9" : ":02000004400AB0";
        for (const char* by : {"Tick: 0001ABCD", "TICK: 0001ABCD", "LR: 0000154D", "Pc: 20010000", "xPSR: 61000000"})
            cases.push_back({l, ext, [by](const std::string&, const std::string&) { return std::string(by); }});
    }
    expect_rules_hold(cases);
}

TEST_F(DamageRules, ARegisterLineBehindNoisePastAReadPieceIsNotMisread) {
    // Noise of about one read piece (1023 characters) and more before a
    // register line, so that a piece ends inside its name or value.
    std::vector<NamedCase> cases;
    for (const char* l : {"birche sparse", "aldere sparse"})
        for (const char* reg : {"PC: ", "MSP: ", "PSP: ", "CTL: "})
            for (size_t n : {1010, 1013, 1015, 1017, 1019, 1021, 1022, 1023, 1024, 1030, 2040, 2046, 2047, 3000}) {
                cases.push_back({l, reg, [n](const std::string& t, const std::string&) { return repeat("~", n) + t; }});
                cases.push_back({l, reg, [n](const std::string& t, const std::string&) {
                                     return repeat(kFffd, n / 3) + repeat("x", n % 3) + t;
                                 }});
            }
    expect_rules_hold(cases);
}

TEST_F(DamageRules, ASecondFileEndingBelowTheFirstMayOverwriteWhatTheFirstGave) {
    // The second file holds again the lowest part of what the first gave; a
    // damaged line in it may have held a record over any of it (later
    // records overwrite earlier ones, across files too), so what the first
    // file gave is no longer owed, but nothing given may be wrong.
    for (const char* name : {"birche two files below sparse", "aldere two files below sparse"}) {
        const Layout& l = layout(name);
        ASSERT_EQ(l.file_starts.size(), 2u);
        const size_t ext = l.file_starts[1];
        ASSERT_EQ(l.lines[ext], ":020000042000DA") << name;
        const Judgement j = judge_capture(l, replaced(ext, ":"));
        EXPECT_FALSE(j.sure[0][0x0F00] || j.sure[0][0x2000]) << name;
        EXPECT_TRUE(judge_capture(l, DamagedCapture{}).sure[0][0x2000]) << name;
    }
    std::vector<NamedCase> cases;
    for (const char* l : {"birche two files below sparse", "aldere two files below sparse"}) {
        // The first file's end record.
        cases.push_back({l, ":00000001FF", [](const std::string&, const std::string&) { return ":00000001F"; }});
    }
    expect_rules_hold(cases);
    // The second file's own lines: its extended address, a data record and its end record.
    for (const char* name : {"birche two files below sparse", "aldere two files below sparse"}) {
        const Layout& l = layout(name);
        const size_t second = l.file_starts[1];
        for (auto [at, text] :
             {std::pair{second, std::string(":")}, std::pair{second, std::string(":~02000~0042000DA")},
              std::pair{second + 3, ":~" + l.lines[second + 3].substr(2)},
              std::pair{second + 3, l.lines[second + 3].substr(0, 9)},
              std::pair{l.lines.size() - 1, std::string(":0000~0001FF")}}) {
            Verdict v = judge(l, replaced(at, text));
            ASSERT_EQ(v.judgement.excuse, Excuse::None) << name << ", \"" << escaped(text) << "\"";
            EXPECT_FALSE(v.faults.any()) << name << ", \"" << escaped(text) << "\"\n" << v.faults.Text();
        }
    }
}

TEST_F(DamageRules, ADamagedEndRecordLosesNoRecordBeforeIt) {
    std::vector<NamedCase> cases;
    for (const char* l : {"birche console after end sparse", "aldere console after end sparse", "birche dense"})
        for (const char* left : {":", ":00000001F", ":00000001FE", "~:00000001FF", ":0000~0001FF"})
            cases.push_back({l, ":00000001FF", [left](const std::string&, const std::string&) { return left; }});
    expect_rules_hold(cases);
}

TEST_F(DamageRules, ARegisterLineWithAColonFirstLeavesItsRegisterDamaged) {
    std::vector<NamedCase> cases;
    for (const char* l : {"birche sparse", "aldere sparse", "birche two blocks sparse"})
        for (const char* reg : {"MSP: ", "PC: ", "PSP: ", "CTL: "})
            cases.push_back({l, reg, [](const std::string& t, const std::string&) { return ":" + t; }});
    expect_rules_hold(cases);
}

TEST_F(DamageRules, ARegisterThatOnlyADamagedLineCouldHaveGivenIsDamaged) {
    // A register line broken in two: its name alone, then a colon line
    // (damage, and the first line of the records), or cut to its value.
    std::vector<NamedCase> cases;
    for (const char* l : {"birche sparse", "aldere dense", "birche two files sparse"})
        for (const char* reg : {"PC: ", "MSP: ", "PSP: ", "CTL: "}) {
            cases.push_back({l, reg, [](const std::string& t, const std::string&) {
                                 const size_t colon = t.find(':');
                                 return t.substr(0, colon) + "\n" + t.substr(colon);
                             }});
            cases.push_back({l, reg, [](const std::string& t, const std::string&) { return t.substr(t.find(':')); }});
        }
    expect_rules_hold(cases);
    const Layout& l = layout("birche sparse");
    const size_t pc = line_of(l, "PC: ");
    LoadedCapture loaded = load_capture(l.series, judge_capture(l, replaced(pc, "PC\n: 0000154C")).files.texts);
    EXPECT_EQ(loaded.registers.state[kRegPc], RegisterState::Damaged);
    EXPECT_NE(loaded.registers.Cause(kRegPc).find("dump1.txt:" + std::to_string(pc + 2)), std::string::npos)
        << loaded.registers.Cause(kRegPc);
}

TEST_F(DamageRules, ADamagedRegisterLineLeavesItsRegisterUnknown) {
    const Layout& l = layout("birche sparse");
    const size_t pc = line_of(l, "PC: ");
    ASSERT_EQ(l.lines[pc], "PC: 0000154C");
    const std::string told = "[\033[31;1mERR \033[0m] bad register line: ";
    for (const char* text : {"PC: 00001~4C", "PC: 0000154~", "PC: 000054C", "PC: 0000", "PC:", "PC: 0000154C5",
                             "PC: 123456789", "PC: 0x0000154C"}) {
        DamagedCapture d = replaced(pc, text);
        LoadedCapture loaded = load_capture(l.series, judge_capture(l, d).files.texts, true);
        EXPECT_EQ(loaded.registers.state[kRegPc], RegisterState::Damaged) << text;
        EXPECT_EQ(loaded.registers.state[kRegMsp], RegisterState::Given) << text;
        // Told once, as a bad line.
        const size_t at = loaded.output.find(told + text + "\n");
        EXPECT_NE(at, std::string::npos) << text << "\n" << loaded.output;
        EXPECT_EQ(loaded.output.find(told, at + 1), std::string::npos) << text << "\n" << loaded.output;
        Verdict v = judge(l, d);
        EXPECT_FALSE(v.faults.any()) << text << "\n" << v.faults.Text();
    }
    // Two lines joined: neither value is whole.
    const size_t psp = line_of(l, "PSP: ");
    DamagedCapture joined = replaced(psp, l.lines[psp] + l.lines[psp + 1], psp + 1);
    LoadedCapture loaded = load_capture(l.series, judge_capture(l, joined).files.texts, true);
    EXPECT_EQ(loaded.registers.state[kRegPsp], RegisterState::Damaged);
    EXPECT_EQ(loaded.registers.state[kRegControl], RegisterState::Damaged);
    EXPECT_NE(loaded.output.find(told + l.lines[psp] + l.lines[psp + 1] + "\n"), std::string::npos) << loaded.output;
    // Whole lines are not told.
    EXPECT_EQ(load_capture(l.series, l.Text(), true).output.find(told), std::string::npos);
}

TEST_F(DamageRules, TwoRegisterBlocksOfOtherValuesConflict) {
    const Layout& two = layout("birche two blocks sparse");
    LoadedCapture loaded = load_capture(two.series, two.Text());
    EXPECT_EQ(loaded.registers.state[kRegPc], RegisterState::Conflicting);
    EXPECT_EQ(loaded.registers.state[kRegMsp], RegisterState::Conflicting);
    EXPECT_EQ(loaded.registers.state[kRegPsp], RegisterState::Given);
    EXPECT_EQ(loaded.registers.state[kRegControl], RegisterState::Given);
    // A PC line of 00000000 before the end record: another register line,
    // read wherever it stands.
    const Layout& l = layout("birche sparse");
    const size_t eof = line_of(l, ":00000001FF");
    loaded = load_capture(l.series, judge_capture(l, replaced(eof, "PC: 00000000\n:00000001FF")).files.texts);
    EXPECT_EQ(loaded.registers.state[kRegPc], RegisterState::Conflicting);
}

TEST_F(DamageRules, RecordsAfterASegmentAddressHaveNoPlace) {
    const std::vector<uint8_t> sixteen(16, 0x5A);
    auto rec = [&](uint16_t offset) { return record_line(0x00, offset, sixteen); };
    const Layout l =
        small_layout({record_line(0x04, 0, {0x20, 0x00}), rec(0x00), rec(0x10), record_line(0x02, 0, {0x10, 0x00}),
                      rec(0x20), record_line(0x04, 0, {0x20, 0x00}), rec(0x30), record_line(0x03, 0, {0, 0, 0x38, 0}),
                      record_line(0x05, 0, {0, 0, 1, 0x4D}), record_line(0x01, 0, {})});
    const ByteModel expected = expected_image(l);
    EXPECT_EQ(expected.state[0][0x1F], ByteState::Given);
    EXPECT_EQ(expected.state[0][0x20], ByteState::Unknown);
    EXPECT_EQ(expected.state[0][0x30], ByteState::Given);
    EXPECT_EQ(expected.state[0][0x40], ByteState::Unknown);
    RuleFaults faults = judge_same(l, l.Texts());
    EXPECT_FALSE(faults.any()) << faults.Text();
}

TEST_F(DamageRules, AUtf16CaptureIsNamedAndGivesNothing) {
    const std::string text = layout("birche sparse").Text();
    auto utf16 = [&](bool big_endian, bool bom) {
        std::string out = bom ? (big_endian ? "\xfe\xff" : "\xff\xfe") : "";
        for (char c : text) out += big_endian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        return out;
    };
    for (auto [big_endian, bom] : {std::pair{false, true}, std::pair{false, false}, std::pair{true, true}}) {
        LoadedCapture loaded = load_capture("birche", utf16(big_endian, bom), true);
        EXPECT_NE(loaded.output.find("UTF-16"), std::string::npos)
            << (big_endian ? "UTF-16 BE" : "UTF-16 LE") << (bom ? " with BOM\n" : " without BOM\n") << loaded.output;
        for (const auto& states : loaded.bytes.state)
            EXPECT_EQ(std::count(states.begin(), states.end(), ByteState::Unknown), static_cast<long>(states.size()));
    }
}

TEST_F(DamageRules, ConsoleTextOutsideTheRecordsCostsNothing) {
    auto started = std::chrono::steady_clock::now();
    uint64_t cases = 0, failed = 0;
    std::string failures;
    for (size_t li = 0; li < layouts().size(); ++li) {
        const Layout& l = layouts()[li];
        // The sample takes every fourth layout.
        if (!in_damage_slice(li, l.name) || (!whole_damage_sweep() && li % 4 != 1)) continue;
        CaptureDamager gen(l);
        for (uint32_t seed = 0; seed < (whole_damage_sweep() ? 20u : 1u); ++seed) {
            std::vector<std::string> texts = gen.WithConsoleOutside(seed);
            // The sample takes LF or CR LF line ends in turn.
            for (int crlf = whole_damage_sweep() ? 0 : (li % 2); crlf < 2; crlf += whole_damage_sweep() ? 1 : 2) {
                std::vector<std::string> mixed = texts;
                if (crlf && l.end == "\n")
                    for (std::string& t : mixed) t = with_line_ends(t, "\r\n");
                ++cases;
                RuleFaults faults = judge_same(l, mixed);
                if (faults.any() && failed++ < 12)
                    failures += l.name + ", seed " + std::to_string(seed) + ":\n" + faults.Text();
            }
        }
    }
    std::printf("captures with console text outside the records: %llu, failed: %llu (%.1f s)\n",
                static_cast<unsigned long long>(cases), static_cast<unsigned long long>(failed),
                seconds_since(started));
    EXPECT_EQ(failed, 0u) << failures;
}

TEST_F(DamageRules, ConsoleTextBetweenTheRecordsCostsItsPlace) {
    // Console lines between the records are damage at their place: judged as
    // such, by the two rules.
    auto started = std::chrono::steady_clock::now();
    DamageTally tally("console text between the records", fails_intact);
    for (size_t li = 0; li < layouts().size(); ++li) {
        const Layout& l = layouts()[li];
        // The sample takes every fourth layout.
        if (!in_damage_slice(li, l.name) || (!whole_damage_sweep() && li % 4 != 2)) continue;
        CaptureDamager gen(l);
        for (uint32_t seed = 0; seed < (whole_damage_sweep() ? 20u : 1u); ++seed)
            run_case(tally, l, "console lines between the records", gen.WithConsoleBetween(seed));
    }
    tally.Print(seconds_since(started));
    EXPECT_EQ(tally.failed(), 0u) << tally.Examples();
}

TEST_F(DamageRules, SampleOfTheWholeSweep) {
    // The sample: the cases of the reports, each kind once, and one case of
    // every other layout, on a data record or on another line in turn, in a
    // form and with parameters drawn from the seed.
    // The whole sweep: every form on every target line, its parameters going
    // through their ranges (tests/dump_damage_sweep.sh).
    auto started = std::chrono::steady_clock::now();
    DamageTally tally("damaged captures", fails_intact);
    if (!whole_damage_sweep()) {
        // A noise character in a count, noise after the colon and in the
        // head, an extended address between pages that adjoin cut to its
        // colon or damaged at two places, a register line with a colon first.
        struct Report {
            const char *layout, *line, *form;
            std::function<std::string(const std::string&)> damage;
        };
        const Report reports[] = {
            {"birche dense", ":10067000A5", "head character", [](const std::string& t) { return ":~" + t.substr(2); }},
            {"aldere sparse", ":1021A000", "noise at places",
             [](const std::string& t) { return ":~10~" + t.substr(3); }},
            {"birche adjoin sparse", ":020000042001D9", "cut", [](const std::string&) { return std::string(":"); }},
            {"aldere adjoin sparse", ":02000004400AB0", "noise at places",
             [](const std::string& t) { return ":~" + t.substr(1, 4) + "~" + t.substr(5); }},
            {"birche sparse", "MSP: ", "colon first", [](const std::string& t) { return ":" + t; }},
        };
        for (const Report& r : reports) {
            const Layout& l = layout(r.layout);
            const size_t at = line_of(l, r.line);
            DamagedCapture d = replaced(at, r.damage(l.lines[at]));
            d.what = "line " + std::to_string(at + 1) + " \"" + escaped(l.lines[at]) + "\" -> \"" +
                     escaped(d.parts[0].text) + "\"";
            run_case(tally, l, r.form, d);
        }
    }
    for (size_t li = 0; li < layouts().size(); ++li) {
        const Layout& l = layouts()[li];
        if (!in_damage_slice(li, l.name) || (!whole_damage_sweep() && li % 2 != 1)) continue;
        CaptureDamager gen(l);
        const std::vector<size_t>& targets = gen.targets();
        std::vector<size_t> data, other;
        for (size_t t : targets) (line_kind(l.lines[t]) == LineKind::Data ? data : other).push_back(t);
        if (!whole_damage_sweep()) {
            std::mt19937 random(static_cast<uint32_t>(20240 + li));
            const std::vector<size_t>& from = li % 4 == 1 || other.empty() ? data : other;
            auto form = static_cast<Form>(random() % static_cast<int>(Form::kCount));
            run_case(tally, l, form_name(form), gen.Damage(from[random() % from.size()], form, random()));
            continue;
        }
        for (int f = 0; f < static_cast<int>(Form::kCount); ++f) {
            auto form = static_cast<Form>(f);
            for (size_t i = 0; i < data.size(); ++i)
                if (in_damage_fraction(l.name)) run_case(tally, l, form_name(form), gen.Damage(data[i], form, i));
            for (size_t t : other) {
                // Register lines are the same in every layout of a dump: their
                // parameters go through their ranges in the sparse layouts.
                const bool registers_here = l.name.find("sparse") != std::string::npos || l.name == "two regions dense";
                const uint64_t steps =
                    line_kind(l.lines[t]) == LineKind::Register && !registers_here ? 1 : gen.Steps(t, form);
                for (uint64_t step = 0; step < steps; ++step)
                    if (in_damage_fraction(l.name)) run_case(tally, l, form_name(form), gen.Damage(t, form, step));
            }
            tally.SaveProgress(l.name + ", " + form_name(form));
        }
    }
    tally.Print(seconds_since(started));
    EXPECT_EQ(tally.failed(), 0u) << tally.Examples();
}

TEST_F(DamageRules, EverySingleCharacterDamageOfAnExtendedAddress) {
    // Each extended address (and segment address) of the layouts whose pages
    // are sparse, split, adjoin or lie outside every region, damaged in one
    // character every way; the sample takes a seeded few of each.
    auto started = std::chrono::steady_clock::now();
    DamageTally tally("single-character damages of extended and segment addresses", fails_intact);
    std::mt19937 random(58);
    for (size_t li = 0; li < layouts().size(); ++li) {
        const Layout& l = layouts()[li];
        if (!in_damage_slice(li, l.name)) continue;
        bool pages = false;
        for (const char* kind : {"split", "page0", "dangling", "type02", "adjoin", "above", "below", "outside",
                                 "ends with 04", "two files"})
            pages = pages || l.name.find(kind) != std::string::npos;
        if (!pages) continue;
        CaptureDamager gen(l);
        for (size_t t : gen.targets()) {
            LineKind kind = line_kind(l.lines[t]);
            if (kind != LineKind::ExtendedAddress && kind != LineKind::Segment) continue;
            std::vector<DamagedCapture> all = gen.SingleCharacterDamages(t);
            for (size_t i = 0; i < all.size(); ++i)
                if ((whole_damage_sweep() && in_damage_fraction(l.name)) || random() % 1000 == 0)
                    run_case(tally, l, "single character", all[i]);
        }
        tally.SaveProgress(l.name);
    }
    tally.Print(seconds_since(started));
    EXPECT_EQ(tally.failed(), 0u) << tally.Examples();
}

TEST_F(DamageRules, ACutCaptureLeavesWhatFollowsUnknown) {
    const Layout& l = layout("aldere sparse");
    const size_t middle = l.lines.size() / 2;
    DamagedCapture d;
    d.parts.push_back({middle, l.lines.size() - 1, l.lines[middle].substr(0, 20)});
    Verdict v = judge(l, d);
    ASSERT_EQ(v.judgement.excuse, Excuse::None);
    EXPECT_FALSE(v.faults.any()) << v.faults.Text();
}
