// The direction view that a main window made 1 x 1 pixel pushed aside goes
// back when the window grows again, and a save meanwhile keeps it where it
// goes back to; on a private X server.
#include "loopback.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "window_checks.h"  // after gtest: Xlib's macros clash with its names

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTitle = "NORVALE Real-time Locating Demo";

TEST(AzimuthviewWindow, TheDirectionViewGoesBackAfterASmallWindow) {
    const fs::path dir = fs::path(testing::TempDir()) / ("azimuthview-back-" + std::to_string(getpid()));
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "made large again" : "closed while small");
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "imgui.ini") << "[Window][Direction Result]\nPos=700,0\nSize=500,500\nCollapsed=0\n";
        XSession x;
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        Process app = x.spawn({AZIMUTHVIEW, "-p", free_port()},
                              {"LD_LIBRARY_PATH=" FAKE_ENGINE_DIR, "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=1"},
                              dir.string(), (dir / "log").string());
        const Window w = x.wait_for_window(kTitle, 60s);
        ASSERT_NE(w, 0u) << read_file(dir / "log");
        DamageWatch drawing(x.display(), w);
        ASSERT_TRUE(drawing.wait_for_drawing(60s));
        ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(w), "1", "1"}));
        std::this_thread::sleep_for(500ms);
        drawing.reset();
        ASSERT_TRUE(drawing.wait_for_drawing(20s)) << "nothing drawn at 1 x 1";
        if (back) {
            ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(w), "1280", "720"}));
            Image image;
            ASSERT_TRUE(wait_for_image(
                x, w, [](const Image& i) { return i.width == 1280; }, &image, 20s));
            std::this_thread::sleep_for(500ms);
        }
        x.close(w);
        EXPECT_EQ(app.wait(60s), 0) << read_file(dir / "log");
        const std::string saved = read_file(dir / "imgui.ini");
        EXPECT_NE(saved.find("[Window][Direction Result]\nPos=700,0\n"), std::string::npos) << saved;
    }
    fs::remove_all(dir);
}

}  // namespace
