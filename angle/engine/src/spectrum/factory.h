// Builds the estimator that the engine options ask for.
#ifndef ANGLELIB_SPECTRUM_FACTORY_H
#define ANGLELIB_SPECTRUM_FACTORY_H

#include <memory>
#include <string>

#include "angle_spectrum.h"
#include "antenna_array.h"

namespace Spectrum {

struct EstimatorChoice {
    int dimension = 2;        // 1: one-dimensional scan
    std::string algorithm;    // "", "alg2" or "alg3"
    ArrayKind array_kind = ArrayKind::Grid4x4;
    double step = 0.0349066;  // grid step, radians
    double scan_end = 0;      // end of the one-dimensional scan, radians
    bool scan_end_follows_step = false;  // scan_end is pi less `step` itself
};

// Largest number of directions an estimator scans: finer grids would take
// minutes per report and gigabytes of memory.
constexpr double kMaxGridPoints = 4e6;

// Number of directions the estimator of this choice scans.
long double scanned_directions(const EstimatorChoice& choice);

// Largest grid step with which the scan of this choice can still locate a
// source: the grid it really has must hold three directions in every half
// turn its range covers (five round the circle), not counting one that
// comes round to the start after a whole turn. The elevation grid ends at
// the zenith, so its step is at most an eighth of a turn. Never above a
// quarter turn.
double largest_usable_step(const EstimatorChoice& choice);

// Null when the choice has no estimator (the context then keeps its own) or
// its grid has more than kMaxGridPoints directions.
std::unique_ptr<AngleSpectrum> make_estimator(const EstimatorChoice& choice);

}  // namespace Spectrum

#endif
