// Estimator factory.
#include "factory.h"

#include <algorithm>
#include <cmath>

#include "estimators.h"

namespace Spectrum {

namespace {
constexpr double kPi = 3.14159265358979323846;

// The two-dimensional grids: azimuth over the whole circle, elevation from
// the plane of the array to straight above it.
double azimuth_end(double step) { return (double)(float)(2 * kPi - step); }
constexpr double kElevationEnd = kPi / 2;

// Directions an axis of `range` radians needs to locate a source: three in
// every half turn it covers, so that a peak has a direction on either side.
int directions_needed(double range) { return 1 + 2 * (int)std::max(1.0, std::ceil(range / kPi)); }
}  // namespace

double largest_usable_step(const EstimatorChoice& c)
{
    if (c.dimension != 1) {
        // The elevation grid ends at the zenith (closed_grid_points); at
        // this step the azimuth circle holds eight directions.
        return kElevationEnd / (directions_needed(kElevationEnd) - 1);
    }
    // The grid has round(scan_end / step) + 1 directions (grid_points); a
    // direction at or past the whole turn comes round to the start again
    // and adds none (closed_grid_points' rounding of the step).
    const int needed = directions_needed(c.scan_end);
    const double grid = c.scan_end_follows_step ? kPi / (needed - 0.5) : c.scan_end / (needed - 1.5);
    const double before_whole_turn = 2 * kPi / (needed - 1 + kStepRounding);
    return std::min({grid, before_whole_turn, kPi / 2});
}

long double scanned_directions(const EstimatorChoice& c)
{
    if (c.dimension == 1)
        return grid_count(0, c.scan_end, c.step);
    return grid_count(0, azimuth_end(c.step), c.step) * closed_grid_count(0, kElevationEnd, c.step);
}

std::unique_ptr<AngleSpectrum> make_estimator(const EstimatorChoice& c)
{
    const double step = c.step;
    if (scanned_directions(c) > kMaxGridPoints)
        return nullptr;
    if (c.dimension == 1)
        return std::make_unique<OneDimensionMUSIC>("MUSIC", 0.0, c.scan_end, step);
    const double az_to = azimuth_end(step);
    const double el_to = kElevationEnd;
    if (c.algorithm == "alg3")
        return std::make_unique<TwoDimensionFBMUSIC>(0.0, az_to, step, 0.0, el_to, step);
    if (c.algorithm == "alg2") {
        switch (c.array_kind) {
        case ArrayKind::Grid4x4:
            return std::make_unique<TwoDimensionSpatialMUSIC4x4>(0.0, az_to, step, 0.0, el_to, step);
        case ArrayKind::Grid3x3:
        case ArrayKind::Open3x3:
            return std::make_unique<TwoDimensionSpatialMUSIC3x3>(0.0, az_to, step, 0.0, el_to, step);
        case ArrayKind::DualPol4x4:
            return std::make_unique<TwoDimensionSpatialMUSICDP>(16, 6, 0.0, az_to, step, 0.0, el_to, step);
        case ArrayKind::DualPol3x3:
            return std::make_unique<TwoDimensionSpatialMUSICDP>(9, 6, 0.0, az_to, step, 0.0, el_to, step);
        default: return nullptr;
        }
    }
    return std::make_unique<TwoDimensionMUSIC>("MUSIC", 0.0, az_to, step, 0.0, el_to, step);
}

}  // namespace Spectrum
