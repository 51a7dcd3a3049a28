// Line and bar items of the chart layer.
#include "plot_state.h"

#include <cmath>

namespace plot {

namespace {

bool finite(double v) { return std::isfinite(v); }

// Returns the chart being built, or null when no begin_plot/end_plot pair is open and the
// assertion is compiled out, so the item functions return early instead of writing into an unset
// chart.
CurrentPlot* plot_in_progress() {
    Context& ctx = context();
    IM_ASSERT(ctx.in_plot && "plot item outside begin_plot/end_plot");
    return ctx.in_plot ? &ctx.current : nullptr;
}

}  // namespace

void plot_line(const char* label, const float* xs, const float* ys, int count, Axis y_axis) {
    CurrentPlot* p = plot_in_progress();
    if (!p) return;
    // Any axis other than an enabled Y2 falls back to Y1, including AxisX and a Y2 request on a
    // chart without Y2.
    if (y_axis != AxisY2 || !p->setup.y2_enabled) y_axis = AxisY1;
    // The colour index is taken and the legend entry added before the data check, so an item with
    // no data still uses up a colour and later items keep theirs.
    const ImU32 colour = item_colour(p->items++);
    add_legend_entry(*p, label, colour);
    if (count <= 0 || !xs || !ys) return;

    // Each segment is its own line: joined polylines draw sharp turns (as
    // in noisy phase data) with broken mitres.
    bool have_last = false;
    ImVec2 last;
    for (int i = 0; i < count; ++i) {
        // A NaN or infinite point clears have_last, so the next finite point starts a new run
        // instead of being joined across the gap.
        if (!finite(xs[i]) || !finite(ys[i])) {  // a gap in the line
            have_last = false;
            continue;
        }
        note_data(*p, AxisX, xs[i]);
        note_data(*p, y_axis, ys[i]);
        const ImVec2 point(x_to_pixel(*p, xs[i]), y_to_pixel(*p, y_axis, ys[i]));
        if (have_last) p->draw_list->AddLine(last, point, colour, 1.5f);
        last = point;
        have_last = true;
    }
}

void plot_bars(const char* label, const float* values, int count, double width) {
    CurrentPlot* p = plot_in_progress();
    if (!p) return;
    const ImU32 colour = item_colour(p->items++);
    add_legend_entry(*p, label, colour);
    if (count <= 0 || !values) return;
    // Bar i is centred on x = i, so with width 0.5 bar 2 covers 1.75 to 2.25.
    const double half = width * 0.5;
    for (int i = 0; i < count; ++i) {
        if (!finite(values[i])) continue;
        const double x = i;
        note_data(*p, AxisX, x - half);
        note_data(*p, AxisX, x + half);
        // Noting 0 keeps the baseline inside the fitted Y1 range, so bars of all-positive values
        // still rise from zero.
        note_data(*p, AxisY1, 0.0);
        note_data(*p, AxisY1, values[i]);
        const float left = x_to_pixel(*p, x - half);
        const float right = x_to_pixel(*p, x + half);
        const float top = y_to_pixel(*p, AxisY1, values[i]);
        const float base = y_to_pixel(*p, AxisY1, 0.0);
        // Ordering top and base with ImMin/ImMax gives a valid rectangle for negative values too,
        // whose top in pixels lies below the baseline.
        p->draw_list->AddRectFilled(ImVec2(left, ImMin(top, base)), ImVec2(right, ImMax(top, base)), colour);
    }
}

}  // namespace plot
