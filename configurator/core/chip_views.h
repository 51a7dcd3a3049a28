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
// many a line as fit, each but the last followed by ","; when they are more
// than the room holds, its last line ends in how many more there are
// ("+N more"), or says "N users" when no name fits beside that on the one
// line of the room.
std::vector<std::string> pin_user_lines(const std::vector<PinUse>& users, float width, int capacity,
                                        const std::function<float(const std::string&)>& measure);

// Peripheral box layout inside the package body, in pixels.
struct BoxLayout {
    float width, height, gap;
};
BoxLayout peripheral_box_layout(const CChip& chip);
