// azimuthview-d3d12, the Direct3D 12 build, under Wine on a private X server
// with the real engine, while azimuthstream sends it three tags: a port
// another program holds is told on the console and in the window and tried
// again until it is free, the tags move, further clients are refused while
// the stream is connected, the "SNR" panel is 100 pixels wider than in the
// OpenGL build, a line the engine refuses is told on the console, and the
// window answers the keyboard menu, resizing, minimising, a size of 1 x 1
// pixel and closing. A port that is no number ends the program at its start.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "loopback.h"
#include "window_checks.h"  // after gtest: Xlib's macros clash with its names

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "NORVALE Real-time Locating Demo";

// The "Plot" window, which has no saved settings: a first start places it at
// the top left and sizes it to its content, which starts 8 pixels in. The
// "SNR" panel's plot area (its background and bars) reaches 8 pixels short of
// the panel's right edge, the panel itself starts one item spacing (8 pixels)
// further in; the direction view, placed by the settings file, starts at
// x = 800.
constexpr int kPanelLeft = 8, kPanelRow = 300, kDirectionViewLeft = 800;

int snr_panel_width(const Image& image)
{
    int right = -1;
    for (int x = kPanelLeft; x < std::min(image.width, kDirectionViewLeft); ++x) {
        const uint32_t p = image.at(x, kPanelRow);
        const Image one{1, 1, {p}};
        if (one.count(0x1e304a, 6) || one.count(0x00a0ff, 6)) right = x;
    }
    return right < 0 ? 0 : right + 1 - kPanelLeft;
}

// The plot with streamed bars and the direction view, whose grid (0, 50, 0)
// appears a frame after the plot window: only then the plot window's title
// bar shows its lasting colour (inactive: the direction view came later).
bool shows_the_plot(const Image& image) {
    return image.height > kPanelRow && snr_panel_width(image) > 300 && image.width > kDirectionViewLeft + 470 &&
           image.crop(kPanelLeft, 0, 700, kPanelRow).count(0x00a0ff, 6) > 1000 &&
           image.crop(kDirectionViewLeft, 0, 470, 470).count(0x003200, 6) > 100;
}

// Pixels of the notices' text colour (255, 200, 80) at the bottom right.
bool shows_a_notice(const Image& image) {
    if (image.width < 700 || image.height < 60) return false;
    return image.crop(image.width - 700, image.height - 60, 700, 60).count(0xFFC850, 40) > 30;
}

TEST(AzimuthviewD3D12, PortThatIsNoNumberEndsTheStart) {
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const fs::path log = fs::temp_directory_path() / ("azimuthview-d3d12-port-" + std::to_string(getpid()) + ".log");
    Process app = x.spawn({AZIMUTHVIEW_D3D12, "-p", "99999"}, {"LP_NUM_THREADS=1"}, "", log.string());
    EXPECT_EQ(app.wait(kWineStart), 2) << read_file(log.string());
    EXPECT_NE(read_file(log.string()).find("azimuthview: -p 99999: the value must be a port number from 1 to 65535\n"),
              std::string::npos)
        << read_file(log.string());
    fs::remove(log);
}

TEST(AzimuthviewD3D12, StreamedTagsInTheWiderPanelsAndTheWindowFollowsTheUser)
{
    const fs::path dir = fs::temp_directory_path() / ("azimuthview-d3d12-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Removal {
        const fs::path& dir;
        ~Removal() { fs::remove_all(dir); }
    } removal{dir};
    // The direction view to the right of the plot window.
    std::ofstream(dir / "imgui.ini") << "[Window][Direction Result]\nPos=800,0\nSize=470,470\nCollapsed=0\n";
    const std::string log = (dir / "azimuthview.log").string();

    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string port = free_port();
    const int other = listen_on(port);  // another program
    ASSERT_GE(other, 0);
    Process app = x.spawn({AZIMUTHVIEW_D3D12, "-p", port, "-plot"}, {"LP_NUM_THREADS=1"}, dir.string(), log);
    const std::string in_use = "port " + port + " is in use by another program: trying again every 3 s\n";
    for (auto until = std::chrono::steady_clock::now() + kWineStart;
         read_file(log).find(in_use) == std::string::npos && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(read_file(log).find(in_use), std::string::npos) << read_file(log);
    {
        const Window window = x.wait_for_window(kTitle, kWineStart);
        ASSERT_NE(window, 0u) << read_file(log);
        Image notice;
        EXPECT_TRUE(wait_for_image(x, window, shows_a_notice, &notice, kWineStep)) << "no notice in the window";
    }
    // The other program ends: the viewer listens within a few seconds.
    close(other);
    const int probe = connect_when_listening(port, kWineStep, [&app] { return kill(app.pid, 0) != 0; });
    ASSERT_GE(probe, 0) << "not listening\n" << read_file(log);
    EXPECT_NE(read_file(log).find(in_use + "listening on " + port + "\n"), std::string::npos) << read_file(log);
    // A line that is no report, for the console.
    const std::string bad = "EXT3:no report\n";
    ASSERT_EQ(send(probe, bad.data(), bad.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bad.size()));
    close(probe);
    Process stream = x.spawn({AZIMUTHSTREAM, "-p", port, "-rate", "30"});

    const Window window = x.wait_for_window(kTitle, kWineStart);
    ASSERT_NE(window, 0u) << read_file(log);
    DamageWatch drawing(x.display(), window);
    EXPECT_TRUE(x.has_net_wm_state(window, "_NET_WM_STATE_MAXIMIZED_VERT"));

    // The "SNR" panel is 700 pixels wide (600 in the OpenGL build).
    Image image;
    ASSERT_TRUE(wait_for_image(x, window, shows_the_plot, &image, kWineStart)) << read_file(log);
    EXPECT_EQ(snr_panel_width(image), 700);
    // While the stream is connected, further clients are refused or closed
    // at once; the stream's tags go on moving (below).
    EXPECT_EQ(connections_left_open(port, 300), 0);
    // The plot window's title bar, which stays as it is while data come in,
    // and the direction view, where the tags move.
    const Image title = image.crop(0, 0, 700, 20);
    const Image view = image.crop(kDirectionViewLeft, 0, 470, 470);

    EXPECT_TRUE(keyboard_opens_no_window_menu(x, window)) << "a window menu opened";
    EXPECT_GT(Image::difference(x.grab(window).crop(kDirectionViewLeft, 0, 470, 470), view, 8), 0.0005)
        << "no tags moving";

    // A real resize gives a new swap chain of the new size: a second later
    // nothing is stretched, and the panel follows the streamed data.
    ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(window), "1000", "640"}));
    int w = 0, h = 0;
    for (int i = 0; i < 100 && (w != 1000 || h != 640); ++i, std::this_thread::sleep_for(50ms)) x.size_of(window, &w, &h);
    const Image plot = x.grab(window).crop(kPanelLeft, 120, 700, 340);
    std::this_thread::sleep_for(1s);
    image = x.grab(window);
    EXPECT_LT(Image::difference(image.crop(0, 0, 700, 20), title, 8), 0.01) << "stretched";
    EXPECT_GT(Image::difference(image.crop(kPanelLeft, 120, 700, 340), plot, 8), 0.001) << "the panel stands still";

    // Minimised and restored: drawing again, at the window's size.
    EXPECT_TRUE(minimise_until_still(x, drawing, window)) << "still drawing while minimised";
    EXPECT_TRUE(restore_until_drawn(x, drawing, window, kWineStep)) << "not drawing after restore";
    std::this_thread::sleep_for(300ms);
    image = x.grab(window);
    EXPECT_EQ(image.width, 1000);
    EXPECT_LT(Image::difference(image.crop(0, 0, 700, 20), title, 8), 0.01) << "stretched after restore";

    // Made 1 x 1 pixel and large again: the direction view, which the small
    // window pushed aside, is back where it was.
    ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(window), "1", "1"}));
    drawing.reset();
    EXPECT_TRUE(drawing.wait_for_drawing(kWineStep)) << "nothing drawn at 1 x 1";
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(x.xdotool({"windowsize", std::to_string(window), "1000", "640"}));
    ASSERT_TRUE(wait_for_image(
        x, window, [](const Image& i) { return i.width == 1000; }, &image, kWineStep));
    std::this_thread::sleep_for(1s);

    // Closing the window ends the program with 0, the client still connected.
    x.close(window);
    EXPECT_EQ(app.wait(kWineStart), 0) << read_file(log);
    EXPECT_NE(read_file(dir / "imgui.ini").find("[Window][Direction Result]\nPos=800,0\n"), std::string::npos)
        << read_file(dir / "imgui.ini");
    const std::string console = read_file(log);
    const std::string told = "engine result 1 (failed to parse report) for 1 report line\n";
    EXPECT_NE(console.find(told), std::string::npos) << console;
    EXPECT_EQ(console.find(told), console.rfind(told)) << console;
}

}  // namespace
