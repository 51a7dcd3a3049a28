// Closing the viewer's window the way a window manager does (WM_DELETE_WINDOW)
// while a client is connected ends the program with exit code 0.
#include "loopback.h"
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "x_session.h"  // after gtest: Xlib's macros clash with its names

namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "NORVALE Real-time Locating Demo";

TEST(AzimuthviewWindow, ClosingTheWindowWithAClientConnectedEndsWithZero) {
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string port = free_port();
    Process app = x.spawn({AZIMUTHVIEW, "-p", port},
                          {"LD_LIBRARY_PATH=" FAKE_ENGINE_DIR, "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=1"});
    ASSERT_GT(app.pid, 0);
    const int client = connect_when_listening(port, 60s, [&app] { return waitpid(app.pid, nullptr, WNOHANG) == app.pid; });
    ASSERT_GE(client, 0) << "the program did not start listening";

    const Window w = x.wait_for_window(kTitle, 10s);
    ASSERT_NE(w, 0u) << "no window titled " << kTitle;
    x.close(w);
    EXPECT_EQ(app.wait(60s), 0) << "the program did not end with 0 after its window was closed";
    if (client >= 0) close(client);
}

}  // namespace
