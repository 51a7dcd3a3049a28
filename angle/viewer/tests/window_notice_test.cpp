// What the viewer tells in its window, seen on a private X server: a port
// another program holds, told and tried again until it is free, and reports
// that have stopped.
#include "loopback.h"
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "window_checks.h"  // after gtest: Xlib's macros clash with its names

namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "NORVALE Real-time Locating Demo";

// Pixels of the notices' text colour (255, 200, 80) at the bottom right.
long notice_pixels(const Image& image) {
    if (image.width < 700 || image.height < 60) return 0;
    return image.crop(image.width - 700, image.height - 60, 700, 60).count(0xFFC850, 40);
}
bool shows_a_notice(const Image& image) { return notice_pixels(image) > 30; }
bool shows_no_notice(const Image& image) { return notice_pixels(image) == 0; }

bool wait_for_log(const std::string& log, const std::string& text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (read_file(log).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(AzimuthviewWindow, PortInUseIsToldAndTriedAgainAndStoppedReportsAreTold) {
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string port = free_port();
    const int other = listen_on(port);  // another program
    ASSERT_GE(other, 0);

    const std::string log = testing::TempDir() + "azimuthview_notice_" + port + ".txt";
    Process app =
        x.spawn({AZIMUTHVIEW, "-p", port},
                {"LD_LIBRARY_PATH=" FAKE_ENGINE_DIR, "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=1"}, "", log);
    ASSERT_GT(app.pid, 0);
    const std::string words = "port " + port + " is in use by another program: trying again every 3 s\n";
    ASSERT_TRUE(wait_for_log(log, words, 60s)) << read_file(log);
    const Window w = x.wait_for_window(kTitle, 10s);
    ASSERT_NE(w, 0u);
    Image image;
    EXPECT_TRUE(wait_for_image(x, w, shows_a_notice, &image, 20s)) << "no notice in the window";

    // The other program ends: the viewer listens, says so, and serves.
    close(other);
    const int client =
        connect_when_listening(port, 20s, [&app] { return waitpid(app.pid, nullptr, WNOHANG) == app.pid; });
    ASSERT_GE(client, 0) << read_file(log);
    EXPECT_TRUE(wait_for_log(log, words + "listening on " + port + "\nconnected\n", 10s)) << read_file(log);
    EXPECT_TRUE(wait_for_image(x, w, shows_no_notice, &image, 20s)) << "the notice stays";

    // A report, then none: after three seconds the window says so.
    const std::string line = "EXT3:AAAA\n";
    ASSERT_EQ(send(client, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    EXPECT_TRUE(wait_for_image(x, w, shows_a_notice, &image, 20s)) << "no word of the stopped reports";

    x.close(w);
    EXPECT_EQ(app.wait(60s), 0);
    close(client);
    std::remove(log.c_str());
}

}  // namespace
