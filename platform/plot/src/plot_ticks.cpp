/*
 * Places axis ticks and formats their labels, with no drawing. auto_ticks turns the axis length in
 * pixels into a tick count, asks nice_step for a rounded step and emits each multiple of that step
 * inside the range, labelled by format_tick. custom_ticks keeps only the given positions that fall
 * inside the range, taking their labels from the list or from format_tick.
 */
#include "plot_ticks.h"

#include <cmath>
#include <cstdio>

namespace plot {

double nice_step(double span, int target) {
    if (!(span > 0.0) || !std::isfinite(span) || target < 1) return 0.0;
    const double raw = span / target;
    // magnitude is the power of ten at or below raw, so residual lies in [1, 10); for span 360 and
    // target 8, raw 45 gives magnitude 10, residual 4.5, nice 5 and step 50.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double residual = raw / magnitude;
    double nice = 10.0;
    if (residual < 1.5) nice = 1.0;
    else if (residual < 3.0) nice = 2.0;
    else if (residual < 7.0) nice = 5.0;
    return nice * magnitude;
}

std::string format_tick(double value) {
    if (value == 0.0) value = 0.0;  // folds -0 into 0
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::vector<Tick> auto_ticks(Range range, float pixels, float pixels_per_tick) {
    std::vector<Tick> ticks;
    // Fewer than two target ticks, including a zero or negative pixels_per_tick, is raised to two.
    const int target = pixels_per_tick > 0 ? static_cast<int>(pixels / pixels_per_tick) : 0;
    const double step = nice_step(range.max - range.min, target < 2 ? 2 : target);
    if (step == 0.0) return ticks;
    const double first = std::ceil(range.min / step);
    const double last = std::floor(range.max / step);
    // More than a thousand ticks yields none at all rather than a huge list.
    if (last - first > 1000.0) return ticks;  // guards against absurd ranges
    for (double k = first; k <= last; k += 1.0) {
        double v = k * step;
        // Near-zero values, including -0 from k = ceil(-0.5) = -0.0, are stored as an exact 0.
        if (std::fabs(v) < step * 1e-9) v = 0.0;
        ticks.push_back({v, format_tick(v)});
    }
    return ticks;
}

std::vector<Tick> custom_ticks(Range range, const std::vector<double>& positions,
                               const std::vector<std::string>* labels) {
    std::vector<Tick> ticks;
    for (size_t i = 0; i < positions.size(); ++i) {
        const double v = positions[i];
        if (v < range.min || v > range.max) continue;
        // labels is indexed by position index, so it needs at least as many entries as positions.
        ticks.push_back({v, labels ? (*labels)[i] : format_tick(v)});
    }
    return ticks;
}

}  // namespace plot
