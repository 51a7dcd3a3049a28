// The MUSIC-family direction estimators.
#ifndef ANGLELIB_SPECTRUM_ESTIMATORS_H
#define ANGLELIB_SPECTRUM_ESTIMATORS_H

#include <Eigen/Dense>
#include <map>
#include <vector>

#include "angle_spectrum.h"
#include "music.h"

namespace Spectrum {

// Number of points of a scan from `from` to `to` with `step`: the nearest
// whole number of steps, plus one. A scan over a circle or a half-circle ends
// a step before its start comes round again, so its points stay below the
// end of the circle.
long long grid_points(double from, double to, double step);
// The same number without grid_points' cap: also the number of points of a
// grid far too fine to be built, for any step above 0 (a long double holds
// the count of the finest).
long double grid_count(double from, double to, double step);

// Share of a step by which a point may pass an end: the rounding of a step
// given in single precision.
constexpr double kStepRounding = 1e-3;

// Number of points of a scan from `from` up to and including `to`, none
// beyond it: a point less than kStepRounding of a step past `to` counts as
// `to` itself.
long long closed_grid_points(double from, double to, double step);
long double closed_grid_count(double from, double to, double step);

// A scan of one angle (azimuth at elevation 0).
class OneDimension : public AngleSpectrum {
public:
    OneDimension(const char* name, double from, double to, double step);

    void Process(uint8_t reference_id, Steering steering, SampleMap& samples, double frequency) override;
    void SetQuality2Range(float first, float second) override;
    void FindPeak(std::vector<double>& angles) override;

    // (frequency, angle, ids, phasors out)
    using Steering1D = std::function<void(double, double, const std::vector<uint8_t>&, std::vector<Sample>&)>;
    virtual void ComputeSpectrum(uint8_t reference_id, Steering1D steering, SampleMap& samples,
                                 double frequency) = 0;
    virtual int EigenQuality(const Eigen::VectorXd& eigenvalues);

    void SetPlainScan(bool plain) { scan.SetPlain(plain); }
    const std::vector<double>& Values() const { return spectrum; }

    double from, to, step;
    std::vector<double> spectrum;
    float half_width = 10;

protected:
    void OnGeometryChanged() override { scan.ClearTables(); }
    GridScan scan;
};

class OneDimensionMUSIC : public OneDimension {
public:
    using OneDimension::OneDimension;
    void ComputeSpectrum(uint8_t reference_id, Steering1D steering, SampleMap& samples,
                         double frequency) override;
};

// A scan of azimuth and elevation; the spectrum holds one row per azimuth.
// Azimuth is a circle (the scan ends a step before it is round); elevation
// runs from el_from up to el_to and never beyond it.
class TwoDimension : public AngleSpectrum {
public:
    TwoDimension(const char* name, double az_from, double az_to, double az_step, double el_from,
                 double el_to, double el_step, double threshold = 10);

    void SetQuality2Range(float first, float second) override;
    void FindPeak(std::vector<double>& angles) override;
    virtual int EigenQuality(const Eigen::VectorXd& eigenvalues);
    bool IsTwoDimensional() const override { return true; }

    void SetPlainScan(bool plain) { scan.SetPlain(plain); }
    int Rows() const { return rows; }
    int Columns() const { return columns; }
    // Elevation of a grid column: never beyond el_to.
    double Elevation(int column) const;
    double Value(int row, int column) const { return spectrum[(size_t)row * columns + column]; }
    const std::vector<double>& Values() const { return spectrum; }

    double az_from, az_to, az_step;
    double el_from, el_to, el_step;
    float az_half_width = 15;
    float el_half_width = 10;

protected:
    // Eigen-decomposition, signal check and grid scan; clears `failed` when
    // the check passes.
    void music_spectrum_2d(const Eigen::MatrixXcd& R, const std::vector<uint8_t>& ids,
                           const Steering& steering, double frequency);
    void OnGeometryChanged() override { scan.ClearTables(); }

    GridScan scan;

public:
    int rows, columns;
    std::vector<double> spectrum;  // row-major: azimuth row, elevation column
};

class TwoDimensionMUSIC : public TwoDimension {
public:
    using TwoDimension::TwoDimension;
    void Process(uint8_t reference_id, Steering steering, SampleMap& samples, double frequency) override;
};

// Forward-backward averaging: (R + J conj(R) J) / 2.
class TwoDimensionFBMUSIC : public TwoDimension {
public:
    TwoDimensionFBMUSIC(double az_from, double az_to, double az_step, double el_from, double el_to,
                        double el_step);
    void Process(uint8_t reference_id, Steering steering, SampleMap& samples, double frequency) override;
};

// 4x4 array: the nine overlapping 2x2 sub-arrays summed into a virtual 3x3.
class TwoDimensionSpatialMUSIC4x4 : public TwoDimension {
public:
    TwoDimensionSpatialMUSIC4x4(double az_from, double az_to, double az_step, double el_from, double el_to,
                                double el_step);
    void Process(uint8_t reference_id, Steering steering, SampleMap& samples, double frequency) override;
    int RequiredAntennas() const override { return 16; }
};

// 3x3 array: spatial smoothing over its four 2x2 sub-arrays.
class TwoDimensionSpatialMUSIC3x3 : public TwoDimension {
public:
    TwoDimensionSpatialMUSIC3x3(double az_from, double az_to, double az_step, double el_from, double el_to,
                                double el_step);
    void Process(uint8_t reference_id, Steering steering, SampleMap& samples, double frequency) override;
    int RequiredAntennas() const override { return 9; }
};

// Dual-polarised array: both polarisations of a position added, snapshots
// collected over several reports per channel frequency.
class TwoDimensionSpatialMUSICDP : public TwoDimension {
public:
    TwoDimensionSpatialMUSICDP(int positions, int history_length, double az_from, double az_to,
                               double az_step, double el_from, double el_to, double el_step);
    ~TwoDimensionSpatialMUSICDP() override;
    void Process(uint8_t reference_id, Steering steering, SampleMap& samples, double frequency) override;
    int RequiredAntennas() const override { return 2 * positions; }

    int positions;
    int history_length;
    std::map<long long, SampleMap> history;
};

}  // namespace Spectrum

#endif
