// Tick placement for chart axes: pure arithmetic, no drawing.
#pragma once

#include <plot/plot.h>

#include <vector>

namespace plot {

// "Nice" step (1, 2 or 5 times a power of ten) so that about `target` steps
// cover `span`. Returns 0 for an empty or invalid span.
double nice_step(double span, int target);

// Ticks at multiples of a nice step inside [range.min, range.max], aiming at
// one tick every `pixels_per_tick` pixels of an axis `pixels` long.
std::vector<Tick> auto_ticks(Range range, float pixels, float pixels_per_tick);

// Custom ticks: positions inside the range, with their labels or, without
// labels, the positions formatted as numbers.
std::vector<Tick> custom_ticks(Range range, const std::vector<double>& positions,
                               const std::vector<std::string>* labels);

// A value as a short axis label ("%g", no "-0").
std::string format_tick(double value);

}  // namespace plot
