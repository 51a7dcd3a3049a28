// Small immediate-mode chart layer on Dear ImGui draw lists.
//
// One chart at a time, between begin_plot() and end_plot():
//
//   plot::set_next_axis_limits(plot::AxisX, 0, 10, plot::Cond::Always);
//   if (plot::begin_plot("IQ", ImVec2(650, 400), setup)) {
//       plot::plot_line("Amplitude", xs, ys, n);
//       plot::end_plot();
//   }
//
// Charts keep their axis ranges between frames (keyed by title). An axis whose
// range was never set is fitted to the data of the first frame that has data.
// The user zooms with the mouse wheel (over the plot area: all axes; over an
// axis: that axis only), pans by dragging with the left button and refits all
// axes with a double click.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

namespace plot {

enum Axis { AxisX = 0, AxisY1 = 1, AxisY2 = 2, AxisCount = 3 };

enum class Cond {
    Once,    // only when the chart is shown for the first time
    Always,  // every frame it is given; user panning lasts until the next one
};

enum class LegendPlace {
    InsideTopLeft,       // inside the plot area, entries one per row
    OutsideBelowInRow,   // below the plot area, entries side by side
};

struct PlotSetup {
    const char* x_label = nullptr;  // null: no label
    const char* y1_label = nullptr;
    bool y2_enabled = false;
    const char* y2_label = nullptr;
    bool x_grid = true;
    bool y1_grid = true;
    bool y2_grid = true;
    LegendPlace legend = LegendPlace::InsideTopLeft;
};

struct Range {
    double min = 0.0;
    double max = 1.0;
};

struct Rect {
    ImVec2 min;
    ImVec2 max;
};

struct Tick {
    double value = 0.0;
    std::string label;
};

// Owns the per-chart state. One context is current at a time.
struct Context;
Context* create_context();
void destroy_context(Context* ctx);  // null: the current one
Context* current_context();
void set_current_context(Context* ctx);

// Apply to the next begin_plot() only.
void set_next_axis_limits(Axis axis, double min, double max, Cond cond);
// Custom ticks for the next chart: `count` positions with their labels (a
// null `labels` shows the positions as numbers). Without `keep_default` the
// automatic ticks of that axis are not drawn.
void set_next_axis_ticks(Axis axis, const double* positions, int count,
                         const char* const* labels, bool keep_default);

// Returns false when the chart is clipped away; then end_plot() must not be
// called. `size` components of 0 or less take the available room.
bool begin_plot(const char* title, ImVec2 size, const PlotSetup& setup = {});
void end_plot();

// Items; drawn into the current chart. A label that is empty or starts with
// "##" gets no legend entry.
void plot_line(const char* label, const float* xs, const float* ys, int count,
               Axis y_axis = AxisY1);
// Bar i is centred at x = i, `width` wide, from 0 to values[i].
void plot_bars(const char* label, const float* values, int count, double width);

// Colour of the n-th item plotted in a chart (from 0).
ImU32 item_colour(int n);

// Read-back of a chart's state as of its last end_plot(); null when the chart
// with this title was never drawn. Meant for tools and checks.
struct PlotInfo {
    Rect frame;                     // whole chart including title and legend
    Rect area;                      // plot area
    Range limits[AxisCount];        // axis ranges used for drawing
    std::vector<Tick> ticks[AxisCount];  // ticks drawn
    std::vector<std::string> legend;     // legend entries in order
    int items = 0;                  // items plotted
};
const PlotInfo* find_plot(const char* title);

}  // namespace plot
