#include "editor_window.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui_helpers.h"

bool begin_editor_window(const char* title, bool* open)
{
    float fs = ImGui::GetFontSize();
    ImGui::SetNextWindowSize(ImVec2(30 * fs * font_width_factor(), 30 * fs), ImGuiCond_FirstUseEver);
    return ImGui::Begin(title, open, ImGuiWindowFlags_NoCollapse);
}

void end_editor_window()
{
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Kept in the window's storage: the width the program still chooses (0
    // before the window's first frame, -1 once the user sized it), and, of
    // the frame before, how far the content region and the content reached
    // from the window's left edge.
    ImGuiStorage& storage = w->StateStorage;
    const ImGuiID chosenKey = ImGui::GetID("##editor width"), regionKey = ImGui::GetID("##editor region"),
                  reachKey = ImGui::GetID("##editor reach");
    float chosen = storage.GetFloat(chosenKey, 0);
    float regionBefore = storage.GetFloat(regionKey, 0), reachBefore = storage.GetFloat(reachKey, 0);
    float region = w->ContentRegionRect.Max.x - w->Pos.x, reach = w->DC.CursorMaxPos.x - w->Pos.x;
    storage.SetFloat(regionKey, region);
    storage.SetFloat(reachKey, reach);
    // Content that reaches further as the region widens (a control as wide
    // as the row allows, with something after it) would widen the window
    // without end: after the window's first frame, it widens only when its
    // content reaches further than the region's own change explains.
    bool reachesFurther = chosen == 0 || reach - reachBefore > region - regionBefore + 0.5f;
    if (chosen == 0)
        chosen = w->SizeFull.x;
    else if (chosen > 0 && w->SizeFull.x != chosen)
        chosen = -1;
    float over = reach - region;
    if (chosen > 0 && !w->SkipItems && over >= 1 && reachesFurther) {
        const ImGuiViewport* screen = ImGui::GetMainViewport();
        float width = std::min(std::ceil(w->SizeFull.x + over + 2 * ImGui::GetFontSize()), screen->WorkSize.x);
        float right = screen->WorkPos.x + screen->WorkSize.x;
        if (w->Pos.x + width > right) ImGui::SetWindowPos(ImVec2(std::max(screen->WorkPos.x, right - width), w->Pos.y));
        ImGui::SetWindowSize(ImVec2(width, w->SizeFull.y));
        chosen = w->SizeFull.x;
    }
    storage.SetFloat(chosenKey, chosen);
    ImGui::End();
}
