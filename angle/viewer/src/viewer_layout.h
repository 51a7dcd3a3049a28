// Where the windows of a first start go, when Dear ImGui has no saved layout
// for them: inside the main window, the "Plot" window at the top left sized
// to its panels, and the direction view in the room beside it, at its own
// size (1500 x 900) where that fits, else as large as leaves its circle, its
// angle labels and its "azimuth" and "elevation" signs inside it.
#pragma once

#include <imgui.h>

struct WindowPlace {
    ImVec2 pos;
    ImVec2 size;
};

// The sizes of the current style and font the layout depends on.
struct LayoutMetrics {
    ImVec2 window_padding;
    ImVec2 item_spacing;
    float title_bar_height = 0;
    ImVec2 angle_label_room;  // as direction_frame() takes it
    float azimuth_sign_width = 0;
    float elevation_sign_width = 0;
};

// The direction view's size when there is room for it.
inline const ImVec2 kDirectionViewSize(1500, 900);

// Metrics of the current Dear ImGui style and font (inside a frame).
LayoutMetrics current_layout_metrics();

struct FirstStartLayout {
    WindowPlace plot;       // meaningful when the "Plot" window is shown
    WindowPlace direction;  // meaningful outside IQ mode
};

// The layout in a main window of `display` size: `plot` when the "Plot"
// window is shown, `iq` for its two IQ panels (else the "SNR" panel), with
// the panels `extra_width` wider than the OpenGL build's.
FirstStartLayout first_start_layout(ImVec2 display, bool plot, bool iq, float extra_width, const LayoutMetrics& m);
