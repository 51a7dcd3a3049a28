// The two canvases of the main window: the package with its peripheral
// boxes, and the clock tree with its peripheral filter.
#pragma once

class CChip;

void draw_top_view_tab(CChip& chip);
void draw_clock_tree_tab(CChip& chip);

// Peripheral box layout inside the package body, in pixels.
struct BoxLayout {
    float width, height, gap;
};
BoxLayout peripheral_box_layout(const CChip& chip);
