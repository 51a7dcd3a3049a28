/*
 * Test harness around a private Xvfb server: XSession starts it on a free display, opens a
 * connection and spawns programs with DISPLAY pointing at it, then finds their windows by title,
 * grabs their pixels, sets WM_STATE and sends close requests. DamageWatch counts XDamage events on
 * one window, which the wait helpers at the end use to poll until something is drawn or the
 * picture holds still. Image keeps 24-bit pixels row by row and compares them per channel within a
 * tolerance.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The pointers refer into `strings`, which must outlive the result and stay unchanged; the
// trailing nullptr ends the list as argv and envp require.
std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The environment with `extra` added; an extra entry replaces the one of
// the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        // The prefix keeps the '=' so that "DISPLAY=" does not match "DISPLAYX=..."; an entry
        // without '=' gives an empty prefix, which any extra matches, so it is dropped whenever
        // `extra` is not empty.
        const std::string name = kv.substr(0, kv.find('=') + 1);
        if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }))
            env.push_back(kv);
    }
    // Extras go last in their given order; two extras of the same name are both kept.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Pixels of a window partly outside the screen cannot be read; a test that
// asks for them gets the part on the screen. Other errors are the test's.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Depth-first search by WM_NAME from `window` down; the first match wins and 0 means none.
Window find_window(Display* display, Window window, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

}  // namespace

// Offsets are clamped into the image and the size into what is left: for width 100, x = 90 and w =
// 20 give a width of 10, and a negative w gives 0.
Image Image::crop(int x, int y, int w, int h) const
{
    Image out;
    x = std::clamp(x, 0, width);
    y = std::clamp(y, 0, height);
    out.width = std::clamp(w, 0, width - x);
    out.height = std::clamp(h, 0, height - y);
    for (int row = 0; row < out.height; ++row)
        for (int col = 0; col < out.width; ++col) out.pixels.push_back(at(x + col, y + row));
    return out;
}

// Only the low three bytes (the colour channels) are compared, each within ±tolerance: 0x102030
// against 0x122030 with tolerance 1 differs by 2 in the top channel and fails.
static bool close_to(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

long Image::count(uint32_t colour, int tolerance) const
{
    return std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return close_to(p, colour, tolerance); });
}

double Image::difference(const Image& a, const Image& b, int tolerance)
{
    // Different sizes or no pixels count as completely different.
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
    long differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (!close_to(a.pixels[i], b.pixels[i], tolerance)) ++differing;
    // The share of pixels that differ, from 0 to 1.
    return static_cast<double>(differing) / static_cast<double>(a.pixels.size());
}

// Polls every 20 ms; on timeout the child is killed and reaped, and -1 also stands for death by a
// signal or no child. The pid is set to -1 on every path, so the destructor leaves it alone and a
// second wait returns -1.
int Process::wait(std::chrono::milliseconds limit)
{
    if (pid <= 0) return -1;
    int status = 0;
    const auto until = Clock::now() + limit;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < until) std::this_thread::sleep_for(20ms);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Process::~Process()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Up to ten random displays from :200 to :899 are tried; if none starts, name_ stays empty and no
// connection is opened. The error handler is set for the whole process before connecting, and the
// pointer is put on the bottom-right pixel of the screen.
XSession::XSession(int width, int height)
{
    // A display number picked at random from a high range (other X servers
    // on a shared machine take the low numbers).
    std::mt19937 pick(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    for (int attempt = 0; attempt < 10 && name_.empty(); ++attempt) {
        const std::string name = ":" + std::to_string(200 + pick() % 700);
        if (start(name, width, height)) name_ = name;
    }
    if (name_.empty()) return;
    XSetErrorHandler(ignore_x_errors);
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) return;
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, width - 1, height - 1);
    XSync(display_, False);
}

// Xvfb writes its display number to fd 3 (-displayfd 3) once it accepts connections; its standard
// error goes to /dev/null, and -nolisten tcp with -auth /dev/null keeps it local.
bool XSession::start(const std::string& name, int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end may be fd 3 itself: close it before the write end goes there.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", name, "-displayfd", "3", "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24",
                                     "-nolisten", "tcp", "-auth", "/dev/null"};
    // The temporary pointer list lives until the end of this call, which is as long as
    // posix_spawnp needs it.
    const int rc = posix_spawnp(&server_, "Xvfb", &actions, nullptr, c_strings(args).data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // "N\n" once ready, possibly in two writes: the server ends when the
    // pipe closes before the line is complete.
    std::string line;
    char c = 0;
    while (rc == 0 && line.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1) line += c;
    ::close(fds[0]);
    if (line.find('\n') != std::string::npos) return true;
    // Only a process that was spawned is reaped, so server_ is reset on every failure.
    if (rc == 0) waitpid(server_, nullptr, 0);  // the number was taken: it gave up
    server_ = -1;
    return false;
}

XSession::~XSession()
{
    // The connection is closed before the server is terminated and reaped.
    if (display_) XCloseDisplay(display_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

Process XSession::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& cwd, const std::string& log) const
{
    // The session's DISPLAY goes after the caller's entries; both replace inherited variables of
    // the same name.
    std::vector<std::string> all_env = env;
    all_env.push_back("DISPLAY=" + name_);
    std::vector<std::string> environment = environment_with(all_env);
    std::vector<std::string> args = argv;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (!log.empty()) {
        // With a log, standard output is opened (truncated, mode 0644) and standard error shares
        // it, so both streams land in one file in the order they are written.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    Process p;
    // A failed spawn leaves pid at -1, so wait returns -1 and the destructor does nothing.
    if (posix_spawnp(&p.pid, args[0].c_str(), &actions, nullptr, c_strings(args).data(),
                     c_strings(environment).data()) != 0)
        p.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

// Searches at least once even with a zero limit, then every 50 ms; 0 on timeout.
Window XSession::wait_for_window(const std::string& title, std::chrono::milliseconds limit) const
{
    const auto until = Clock::now() + limit;
    for (;;) {
        if (Window w = find_window(display_, DefaultRootWindow(display_), title)) return w;
        if (Clock::now() >= until) return 0;
        std::this_thread::sleep_for(50ms);
    }
}

std::vector<Window> XSession::mapped_top_level_windows() const
{
    std::vector<Window> mapped;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // Only direct children of the root are looked at, in the order XQueryTree returns them, so two
    // calls can be compared as vectors.
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return mapped;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
            mapped.push_back(children[i]);
    }
    if (children) XFree(children);
    return mapped;
}

void XSession::size_of(Window window, int* width, int* height) const
{
    XWindowAttributes attributes{};
    // If the window is gone, the zeroed attributes give 0 x 0.
    XGetWindowAttributes(display_, window, &attributes);
    *width = attributes.width;
    *height = attributes.height;
}

bool XSession::has_net_wm_state(Window window, const char* state) const
{
    const Atom wanted = XInternAtom(display_, state, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Up to 64 atoms of _NET_WM_STATE are read; a missing property leaves data null and gives
    // false.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) != Success ||
        !data)
        return false;
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    const bool found = std::find(atoms, atoms + count, wanted) != atoms + count;
    XFree(data);
    return found;
}

Image XSession::grab(Window window) const
{
    Image image;
    XWindowAttributes attributes{}, screen{};
    if (!XGetWindowAttributes(display_, window, &attributes) ||
        !XGetWindowAttributes(display_, DefaultRootWindow(display_), &screen))
        return image;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    // The part of the window on the screen.
    const int w = std::min(attributes.width, screen.width - x);
    const int h = std::min(attributes.height, screen.height - y);
    if (w <= 0 || h <= 0) return image;
    XImage* ximage = XGetImage(display_, window, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!ximage) return image;
    image.width = w;
    image.height = h;
    image.pixels.reserve(static_cast<size_t>(w) * h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) image.pixels.push_back(XGetPixel(ximage, col, row) & 0xffffff);
    XDestroyImage(ximage);
    return image;
}

void XSession::set_wm_state(Window window, long state) const
{
    const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
    // WM_STATE holds the state and an icon window (None): 1 is normal and 3 iconic, the values a
    // window manager writes.
    const long data[2] = {state, None};
    XChangeProperty(display_, window, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data), 2);
    // Flushed so that the change reaches the server before the caller starts waiting.
    XFlush(display_);
}

void XSession::close(Window window) const
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    // The same WM_DELETE_WINDOW request a window manager sends; with no event mask it goes to the
    // client that created the window.
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &ev);
    XFlush(display_);
}

bool XSession::xdotool(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // True only when xdotool exits with 0 within 10 seconds.
    return spawn(argv).wait(10s) == 0;
}

DamageWatch::DamageWatch(Display* display, Window window) : display_(display)
{
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &event_base_, &error_base)) return;
    // XDamageReportNonEmpty reports once each time the damage goes from empty to non-empty, which
    // is why pending subtracts after every event; without the extension no damage object is made.
    damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
    XSync(display_, False);
}

DamageWatch::~DamageWatch()
{
    if (damage_) XDamageDestroy(display_, damage_);
}

int DamageWatch::pending()
{
    int seen = 0;
    // XSync first, so that everything drawn up to now has produced its events.
    XSync(display_, False);
    // Every event on the connection is taken off the queue; those that are not this watch's damage
    // are dropped.
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == event_base_ + XDamageNotify &&
            reinterpret_cast<const XDamageNotifyEvent&>(event).damage == damage_) {
            ++seen;
            // Empty again, so that the next drawing is reported.
            XDamageSubtract(display_, damage_, None, None);
        }
    }
    return seen;
}

// Drops any drawing seen so far, so that later calls count only new drawing.
void DamageWatch::reset() { pending(); }

// Polls every 10 ms; true as soon as one damage event came.
bool DamageWatch::wait_for_drawing(std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    for (;;) {
        if (pending() > 0) return true;
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// True when anything was drawn during `span`, drawing before it not counted.
bool DamageWatch::drawn_during(std::chrono::milliseconds span)
{
    reset();
    std::this_thread::sleep_for(span);
    return pending() > 0;
}

bool wait_for_image(const XSession& x, Window window, bool (*ready)(const Image&), Image* out,
                    std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    for (;;) {
        Image now = x.grab(window);
        // Empty grabs (window gone or off screen) are never passed to `ready`.
        if (!now.pixels.empty() && ready(now)) {
            *out = std::move(now);
            return true;
        }
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// Each round waits for new drawing, grabs, and counts a match when the pixels equal the previous
// grab and `ready` accepts them; three matches in a row succeed, any change starts over. The first
// grab is only a baseline, so four grabs are the least, and a window that stops drawing fails once
// `limit` runs out.
bool wait_for_stable_image(const XSession& x, Window window, DamageWatch& drawing, bool (*ready)(const Image&),
                           Image* out, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    Image last = x.grab(window);
    int unchanged = 0;
    while (unchanged < 3) {
        drawing.reset();
        // The time left shrinks with each round, so the limit covers the whole wait, not each
        // round.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || !drawing.wait_for_drawing(left)) return false;
        Image now = x.grab(window);
        const bool same = !now.pixels.empty() && now.pixels == last.pixels && ready(now);
        unchanged = same ? unchanged + 1 : 0;
        last = std::move(now);
    }
    *out = std::move(last);
    return true;
}
