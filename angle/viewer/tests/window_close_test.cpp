// Closing the viewer's window the way a window manager does (WM_DELETE_WINDOW)
// while a client is connected ends the program with exit code 0.
#include "loopback.h"
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <random>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "NORVALE Real-time Locating Demo";

pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The extra variables replace those of the same name.
    auto overridden = [&extra_env](const std::string& kv) {
        const std::string name = kv.substr(0, kv.find('=') + 1);
        for (const std::string& x : extra_env)
            if (x.rfind(name, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    return pid;
}

// A private X server on a display number picked at random from a high
// range (other X servers on a shared machine take the low numbers); the
// server writes the number back through a pipe once it accepts clients.
struct PrivateXServer {
    pid_t pid = -1;
    std::string display;

    PrivateXServer() {
        std::mt19937 pick(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
        for (int attempt = 0; attempt < 10 && display.empty(); ++attempt) {
            const std::string number = std::to_string(200 + pick() % 700);
            if (start(":" + number)) display = ":" + number;
        }
    }

    bool start(const std::string& name) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The read end may be fd 3 itself: close it before the write end goes there.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", name, "-displayfd", "3", "-screen", "0", "1280x800x24",
                                         "-nolisten", "tcp", "-auth", "/dev/null"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // "N\n" once ready, possibly in two writes: the server ends when the
        // pipe closes before the line is complete.
        std::string line;
        char c = 0;
        while (rc == 0 && line.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1) line += c;
        close(fds[0]);
        if (line.find('\n') != std::string::npos) return true;
        if (rc == 0) waitpid(pid, nullptr, 0);  // the number was taken: it gave up
        pid = -1;
        return false;
    }
    ~PrivateXServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

Window find_window(Display* dpy, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = find_window(dpy, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

TEST(AzimuthviewWindow, ClosingTheWindowWithAClientConnectedEndsWithZero) {
    PrivateXServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const std::string port = free_port();
    const pid_t app = spawn({AZIMUTHVIEW, "-p", port},
                            {"DISPLAY=" + x.display, "LD_LIBRARY_PATH=" FAKE_ENGINE_DIR,
                             "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=1"});
    ASSERT_GT(app, 0);
    const int client = connect_when_listening(port, 60s, [app] { return waitpid(app, nullptr, WNOHANG) == app; });
    ASSERT_GE(client, 0) << "the program did not start listening";

    Display* dpy = XOpenDisplay(x.display.c_str());
    ASSERT_NE(dpy, nullptr);
    Window w = find_window(dpy, DefaultRootWindow(dpy), kTitle);
    ASSERT_NE(w, 0u) << "no window titled " << kTitle;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);

    int status = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    pid_t done = 0;
    while ((done = waitpid(app, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    if (done == 0) {
        kill(app, SIGKILL);
        waitpid(app, &status, 0);
        ADD_FAILURE() << "the program did not end after its window was closed";
    } else {
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    XCloseDisplay(dpy);
    if (client >= 0) close(client);
}

}  // namespace
