/*
 * Draws the direction result window each frame. It sizes the circle from the window and the room
 * the angle labels need, places the signs, draws the grid, then has the engine forget old tags and
 * draws each tag it still knows. The engine reports tags to a plain function pointer, so
 * show_result stores a lambda over its frame's locals in the global tag_visitor and passes
 * tag_trampoline to the engine. It clears the visitor before ending the window.
 */
#include "direction_view.h"

#include "direction_geometry.h"
#include "engine_binding.h"
#include "viewer_layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

// Set only during show_result's walk over the engine's tags, so tag_trampoline does nothing at
// other times.
TagVisitor tag_visitor;
const char* const kAzimuthSign = "azimuth";
const char* const kElevationSign = "elevation";

namespace {

const ImU32 kGrid = IM_COL32(0, 50, 0, 255);
const ImU32 kAngleText = IM_COL32(80, 100, 0, 255);
const ImU32 kElevationText = IM_COL32(0, 100, 0, 255);
const ImU32 kTagText = IM_COL32(150, 150, 150, 255);

// Where the signs go in the current font.
SignPlace current_sign_place(ImVec2 c, float r) {
    char zero[16];
    format_angle_label(zero, sizeof zero, 0);
    const ImVec2 zero_size = ImGui::CalcTextSize(zero);
    // Same position and ceiled width that draw_grid gives the label, so the elevation word is
    // tested against the label as drawn.
    const float zero_right = angle_label_pos(c, r, 0, zero_size).x + std::ceil(zero_size.x);
    return sign_place(c, r, ImGui::CalcTextSize(kAzimuthSign), ImGui::CalcTextSize(kElevationSign), zero_right);
}

void draw_grid(ImDrawList* dl, ImVec2 c, float r, const SignPlace& signs) {
    // Six lines through the centre give twelve spokes 30 degrees apart; the 0 and 90 axes are
    // thicker.
    for (int a = 0; a <= 150; a += 30) {
        const float rad = degrees_to_radians(static_cast<float>(a));
        const ImVec2 d(r * std::cos(rad), r * std::sin(rad));
        dl->AddLine(ImVec2(c.x - d.x, c.y - d.y), ImVec2(c.x + d.x, c.y + d.y), kGrid,
                    (a == 0 || a == 90) ? 4.0f : 2.0f);
    }
    char text[16];
    for (int a = 0; a < 360; a += 30) {
        format_angle_label(text, sizeof text, a);
        const ImVec2 size = ImGui::CalcTextSize(text);
        dl->AddText(angle_label_pos(c, r, a, size), kAngleText, text);
    }

    // Azimuth sign: an arc outside the circle with its word.
    dl->PathArcTo(c, 1.5f * r, -kSignArcHalfAngle, kSignArcHalfAngle);
    dl->PathStroke(kGrid, 0, 2.0f);
    dl->AddText(signs.azimuth_word, kAngleText, kAzimuthSign);

    // Elevation sign: an arrow pointing to the centre with its word, which
    // keeps clear of the arc.
    dl->AddLine(ImVec2(c.x + 1.5f * r - 10, c.y), ImVec2(c.x + 1.25f * r, c.y), kGrid, 2.0f);
    dl->AddText(signs.elevation_word, kElevationText, kElevationSign);
    // The arrowhead's base at 1.375R spans 5 above and below the axis, the top of the elevation
    // sign's box, and its tip lies 10 pixels nearer the centre.
    dl->AddTriangleFilled(ImVec2(c.x + 1.375f * r, c.y + 5), ImVec2(c.x + 1.375f * r, c.y - 5),
                          ImVec2(c.x + 1.375f * r - 10, c.y), kGrid);

    for (int e = 0; e <= 80; e += 10) {
        // The ring for elevation e has radius R*cos(e), as in tag_point, so a tag at elevation 30
        // degrees lies on the 30 ring.
        const float er = std::cos(degrees_to_radians(static_cast<float>(e))) * r;
        if (er <= 0) continue;
        dl->AddCircle(c, er, kGrid, 0, 1.0f);
        // Rings 0 and 10 get no number; the rest are labelled on the vertical axis above and below
        // the centre.
        if (e < 20) continue;
        std::snprintf(text, sizeof text, "%d", e);
        const ImVec2 size = ImGui::CalcTextSize(text);
        dl->AddText(ImVec2(c.x - size.x / 2, c.y + er - size.y / 2), kElevationText, text);
        dl->AddText(ImVec2(c.x - size.x / 2, c.y - er - size.y / 2), kElevationText, text);
    }
}

}  // namespace

ImVec2 angle_label_room() {
    char text[16];
    ImVec2 widest(0, 0);
    for (int a = 0; a < 360; a += 30) {
        format_angle_label(text, sizeof text, a);
        const ImVec2 size = ImGui::CalcTextSize(text);
        widest = ImVec2(std::max(widest.x, std::ceil(size.x)), std::max(widest.y, size.y));
    }
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    // Padding is added so that, used as direction_frame's label_room, the labels keep off the
    // window's edge.
    return ImVec2(widest.x + padding.x, widest.y + padding.y);
}

void draw_tag(ImDrawList* dl, ImVec2 centre, float radius, ImVec2 view_min, ImVec2 view_max, const SignPlace& signs,
              char* label, double now, const char* address, float azimuth, float elevation, float distance,
              double last_seen, unsigned colour) {
    const int alpha = tag_alpha(now - last_seen);
    if (alpha < 0) return;
    const ImVec2 p = tag_point(centre, radius, azimuth, elevation);
    // Alpha truncates to 0 just under 20 s, e.g. at 19.95 s; then only the label is drawn.
    if (alpha != 0) dl->AddCircleFilled(p, 5.0f, tag_colour(colour, alpha));
    format_tag_label(label, kTagLabelSize, address, distance);
    const float size = ImGui::GetFontSize() * 0.8f;
    // Measured in the same font and reduced size it is drawn with, so tag_label_pos clamps its
    // real extent.
    const ImVec2 text = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, label);
    dl->AddText(ImGui::GetFont(), size, tag_label_pos(p, text, view_min, view_max, &signs), kTagText, label);
}

void tag_trampoline(const char* address, float azimuth, float elevation, float distance, double last_seen,
                    unsigned colour) {
    if (tag_visitor) tag_visitor(address, azimuth, elevation, distance, last_seen, colour);
}

void show_result(const WindowPlace& first_use) {
    ImGui::SetNextWindowPos(first_use.pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(first_use.size, ImGuiCond_FirstUseEver);
    ImGui::Begin("Direction Result", nullptr, ImGuiWindowFlags_NoTitleBar);
    const ImVec2 pos = ImGui::GetWindowPos();
    const DirectionFrame frame = direction_frame(pos, ImGui::GetWindowSize(), angle_label_room());
    // End must still pair with Begin on this early return.
    if (!frame.drawn) {
        ImGui::End();
        return;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const SignPlace signs = current_sign_place(frame.centre, frame.radius);
    draw_grid(dl, frame.centre, frame.radius, signs);

    char label[kTagLabelSize] = {};
    EngineApi& api = engine();
    const double now = api.now();
    // Done before the walk, with the cut-off 30 s before now; remaining tags 20 to 30 s old are
    // visited but skipped by tag_alpha.
    api.forget_outdated_tags(forget_before(now));
    // Tag labels stay inside the window's padding.
    const ImVec2 view_min(pos.x + ImGui::GetWindowContentRegionMin().x, pos.y + ImGui::GetWindowContentRegionMin().y);
    const ImVec2 view_max(pos.x + ImGui::GetWindowContentRegionMax().x, pos.y + ImGui::GetWindowContentRegionMax().y);
    // Captures by reference; every tag reuses the one label buffer, formatted anew each time.
    tag_visitor = [&](const char* address, float azimuth, float elevation, float distance, double last_seen,
                      unsigned colour) {
        draw_tag(dl, frame.centre, frame.radius, view_min, view_max, signs, label, now, address, azimuth, elevation,
                 distance, last_seen, colour);
    };
    api.foreach_known_tag_c(tag_trampoline);
    tag_visitor = nullptr;  // it refers to this frame's locals
    ImGui::End();
}
