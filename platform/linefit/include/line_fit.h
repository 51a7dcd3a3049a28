// Least-squares straight line through points: the one fit behind the
// phase-slope estimates of the angle engine and the frequency-offset library.
#pragma once

#include <optional>

namespace linefit {

struct Line {
    double intercept;
    double slope;
};

// Fits y = intercept + slope * x through the points, reading each point's
// coordinates with x(point) and y(point). No line without points; points that
// all share one x have no slope and give the flat line through their mean.
template <typename Points, typename X, typename Y>
std::optional<Line> fit(const Points& points, X x, Y y) {
    double n = 0, mx = 0, my = 0;
    for (const auto& p : points) {
        mx += x(p);
        my += y(p);
        n += 1;
    }
    if (n == 0) return std::nullopt;
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (const auto& p : points) {
        const double dx = x(p) - mx;
        sxy += dx * (y(p) - my);
        sxx += dx * dx;
    }
    const double slope = sxx > 0 ? sxy / sxx : 0.0;
    return Line{my - slope * mx, slope};
}

}  // namespace linefit
