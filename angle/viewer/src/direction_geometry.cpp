#include "direction_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr float kPi = 3.14159265358979f;
}

float degrees_to_radians(float degrees) { return degrees * kPi / 180.0f; }

DirectionFrame direction_frame(ImVec2 pos, ImVec2 size, ImVec2 label_room) {
    const float radius = std::min(size.x * 0.5f - std::max(kViewMargin, label_room.x),
                                  size.y * 0.5f - std::max(kViewMargin, label_room.y));
    const ImVec2 centre(pos.x + size.x * 0.5f, pos.y + size.y * 0.5f);
    return {centre, radius, radius >= kMinViewRadius};
}

ImVec2 tag_point(ImVec2 centre, float radius, float azimuth, float elevation) {
    const float rho = std::cos(elevation) * radius;
    return ImVec2(centre.x + std::cos(azimuth) * rho, centre.y - std::sin(azimuth) * rho);
}

int tag_alpha(double age) {
    if (!(age < kTagFadeSeconds)) return -1;  // also for a NaN age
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
    return ImVec2(centre.x + std::cos(a) * (radius + w / 2) - w / 2,
                  centre.y - std::sin(a) * (radius + h / 2) - h / 2);
}

ImVec2 tag_label_pos(ImVec2 dot, ImVec2 text, ImVec2 view_min, ImVec2 view_max) {
    float x = dot.x + 8;
    if (x + text.x > view_max.x) x = dot.x - 8 - text.x;
    x = std::max(view_min.x, std::min(x, view_max.x - text.x));
    const float y = std::max(view_min.y, std::min(dot.y - 5, view_max.y - text.y));
    return ImVec2(x, y);
}
