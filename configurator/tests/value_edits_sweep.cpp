// The value sweep: every key of the empty design of every model and of the
// repository's designs, as the program saves them, given a value in
// another form (value_edits.h), opened and saved by the program with -gen,
// each checked against the rule by an oracle that reads the value itself.
// CI runs a seeded sample of one edit of each kind; PINLOOM_SWEEP=all runs every
// edit, PINLOOM_SWEEP=N every N-th, and prints the figures per kind of edit,
// per rule and per kind of key (value_sweep.sh, sweep.sh).
//
//   PINLOOM_PROGRAM         the program under test (another build)
//   PINLOOM_SWEEP           unset: CI's sample; "all" or N: the sweep
//   PINLOOM_SWEEP_FIRST     with N: the sweep starts at that edit (default 0)
//   PINLOOM_SWEEP_SEED      the sample's seed (default 1)
//   PINLOOM_SWEEP_JOBS      programs run at once (default 4)
//   PINLOOM_SWEEP_REPORT    a file that gets every edit as it is done
//   PINLOOM_SWEEP_KIND      in the sweep, only the edits of that kind; "-KIND": all but those
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "golden_generation.h"
#include "program_runner.h"
#include "sweep_support.h"
#include "value_edits.h"
#include "x_session.h"  // after gtest: Xlib's macros clash with its names

namespace fs = std::filesystem;

namespace {

struct Source {
    std::string name, key, text;
};

// The empty design of every model, then the repository's designs.
std::vector<Source> sources()
{
    std::vector<Source> all;
    for (const char* m : edits::kModels)
        all.push_back({std::string("empty ") + m, edits::key_of_model(m), std::string("[Pinloom][") + m + "]\n"});
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(PINLOOM_MODELS_TEST_DATA)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 11 && n.compare(n.size() - 11, 11, "_design.ini") == 0) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        const std::string text = read_file(f.string());
        const size_t at = text.find("[Pinloom][");
        if (at == std::string::npos) continue;
        const std::string key = edits::key_of_model(text.substr(at + 10, text.find(']', at + 10) - at - 10));
        if (!key.empty()) all.push_back({f.filename().string(), key, text});
    }
    return all;
}

// The chosen sources as the program saves them.
std::map<size_t, edits::Base> bases_of(const std::vector<Source>& all, const std::vector<size_t>& chosen,
                                       const fs::path& dir)
{
    std::vector<edits::Run> made(chosen.size());
    sweep::in_parallel(chosen.size(), dir, [&](size_t i, const fs::path& d) {
        sweep::lay(d, all[chosen[i]].text, "");
        made[i] = sweep::gen(all[chosen[i]].key, d);
    });
    std::map<size_t, edits::Base> bases;
    for (size_t i = 0; i < chosen.size(); i++) {
        const Source& s = all[chosen[i]];
        if (made[i].exitCode != 0) {
            ADD_FAILURE() << s.name << " is not saved with -gen: " << made[i].output;
            continue;
        }
        bases[chosen[i]] = {s.name, s.key, made[i].design, made[i].code};
    }
    return bases;
}

struct Item {
    size_t base;
    values::ValueCase c;
};

// CI's sample (a few edits of one base, of as many kinds, chosen by the
// seed) or the sweep's edits.
std::vector<Item> items(const std::vector<Source>& all, std::map<size_t, edits::Base>* bases, const fs::path& dir,
                        size_t* total)
{
    const size_t every = sweep::every(), seed = sweep::env_number("PINLOOM_SWEEP_SEED", 1);
    std::vector<size_t> chosen;
    if (every)
        for (size_t i = 0; i < all.size(); i++) chosen.push_back(i);
    else
        chosen.push_back((seed * 17) % all.size());
    *bases = bases_of(all, chosen, dir);
    std::vector<Item> list;
    std::set<std::string> unknown;
    *total = 0;
    for (const auto& [index, base] : *bases) {
        std::vector<std::string> missing;
        const std::vector<values::ValueCase> cases = values::value_cases(index, base, &missing);
        for (const std::string& m : missing) unknown.insert(base.name + ": " + m);
        *total += cases.size();
        if (every) {
            // "KIND" runs that kind of edit alone, "-KIND" every other kind.
            const char* kind = std::getenv("PINLOOM_SWEEP_KIND");
            const bool but = kind && kind[0] == '-';
            for (const values::ValueCase& c : cases)
                if (!kind || (c.kind == (but ? kind + 1 : kind)) != but) list.push_back({index, c});
            continue;
        }
        // One edit of every kind, chosen by the seed among those that ask
        // most of the program: a value refused or a comment after a line
        // the program writes without a trailing comma; else a value read in
        // another form than the program writes it; else one the oracle is
        // unsure of.
        for (const std::string& kind : values::value_kinds()) {
            std::vector<size_t> of[4];
            for (size_t i = 0; i < cases.size(); i++) {
                const values::ValueCase& c = cases[i];
                if (c.kind != kind) continue;
                const bool noComma = c.comment && c.label.find("without a comma") != std::string::npos &&
                                     (c.name == "PLL" || c.name == "RC" || c.name.rfind("DIV", 0) == 0);
                // A value read that is not zero: a zero says little of the
                // number read in another form.
                const bool hex = c.value.rfind("0x", 0) == 0 || c.value.rfind("0X", 0) == 0;
                const bool nonzero = c.value.find_first_of("123456789abcdefABCDEF", hex ? 2 : 0) != std::string::npos;
                const int rank = c.expect == values::Expect::Refuse || noComma                       ? 0
                                 : c.expect == values::Expect::Read && !c.readRef.empty() && nonzero ? 1
                                 : c.expect == values::Expect::Read                                  ? 2
                                                                                                     : 3;
                of[rank].push_back(i);
            }
            for (const std::vector<size_t>& some : of)
                if (!some.empty()) {
                    list.push_back({index, cases[some[(seed * 7) % some.size()]]});
                    break;
                }
        }
    }
    for (const std::string& u : unknown) ADD_FAILURE() << "the oracle has no range for " << u;
    const size_t first = every ? sweep::env_number("PINLOOM_SWEEP_FIRST", 0) : 0;
    if (every > 1 || first > 0) {
        std::vector<Item> some;
        for (size_t i = first; i < list.size(); i += std::max<size_t>(every, 1)) some.push_back(list[i]);
        list = some;
    }
    return list;
}

// The -gen runs of reference designs, each made once.
class References {
public:
    explicit References(fs::path dir) : dir_(std::move(dir)) {}
    edits::Run of(const std::string& text, const edits::Base& base)
    {
        if (text.empty()) return {0, "", base.text, base.code};
        {
            std::lock_guard<std::mutex> lock(m_);
            if (auto it = made_.find(text); it != made_.end()) return it->second;
        }
        fs::path d;
        {
            std::lock_guard<std::mutex> lock(m_);
            d = dir_ / ("ref" + std::to_string(next_++));
        }
        sweep::lay(d, text, base.code);
        const edits::Run r = sweep::gen(base.key, d);
        fs::remove_all(d);
        std::lock_guard<std::mutex> lock(m_);
        made_[text] = r;
        return r;
    }

private:
    fs::path dir_;
    std::mutex m_;
    size_t next_ = 0;
    std::map<std::string, edits::Run> made_;
};

void log_case(const Item& item, const values::ValueVerdict& v)
{
    static std::mutex m;
    const char* path = std::getenv("PINLOOM_SWEEP_REPORT");
    if (!path) return;
    std::string what;
    for (const std::string& p : v.problems) what += "\n    " + p;
    std::lock_guard<std::mutex> lock(m);
    std::ofstream(path, std::ios::app) << "value [" << item.c.kind << "] " << item.c.label
                                       << (v.ok() ? ": ok" : ": failed") << what << "\n";
}

struct Tally {
    size_t edits = 0, failed = 0;
    std::map<std::string, size_t> rules;
};

void print_table(const char* title, const std::vector<std::string>& order, const std::map<std::string, Tally>& by)
{
    std::cout << "  by " << title << ":\n";
    for (const std::string& k : order) {
        auto it = by.find(k);
        if (it == by.end()) continue;
        std::cout << "    " << k << ": " << it->second.edits << " edits, " << it->second.failed << " failed";
        for (const auto& [rule, n] : it->second.rules) std::cout << "; " << rule << " " << n;
        std::cout << "\n";
    }
}

void report(const std::vector<Item>& list, const std::vector<values::ValueVerdict>& verdicts, size_t total,
            double seconds)
{
    std::map<std::string, Tally> byKind, byKey, byExpect;
    Tally all;
    std::vector<std::string> keyKinds;
    size_t shown = 0;
    static const char* const expects[] = {"read", "refused", "unsure"};
    for (size_t i = 0; i < list.size(); i++) {
        const values::ValueVerdict& v = verdicts[i];
        const values::ValueCase& c = list[i].c;
        if (std::find(keyKinds.begin(), keyKinds.end(), c.keyKind) == keyKinds.end()) keyKinds.push_back(c.keyKind);
        for (Tally* t : {&byKind[c.kind], &byKey[c.keyKind], &byExpect[expects[(int)c.expect]], &all}) {
            t->edits++;
            t->failed += !v.ok();
            for (const std::string& p : v.problems) t->rules[p.substr(0, p.find(':'))]++;
        }
        if (v.ok()) continue;
        std::string what;
        for (const std::string& p : v.problems) what += "\n    " + p;
        if (++shown <= 20) ADD_FAILURE() << c.label << what;
    }
    std::cout << "-gen values: " << list.size() << " of " << total << " edits, " << all.failed << " failed, " << seconds
              << " s\n";
    std::cout << "  by rule:";
    for (const auto& [rule, n] : all.rules) std::cout << " " << rule << " " << n << ";";
    std::cout << "\n";
    print_table("kind of edit", values::value_kinds(), byKind);
    print_table("kind of key", keyKinds, byKey);
    print_table("what the oracle reads", {"read", "refused", "unsure"}, byExpect);
    EXPECT_EQ(all.failed, 0u);
}

TEST(ValueEdits, EveryValueIsReadAsWrittenOrKeptAndTold)
{
    // The Direct3D 12 build shows its one frame: on a private display.
    std::unique_ptr<XSession> x;
    if (std::string(sweep::program()).find("d3d12") != std::string::npos) {
        x = std::make_unique<XSession>();
        ASSERT_TRUE(x->ok()) << "Xvfb did not start";
        setenv("DISPLAY", x->name().c_str(), 1);
    }
    TestFolder w("pinloom-value-edits");
    const std::vector<Source> all = sources();
    ASSERT_GT(all.size(), 15u) << "no repository design in " PINLOOM_MODELS_TEST_DATA;
    std::map<size_t, edits::Base> bases;
    size_t total = 0;
    const std::vector<Item> list = items(all, &bases, w.dir / "bases", &total);
    ASSERT_FALSE(list.empty());
    const auto start = std::chrono::steady_clock::now();
    References refs(w.dir / "refs");
    std::vector<values::ValueVerdict> verdicts(list.size());
    sweep::in_parallel(list.size(), w.dir, [&](size_t i, const fs::path& dir) {
        const edits::Base& base = bases.at(list[i].base);
        const values::ValueCase& c = list[i].c;
        sweep::lay(dir / "case", c.text, base.code);
        const edits::Run first = sweep::gen(base.key, dir / "case");
        const edits::Run again = sweep::gen(base.key, dir / "case");
        const edits::Run read = c.expect == values::Expect::Refuse ? edits::Run{} : refs.of(c.readRef, base);
        const edits::Run refused = c.expect == values::Expect::Read ? edits::Run{} : refs.of(c.refuseRef, base);
        verdicts[i] = values::check_value(c, first, again, read, refused);
        log_case(list[i], verdicts[i]);
    });
    report(list, verdicts, total, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
