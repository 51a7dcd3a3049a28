// The line-edit sweep: every repository design and the empty design of every
// model, with the "Validation" window's section, as the program saves them, edited line by line (line_edits.h),
// opened and saved by the program with -gen and in a window that is closed,
// each checked against the one rule. CI runs a seeded sample of a few
// cases; PINLOOM_SWEEP=all runs every case, PINLOOM_SWEEP=N every N-th, and
// prints the figures per kind of edit (sweep.sh).
//
//   PINLOOM_PROGRAM         the program under test (another build)
//   PINLOOM_SWEEP           unset: CI's sample; "all" or N: the sweep
//   PINLOOM_SWEEP_FIRST     with N: the sweep starts at that case (default 0)
//   PINLOOM_SWEEP_SEED      the sample's seed (default 1)
//   PINLOOM_SWEEP_JOBS      programs run at once (default 4)
//   PINLOOM_SWEEP_WINDOWS   in the sweep, every how many cases a window is
//                           closed (default 25; 0: none)
//   PINLOOM_SWEEP_REPORT    a file that gets every case as it is done
//   PINLOOM_SWEEP_KIND      in the sweep, only the edits of that kind
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "golden_generation.h"
#include "line_edits.h"
#include "program_runner.h"
#include "sweep_support.h"
#include "window_checks.h"  // after gtest: Xlib's macros clash with its names
#include "x_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sweep::env_number;
using sweep::gen;
using sweep::in_parallel;
using sweep::lay;
using sweep::program;

namespace {

constexpr const char* kTitle = "Pinloom (v0.9.33)";

// A design as it stands in the repository (or the empty design of a model)
// with the key that reads it.
struct Source {
    std::string name, key, text;
};

std::vector<Source> sources()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(PINLOOM_CONFIGURATOR_DIR))
        if (e.is_regular_file() && e.path().extension() == ".ini") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Source> all;
    for (const fs::path& f : files) {
        const std::string text = read_file(f.string());
        // The key of its first chip section that names a model.
        std::string key;
        for (size_t at = 0; key.empty() && (at = text.find("[Pinloom][", at)) != std::string::npos; at += 10)
            key = edits::key_of_model(text.substr(at + 10, text.find(']', at + 10) - at - 10));
        if (key.empty()) continue;
        all.push_back({fs::relative(f, fs::path(PINLOOM_CONFIGURATOR_DIR).parent_path()).string(), key, text});
    }
    for (const char* m : edits::kModels)
        all.push_back({std::string("empty ") + m, edits::key_of_model(m), std::string("[Pinloom][") + m + "]\n"});
    return all;
}

// The section of the "Validation" window that every window session adds:
// with it a window's section stands after another in the saved design.
const char* const kValidationWindow = "[Window][Validation]\nPos=60,60\nSize=480,480\nCollapsed=0\n";

// The bases of the chosen sources: each with the "Validation" window's
// section, opened and saved with -gen.
std::map<size_t, edits::Base> bases_of(const std::vector<Source>& all, const std::vector<size_t>& chosen,
                                       const fs::path& dir)
{
    std::vector<edits::Base> made(chosen.size());
    in_parallel(chosen.size(), dir, [&](size_t i, const fs::path& d) {
        const Source& s = all[chosen[i]];
        lay(d, s.text + (s.text.empty() || s.text.back() == '\n' ? "\n" : "\n\n") + kValidationWindow, "");
        const edits::Run r = gen(s.key, d);
        if (r.exitCode == 0)
            made[i] = {s.name, s.key, r.design, r.code};
        else
            made[i] = {s.name, "", r.output, ""};
    });
    std::map<size_t, edits::Base> bases;
    for (size_t i = 0; i < chosen.size(); i++) {
        if (made[i].key.empty()) {
            ADD_FAILURE() << made[i].name << " is not saved with -gen: " << made[i].text;
            continue;
        }
        bases[chosen[i]] = made[i];
    }
    return bases;
}

struct Item {
    size_t base;
    edits::Case c;
};

// CI's sample (a few cases of three bases, chosen by the seed) or the
// sweep's cases.
std::vector<Item> items(const std::vector<Source>& all, std::map<size_t, edits::Base>* bases, const fs::path& dir,
                        size_t* total)
{
    const size_t every = sweep::every(), seed = env_number("PINLOOM_SWEEP_SEED", 1);
    const size_t first = every ? env_number("PINLOOM_SWEEP_FIRST", 0) : 0;
    std::vector<size_t> chosen;
    if (every)
        for (size_t i = 0; i < all.size(); i++) chosen.push_back(i);
    else
        for (size_t j = 0; j < 3; j++) chosen.push_back((seed * 17 + j * 19) % all.size());
    *bases = bases_of(all, chosen, dir);
    std::vector<Item> list;
    *total = 0;
    for (const auto& [index, base] : *bases) {
        const std::vector<edits::Case> cases = edits::cases_for(index, all.size(), base);
        *total += cases.size();
        if (every) {
            const char* kind = std::getenv("PINLOOM_SWEEP_KIND");
            for (const edits::Case& c : cases)
                if (!kind || c.kind == kind) list.push_back({index, c});
        } else {
            for (size_t j = 0; j < 4; j++)
                list.push_back({index, cases[(seed * 7 + j * cases.size() / 4) % cases.size()]});
        }
    }
    if (every > 1 || first > 0) {
        std::vector<Item> some;
        for (size_t i = first; i < list.size(); i += std::max<size_t>(every, 1)) some.push_back(list[i]);
        list = some;
    }
    return list;
}

// Opens the case with `open` (which leaves the design and code files in the
// folder and returns the first run), then runs -gen on what it saved, and
// checks the rule.
edits::Verdict run_case(const Item& item, const edits::Base& base, const fs::path& dir, bool window,
                        const std::function<edits::Run(const edits::Case&, const fs::path&)>& open)
{
    lay(dir / "case", item.c.text, base.code);
    const edits::Run first = open(item.c, dir / "case");
    const edits::Run again = gen(base.key, dir / "case");
    std::string usedCode;
    const std::string used = edits::used_chip_only(item.c.text, base.key, base.text);
    if (!used.empty()) {
        lay(dir / "used", used, base.code);
        usedCode = gen(base.key, dir / "used").code;
    }
    return edits::check(item.c, base, first, again, window, usedCode);
}

// Each case as it is done, to PINLOOM_SWEEP_REPORT: the figures of a sweep
// cut short can still be counted.
void log_case(const char* how, const Item& item, const edits::Verdict& v)
{
    static std::mutex m;
    const char* path = std::getenv("PINLOOM_SWEEP_REPORT");
    if (!path) return;
    std::string what;
    for (const std::string& p : v.problems) what += "\n    " + p;
    std::lock_guard<std::mutex> lock(m);
    std::ofstream(path, std::ios::app) << how << " [" << item.c.kind << "] " << item.c.label
                                       << (v.ok() ? ": ok" : ": failed, " + std::to_string(v.linesLost) + " lost")
                                       << what << "\n";
}

struct Tally {
    size_t cases = 0, failed = 0, lost = 0, linesLost = 0;
    std::map<std::string, size_t> problems;
};

void report(const char* how, const std::vector<Item>& list, const std::vector<edits::Verdict>& verdicts, size_t total,
            double seconds)
{
    std::map<std::string, Tally> byKind;
    Tally all;
    size_t shown = 0;
    for (size_t i = 0; i < list.size(); i++) {
        const edits::Verdict& v = verdicts[i];
        for (Tally* t : {&byKind[list[i].c.kind], &all}) {
            t->cases++;
            t->failed += !v.ok();
            t->lost += v.linesLost > 0;
            t->linesLost += v.linesLost;
            for (const std::string& p : v.problems) t->problems[p.substr(0, p.find(':'))]++;
        }
        if (v.ok()) continue;
        std::string what;
        for (const std::string& p : v.problems) what += "\n    " + p;
        if (++shown <= 20) ADD_FAILURE() << list[i].c.label << what;
    }
    std::cout << how << ": " << list.size() << " of " << total << " edits, " << all.failed << " failed, " << all.lost
              << " lost a line (" << all.linesLost << " lines), " << seconds << " s\n";
    for (const std::string& kind : edits::kinds()) {
        if (!byKind.count(kind)) continue;
        const Tally& t = byKind[kind];
        std::cout << "  " << kind << ": " << t.cases << " edits, " << t.failed << " failed, " << t.lost
                  << " lost a line (" << t.linesLost << " lines)";
        for (const auto& [p, n] : t.problems) std::cout << "; " << p << " " << n;
        std::cout << "\n";
    }
    EXPECT_EQ(all.failed, 0u);
}

TEST(LineEdits, EveryLineIsReadOrKeptThroughGeneration)
{
    // The Direct3D 12 build shows its one frame: on one private display.
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.name().c_str(), 1);
    TestFolder w("pinloom-line-edits");
    const std::vector<Source> all = sources();
    ASSERT_GT(all.size(), 15u) << "no repository design found below " PINLOOM_CONFIGURATOR_DIR;
    std::map<size_t, edits::Base> bases;
    size_t total = 0;
    const std::vector<Item> list = items(all, &bases, w.dir / "bases", &total);
    const auto start = std::chrono::steady_clock::now();
    std::vector<edits::Verdict> verdicts(list.size());
    in_parallel(list.size(), w.dir, [&](size_t i, const fs::path& dir) {
        verdicts[i] = run_case(list[i], bases.at(list[i].base), dir, false, [&](const edits::Case&, const fs::path& d) {
            return gen(bases.at(list[i].base).key, d);
        });
        log_case("-gen", list[i], verdicts[i]);
    });
    report("-gen", list, verdicts, total,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

TEST(LineEdits, EveryLineIsReadOrKeptThroughAWindowClosed)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.name().c_str(), 1);
    TestFolder w("pinloom-line-edits-window");
    const std::vector<Source> all = sources();
    std::map<size_t, edits::Base> bases;
    size_t total = 0;
    std::vector<Item> list = items(all, &bases, w.dir / "bases", &total);
    // CI closes two windows; the sweep one of every PINLOOM_SWEEP_WINDOWS.
    const size_t every = sweep::every() ? env_number("PINLOOM_SWEEP_WINDOWS", 25) : 6;
    std::vector<Item> some;
    for (size_t i = 0; every && i < list.size(); i += every) some.push_back(list[i]);
    if (!sweep::every()) some.resize(std::min<size_t>(some.size(), 2));
    const bool wine = std::string(program()).find("d3d12") != std::string::npos;
    const auto start = std::chrono::steady_clock::now();
    std::vector<edits::Verdict> verdicts(some.size());
    for (size_t i = 0; i < some.size(); i++) {
        const edits::Base& base = bases.at(some[i].base);
        verdicts[i] = run_case(some[i], base, w.dir, true, [&](const edits::Case&, const fs::path& dir) {
            // The GL driver keeps its allocations.
            Process app = x.spawn({program(), base.key, "design.ini"}, {"ASAN_OPTIONS=detect_leaks=0"}, dir.string(),
                                  (dir / "log").string());
            edits::Run r;
            const Window window = x.wait_for_window(kTitle, wine ? kWineStart : 60s);
            if (window == 0) {
                r.exitCode = app.wait(10s);
            } else {
                DamageWatch drawing(x.display(), window);
                drawing.wait_for_drawing(wine ? kWineStart : 60s);
                x.close(window);
                r.exitCode = app.wait(wine ? kWineStart : 60s);
            }
            r.output = read_file((dir / "log").string());
            r.design = read_file((dir / "design.ini").string());
            r.code = read_file((dir / "setup_soc.cgen").string());
            return r;
        });
        log_case("window", some[i], verdicts[i]);
    }
    report("window", some, verdicts, total,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
