#include "app_windows.h"

#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <imgui_internal.h>

#include "window_places.h"

static float views_top_y = 0;

void set_views_top(float y) { views_top_y = y; }

float views_top() { return views_top_y; }

void keep_title_bars_inside(const char* mainWindow)
{
    ImGuiContext& g = *GImGui;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImGuiWindow* main = ImGui::FindWindowByName(mainWindow);
    // Whole pixels, as window positions are: a bound between two pixels
    // would move a window back and forth.
    const float left = std::ceil(vp->WorkPos.x);
    const float top = std::ceil(vp->WorkPos.y + (main ? main->MenuBarHeight() : 0));
    const float belowTabs = std::max(top, std::ceil(views_top_y));
    // The most a window may measure: the main window below its tabs (so
    // below its menu bar), where it covers neither.
    const ImVec2 most(std::floor(vp->WorkPos.x + vp->WorkSize.x) - left,
                      std::floor(vp->WorkPos.y + vp->WorkSize.y) - belowTabs);
    const bool roomForWindows = most.x >= g.Style.WindowMinSize.x && most.y >= g.Style.WindowMinSize.y;
    WindowRoom room;
    room.leftAlone = mainWindow;
    // One that has just taken its size (from the design file, its first use
    // or its content) is made no larger than that.
    room.fit = [&](ImGuiWindow& w) {
        const bool sizing = w.Appearing || w.AutoFitFramesX > 0 || w.AutoFitFramesY > 0;
        if (!roomForWindows || !sizing || (w.Flags & ImGuiWindowFlags_NoTitleBar) ||
            (w.SizeFull.x <= most.x && w.SizeFull.y <= most.y))
            return false;
        ImGui::SetWindowSize(&w, ImVec2(std::min(w.SizeFull.x, most.x), std::min(w.SizeFull.y, most.y)));
        ImGui::MarkIniSettingsDirty(&w);
        return true;
    };
    room.place = [&](const ImGuiWindow& w, ImVec2 from, bool fitted, ImVec2 screen) {
        // A window without a title bar is left where it is.
        if (w.Flags & ImGuiWindowFlags_NoTitleBar) return from;
        const float right = std::floor(vp->WorkPos.x + vp->WorkSize.x + screen.x - vp->Size.x);
        const float bottom = std::floor(vp->WorkPos.y + vp->WorkSize.y + screen.y - vp->Size.y);
        // Left edge first, then the right end: the close button wins.
        float x = std::min(std::max(from.x, left), std::floor(right - w.SizeFull.x));
        // The whole title bar below the menu bar and above the bottom edge;
        // where both cannot be, below the menu bar. One above or over the
        // menu bar goes below the tabs, covering neither.
        float y = from.y < top ? belowTabs : from.y;
        // One just made to fit lies whole below the tabs, its corners in view.
        if (fitted) y = std::max(std::min(y, bottom - w.SizeFull.y), belowTabs);
        y = std::max(std::min(y, std::floor(bottom - w.TitleBarHeight())), top);
        return ImVec2(x, y);
    };
    keep_windows_in_reach(room);
}
