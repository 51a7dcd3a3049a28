// Base of the direction estimators.
#include "angle_spectrum.h"

#include <cstdio>
#include <numeric>

namespace Spectrum {

AngleSpectrum::AngleSpectrum(const char* text)
{
    std::snprintf(name, sizeof name, "%s", text);
}

AngleSpectrum::~AngleSpectrum() = default;

void AngleSpectrum::Estimate(std::vector<double>& angles)
{
    FindPeak(angles);
    // A peak ratio below threshold2 marks the estimate failed: 1.2 against the default 1.4 fails.
    // A zero quality2 or threshold2 skips the test. Nothing here clears `failed`.
    if (quality2 > 0 && threshold2 > 0 && quality2 < threshold2)
        failed = true;
}

double AngleSpectrum::Quality()
{
    return quality;
}

double AngleSpectrum::Quality2()
{
    return quality2;
}

void AngleSpectrum::MeasurePower(const SampleMap& samples)
{
    power.clear();
    for (const auto& [id, list] : samples) {
        double sum = 0.0;
        for (const auto& s : list)
            sum += std::norm(s);
        // The table holds the mean |s|^2 per antenna. It is rebuilt on each call, so antennas
        // absent from this report drop out.
        power[id] = sum / (double)list.size();
    }
}

void AngleSpectrum::BindGeometry(const void* geometry)
{
    // Only the pointer is compared, so passing the same array object again keeps the cached
    // steering.
    if (geometry == geometry_)
        return;
    geometry_ = geometry;
    OnGeometryChanged();
}

}  // namespace Spectrum
