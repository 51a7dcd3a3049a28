// Two windows of the program open on one design at once, closed in either
// order: the first to close saves; the other never writes over that save:
// its own changed design goes beside the files, and it says so, while one
// that changed nothing keeps nothing and says that.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "golden_generation.h"
#include "program_runner.h"
#include "window_sessions.h"
#include "x_session.h"  // after gtest: Xlib's macros clash with its names

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "Pinloom (v0.9.33)";

bool shows_the_main_window(const Image& image) { return image.count(0x242424, 1) > 1000; }

size_t clocks_on(const std::string& design)
{
    size_t n = 0;
    for (size_t at = 0; (at = design.find("enableClk=1", at)) != std::string::npos; at++) n++;
    return n;
}

// The program's window that is not one of `others`.
Window new_window(const XSession& x, const std::vector<Window>& others)
{
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms))
        for (Window w : x.mapped_top_level_windows())
            if (std::find(others.begin(), others.end(), w) == others.end()) return w;
    return 0;
}

TEST(TwoWindows, NeitherWritesOverTheOthersSave)
{
    for (const bool changedFirst : {true, false}) {
        SCOPED_TRACE(changedFirst ? "the one that reset the design closes first" : "the other closes first");
        TestFolder w("pinloom-two-windows");
        fs::copy_file(PINLOOM_MODELS_TEST_DATA "/birchk_design.ini", w.dir / "design.ini");
        // Room for the two windows side by side.
        XSession x(2600, 800);
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        const std::vector<Window> none = x.mapped_top_level_windows();
        // The GL driver keeps its allocations.
        auto start = [&](const char* log) {
            return x.spawn({PINLOOM_PROGRAM, "birche", "design.ini"}, {"ASAN_OPTIONS=detect_leaks=0"}, w.dir.string(),
                           (w.dir / log).string());
        };
        Process a = start("a.log");
        const Window windowA = new_window(x, none);
        ASSERT_NE(windowA, 0u);
        std::vector<Window> seen = x.mapped_top_level_windows();
        Process b = start("b.log");
        const Window windowB = new_window(x, seen);
        ASSERT_NE(windowB, 0u);
        ASSERT_TRUE(x.xdotool({"windowmove", std::to_string(windowB), "1300", "0"}));
        for (Window window : {windowA, windowB}) {
            DamageWatch drawing(x.display(), window);
            Image image;
            ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, 60s));
        }
        reset_design(x, windowA);

        // The clocks a design has on: 2 after the reset, else as many as
        // the design as given.
        fs::create_directories(w.dir / "given");
        fs::copy_file(w.dir / "design.ini", w.dir / "given" / "design.ini");
        ASSERT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, (w.dir / "given").string()).exitCode,
                  0);
        const size_t given = clocks_on(w.Read("given/design.ini"));
        ASSERT_GT(given, 2u);

        Process& first = changedFirst ? a : b;
        Process& second = changedFirst ? b : a;
        const std::string pid = std::to_string(second.pid);
        x.close(changedFirst ? windowA : windowB);
        EXPECT_EQ(first.wait(60s), 0) << w.Read(changedFirst ? "a.log" : "b.log");
        const std::string design = w.Read("design.ini"), code = w.Read("setup_soc.cgen");
        x.close(changedFirst ? windowB : windowA);
        // The other one changed nothing when the one that reset the design
        // closed first: it has nothing of its own to keep.
        EXPECT_EQ(second.wait(60s), changedFirst ? 0 : 1);

        // The first one's files, as it saved them.
        EXPECT_EQ(w.Read("design.ini"), design);
        EXPECT_EQ(w.Read("setup_soc.cgen"), code);
        EXPECT_EQ(clocks_on(design), changedFirst ? 2u : given);
        if (changedFirst) {
            EXPECT_EQ(w.Read("b.log"), "pinloom: design.ini was changed by another program since this window read it, "
                                       "and this window changed nothing: design.ini and setup_soc.cgen are left as "
                                       "they are\n");
            for (const auto& e : fs::directory_iterator(w.dir))
                EXPECT_EQ(e.path().filename().string().find(".window-"), std::string::npos) << e.path();
            continue;
        }
        // The other's beside them, named by its message.
        EXPECT_EQ(w.Read("a.log"),
                  "pinloom: design.ini was changed by another program since this window read it: design.ini and "
                  "setup_soc.cgen are left as they are, and this window's design and code are saved as design.window-" +
                      pid + ".ini and setup_soc.window-" + pid + ".cgen\n");
        const std::string otherDesign = w.Read("design.window-" + pid + ".ini");
        EXPECT_EQ(clocks_on(otherDesign), 2u);
        // Each pair agrees.
        fs::create_directories(w.dir / "again");
        std::ofstream(w.dir / "again" / "design.ini") << otherDesign;
        ASSERT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, (w.dir / "again").string()).exitCode,
                  0);
        EXPECT_EQ(w.Read("again/setup_soc.cgen"), w.Read("setup_soc.window-" + pid + ".cgen"));
    }
}

}  // namespace
