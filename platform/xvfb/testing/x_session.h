// Window tests on a private X server: start programs on it, find their
// windows, read their pixels, see when they draw, and act on them the way a
// user and a window manager do (keys, resize, iconify and restore, close).
// Include it after gtest: the macros of Xlib clash with names of gtest.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Pixels as 0xRRGGBB, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    Image crop(int x, int y, int w, int h) const;
    // Pixels whose channels all lie within `tolerance` of `colour`.
    long count(uint32_t colour, int tolerance = 0) const;
    // Share (0 to 1) of pixels of two images of equal size that differ by
    // more than `tolerance` in some channel; 1 for different sizes.
    static double difference(const Image& a, const Image& b, int tolerance);
};

// A program started by spawn(): its id while it runs.
struct Process {
    pid_t pid = -1;
    // Waits up to `limit` for the program to end: its exit code, or -1 when
    // it ended by a signal or was still running (then it is killed).
    int wait(std::chrono::milliseconds limit);
    ~Process();
};

class XSession {
public:
    // An Xvfb server of that screen size on a free display number, its
    // pointer in the bottom right corner, away from the windows to come.
    explicit XSession(int width = 1280, int height = 800);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    const std::string& name() const { return name_; }

    // Starts argv[0] (searched on PATH) on this display, in `cwd` when given,
    // with `env` added to (and replacing entries of) the environment; its
    // output goes to `log` when given.
    Process spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                  const std::string& cwd = "", const std::string& log = "") const;

    // The first window titled `title`, waiting up to `limit`; 0 when none.
    Window wait_for_window(const std::string& title, std::chrono::milliseconds limit) const;
    // The windows directly below the root that are mapped.
    std::vector<Window> mapped_top_level_windows() const;
    // Size of the window.
    void size_of(Window window, int* width, int* height) const;
    // Whether the window's _NET_WM_STATE holds the atom of that name.
    bool has_net_wm_state(Window window, const char* state) const;

    Image grab(Window window) const;

    // What a window manager does: sets the window's WM_STATE (1 normal,
    // 3 iconic); asks the window to close (WM_DELETE_WINDOW).
    void set_wm_state(Window window, long state) const;
    void close(Window window) const;
    // xdotool with these arguments on this display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args) const;

private:
    bool start(const std::string& name, int width, int height);

    pid_t server_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// Counts the drawing (X damage) done into one window.
class DamageWatch {
public:
    DamageWatch(Display* display, Window window);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Forgets the damage seen so far.
    void reset();
    // Waits until the window is drawn into; false after `limit`.
    bool wait_for_drawing(std::chrono::milliseconds limit);
    // Whether the window is drawn into at any time during `span`.
    bool drawn_during(std::chrono::milliseconds span);

private:
    int pending();

    Display* display_;
    unsigned long damage_ = 0;
    int event_base_ = 0;
};

// Waits until a grab of the window satisfies `ready`; false after `limit`.
bool wait_for_image(const XSession& x, Window window, bool (*ready)(const Image&), Image* out,
                    std::chrono::milliseconds limit);
// Waits until the window has been drawn three times over without a change
// and `ready` holds for the picture (a still window that has finished its
// first drawing); false after `limit`.
bool wait_for_stable_image(const XSession& x, Window window, DamageWatch& drawing, bool (*ready)(const Image&),
                           Image* out, std::chrono::milliseconds limit);
