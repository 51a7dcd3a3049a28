/*
 * Turns window, text sizes and tag data into screen positions, colours and label texts for the
 * polar direction view, with no drawing. The functions are independent, except that tag_label_pos
 * steers clear of the boxes sign_place returns, and sign_place needs the zero label's right edge
 * that angle_label_pos fixes.
 */
#include "direction_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr float kPi = 3.14159265358979f;
}

float degrees_to_radians(float degrees) { return degrees * kPi / 180.0f; }

bool Box::near(const Box& o, float gap) const {
    // With gap 0 the strict tests make boxes that only share an edge not near.
    return min.x < o.max.x + gap && o.min.x < max.x + gap && min.y < o.max.y + gap && o.min.y < max.y + gap;
}

SignPlace sign_place(ImVec2 c, float r, ImVec2 azimuth_text, ImVec2 elevation_text, float zero_label_right) {
    SignPlace s;
    // The arc is 2 pixels thick: its inner edge lies 1 pixel inside 1.5 R.
    const float arc = 1.5f * r;
    const float inner = arc - 1.0f;
    const float half_height = arc * std::sin(kSignArcHalfAngle) + 1.0f;
    s.azimuth_word = ImVec2(c.x + arc, c.y);
    // The arc's ends reach furthest left, at 1.5R*cos(0.2); the box extends right and down to
    // whichever of arc and word reaches further.
    s.azimuth_sign = {ImVec2(c.x + arc * std::cos(kSignArcHalfAngle) - 1.0f, c.y - half_height),
                      ImVec2(std::max(c.x + arc + 1.0f, s.azimuth_word.x + azimuth_text.x),
                             std::max(c.y + half_height, s.azimuth_word.y + azimuth_text.y))};

    // Under the arrow the arc curves left as it goes down: what limits the
    // word is the arc at the word's lower edge.
    const float top = 5.0f;
    const float lowest = std::min(top + elevation_text.y, half_height);
    // The arc's inner edge at that depth, by Pythagoras, less the gap. For R=100 and a word 60 by
    // 13: lowest is 18 and clear_right is centre+144.9. The word placed at 1.25R would end at 185;
    // moved left, it would start at 84.9, left of an 8-wide zero label that ends at 108 plus the
    // gap. So the word goes below the arc.
    const float clear_right = c.x + std::sqrt(inner * inner - lowest * lowest) - kSignGap;
    if (c.x + 1.25f * r + elevation_text.x <= clear_right)
        s.elevation_word = ImVec2(c.x + 1.25f * r, c.y + top);
    else if (clear_right - elevation_text.x >= zero_label_right + kSignGap)
        s.elevation_word = ImVec2(clear_right - elevation_text.x, c.y + top);
    else
        s.elevation_word = ImVec2(c.x + 1.25f * r, c.y + half_height + kSignGap);
    const ImVec2 word_end(s.elevation_word.x + elevation_text.x, s.elevation_word.y + elevation_text.y);
    s.elevation_sign = {ImVec2(std::min(c.x + 1.25f * r, s.elevation_word.x), c.y - 5.0f),
                        ImVec2(std::max(c.x + arc - 10.0f, word_end.x), word_end.y)};
    return s;
}

DirectionFrame direction_frame(ImVec2 pos, ImVec2 size, ImVec2 label_room) {
    // For a 400x300 window with label room (40, 20): min(200-40, 150-35) = 115, which is drawn.
    const float radius = std::min(size.x * 0.5f - std::max(kViewMargin, label_room.x),
                                  size.y * 0.5f - std::max(kViewMargin, label_room.y));
    const ImVec2 centre(pos.x + size.x * 0.5f, pos.y + size.y * 0.5f);
    return {centre, radius, radius >= kMinViewRadius};
}

ImVec2 tag_point(ImVec2 centre, float radius, float azimuth, float elevation) {
    // y is subtracted since screen y grows downward, which makes azimuth turn counter-clockwise on
    // screen.
    const float rho = std::cos(elevation) * radius;
    return ImVec2(centre.x + std::cos(azimuth) * rho, centre.y - std::sin(azimuth) * rho);
}

int tag_alpha(double age) {
    if (!(age < kTagFadeSeconds)) return -1;  // also for a NaN age
    // Age 5 gives 15*255/20 = 191.25, truncated to 191.
    const double alpha = (kTagFadeSeconds - age) * 255.0 / kTagFadeSeconds;
    return static_cast<int>(std::min(alpha, 255.0));  // a clock step back keeps it opaque
}

ImU32 tag_colour(unsigned colour, int alpha) {
    return (colour & 0x00FFFFFFu) | (static_cast<ImU32>(alpha & 0xFF) << 24);
}

double forget_before(double now) { return now - kTagForgetSeconds; }

void format_tag_label(char* buffer, std::size_t size, const char* address, float distance) {
    std::snprintf(buffer, size, "%s\n%.1fm", address ? address : "", distance);
}

void format_angle_label(char* buffer, std::size_t size, int degrees) {
    if (degrees == 180)
        std::snprintf(buffer, size, "+/-180");
    else
        std::snprintf(buffer, size, "%d", degrees < 180 ? degrees : degrees - 360);
}

ImVec2 angle_label_pos(ImVec2 centre, float radius, int degrees, ImVec2 text) {
    const float a = degrees_to_radians(static_cast<float>(degrees));
    const float w = std::ceil(text.x);
    const float h = text.y;
    // At 0 degrees the label's left edge touches the circle, at 90 its bottom edge.
    return ImVec2(centre.x + std::cos(a) * (radius + w / 2) - w / 2,
                  centre.y - std::sin(a) * (radius + h / 2) - h / 2);
}

ImVec2 tag_label_pos(ImVec2 dot, ImVec2 text, ImVec2 view_min, ImVec2 view_max, const SignPlace* signs) {
    // The max comes last, so a label taller than the view keeps its top at view_min.y.
    const float y = std::max(view_min.y, std::min(dot.y - 5, view_max.y - text.y));
    float x = dot.x + 8;
    const Box right{ImVec2(x, y), ImVec2(x + text.x, y + text.y)};
    const bool on_a_sign =
        signs && (right.near(signs->azimuth_sign, kSignGap) || right.near(signs->elevation_sign, kSignGap));
    if (x + text.x > view_max.x || on_a_sign) x = dot.x - 8 - text.x;
    x = std::max(view_min.x, std::min(x, view_max.x - text.x));
    return ImVec2(x, y);
}
