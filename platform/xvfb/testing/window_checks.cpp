#include "window_checks.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool keyboard_opens_no_window_menu(const XSession& x, Window window)
{
    const std::vector<Window> windows = x.mapped_top_level_windows();
    if (!x.xdotool({"windowfocus", "--sync", std::to_string(window)}) || !x.xdotool({"key", "alt"}) ||
        !x.xdotool({"key", "alt+space"}))
        return false;
    std::this_thread::sleep_for(500ms);
    return x.mapped_top_level_windows() == windows;
}

bool minimise_until_still(const XSession& x, DamageWatch& drawing, Window window)
{
    // A window manager's first state, which Wine takes as given, then iconic.
    x.set_wm_state(window, 1);
    x.set_wm_state(window, 3);
    for (int i = 0; i < 20; ++i)
        if (!drawing.drawn_during(300ms)) return true;
    return false;
}

namespace {

// utime + stime of the process in clock ticks, from /proc; -1 when unreadable.
long cpu_ticks(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command name, which is in parentheses and may hold anything.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = -1, stime = -1;
    // state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

}  // namespace

double cpu_seconds_during(pid_t pid, std::chrono::milliseconds span)
{
    const long before = cpu_ticks(pid);
    std::this_thread::sleep_for(span);
    const long after = cpu_ticks(pid);
    if (before < 0 || after < 0) return -1;
    return static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool restore_until_drawn(const XSession& x, DamageWatch& drawing, Window window, std::chrono::milliseconds limit)
{
    x.set_wm_state(window, 1);
    return drawing.wait_for_drawing(limit);
}
