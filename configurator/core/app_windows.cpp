#include "app_windows.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

static float views_top_y = 0;

void set_views_top(float y) { views_top_y = y; }

float views_top() { return views_top_y; }

void keep_title_bars_inside(const char* mainWindow)
{
    ImGuiContext& g = *GImGui;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // No room for any window: the windows stay where they were.
    if (vp->WorkSize.x <= 0 || vp->WorkSize.y <= 0) return;
    const ImGuiWindow* main = ImGui::FindWindowByName(mainWindow);
    // Whole pixels, as window positions are: a bound between two pixels
    // would move a window back and forth.
    const float left = std::ceil(vp->WorkPos.x), right = std::floor(vp->WorkPos.x + vp->WorkSize.x);
    const float top = std::ceil(vp->WorkPos.y + (main ? main->MenuBarHeight() : 0));
    const float bottom = std::floor(vp->WorkPos.y + vp->WorkSize.y);
    const float belowTabs = std::max(top, std::ceil(views_top_y));
    const ImGuiWindowFlags leftAlone =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip;
    // The most a window may measure: the main window below its tabs (so
    // below its menu bar), where it covers neither.
    const ImVec2 most(right - left, bottom - belowTabs);
    const bool roomForWindows = most.x >= g.Style.WindowMinSize.x && most.y >= g.Style.WindowMinSize.y;
    for (ImGuiWindow* w : g.Windows) {
        if (w == main || (w->Flags & leftAlone)) continue;
        // One that has just taken its size (from the design file, its first
        // use or its content) is made no larger than that.
        bool sizing = w->Appearing || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0;
        bool madeToFit = roomForWindows && sizing && (w->SizeFull.x > most.x || w->SizeFull.y > most.y);
        if (madeToFit) {
            ImGui::SetWindowSize(w, ImVec2(std::min(w->SizeFull.x, most.x), std::min(w->SizeFull.y, most.y)));
            ImGui::MarkIniSettingsDirty(w);
        }
        // Left edge first, then the right end: the close button wins.
        float x = std::min(std::max(w->Pos.x, left), std::floor(right - w->SizeFull.x));
        // The whole title bar below the menu bar and above the bottom edge;
        // where both cannot be, below the menu bar. One above or over the
        // menu bar goes below the tabs, covering neither.
        float y = w->Pos.y < top ? belowTabs : w->Pos.y;
        // One just made to fit lies whole below the tabs, its corners in view.
        if (madeToFit) y = std::max(std::min(y, bottom - w->SizeFull.y), belowTabs);
        y = std::max(std::min(y, std::floor(bottom - w->TitleBarHeight())), top);
        if (x == w->Pos.x && y == w->Pos.y) continue;
        ImGui::SetWindowPos(w, ImVec2(x, y));
        ImGui::MarkIniSettingsDirty(w);
    }
}
