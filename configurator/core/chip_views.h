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

// While the top view is at its default, makes it show the whole package with
// its pins, and a line of text beside them for their users, inside the screen
// rectangle viewMin..viewMax: centred, and smaller than the default scale
// when it must be. A view moved or zoomed by the user
// or by the design file is left alone.
void fit_default_top_view(CChip& chip, ImVec2 viewMin, ImVec2 viewMax);

// While the clock tree is at its default, moves it down when it must, so
// that all it draws lies below the screen y `top` (the filter's row). A view
// moved or zoomed by the user or by the design file is left alone.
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
