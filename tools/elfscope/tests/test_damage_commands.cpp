// The dump commands on damaged captures of the firmware dumps, judged by the
// command-level oracle (dump_command_oracle.h): the captures of the damage
// reports, and a seeded sample of the sweep (tests/dump_damage_sweep.sh runs
// the whole of it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

#include "damage_tally.h"
#include "dump_command_oracle.h"
#include "dump_damage_gen.h"
#include "dump_layouts.h"
#include "mem.h"
#include "test_support.h"

using namespace elfscope_test;

namespace {

const std::vector<Layout>& command_layouts() {
    // The layouts that keep the firmware's memory at its own addresses.
    static const std::vector<Layout> all = [] {
        std::vector<Layout> out;
        for (Layout& l : damage_layouts())
            if (l.name == "birche dense" || l.name == "birche sparse" || l.name == "aldere dense" ||
                l.name == "aldere sparse")
                out.push_back(std::move(l));
        return out;
    }();
    return all;
}

const Layout& layout(const std::string& name) {
    for (const Layout& l : command_layouts())
        if (l.name == name) return l;
    throw std::runtime_error("no layout " + name);
}

CommandOracle& oracle(const Layout& l) {
    static std::map<std::string, std::unique_ptr<CommandOracle>> oracles;
    auto it = oracles.find(l.name);
    if (it == oracles.end())
        it = oracles.emplace(l.name, std::make_unique<CommandOracle>(l, firmware_of(l.series))).first;
    return *it->second;
}

// The case judged, by the byte oracle's excuse and the command rules.
struct CommandVerdict {
    Excuse excuse;
    bool untellable;
    RuleFaults faults;
    std::string what;
};
CommandVerdict judge(const Layout& l, const CommandVariant& v, const DamagedCapture& d) {
    const Judgement j = judge_capture(l, d);
    CommandVerdict out{j.excuse, j.untellable, {}, ""};
    if (j.excuse == Excuse::None) out.faults = oracle(l).Judge(v, d, j, &out.what);
    return out;
}

DamagedCapture replaced(size_t line, std::string text) {
    DamagedCapture d;
    d.parts.push_back({line, line, std::move(text)});
    return d;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class DamageCommands : public testing::Test {
protected:
    void TearDown() override { elfscope::mem().Reset(); }
};

}  // namespace

TEST_F(DamageCommands, TheCapturesOfTheReports) {
    struct Case {
        const char* layout;
        const char* line;
        std::function<std::string(const std::string&)> damage;
        CommandVariant variant;
    };
    std::vector<Case> cases;
    const CommandVariant task{"check-task", {}}, walk{"call-stack", {}};
    for (const char* l : {"birche dense", "aldere sparse"}) {
        // The Timer stack record with its first count digit turned into noise.
        for (const char* by : {"~", "x", "G", " ", "\xc3\xaa", "\xea"})
            cases.push_back(
                {l, ":10067000A5", [by](const std::string& t) { return ":" + std::string(by) + t.substr(2); }, task});
        // Noise after the colon and inside the head; the colon dropped.
        cases.push_back({l, ":1021A000", [](const std::string& t) { return ":~10~" + t.substr(3); }, task});
        cases.push_back({l, ":1021A000", [](const std::string& t) { return t.substr(1); }, task});
        // A register line with a colon first.
        for (const char* reg : {"MSP: ", "PC: "})
            cases.push_back({l, reg, [](const std::string& t) { return ":" + t; }, walk});
    }
    for (const Case& c : cases) {
        const Layout& l = layout(c.layout);
        const size_t at = line_of(l, c.line);
        const DamagedCapture d = replaced(at, c.damage(l.lines[at]));
        CommandVerdict v = judge(l, c.variant, d);
        const std::string what =
            std::string(c.layout) + ", " + c.variant.Name() + ", \"" + escaped(d.parts[0].text) + "\"";
        ASSERT_EQ(v.excuse, Excuse::None) << what;
        EXPECT_FALSE(v.faults.any()) << what << " (" << v.what << ")\n" << v.faults.Text();
    }
}

TEST_F(DamageCommands, SampleOfTheSweep) {
    // The sample: on each layout, a few forms on lines drawn from the seed,
    // each with a command drawn from it. The whole sweep: every form on
    // every 40th data line and every other target, with every command.
    auto started = std::chrono::steady_clock::now();
    DamageTally tally("dump commands on damaged captures", {}, "command");
    const std::vector<CommandVariant> variants = dump_command_variants();
    for (size_t li = 0; li < command_layouts().size(); ++li) {
        const Layout& l = command_layouts()[li];
        if (!in_damage_slice(li, l.name)) continue;
        CaptureDamager gen(l);
        std::vector<size_t> data, other;
        for (size_t t : gen.targets()) (line_kind(l.lines[t]) == LineKind::Data ? data : other).push_back(t);
        auto run = [&](const std::string& form, const CommandVariant& v, const DamagedCapture& d) {
            if (d.parts.empty()) return;
            CommandVerdict verdict = judge(l, v, d);
            tally.Add(l.name, form, v.Name(), verdict.excuse, verdict.untellable, verdict.faults,
                      d.what + " (" + verdict.what + ")");
        };
        if (!whole_damage_sweep()) {
            std::mt19937 random(static_cast<uint32_t>(6600 + li));
            for (int i = 0; i < 2; ++i) {
                const std::vector<size_t>& from = (i + li) % 2 == 0 ? other : data;
                auto form = static_cast<Form>(random() % static_cast<int>(Form::kCount));
                const CommandVariant& v = variants[random() % variants.size()];
                run(form_name(form), v, gen.Damage(from[random() % from.size()], form, random()));
            }
            continue;
        }
        for (int f = 0; f < static_cast<int>(Form::kCount); ++f) {
            const auto form = static_cast<Form>(f);
            std::vector<std::pair<size_t, uint64_t>> cases;
            for (size_t i = f % 40; i < data.size(); i += 40) cases.emplace_back(data[i], i);
            for (size_t t : other) cases.emplace_back(t, t);
            for (const auto& [line, step] : cases) {
                const DamagedCapture d = gen.Damage(line, form, step);
                for (const CommandVariant& v : variants)
                    if (in_damage_fraction(l.name)) run(form_name(form), v, d);
            }
            tally.SaveProgress(l.name + ", " + form_name(form));
        }
    }
    tally.Print(seconds_since(started));
    EXPECT_EQ(tally.failed(), 0u) << tally.Examples();
}
