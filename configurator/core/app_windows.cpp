#include "app_windows.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>

static float views_top_y = 0;

// A window moved only to keep it inside the main window: where the user had
// it, where it was put, and where Dear ImGui then kept it (it keeps a corner
// of every window on a tiny screen).
struct MovedWindow {
    ImVec2 userPlace, placed, keptAt;
};
static std::unordered_map<ImGuiID, MovedWindow> moved_windows;

void forget_user_places() { moved_windows.clear(); }

// Where Dear ImGui's Begin leaves a window at pos on this frame's screen.
static ImVec2 kept_by_dear_imgui(const ImGuiWindow* w, ImVec2 pos)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float padX = std::max(style.DisplayWindowPadding.x, style.DisplaySafeAreaPadding.x);
    const float padY = std::max(style.DisplayWindowPadding.y, style.DisplaySafeAreaPadding.y);
    return ImVec2(ImClamp(pos.x, vp->Pos.x + padX - w->Size.x, vp->Pos.x + vp->Size.x - padX),
                  ImClamp(pos.y, vp->Pos.y + padY - w->Size.y, vp->Pos.y + vp->Size.y - padY));
}

static bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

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
        // One that something else moved since (the user, the program) or
        // that took a new size here is where it is meant to be.
        auto kept = moved_windows.find(w->ID);
        if (kept != moved_windows.end() &&
            (madeToFit || !(same(w->Pos, kept->second.placed) || same(w->Pos, kept->second.keptAt) ||
                            same(w->Pos, kept_by_dear_imgui(w, kept->second.placed))))) {
            moved_windows.erase(kept);
            kept = moved_windows.end();
        }
        const ImVec2 from = kept != moved_windows.end() ? kept->second.userPlace : w->Pos;
        // Left edge first, then the right end: the close button wins.
        float x = std::min(std::max(from.x, left), std::floor(right - w->SizeFull.x));
        // The whole title bar below the menu bar and above the bottom edge;
        // where both cannot be, below the menu bar. One above or over the
        // menu bar goes below the tabs, covering neither.
        float y = from.y < top ? belowTabs : from.y;
        // One just made to fit lies whole below the tabs, its corners in view.
        if (madeToFit) y = std::max(std::min(y, bottom - w->SizeFull.y), belowTabs);
        y = std::max(std::min(y, std::floor(bottom - w->TitleBarHeight())), top);
        const ImVec2 place(x, y);
        if (same(place, from))
            moved_windows.erase(w->ID);
        else if (!madeToFit)
            moved_windows[w->ID] = {from, place, kept_by_dear_imgui(w, place)};
        if (same(place, w->Pos)) continue;
        ImGui::SetWindowPos(w, ImVec2(x, y));
        ImGui::MarkIniSettingsDirty(w);
    }
}
