// Arithmetic of the polar direction view: radius and centre, where a tag
// goes, how it fades, when it is forgotten, and its label. No drawing.
#pragma once

#include <imgui.h>

#include <cstddef>

constexpr double kTagFadeSeconds = 20.0;    // tags fade out over this age
constexpr double kTagForgetSeconds = 30.0;  // the engine forgets older tags
constexpr float kMinViewRadius = 100.0f;    // below this nothing is drawn
constexpr float kViewMargin = 35.0f;        // at least between the circle and the window's edge
constexpr std::size_t kTagLabelSize = 200;

// A screen rectangle.
struct Box {
    ImVec2 min, max;
    // True when the two share more than an edge, or come closer than `gap`.
    bool near(const Box& other, float gap = 0) const;
};

// The "azimuth" and "elevation" signs right of the circle: an arc of radius
// 1.5 R from -0.2 to 0.2 radians with its word right of it at the centre's
// height, and an arrow from 1.5 R - 10 towards the centre, ending at 1.25 R,
// with its word below it. The word "elevation" starts under the arrow's end
// where it ends clear of the arc; else it moves left as far as clears the arc
// while it stays clear of the "0" angle label; else it goes below the arc.
struct SignPlace {
    ImVec2 azimuth_word;  // top-left corners
    ImVec2 elevation_word;
    Box azimuth_sign;    // the arc with its word
    Box elevation_sign;  // the arrow with its word
};

constexpr float kSignArcHalfAngle = 0.2f;  // radians either side of the axis
constexpr float kSignGap = 3.0f;           // between a sign and what must stay clear of it

// `zero_label_right`: x of the right edge of the "0" angle label.
SignPlace sign_place(ImVec2 centre, float radius, ImVec2 azimuth_text, ImVec2 elevation_text, float zero_label_right);

struct DirectionFrame {
    ImVec2 centre;
    float radius;
    bool drawn;  // false when the window is too small
};

// R = min(size) / 2 - 35 around the window's centre, less where the angle
// labels outside the circle need more room than 35 pixels: `label_room` is
// the widest label's size plus the gap to keep from the window's edge.
DirectionFrame direction_frame(ImVec2 window_pos, ImVec2 window_size, ImVec2 label_room = ImVec2(0, 0));

// Screen point of a direction: azimuth counter-clockwise from the axis
// pointing right, elevation 0 on the outer circle and pi/2 at the centre
// (radians).
ImVec2 tag_point(ImVec2 centre, float radius, float azimuth, float elevation);

// Alpha byte of a tag `age` seconds old: 255 when new, falling to 0 at 20 s;
// -1 when the tag is not drawn at all (20 s or older).
int tag_alpha(double age);

// The engine's 24-bit tag colour (red in the low byte) with an alpha byte.
ImU32 tag_colour(unsigned colour, int alpha);

// Time before which the engine forgets tags.
double forget_before(double now);

// "address\nN.Nm" into `buffer`, cut to fit.
void format_tag_label(char* buffer, std::size_t size, const char* address, float distance);

// Text of the angle label at `degrees` (0, 30, ..., 330): "0" ... "150",
// "+/-180", "-150" ... "-30".
void format_angle_label(char* buffer, std::size_t size, int degrees);

// Top-left corner of the angle label of `degrees` with text size `text`,
// just outside the outer circle.
ImVec2 angle_label_pos(ImVec2 centre, float radius, int degrees, ImVec2 text);

// Top-left corner of a tag's label of size `text`: 8 pixels right of the dot
// and 5 above it, or left of the dot where the label would pass the view's
// right edge or come near a sign, and moved inside the view [view_min,
// view_max] where it would still leave it.
ImVec2 tag_label_pos(ImVec2 dot, ImVec2 text, ImVec2 view_min, ImVec2 view_max, const SignPlace* signs = nullptr);

// Degrees to radians with pi as a single-precision constant.
float degrees_to_radians(float degrees);
