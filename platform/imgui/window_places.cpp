#include "window_places.h"

#include <imgui_internal.h>

#include <unordered_map>

namespace {

// A window moved only to keep it in reach: where it was meant to stand,
// where it was put, where Dear ImGui then kept it, and where it would stand
// on the largest screen.
struct MovedWindow {
    ImVec2 meant, placed, keptAt, goesBack;
};
std::unordered_map<ImGuiID, MovedWindow> moved_windows;
ImVec2 largest_screen;

bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

decltype(ImGuiSettingsHandler::WriteAllFn) dear_imgui_window_writer = nullptr;

// Dear ImGui's writer of the "Window" sections, with each remembered window
// where it goes back to.
void write_windows_where_they_go_back(ImGuiContext* ctx, ImGuiSettingsHandler* handler, ImGuiTextBuffer* buf) {
    struct Moved {
        ImGuiWindow* window;
        ImVec2 standsAt;
    };
    ImVector<Moved> moved;
    for (ImGuiWindow* w : ctx->Windows) {
        const auto kept = moved_windows.find(w->ID);
        if (kept == moved_windows.end()) continue;
        moved.push_back({w, w->Pos});
        w->Pos = kept->second.goesBack;
    }
    dear_imgui_window_writer(ctx, handler, buf);
    for (const Moved& m : moved) m.window->Pos = m.standsAt;
}

void save_windows_where_they_go_back() {
    ImGuiSettingsHandler* handler = ImGui::FindSettingsHandler("Window");
    if (!handler || handler->WriteAllFn == write_windows_where_they_go_back) return;
    dear_imgui_window_writer = handler->WriteAllFn;
    handler->WriteAllFn = write_windows_where_they_go_back;
}

// Where a window stands after Dear ImGui's own rule: what its Begin makes of
// a window at `pos` on a main viewport of size `screen`.
ImVec2 kept_by_dear_imgui(const ImGuiWindow& w, ImVec2 pos, ImVec2 screen) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    const float padX = ImMax(style.DisplayWindowPadding.x, style.DisplaySafeAreaPadding.x);
    const float padY = ImMax(style.DisplayWindowPadding.y, style.DisplaySafeAreaPadding.y);
    return ImVec2(ImClamp(pos.x, origin.x + padX - w.Size.x, origin.x + screen.x - padX),
                  ImClamp(pos.y, origin.y + padY - w.Size.y, origin.y + screen.y - padY));
}

}  // namespace

void forget_window_places() {
    moved_windows.clear();
    largest_screen = ImVec2(0, 0);
}

void keep_windows_in_reach(const WindowRoom& room) {
    save_windows_where_they_go_back();
    ImGuiContext& g = *GImGui;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // No room for any window: the windows stay where they were.
    if (vp->WorkSize.x <= 0 || vp->WorkSize.y <= 0) return;
    largest_screen = ImMax(largest_screen, vp->Size);
    const ImGuiWindow* leftAlone = room.leftAlone ? ImGui::FindWindowByName(room.leftAlone) : nullptr;
    const ImGuiWindowFlags placedByDearImGui =
        ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip;
    for (ImGuiWindow* w : g.Windows) {
        if (w == leftAlone || (w->Flags & placedByDearImGui)) continue;
        const bool fitted = room.fit && room.fit(*w);
        // One that something else moved since (the user, the program) or
        // that was made smaller here stands where it is meant to.
        auto kept = moved_windows.find(w->ID);
        if (kept != moved_windows.end() &&
            (fitted || !(same(w->Pos, kept->second.placed) || same(w->Pos, kept->second.keptAt) ||
                         same(w->Pos, kept_by_dear_imgui(*w, kept->second.placed, vp->Size))))) {
            moved_windows.erase(kept);
            kept = moved_windows.end();
        }
        const ImVec2 meant = kept != moved_windows.end() ? kept->second.meant : w->Pos;
        auto placeOn = [&](ImVec2 screen) { return room.place ? room.place(*w, meant, fitted, screen) : meant; };
        const ImVec2 place = placeOn(vp->Size);
        const ImVec2 standsAt = kept_by_dear_imgui(*w, place, vp->Size);
        if (same(standsAt, meant))
            moved_windows.erase(w->ID);
        else if (!fitted)
            moved_windows[w->ID] = {meant, place, standsAt,
                                    kept_by_dear_imgui(*w, placeOn(largest_screen), largest_screen)};
        if (same(standsAt, w->Pos)) continue;
        ImGui::SetWindowPos(w, standsAt);
        ImGui::MarkIniSettingsDirty(w);
    }
}
