// Estimator factory.
#include "factory.h"

#include <cmath>

#include "estimators.h"

namespace Spectrum {

namespace {
constexpr double kPi = 3.14159265358979323846;

// The two-dimensional grids: azimuth over the whole circle, elevation from
// the plane of the array to straight above it.
double azimuth_end(double step) { return (double)(float)(2 * kPi - step); }
constexpr double kElevationEnd = kPi / 2;
}  // namespace

double scanned_directions(const EstimatorChoice& c)
{
    if (c.dimension == 1)
        return (double)grid_points(0, c.scan_end, c.step);
    return (double)grid_points(0, azimuth_end(c.step), c.step) *
           (double)closed_grid_points(0, kElevationEnd, c.step);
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
