// The two canvases of the main window: the package with its peripheral
// boxes, and the clock tree with its peripheral filter.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "records.h"

class CChip;

void draw_top_view_tab(CChip& chip);
void draw_clock_tree_tab(CChip& chip);

// While the top view fits itself (CChip::viewFitFrom), makes it show the
// whole package with its pins, and a line of text beside them for their
// users, inside the screen rectangle viewMin..viewMax: the default view
// where that shows it, else centred and as much smaller as it must be (never
// below the wheel's smallest zoom). Each frame fits it anew, from the
// default, to the window of that frame; a rectangle of no size leaves the
// last fit. A fit whose text is smaller than the view writes it for reading
// (kPinUsersSmallestText of the default size) was made for a window too
// small to show the package (CChip::topViewFitTooSmall).
void fit_default_top_view(CChip& chip, ImVec2 viewMin, ImVec2 viewMax);

// The top view as the design keeps it: a fit made for a window too small to
// show the package is not kept, but the default it fits itself from, so
// that the next start fits it to its own window.
void top_view_to_keep(const CChip& chip, float& scale, ImVec2& origin);

// The view is the default view of some UI scale (scale 170 s, origin 100 s,
// 100 s), which fits itself.
bool is_default_view(float scale, ImVec2 origin);

// While the clock tree fits itself (CChip::viewFitFrom), the default view
// moved down when it must, so that all it draws lies below the screen y `top`
// (the filter's row).
void fit_default_clock_tree_view(CChip& chip, float top);

// The lines that show a pin's users in a room `width` wide (as `measure`
// measures a text) and `capacity` lines high: the names in list order, as
// many a line as fit, each but the last followed by ","; a name wider than
// the room ends them. When not all are shown, how many more there are
// follows the last name shown ("+N more"), on a line of its own when it
// does not fit beside it; when no name fits beside that, "N users" alone;
// nothing when not even that fits.
std::vector<std::string> pin_user_lines(const std::vector<PinUse>& users, float width, int capacity,
                                        const std::function<float(const std::string&)>& measure);

// The smallest size at which the top view writes a pin's users, as a part of
// the UI's text size (16 pixels at UI scale 1): 11 pixels, about the size of
// the peripheral boxes' text, the smallest the view has for reading, and a
// little under the view's own text at its default zoom (about 13 pixels in
// the program's font). To fit its room a list is written smaller than the
// view's text down to this size, never below it; what does not fit then is
// counted. A view the user zoomed out further writes them at its own smaller
// size, as all its text.
constexpr float kPinUsersSmallestText = 11.0f / 16;
// That size in pixels for the current UI scale.
float pin_users_smallest_text();

// Peripheral box layout inside the package body, in pixels.
struct BoxLayout {
    float width, height, gap;
};
BoxLayout peripheral_box_layout(const CChip& chip);
