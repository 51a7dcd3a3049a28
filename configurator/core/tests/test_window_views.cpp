// The program in its window on a private X server, opened on designs whose
// view values cannot be shown: it draws both views, takes none of those
// values, and writes back the views it kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "window_checks.h"  // after gtest: Xlib's macros clash with its names

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds kLimit{60};

struct ViewCase {
    const char* name;
    const char* lines;     // read after the views below
    const char* expected;  // the view section written back
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

// The views each design holds before its own lines.
const char* const kViews =
    "Scale_PinPeripherals=200\nOriginOnWindow_PinPeripherals=40,60\n"
    "Scale_ClockTree=300\nOriginOnWindow_ClockTree=-20,30\n";
const char* const kKept =
    "Scale_PinPeripherals=200.000000\nOriginOnWindow_PinPeripherals=40.000000,60.000000\n"
    "Scale_ClockTree=300.000000\nOriginOnWindow_ClockTree=-20.000000,30.000000\n";

// The main window's menu bar, which every frame draws.
bool shows_the_main_window(const Image& image) { return image.count(0x242424, 1) > 1000; }

class WindowViews : public ::testing::TestWithParam<ViewCase> {};

TEST_P(WindowViews, BothViewsDrawAndKeepWhatTheyHad)
{
    const ViewCase& c = GetParam();
    struct Folder {
        fs::path dir;
        ~Folder() { fs::remove_all(dir); }
    } folder{fs::temp_directory_path() / ("pinloom-window-" + std::to_string(getpid()) + "-" + c.name)};
    const fs::path& dir = folder.dir;
    fs::create_directories(dir);
    std::ofstream(dir / "design.ini") << "[Pinloom][BirchK]\n\n[Pinloom state][BirchK]\n" << kViews << c.lines;

    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    // The GL driver keeps its allocations.
    Process app = x.spawn({PINLOOM_TEST_APP, "birche", "design.ini"}, {"ASAN_OPTIONS=detect_leaks=0"}, dir.string(),
                          (dir / "log").string());
    const Window window = x.wait_for_window("Pinloom (v0.9.33)", kLimit);
    ASSERT_NE(window, 0u) << read_file(dir / "log");
    DamageWatch drawing(x.display(), window);
    Image top, tree;
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &top, kLimit))
        << read_file(dir / "log");

    // The "Clock Tree" tab, right of "Top View" under the menu bar.
    ASSERT_TRUE(x.xdotool({"mousemove", "--window", std::to_string(window), "132", "38", "click", "1"}));
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &tree, kLimit))
        << read_file(dir / "log");
    // The tabs below the menu bar: "Clock Tree" is the selected one now.
    EXPECT_GT(Image::difference(top.crop(0, 24, 200, 24), tree.crop(0, 24, 200, 24), 8), 0.2)
        << "the clock tree is not shown";

    x.close(window);
    EXPECT_EQ(app.wait(kLimit), 0) << read_file(dir / "log");
    // The view the design gives when read again: the last line of each key
    // in the view section.
    const std::string design = read_file(dir / "design.ini");
    const size_t start = design.find("[Pinloom state][BirchK]\n");
    ASSERT_NE(start, std::string::npos) << design;
    std::map<std::string, std::string> last;
    std::istringstream section(design.substr(start + 24));
    for (std::string line; std::getline(section, line) && !line.empty() && line[0] != '[';)
        last[line.substr(0, line.find('='))] = line;
    std::istringstream expected(c.expected);
    for (std::string line; std::getline(expected, line);)
        EXPECT_EQ(last[line.substr(0, line.find('='))], line) << design;
}

INSTANTIATE_TEST_SUITE_P(
    Designs, WindowViews,
    ::testing::Values(
        ViewCase{"Huge",
                 "Scale_PinPeripherals=1e30\nOriginOnWindow_PinPeripherals=1e400,5\n"
                 "Scale_ClockTree=1e11\nOriginOnWindow_ClockTree=5,-1e30\n",
                 kKept},
        ViewCase{"Tiny", "Scale_PinPeripherals=0.00001\nScale_ClockTree=0.00001\n", kKept},
        // Text that is no number is not read: the view keeps what it had.
        ViewCase{"NanPinOrigin", "Scale_PinPeripherals=nan\nOriginOnWindow_PinPeripherals=nan,nan\n", kKept},
        ViewCase{"NanTreeOrigin", "Scale_ClockTree=inf\nOriginOnWindow_ClockTree=nan,nan\n", kKept},
        ViewCase{"AtTheLimits",
                 "Scale_PinPeripherals=21.25\nOriginOnWindow_PinPeripherals=1000000,-1000000.0\n"
                 "Scale_ClockTree=1360\nOriginOnWindow_ClockTree=-1000000,1000000\n",
                 "Scale_PinPeripherals=21.250000\nOriginOnWindow_PinPeripherals=1000000.000000,-1000000.000000\n"
                 "Scale_ClockTree=1360.000000\nOriginOnWindow_ClockTree=-1000000.000000,1000000.000000\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
