// The unread-sections sweep: every repository design, as the program saved
// it, with one of its headers changed by hand (unread_sections.h), opened
// and saved by the program with -gen and in a window that is closed. CI runs
// a sample; PINLOOM_SWEEP=all runs every case, PINLOOM_SWEEP=N every N-th
// of them (sweep.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "golden_generation.h"
#include "program_runner.h"
#include "unread_sections.h"
#include "x_session.h"  // after gtest: Xlib's macros clash with its names

namespace fs = std::filesystem;

namespace {

// The program under test; PINLOOM_PROGRAM runs the sweep on another build.
const char* program()
{
    const char* other = std::getenv("PINLOOM_PROGRAM");
    return other ? other : PINLOOM_PROGRAM;
}

// Every how many cases of all the designs' run, or 0 for CI's sample.
size_t sweep_every()
{
    const char* sweep = std::getenv("PINLOOM_SWEEP");
    if (!sweep) return 0;
    return std::string(sweep) == "all" ? 1 : std::max(1, std::atoi(sweep));
}

// The repository's designs as the program saves them: with -gen, and with
// the "Validation" window's section that a window session adds. The sample
// takes every ninth.
const std::vector<unread::SavedDesign>& saved_designs()
{
    static std::vector<unread::SavedDesign> designs;
    if (!designs.empty()) return designs;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(PINLOOM_CONFIGURATOR_DIR)) {
        const std::string name = e.path().filename().string();
        if (e.path().parent_path().filename() == "data" && name.size() > 11 &&
            name.compare(name.size() - 11, 11, "_design.ini") == 0)
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    TestFolder w("pinloom-saved-designs");
    for (size_t f = 0; f < files.size(); f += sweep_every() ? 1 : 9) {
        const fs::path& file = files[f];
        const std::string text = read_file(file.string());
        const size_t at = text.find("[Pinloom][");
        if (at == std::string::npos) continue;
        const std::string key = unread::key_of_model(text.substr(at + 10, text.find(']', at + 10) - at - 10));
        if (key.empty()) continue;
        fs::copy_file(file, w.dir / "design.ini", fs::copy_options::overwrite_existing);
        const RunResult r = run_program({program(), key, "design.ini", "-gen"}, w.dir.string());
        EXPECT_EQ(r.exitCode, 0) << file << ": " << r.output;
        const std::string name =
            file.parent_path().parent_path().parent_path().filename().string() + "/" + file.filename().string();
        designs.push_back({name, key,
                           "[Window][Validation]\nPos=60,60\nSize=480,480\nCollapsed=0\n\n" + w.Read("design.ini"),
                           w.Read("setup_soc.cgen")});
    }
    return designs;
}

// Runs every case through `open_and_save` (in a folder holding the case's
// design.ini and setup_soc.cgen) and checks the rule; prints the figures.
void sweep(const char* how, size_t sampleEvery,
           const std::function<int(const unread::Case&, const fs::path&)>& open_and_save)
{
    const std::vector<unread::Case> all = unread::make_cases(saved_designs());
    const std::vector<unread::Case> cases = unread::sample(all, sweep_every() ? sweep_every() : sampleEvery);
    TestFolder w("pinloom-unread");
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (const unread::Case& c : cases) {
        fs::remove_all(w.dir / "case");
        fs::create_directories(w.dir / "case");
        std::ofstream(w.dir / "case" / "design.ini", std::ios::binary) << c.text;
        std::ofstream(w.dir / "case" / "setup_soc.cgen", std::ios::binary) << c.code;
        const int exitCode = open_and_save(c, w.dir / "case");
        std::string broken = exitCode < 0 || exitCode > 2 ? "exit code " + std::to_string(exitCode) + "; " : "";
        broken += unread::check(c, w.Read("case/design.ini"), w.Read("case/setup_soc.cgen"));
        if (!broken.empty() && ++failed <= 20) ADD_FAILURE() << c.label << ": " << broken;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << how << ": " << cases.size() << " of " << all.size() << " cases, " << failed << " failed, " << seconds
              << " s\n";
    EXPECT_EQ(failed, 0);
}

TEST(UnreadSections, KeptThroughGeneration)
{
    sweep("-gen", 53, [](const unread::Case& c, const fs::path& dir) {
        return run_program({program(), c.key, "design.ini", "-gen"}, dir.string()).exitCode;
    });
}

TEST(UnreadSections, KeptThroughAWindowClosed)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    sweep("window", 131, [&](const unread::Case& c, const fs::path& dir) {
        // The GL driver keeps its allocations.
        Process app = x.spawn({program(), c.key, "design.ini"}, {"ASAN_OPTIONS=detect_leaks=0"}, dir.string(),
                              (dir / "log").string());
        const Window window = x.wait_for_window("Pinloom (v0.9.33)", std::chrono::seconds(60));
        if (window == 0) return app.wait(std::chrono::seconds(10));
        DamageWatch drawing(x.display(), window);
        drawing.wait_for_drawing(std::chrono::seconds(60));
        x.close(window);
        return app.wait(std::chrono::seconds(60));
    });
}

}  // namespace
