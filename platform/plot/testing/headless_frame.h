// Dear ImGui without a window or renderer, for checks on draw lists.
//
//   HeadlessImGui gui;              // context, font atlas, display size
//   gui.new_frame();
//   ImGui::Begin("w"); ... ImDrawList* dl = ImGui::GetWindowDrawList(); ...
//   ImGui::End();
//   gui.end_frame();
#pragma once

#include <imgui.h>

namespace plot_testing {

class HeadlessImGui {
public:
    explicit HeadlessImGui(ImVec2 display = ImVec2(1920, 1080)) {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(ctx_); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    void new_frame() { ImGui::NewFrame(); }
    void end_frame() { ImGui::Render(); }

private:
    ImGuiContext* ctx_;
};

// Count and centroid of the vertices of one colour from vertex `first` on,
// optionally only those inside the rectangle [lo, hi].
struct ColourHits {
    int count = 0;
    ImVec2 centre;
    ImVec2 min{1e9f, 1e9f};
    ImVec2 max{-1e9f, -1e9f};
};

inline ColourHits find_colour(const ImDrawList* dl, ImU32 colour, int first = 0,
                              ImVec2 lo = ImVec2(-1e9f, -1e9f), ImVec2 hi = ImVec2(1e9f, 1e9f)) {
    ColourHits hits;
    double sx = 0, sy = 0;
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = dl->VtxBuffer[i];
        if (v.col != colour) continue;
        if (v.pos.x < lo.x || v.pos.y < lo.y || v.pos.x > hi.x || v.pos.y > hi.y) continue;
        ++hits.count;
        sx += v.pos.x;
        sy += v.pos.y;
        hits.min = ImVec2(v.pos.x < hits.min.x ? v.pos.x : hits.min.x, v.pos.y < hits.min.y ? v.pos.y : hits.min.y);
        hits.max = ImVec2(v.pos.x > hits.max.x ? v.pos.x : hits.max.x, v.pos.y > hits.max.y ? v.pos.y : hits.max.y);
    }
    if (hits.count) hits.centre = ImVec2(float(sx / hits.count), float(sy / hits.count));
    return hits;
}

}  // namespace plot_testing
