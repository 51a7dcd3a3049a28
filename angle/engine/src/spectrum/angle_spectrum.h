// Base of the direction estimators: quality values, peak search interface and
// the per-antenna power table.
#ifndef ANGLELIB_SPECTRUM_ANGLE_SPECTRUM_H
#define ANGLELIB_SPECTRUM_ANGLE_SPECTRUM_H

#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Spectrum {

using Sample = std::complex<double>;
using SampleMap = std::map<int, std::vector<Sample>>;
// (frequency Hz, azimuth rad, elevation rad, antenna ids, unit phasors out)
using Steering = std::function<void(double, double, double, const std::vector<uint8_t>&, std::vector<Sample>&)>;

class AngleSpectrum {
public:
    explicit AngleSpectrum(const char* name);
    virtual ~AngleSpectrum();

    virtual void Process(uint8_t reference_id, Steering steering, SampleMap& samples, double frequency) = 0;
    virtual void Estimate(std::vector<double>& angles);
    virtual double Quality();
    virtual double Quality2();
    virtual void MeasurePower(const SampleMap& samples);
    virtual void SetQuality2Range(float first, float second) = 0;
    virtual void FindPeak(std::vector<double>& angles) = 0;

    virtual bool IsTwoDimensional() const { return false; }
    // Antennas 0 to n - 1 must all be in a report for an estimate; 0: any
    // antennas will do.
    virtual int RequiredAntennas() const { return 0; }

    // The steering of a context depends on its array; steering vectors kept
    // between reports are dropped when the array changes.
    void BindGeometry(const void* geometry);
    const char* Name() const { return name; }

    double threshold = 0;
    double threshold2 = 1.4;
    std::map<int, double> power;
    double quality = 0;
    double quality2 = 0;
    bool failed = false;
    char name[100] = {};

protected:
    virtual void OnGeometryChanged() {}

private:
    const void* geometry_ = nullptr;
};

}  // namespace Spectrum

#endif
