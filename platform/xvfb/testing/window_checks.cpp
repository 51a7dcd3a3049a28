#include "window_checks.h"

#include <fstream>
#include <sstream>
#include <thread>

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

bool restore_until_drawn(const XSession& x, DamageWatch& drawing, Window window, std::chrono::milliseconds limit)
{
    x.set_wm_state(window, 1);
    return drawing.wait_for_drawing(limit);
}
