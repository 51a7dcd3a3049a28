// The dump reader against the damage generator without limits: the named
// captures of the damage reports, a seeded sample of the whole sweep (which
// tests/dump_damage_sweep.sh runs), console text in every layout, and every
// layout loaded as written. The rules and their definitions: dump_oracle.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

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
    if (it == images.end()) it = images.emplace(l.name, expected_image(l.series, l.Text())).first;
    return it->second;
}

// The rules (1), (2) and (4) on the damaged capture.
RuleFaults judge(const Layout& l, const DamagedCapture& d) {
    LoadedCapture loaded = load_capture(l.series, damaged_text(l.lines, l.end, d));
    RuleFaults faults;
    check_damaged_bytes(intact_image(l), loaded.bytes, faults);
    check_registers(register_expectations(l.lines, d), loaded.registers, faults);
    return faults;
}

// The rules (3) and (4) on a capture that should give what the layout gives.
RuleFaults judge_same(const Layout& l, const std::string& text) {
    LoadedCapture loaded = load_capture(l.series, text);
    RuleFaults faults;
    check_same_bytes(intact_image(l), loaded.bytes, faults);
    check_registers(register_expectations(l.lines), loaded.registers, faults);
    return faults;
}

DamagedCapture replaced(size_t line, std::string text, size_t last = SIZE_MAX) {
    DamagedCapture d;
    d.parts.push_back({line, last == SIZE_MAX ? line : last, std::move(text)});
    return d;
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
        ASSERT_EQ(classify(l.lines, d), CaseClass::Checked) << what;
        RuleFaults faults = judge(l, d);
        EXPECT_FALSE(faults.any()) << what << "\n" << faults.Text();
    }
}

std::string repeat(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

const std::string kFffd = "\xef\xbf\xbd";

// Counts of a sweep, by form, layout and the kind of line damaged.
struct Counts {
    uint64_t cases = 0, failed = 0, no_trace = 0, another = 0;
    std::array<uint64_t, 5> rule{};
};

// The layouts whose intact capture the reader does not load as written:
// every damaged case of them fails with that fault too, so the whole sweep
// counts their cases apart from the forms and kinds of line.
const std::set<std::string>& layouts_failing_intact() {
    static const std::set<std::string> failing = [] {
        std::set<std::string> names;
        if (!whole_damage_sweep()) return names;
        for (const Layout& l : layouts()) {
            LoadedCapture loaded = load_capture(l.series, l.Text());
            RuleFaults faults;
            check_same_bytes(intact_image(l), loaded.bytes, faults);
            check_registers(register_expectations(l.lines), loaded.registers, faults);
            if (faults.any()) names.insert(l.name);
        }
        return names;
    }();
    return failing;
}

class Tally {
public:
    void Add(const std::string& layout, const std::string& form, const char* kind, CaseClass c,
             const RuleFaults& faults, const std::string& what) {
        std::vector<Counts*> into = {&by_layout_[layout]};
        if (layouts_failing_intact().count(layout) == 0) {
            into.insert(into.end(), {&total_, &by_form_[form], &by_kind_[kind]});
        } else {
            into.push_back(&failing_intact_);
        }
        for (Counts* counts : into) {
            if (c == CaseClass::NoTrace) {
                ++counts->no_trace;
                continue;
            }
            if (c == CaseClass::AnotherSound) {
                ++counts->another;
                continue;
            }
            ++counts->cases;
            if (!faults.any()) continue;
            ++counts->failed;
            for (int rule = 1; rule <= 4; ++rule) counts->rule[rule] += faults.count[rule] != 0;
        }
        if (layouts_failing_intact().count(layout) != 0) return;
        const std::string key = form + " / " + kind;
        if (c == CaseClass::NoTrace && no_trace_examples_.count(form) == 0)
            no_trace_examples_[form] = layout + ", " + what;
        // The first failure of each form on each kind of line.
        if (c == CaseClass::Checked && faults.any() && examples_.count(key) == 0)
            examples_[key] = layout + ", " + what + "\n    " + indent(faults.Text());
    }
    uint64_t failed() const { return total_.failed + failing_intact_.failed; }
    std::string Examples() const {
        std::string text;
        for (const auto& [key, example] : examples_) text += "  [" + key + "] " + example + "\n";
        return text;
    }
    void Print(const char* title, double seconds) const {
        std::printf("%s (%.1f s)\n", title, seconds);
        std::printf(
            "  in layouts loaded as written: %llu cases checked, %llu failed; no trace left %llu, another sound "
            "record %llu\n",
            ull(total_.cases), ull(total_.failed), ull(total_.no_trace), ull(total_.another));
        std::printf("  in layouts whose intact capture fails (*): %llu cases checked, %llu failed\n",
                    ull(failing_intact_.cases), ull(failing_intact_.failed));
        for (const auto* table : {&by_form_, &by_kind_, &by_layout_}) {
            std::printf("  %-34s %9s %8s %7s %7s %7s %9s %7s\n",
                        table == &by_form_   ? "form"
                        : table == &by_kind_ ? "line damaged"
                                             : "layout",
                        "cases", "failed", "(1)", "(2)", "(4)", "no trace", "sound");
            for (const auto& [name, c] : *table) {
                std::string shown = name + (layouts_failing_intact().count(name) != 0 ? " *" : "");
                std::printf("  %-34s %9llu %8llu %7llu %7llu %7llu %9llu %7llu\n", shown.c_str(), ull(c.cases),
                            ull(c.failed), ull(c.rule[1]), ull(c.rule[2]), ull(c.rule[4]), ull(c.no_trace),
                            ull(c.another));
            }
        }
        if (!examples_.empty()) std::printf("first failure of each form on each kind of line:\n%s", Examples().c_str());
        if (whole_damage_sweep() && !no_trace_examples_.empty()) {
            std::printf("first case of each form that left no trace:\n");
            for (const auto& [form, example] : no_trace_examples_)
                std::printf("  [%s] %s\n", form.c_str(), example.c_str());
        }
    }

private:
    static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
    static std::string indent(std::string text) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 5))
            text.replace(p, 1, "\n    ");
        return text;
    }
    Counts total_, failing_intact_;
    std::map<std::string, Counts> by_form_, by_layout_, by_kind_;
    std::map<std::string, std::string> examples_, no_trace_examples_;
};

void run_case(Tally& tally, const Layout& l, const std::string& form, const DamagedCapture& d) {
    if (d.parts.empty()) return;
    const char* kind = line_kind_name(line_kind(l.lines[d.parts[0].first]));
    CaseClass c = classify(l.lines, d);
    RuleFaults faults;
    if (c == CaseClass::Checked) faults = judge(l, d);
    tally.Add(l.name, form, kind, c, faults, d.what);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class DamageRules : public testing::Test {
protected:
    void TearDown() override { mem().Reset(); }
};

}  // namespace

TEST(RecordEvidence, LinesThatMayHoldARecordAndLinesThatCannot) {
    struct Case {
        std::string line;
        bool evidence;
    } cases[] = {
        {":1021A000A5A5A5A5A5A5A5A5A5A5A", true},
        {"~~~~~~~~~~~~~~~~~~~~~~~~:1", true},
        {kFffd + kFffd + kFffd + kFffd + "1021A000A5A5", true},  // a data head, no colon
        {"zz020000042001D9", true},                              // an extended address head
        {"xx00000001FF", true},                                  // an end of file head
        {"1021A0", false},                                       // no whole head
        {"10~1A000A5A5A5A5A5A5A5A5", false},                     // its head broken
        {"deadbeef", false},                                     // type EF
        {"DEADBEEFCAFEBABE0123456789ABCDEF", false},
        {"ff", false},
        {"1234", false},
        {": ok", false},
        {":", false},
        {":~1021A000", true},  // the head after noise
        {"C0:FF:EE:12:34:56", true},
        {"c0ffee123456", false},
        {"12:34:56.789 connected", true},
        {"PC: 0000154C", false},  // a register line
        {"R0: 00000001", false},
        {"MSP: 20010000", false},
        {"mm:10001000A41F0020A41F002019FFFFFFBC00002028", true},  // no register line: no blank after the colon
        {"A:020000042000DA", true},
        {"[ASSERTION] @ src/main.c:42", false},
        {"[ASSERTION] @ src/main.c:42 :10", true},
    };
    for (const Case& c : cases) EXPECT_EQ(elfscope_test::holds_record_evidence(c.line), c.evidence) << escaped(c.line);
}

TEST(RecordEvidence, ADamageThatLeavesNoneIsNoTraceAndAnotherSoundRecordIsCountedApart) {
    const std::vector<std::string> lines = {"PC: 0000154C", ":020000042000DA",
                                            ":10000000000102030405060708090A0B0C0D0E0F78",
                                            ":10001000000102030405060708090A0B0C0D0E0F68", ":00000001FF"};
    struct Case {
        DamagedCapture d;
        CaseClass expected;
    } cases[] = {
        {replaced(2, ":10000000000102030405060708090A0B0C0D0E0F7"), CaseClass::Checked},
        {replaced(2, "~~~~~~"), CaseClass::NoTrace},
        {replaced(2, ":"), CaseClass::NoTrace},
        {replaced(2, ""), CaseClass::NoTrace},
        {replaced(2, ":10000000000102030405060708090A0B0C0D0E0F78\r~~"), CaseClass::Checked},  // the record whole
        {replaced(2, "~~\n:10000000000102030405060708090A0B0C0D0E0F78"), CaseClass::Checked},
        {replaced(2, ":10000000000102030405060708090A0B0C0D0E1F68"), CaseClass::AnotherSound},
        // A line wiped and joined to the next: the next record's text is evidence for both.
        {replaced(2, "~~:10001000000102030405060708090A0B0C0D0E0F68", 3), CaseClass::Checked},
        // The end of file: its loss is seen by its absence.
        {replaced(4, ""), CaseClass::Checked},
        // A register line is judged by the register rule.
        {replaced(0, "~~~~"), CaseClass::Checked},
        // A register line that came out whole with another value leaves nothing to see.
        {replaced(0, "PC: 0005B04C"), CaseClass::AnotherSound},
        {replaced(0, "PC: 0000154C"), CaseClass::Checked},
    };
    for (const Case& c : cases) EXPECT_EQ(classify(lines, c.d), c.expected) << escaped(c.d.parts[0].text);
}

TEST(RecordEvidence, WhatTheRegisterRuleAllowsOfADamagedLine) {
    const std::vector<std::string> lines = {"PC: 0000154C", "MSP: 20003E5C", ":00000001FF"};
    struct Case {
        const char* text;
        const char* allowed;  // of PC: A(bsent), G(iven 0x154C), D(amaged), C(onflicting)
    } cases[] = {
        {"PC: 00001~4C", "DC"},
        {"PC: 0000154~", "DC"},
        {"PC: 000054C", "DC"},
        {"PC: 0000154C5", "DC"},
        {"PC:0000154C", "DC"},
        {"PC:", "DC"},
        {"PC: 0000154C~", "GD"},
        {"~PC: 0000154C", "GD"},
        {"XPC: 0000154C", "AD"},
        {"P~C: 0000154C", "AD"},
        {"", "AD"},
        {"PC: 0000154C\nPC: 00001550", "DC"},  // noise that reads as another value
    };
    for (const Case& c : cases) {
        DamagedCapture d;
        d.parts.push_back({0, 0, c.text});
        const RegisterExpectation e = register_expectations(lines, d)[kRegPc];
        std::string allowed = std::string(e.absent ? "A" : "") + (e.given ? "G" : "") + (e.damaged ? "D" : "") +
                              (e.conflicting ? "C" : "");
        EXPECT_EQ(allowed, c.allowed) << escaped(c.text);
        if (e.given) {
            EXPECT_EQ(e.value, 0x154Cu);
        }
        EXPECT_TRUE(register_expectations(lines, d)[kRegMsp].given) << escaped(c.text);
    }
}

TEST(DamageGenerator, ItsParametersGoPastEveryLimit) {
    // Over the steps of one line: noise from one character to past what a
    // reader takes as one line, in every encoding; cuts at every length;
    // every place and kind of line break.
    const Layout& l = layout("birche sparse");
    CaptureDamager gen(l);
    for (size_t line : {line_of(l, ":1021A000"), line_of(l, "PC: "), line_of(l, ":020000042000DA")}) {
        const std::string& t = l.lines[line];
        size_t least = SIZE_MAX, most = 0;
        std::set<std::string> encodings, cuts, breaks;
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
        EXPECT_EQ(least, 1u) << t;
        EXPECT_GE(most, 1100u) << t;
        EXPECT_EQ(encodings.size(), static_cast<size_t>(Encoding::kCount)) << t;
        EXPECT_EQ(cuts.size(), t.size()) << t;  // every length from 0 to the whole line less one
        EXPECT_EQ(breaks.size(), 3 * (t.size() - 1)) << t;
    }
}

TEST_F(DamageRules, EveryLayoutLoadsAsWritten) {
    for (const Layout& l : layouts()) {
        RuleFaults faults = judge_same(l, l.Text());
        EXPECT_FALSE(faults.any()) << l.name << "\n" << faults.Text();
    }
}

TEST_F(DamageRules, TheOracleReadsTheLayoutsAsBuilt) {
    // Its own reading of a split layout: page 0x2000 below 0x3700, then page
    // 0x2001 from 0x3800, the rest of the region left out.
    const Layout& l = layout("birche split dense");
    const ByteModel& m = intact_image(l);
    EXPECT_EQ(m.state[0][0x36F0], ByteState::Given);
    EXPECT_EQ(m.state[0][0x3700], ByteState::LeftOut);
    EXPECT_EQ(m.state[0][0x13800], ByteState::Given);
    EXPECT_EQ(m.state[1][0x4000], ByteState::Given);
    EXPECT_EQ(m.state[1][0x3FFF], ByteState::LeftOut);
    // Records after a segment address are of unknown place: what no record gave is unknown.
    const ByteModel& seg = intact_image(layout("aldere type02 dense"));
    EXPECT_EQ(seg.state[0][0x4000], ByteState::Unknown);
    EXPECT_EQ(seg.state[0][0x4040], ByteState::Given);
    EXPECT_EQ(seg.state[1][0], ByteState::Unknown);  // no record entered the second region
    const RegisterExpectations two = register_expectations(layout("birche two blocks sparse").lines);
    EXPECT_TRUE(two[kRegPc].conflicting && !two[kRegPc].given);
    EXPECT_TRUE(two[kRegPsp].given && !two[kRegPsp].conflicting);
}

TEST_F(DamageRules, ARecordBehindNoiseOfAnyWidthIsNotLost) {
    auto cut_behind = [](const std::string& noise, size_t keep) {
        return [noise, keep](const std::string& t, const std::string&) { return noise + t.substr(0, keep); };
    };
    auto no_colon = [](const std::string& noise, size_t keep) {
        return [noise, keep](const std::string& t, const std::string&) { return noise + t.substr(1, keep); };
    };
    std::vector<NamedCase> cases;
    for (const char* l : {"birche dense", "birche sparse", "aldere sparse"}) {
        // The Timer stack record, cut after 35 characters and whole, behind
        // noise of many widths, with its colon and without.
        for (size_t keep : {size_t{35}, std::string::npos}) {
            for (int n : {1, 4, 5, 8, 9, 12, 43}) cases.push_back({l, ":1021A000", cut_behind(repeat("~", n), keep)});
            for (int n : {4, 8, 9, 20}) cases.push_back({l, ":1021A000", no_colon(repeat("~", n), keep)});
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

TEST_F(DamageRules, ADamagedExtendedAddressPlacesNothing) {
    auto set = [](size_t at, char c) {
        return [at, c](const std::string& t, const std::string&) {
            std::string d = t;
            d[at] = c;
            return d;
        };
    };
    auto erase = [](size_t at) {
        return [at](const std::string& t, const std::string&) { return t.substr(0, at) + t.substr(at + 1); };
    };
    auto cut = [](size_t n) { return [n](const std::string& t, const std::string&) { return t.substr(0, n); }; };
    auto split = [](size_t at, const char* brk) {
        return [at, brk](const std::string& t, const std::string&) { return t.substr(0, at) + brk + t.substr(at); };
    };
    // The second page's extended address of a dump whose offsets rise across
    // it (page 0x2000 ends below 0x3700, page 0x2001 goes on at 0x3800).
    const char* split_layouts[] = {"birche split sparse", "birche split dense"};
    std::vector<NamedCase> cases;
    for (const char* l : split_layouts) {
        const char* ext = ":020000042001D9";
        for (char type : {'0', '3', '5'}) cases.push_back({l, ext, set(8, type)});
        cases.push_back({l, ext, set(2, '3')});   // count
        cases.push_back({l, ext, set(6, '1')});   // offset
        cases.push_back({l, ext, set(14, '8')});  // checksum
        cases.push_back({l, ext, set(12, '2')});  // the page
        cases.push_back({l, ext, erase(8)});
        cases.push_back({l, ext, erase(0)});
        for (size_t n = 2; n <= 6; ++n) cases.push_back({l, ext, cut(n)});
        cases.push_back({l, ext, split(7, "\r")});
        cases.push_back({l, ext, split(7, "\n")});
        cases.push_back(
            {l, ext, [](const std::string& t, const std::string& next) { return t.substr(0, 6) + next; }, true});
    }
    cases.push_back({"aldere split sparse", ":02000004400A", set(8, '0')});
    // A page named before with no record, then ":0200~00044012A8" and the
    // next page's records from offset 0.
    auto tilde = [](const std::string& t, const std::string&) { return t.substr(0, 5) + "~" + t.substr(5); };
    cases.push_back({"birche page0 sparse", ":020000044012A8", tilde});
    cases.push_back({"aldere page0 sparse", ":02000004400A", tilde});
    // An extended address followed by no record, damaged.
    cases.push_back({"birche dangling sparse", ":020000044012A8", set(8, '0')});
    expect_rules_hold(cases);
}

TEST_F(DamageRules, ADamagedRegisterLineLeavesItsRegisterUnknown) {
    const Layout& l = layout("birche sparse");
    const size_t pc = line_of(l, "PC: ");
    ASSERT_EQ(l.lines[pc], "PC: 0000154C");
    const std::string told = "[\033[31;1mERR \033[0m] bad register line: ";
    for (const char* text : {"PC: 00001~4C", "PC: 0000154~", "PC: 000054C", "PC: 0000", "PC:", "PC: 0000154C5",
                             "PC: 123456789", "PC: 0x0000154C"}) {
        DamagedCapture d = replaced(pc, text);
        LoadedCapture loaded = load_capture(l.series, damaged_text(l.lines, l.end, d), true);
        EXPECT_EQ(loaded.registers.state[kRegPc], RegisterState::Damaged) << text;
        EXPECT_EQ(loaded.registers.state[kRegMsp], RegisterState::Given) << text;
        // Told once, as a bad line.
        const size_t at = loaded.output.find(told + text + "\n");
        EXPECT_NE(at, std::string::npos) << text << "\n" << loaded.output;
        EXPECT_EQ(loaded.output.find(told, at + 1), std::string::npos) << text << "\n" << loaded.output;
        RuleFaults faults = judge(l, d);
        EXPECT_FALSE(faults.any()) << text << "\n" << faults.Text();
    }
    // Two lines joined: neither value is whole.
    const size_t psp = line_of(l, "PSP: ");
    LoadedCapture joined = load_capture(
        l.series, damaged_text(l.lines, l.end, replaced(psp, l.lines[psp] + l.lines[psp + 1], psp + 1)), true);
    EXPECT_EQ(joined.registers.state[kRegPsp], RegisterState::Damaged);
    EXPECT_EQ(joined.registers.state[kRegControl], RegisterState::Damaged);
    EXPECT_NE(joined.output.find(told + l.lines[psp] + l.lines[psp + 1] + "\n"), std::string::npos) << joined.output;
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
    // A PC line of 00000000 before the end record.
    const Layout& l = layout("birche sparse");
    const size_t eof = line_of(l, ":00000001FF");
    DamagedCapture d = replaced(eof, "PC: 00000000\n:00000001FF");
    loaded = load_capture(l.series, damaged_text(l.lines, l.end, d));
    EXPECT_EQ(loaded.registers.state[kRegPc], RegisterState::Conflicting);
    RuleFaults faults = judge(l, d);
    EXPECT_FALSE(faults.any()) << faults.Text();
}

TEST_F(DamageRules, RecordsAfterASegmentAddressHaveNoPlace) {
    const std::vector<uint8_t> sixteen(16, 0x5A);
    auto rec = [&](uint16_t offset) { return hex_record(0x00, offset, sixteen); };
    const std::string text = hex_record(0x04, 0, {0x20, 0x00}) + rec(0x00) + rec(0x10) +
                             hex_record(0x02, 0, {0x10, 0x00}) + rec(0x20) + hex_record(0x04, 0, {0x20, 0x00}) +
                             rec(0x30) + hex_record(0x03, 0, {0, 0, 0x38, 0}) + hex_record(0x05, 0, {0, 0, 1, 0x4D}) +
                             hex_record(0x01, 0, {});
    const ByteModel expected = expected_image("birche", text);
    EXPECT_EQ(expected.state[0][0x1F], ByteState::Given);
    EXPECT_EQ(expected.state[0][0x20], ByteState::Unknown);
    EXPECT_EQ(expected.state[0][0x30], ByteState::Given);
    EXPECT_EQ(expected.state[0][0x40], ByteState::Unknown);
    LoadedCapture loaded = load_capture("birche", text);
    RuleFaults faults;
    check_same_bytes(expected, loaded.bytes, faults);
    EXPECT_FALSE(faults.any()) << faults.Text();
}

TEST_F(DamageRules, AUtf16CaptureIsNamedAndGivesNothing) {
    const std::string text = layout("birche sparse").Text();
    auto utf16 = [&](bool big_endian, bool bom) {
        std::string out = bom ? (big_endian ? "\xfe\xff" : "\xff\xfe") : "";
        for (char c : text) {
            out += big_endian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        }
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

TEST_F(DamageRules, ConsoleLinesCostNothingOutsideTheRecordsAndTheirPlaceBetweenThem) {
    // Lines with no hex record in them, before the first record, after the
    // end of file, and between two records that leave a gap.
    const Layout& l = layout("birche sparse");
    const char* lines[] = {"ff", "1234", "deadbeef", "DEADBEEF", "c0ffee123456", "C0-FF-EE-12-34-56", "boot ok"};
    size_t gap = 0, first = 0;
    for (size_t i = 0; i + 1 < l.lines.size() && gap == 0; ++i) {
        std::vector<uint8_t> a = sound_record(l.lines[i]), b = sound_record(l.lines[i + 1]);
        if (first == 0 && !a.empty()) first = i;
        if (!a.empty() && !b.empty() && a[3] == 0 && b[3] == 0 && (a[1] << 8 | a[2]) + a[0] < (b[1] << 8 | b[2]))
            gap = i + 1;
    }
    ASSERT_NE(gap, 0u);
    for (const char* console : lines) {
        std::vector<std::string> with = l.lines;
        with.insert(with.begin() + static_cast<std::ptrdiff_t>(first), console);
        with.push_back(console);
        std::string text;
        for (const std::string& line : with) text += line + "\n";
        RuleFaults faults = judge_same(l, text);
        EXPECT_FALSE(faults.any()) << console << "\n" << faults.Text();
        // Between the records: damage, judged as any other.
        faults = judge(l, replaced(gap - 1, l.lines[gap - 1] + "\n" + console));
        EXPECT_FALSE(faults.any()) << console << " in the gap\n" << faults.Text();
    }
}

TEST_F(DamageRules, ConsoleTextOfManyKindsCostsNothingOutsideTheRecordsAndMovesNothingBetweenThem) {
    auto started = std::chrono::steady_clock::now();
    uint64_t cases = 0, failed = 0;
    std::string failures;
    // Console lines that do not begin with a colon and name no register a
    // walk reads, before the first record and after the end of file.
    std::string outside;
    for (const std::string& console : capture_console_lines()) {
        size_t at = console.find_first_not_of(' ');
        if (names_walk_register(console) || (at != std::string::npos && console[at] == ':')) continue;
        outside += console + "\n";
    }
    for (size_t li = 0; li < layouts().size(); ++li) {
        const Layout& l = layouts()[li];
        if (!in_damage_slice(li)) continue;
        std::string around = with_line_ends(outside, l.end) + l.Text() + with_line_ends(outside, l.end);
        ++cases;
        RuleFaults faults = judge_same(l, around);
        if (faults.any() && failed++ < 12) failures += l.name + ", around the records:\n" + faults.Text();
        CaptureDamager gen(l);
        for (uint32_t seed = 0; seed < (whole_damage_sweep() ? 20u : 1u); ++seed) {
            std::string text = gen.WithConsole(seed);
            // The sample takes LF or CR LF line ends in turn.
            for (int crlf = whole_damage_sweep() ? 0 : (li % 2); crlf < 2; crlf += whole_damage_sweep() ? 1 : 2) {
                const std::string mixed = crlf && l.end == "\n" ? with_line_ends(text, "\r\n") : text;
                ++cases;
                // Between the records console text is damage: rules (1) and (2).
                LoadedCapture loaded = load_capture(l.series, mixed);
                RuleFaults between;
                check_damaged_bytes(intact_image(l), loaded.bytes, between);
                if (between.any() && failed++ < 12)
                    failures += l.name + ", seed " + std::to_string(seed) + ":\n" + between.Text();
            }
        }
    }
    std::printf("captures with console text: %llu, failed: %llu (%.1f s)\n", static_cast<unsigned long long>(cases),
                static_cast<unsigned long long>(failed), seconds_since(started));
    EXPECT_EQ(failed, 0u) << failures;
}

TEST_F(DamageRules, SampleOfTheWholeSweep) {
    // The sample: a few cases of each layout, on data records and on the
    // other lines alike, in forms and with parameters drawn from the seed.
    // The whole sweep: every form on every target line, its parameters going
    // through their ranges (tests/dump_damage_sweep.sh).
    auto started = std::chrono::steady_clock::now();
    Tally tally;
    for (size_t li = 0; li < layouts().size(); ++li) {
        const Layout& l = layouts()[li];
        if (!in_damage_slice(li)) continue;
        CaptureDamager gen(l);
        const std::vector<size_t>& targets = gen.targets();
        std::vector<size_t> data, other;
        for (size_t t : targets) (line_kind(l.lines[t]) == LineKind::Data ? data : other).push_back(t);
        if (!whole_damage_sweep()) {
            std::mt19937 random(static_cast<uint32_t>(20240 + li));
            for (int i = 0; i < 4; ++i) {
                const std::vector<size_t>& from = i % 2 == 0 || other.empty() ? data : other;
                auto form = static_cast<Form>(random() % static_cast<int>(Form::kCount));
                run_case(tally, l, form_name(form), gen.Damage(from[random() % from.size()], form, random()));
            }
            continue;
        }
        for (int f = 0; f < static_cast<int>(Form::kCount); ++f) {
            auto form = static_cast<Form>(f);
            for (size_t i = 0; i < data.size(); ++i) run_case(tally, l, form_name(form), gen.Damage(data[i], form, i));
            for (size_t t : other) {
                // Register lines are the same in every layout of a dump: their
                // parameters go through their ranges in the sparse layouts.
                const bool registers_here = l.name.find("sparse") != std::string::npos || l.name == "two regions dense";
                const uint64_t steps = line_kind(l.lines[t]) == LineKind::Register && !registers_here
                                           ? 1
                                           : 3 * l.lines[t].size() + static_cast<uint64_t>(Encoding::kCount);
                for (uint64_t step = 0; step < steps; ++step)
                    run_case(tally, l, form_name(form), gen.Damage(t, form, step));
            }
        }
    }
    tally.Print("damaged captures", seconds_since(started));
    EXPECT_EQ(tally.failed(), 0u) << tally.Examples();
}

TEST_F(DamageRules, EverySingleCharacterDamageOfAnExtendedAddress) {
    // Each extended address (and segment address) of the layouts whose pages
    // are sparse or split, damaged in one character every way; the sample
    // takes a seeded few of each.
    auto started = std::chrono::steady_clock::now();
    Tally tally;
    std::mt19937 random(58);
    for (size_t li = 0; li < layouts().size(); ++li) {
        const Layout& l = layouts()[li];
        if (!in_damage_slice(li)) continue;
        if (l.name.find("split") == std::string::npos && l.name.find("page0") == std::string::npos &&
            l.name.find("dangling") == std::string::npos && l.name.find("type02") == std::string::npos)
            continue;
        CaptureDamager gen(l);
        for (size_t t : gen.targets()) {
            LineKind kind = line_kind(l.lines[t]);
            if (kind != LineKind::ExtendedAddress && kind != LineKind::Segment) continue;
            std::vector<DamagedCapture> all = gen.SingleCharacterDamages(t);
            for (size_t i = 0; i < all.size(); ++i)
                if (whole_damage_sweep() || random() % 500 == 0) run_case(tally, l, "single character", all[i]);
        }
    }
    tally.Print("single-character damages of extended and segment addresses", seconds_since(started));
    EXPECT_EQ(tally.failed(), 0u) << tally.Examples();
}

TEST_F(DamageRules, ACutCaptureLeavesWhatFollowsUnknown) {
    const Layout& l = layout("aldere sparse");
    const size_t middle = l.lines.size() / 2;
    DamagedCapture d;
    d.parts.push_back({middle, l.lines.size() - 1, l.lines[middle].substr(0, 20)});
    RuleFaults faults = judge(l, d);
    EXPECT_FALSE(faults.any()) << faults.Text();
}
