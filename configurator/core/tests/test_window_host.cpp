// The program's window host on a private X server, as a window manager and
// a user treat it: minimised it draws nothing, and its windows' title bars
// stay inside the main window, wherever the design file put them and
// whatever size the main window had for a while.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "window_checks.h"  // after gtest: Xlib's macros clash with its names

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds kLimit{60};

// The main window's menu bar, which every frame draws.
bool shows_the_main_window(const Image& image) { return image.count(0x242424, 1) > 1000; }

// No other window covers the menu bar's left part ("Design View Help") nor
// the tabs: the menu bar's colour fills most of the one, the clear colour
// (0.35 grey, drawn where the main window has no content) most of the row of
// the other.
bool menu_and_tabs_uncovered(const Image& image)
{
    const Image menu = image.crop(0, 2, 300, 14), tabs = image.crop(0, 26, 400, 20);
    return menu.count(0x242424, 1) > menu.width * menu.height * 3 / 4 &&
           tabs.count(0x595959, 2) > tabs.width * tabs.height / 2;
}

// The position the design file keeps for a window; false when it keeps none.
bool kept_position(const std::string& design, const std::string& window, int* x, int* y)
{
    const size_t at = design.find("[Window][" + window + "]\nPos=");
    return at != std::string::npos && sscanf(design.c_str() + at, "[Window][%*[^]]]\nPos=%d,%d", x, y) == 2;
}

struct WindowHost : ::testing::Test {
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("pinloom-window-host-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string log() { return read_file(dir / "log"); }
    // The program on the design, once it has drawn its main window.
    Process Start(const XSession& x, const std::string& design, Window* window)
    {
        std::ofstream(dir / "design.ini") << design;
        // The GL driver keeps its allocations.
        Process app = x.spawn({PINLOOM_TEST_APP, "birche", "design.ini"}, {"ASAN_OPTIONS=detect_leaks=0"}, dir.string(),
                              (dir / "log").string());
        *window = x.wait_for_window("Pinloom (v0.9.33)", kLimit);
        return app;
    }
    fs::path dir;
};

TEST_F(WindowHost, MinimisedItDrawsNothing)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Window window = 0;
    Process app = Start(x, "[Pinloom][BirchK]\n", &window);
    ASSERT_NE(window, 0u) << log();
    DamageWatch drawing(x.display(), window);
    Image image;
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kLimit)) << log();
    EXPECT_TRUE(drawing.wait_for_drawing(kLimit)) << "the frame loop stopped";
    EXPECT_TRUE(minimise_until_still(x, drawing, window)) << "still drawing while minimised";
    // Waiting for events, not spinning.
    EXPECT_LT(cpu_seconds_during(app.pid, 1s), 0.1);
    EXPECT_TRUE(restore_until_drawn(x, drawing, window, kLimit)) << "not drawing after restore";
    x.close(window);
    EXPECT_EQ(app.wait(kLimit), 0) << log();
}

// A stop signal while the window is minimised (the loop waits for events)
// ends the session as the close button does: the design is saved.
TEST_F(WindowHost, AStopSignalWhileMinimisedSavesTheDesign)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Window window = 0;
    Process app = Start(x, "[Pinloom][BirchK]\n", &window);
    ASSERT_NE(window, 0u) << log();
    DamageWatch drawing(x.display(), window);
    Image image;
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kLimit)) << log();
    ASSERT_TRUE(minimise_until_still(x, drawing, window));
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait(10s), 0) << log();
    EXPECT_NE(read_file(dir / "design.ini").find("[Window][Validation]"), std::string::npos);
}

// The validation window kept above the screen's corner by the design file
// shows below the menu and tab bars; made 1 x 1 pixel and then larger again,
// the main window has it there again; the design file keeps where it is.
TEST_F(WindowHost, TitleBarsStayInsideTheMainWindow)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Window window = 0;
    Process app =
        Start(x, "[Window][Validation]\nPos=-18,-18\nSize=480,480\nCollapsed=0\n\n[Pinloom][BirchK]\n", &window);
    ASSERT_NE(window, 0u) << log();
    DamageWatch drawing(x.display(), window);
    Image image;
    ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kLimit)) << log();
    EXPECT_TRUE(menu_and_tabs_uncovered(image)) << "the validation window covers the menu or the tabs";

    int width = 0, height = 0;
    x.size_of(window, &width, &height);
    ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(window), "1", "1"}));
    drawing.reset();
    EXPECT_TRUE(drawing.wait_for_drawing(kLimit)) << "nothing drawn at 1 x 1";
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(window), std::to_string(width), std::to_string(height)}));
    ASSERT_TRUE(wait_for_stable_image(
        x, window, drawing, [](const Image& i) { return i.width > 1000 && shows_the_main_window(i); }, &image, kLimit))
        << log();
    EXPECT_TRUE(menu_and_tabs_uncovered(image)) << "the validation window covers the menu or the tabs";

    x.close(window);
    EXPECT_EQ(app.wait(kLimit), 0) << log();
    const std::string design = read_file(dir / "design.ini");
    int px = 0, py = 0;
    ASSERT_TRUE(kept_position(design, "Validation", &px, &py)) << design;
    EXPECT_EQ(px, 0) << design;
    // Below the tabs, which end some 50 rows down.
    EXPECT_GT(py, 40) << design;
    EXPECT_LT(py, 64) << design;
}

// The top view as the design file keeps it.
std::string kept_top_view(const std::string& design)
{
    const size_t at = design.find("Scale_PinPeripherals=");
    return at == std::string::npos ? "" : design.substr(at, design.find("\nScale_ClockTree", at) - at);
}

// The scale of a top view that the design file keeps.
float scale_of(const std::string& topView) { return std::stof(topView.substr(topView.find('=') + 1)); }

// The default top view fits the window of each frame: made 1000 x 560 it
// shows the package smaller, and the design keeps that; made 200 x 150, too
// small to show the package, the design keeps the default view, which the
// next start fits again; made 1280 x 720 again after 200 x 150, and
// minimised and restored, the window shows the package as it did at first,
// the design keeps what it kept at first, and the windows the small window
// moved are back where they were.
TEST_F(WindowHost, TheDefaultTopViewFitsTheWindowAgain)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string kDefault = "Scale_PinPeripherals=170.000000\nOriginOnWindow_PinPeripherals=100.000000,100.000000";
    const std::string designText = "[Window][Validation]\nPos=60,60\nSize=480,480\nCollapsed=0\n\n[Pinloom][BirchK]\n";
    Image first;
    std::string kept;
    {
        Window window = 0;
        Process app = Start(x, designText, &window);
        ASSERT_NE(window, 0u) << log();
        DamageWatch drawing(x.display(), window);
        ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &first, kLimit)) << log();
        x.close(window);
        EXPECT_EQ(app.wait(kLimit), 0) << log();
        kept = kept_top_view(read_file(dir / "design.ini"));
        ASSERT_NE(kept, "");
    }
    const struct {
        int width, height;
        bool back;  // to 1280 x 720, minimised and restored before closing
    } cases[] = {{1000, 560, false}, {200, 150, false}, {200, 150, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.back ? " and back" : ""));
        Window window = 0;
        Process app = Start(x, designText, &window);
        ASSERT_NE(window, 0u) << log();
        DamageWatch drawing(x.display(), window);
        static int width, height;
        width = c.width, height = c.height;
        Image image;
        ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kLimit)) << log();
        ASSERT_TRUE(
            x.xdotool({"windowsize", std::to_string(window), std::to_string(c.width), std::to_string(c.height)}));
        ASSERT_TRUE(wait_for_stable_image(
            x, window, drawing, [](const Image& i) { return i.width == width && i.height == height; }, &image, kLimit));
        if (c.back) {
            ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(window), "1280", "720"}));
            ASSERT_TRUE(wait_for_stable_image(
                x, window, drawing, [](const Image& i) { return i.width == 1280 && shows_the_main_window(i); }, &image,
                kLimit));
            EXPECT_LT(Image::difference(image, first, 8), 0.001) << "the package is not shown as at first";
            ASSERT_TRUE(minimise_until_still(x, drawing, window));
            ASSERT_TRUE(restore_until_drawn(x, drawing, window, kLimit));
            ASSERT_TRUE(wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, kLimit));
            EXPECT_LT(Image::difference(image, first, 8), 0.001) << "the package is not shown as at first";
        }
        x.close(window);
        EXPECT_EQ(app.wait(kLimit), 0) << log();
        const std::string file = read_file(dir / "design.ini");
        const std::string written = kept_top_view(file);
        if (c.back) {
            EXPECT_EQ(written, kept);
            // The windows that the small window moved are back where they were.
            for (const char* name : {"Validation", "Debug##Default"}) {
                int px = 0, py = 0;
                EXPECT_TRUE(kept_position(file, name, &px, &py)) << name << "\n" << file;
                EXPECT_EQ(px, 60) << name;
                EXPECT_EQ(py, 60) << name;
            }
        } else if (c.width == 200) {
            EXPECT_EQ(written, kDefault);
        } else {
            EXPECT_LT(scale_of(written), scale_of(kept)) << written;
            EXPECT_NE(written, kDefault);
        }
    }
}

}  // namespace
