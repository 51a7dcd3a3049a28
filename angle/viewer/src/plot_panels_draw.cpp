// Drawing of the plot panels with the chart layer.
#include "plot_panels.h"

#include <plot/plot.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {

// Shared by every BaseSNRPlotter: each entry points into a panel's labels strings, and the entries
// are refilled only when that panel's limits_dirty is set.
const char* tick_labels[BaseSNRPlotter::kMaxTicks];
constexpr double tick_positions[BaseSNRPlotter::kMaxTicks] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
};
// How many entries of tick_labels the last refill filled.
std::size_t tick_count = 0;

// The panel's size in the room left in the current window.
ImVec2 fitted_here(ImVec2 own, int panels) {
    return fitted_panel_size(own, ImGui::GetContentRegionAvail(), ImGui::GetStyle().ItemSpacing.y, panels);
}

}  // namespace

// Each panel gets at most its own size and an equal share of the height left after the gaps
// between panels. For example, own (600, 300), avail (500, 401), spacing 4 and two panels give
// width 500 and height floor(397 / 2) = 198; each is then raised to its minimum.
ImVec2 fitted_panel_size(ImVec2 own, ImVec2 avail, float spacing, int panels) {
    // Zero or negative counts act as one panel.
    panels = std::max(panels, 1);
    const float width = std::min(own.x, std::floor(avail.x));
    const float height = std::min(own.y, std::floor((avail.y - (panels - 1) * spacing) / panels));
    return ImVec2(std::max(width, kMinPanelWidth), std::max(height, kMinPanelHeight));
}

// Called from draw only when limits_dirty is set, and before begin_plot, so the limits reach the
// plot begun next.
void Plotter::apply_limits() {
    const AxisLimits l = effective_limits();
    plot::set_next_axis_limits(plot::AxisX, l.x_min, l.x_max, plot::Cond::Always);
    plot::set_next_axis_limits(plot::AxisY1, l.y_min, l.y_max, plot::Cond::Always);
}

void AmplitudePlotter::draw(float extra_width, int panels) {
    if (limits_dirty) {
        apply_limits();
        limits_dirty = false;
    }
    plot::PlotSetup setup;
    setup.y2_enabled = true;
    setup.y2_label = "Degree";
    setup.y2_grid = false;
    setup.legend = plot::LegendPlace::OutsideBelowInRow;
    if (plot::begin_plot(title, fitted_here(ImVec2(kIqPanelWidth + extra_width, kPanelHeight), panels), setup)) {
        plot_series();
        plot::end_plot();
    }
}

// n comes from index, so amplitude and phase must hold at least as many values.
void AmplitudePlotter::plot_series() {
    if (index.empty()) return;
    const int n = static_cast<int>(index.size());
    plot::plot_line("Amplitude", index.data(), amplitude.data(), n, plot::AxisY1);
    plot::plot_line("Phase", index.data(), phase.data(), n, plot::AxisY2);
}

void BaseSNRPlotter::draw(float extra_width, int panels) {
    // Puts the panel beside the previous item, one item spacing in.
    ImGui::SameLine();
    if (limits_dirty) {
        limits_dirty = false;
        // Only the first bars get labels: the tick tables have 32 entries.
        tick_count = std::min(labels.size(), kMaxTicks);
        for (std::size_t i = 0; i < tick_count; ++i) tick_labels[i] = labels[i].c_str();
    }
    // Ticks are set again in every frame, ahead of begin_plot, while labels exist.
    if (!labels.empty())
        plot::set_next_axis_ticks(plot::AxisX, tick_positions, static_cast<int>(tick_count), tick_labels, false);
    if (plot::begin_plot(title, fitted_here(ImVec2(kSnrPanelWidth + extra_width, kPanelHeight), panels))) {
        plot::plot_bars("", values.data(), static_cast<int>(values.size()), 0.5);
        plot::end_plot();
    }
}
