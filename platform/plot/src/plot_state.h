// Per-chart and per-frame state of the chart layer (internal).
#pragma once

#include <plot/plot.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <vector>

namespace plot {

struct PlotState {
    std::string title;
    bool seen = false;
    Range limits[AxisCount];
    bool fit_pending[AxisCount] = {true, true, true};
    PlotInfo info;
};

// What set_next_* asked for the next chart.
struct NextPlot {
    bool limits_set[AxisCount] = {};
    Range limits[AxisCount];
    Cond cond[AxisCount] = {Cond::Once, Cond::Once, Cond::Once};
    bool ticks_set[AxisCount] = {};
    std::vector<double> tick_positions[AxisCount];
    std::vector<std::string> tick_labels[AxisCount];
    bool tick_has_labels[AxisCount] = {};
    bool keep_default_ticks[AxisCount] = {};
};

struct LegendEntry {
    std::string label;
    ImU32 colour;
};

// The chart between begin_plot() and end_plot().
struct CurrentPlot {
    PlotState* state = nullptr;
    PlotSetup setup;
    ImDrawList* draw_list = nullptr;
    ImRect frame;
    ImRect area;
    std::vector<Tick> ticks[AxisCount];
    bool has_data[AxisCount] = {};
    Range data[AxisCount];
    std::vector<LegendEntry> legend;
    int items = 0;
};

struct Context {
    std::map<ImGuiID, PlotState> plots;
    NextPlot next;
    CurrentPlot current;
    bool in_plot = false;
};

Context& context();

// Coordinate transforms of the current chart.
float x_to_pixel(const CurrentPlot& p, double x);
float y_to_pixel(const CurrentPlot& p, Axis axis, double y);

// Extends the data extents of the current chart for fitting.
void note_data(CurrentPlot& p, Axis axis, double value);

// Adds a legend entry unless the label is empty or starts with "##".
void add_legend_entry(CurrentPlot& p, const char* label, ImU32 colour);
void draw_legend(const CurrentPlot& p);

}  // namespace plot
