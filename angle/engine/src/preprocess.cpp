// IQ preprocessing.
#include "preprocess.h"

#include <cmath>

#include "antenna_array.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// Samples 0 to 7 form the reference period, taken on the pattern's first antenna; the sample
// timings and antenna_of_sample both treat indices below 8 that way.
constexpr int kReferencePeriod = 8;
}  // namespace

int sample_time_1us(int i)
{
    // Reference samples are 1 us apart and later ones 2 us apart: index 8 gives 9 us, index 9
    // gives 11 us.
    return i < 8 ? i : 2 * i - 7;
}

int sample_time_2us(int i)
{
    // Later samples are 4 us apart: index 8 gives 11 us, index 9 gives 15 us.
    return i < 8 ? i : 4 * i - 21;
}

uint8_t antenna_of_sample(int i, const std::vector<uint8_t>& pattern)
{
    if (i <= 7)
        return pattern[0];
    // Switching starts at pattern[1] on sample 8 and wraps: pattern {3, 5, 7} gives 5, 7, 3, 5 for
    // samples 8 to 11. The pattern must not be empty.
    return pattern[(size_t)(i - 7) % pattern.size()];
}

std::vector<PhasePoint> unwrap_phases(const std::vector<IqPoint>& points)
{
    std::vector<PhasePoint> out;
    out.reserve(points.size());
    double offset = 0.0;
    for (size_t k = 0; k < points.size(); ++k) {
        const double raw = std::atan2(points[k].second.imag(), points[k].second.real());
        if (k == 0) {
            out.emplace_back(points[k].first, raw);
            continue;
        }
        const double prev = out.back().second;
        const double d = raw + offset;
        // Of the three 2*pi shifts of the raw phase plus the running offset, the one closest to
        // the previous unwrapped phase wins: a previous 3.1 and a raw -3.1 give 3.18 rather than
        // -3.1.
        const double candidates[3] = {d - 2 * kPi, d, d + 2 * kPi};
        double best = candidates[0];
        for (int c = 1; c < 3; ++c)
            if (std::fabs(candidates[c] - prev) < std::fabs(best - prev))
                best = candidates[c];
        // The offset carries the accumulated multiple of 2*pi on to the next point.
        offset = best - raw;
        out.emplace_back(points[k].first, best);
    }
    return out;
}

std::optional<linefit::Line> fit_line(const std::vector<PhasePoint>& points)
{
    return linefit::fit(
        points, [](const PhasePoint& p) { return p.first; }, [](const PhasePoint& p) { return p.second; });
}

void fit_phase_line(const std::vector<IqPoint>& points, std::vector<Sample>& samples,
                    const std::function<int(int)>& time)
{
    const auto line = fit_line(unwrap_phases(points));
    if (!line)
        return;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The fitted phase at each sample's time is removed by a unit-phasor rotation, so a phase
        // ramp of slope s rad/us flattens. Every sample is rotated, not only the ones that were
        // fitted.
        const double phi = -(line->slope * time((int)i) + line->intercept);
        samples[i] *= std::exp(Sample(0.0, phi));
    }
}

void remove_frequency_offset(iq_report& report, const std::vector<uint8_t>& pattern)
{
    remove_frequency_offset(report.samples, report.slot_duration, pattern);
}

void remove_frequency_offset(std::vector<Sample>& samples, int slot_duration,
                             const std::vector<uint8_t>& pattern)
{
    // Both passes fit the reference period; without it there is no line.
    if (samples.size() < (size_t)kReferencePeriod || pattern.empty())
        return;
    const std::function<int(int)> time = slot_duration == 1 ? sample_time_1us : sample_time_2us;

    std::vector<IqPoint> points;
    // First pass: the eight reference samples at x = i. This matches time(i), since both timings
    // return i below 8.
    for (int i = 0; i < kReferencePeriod; ++i)
        points.emplace_back((double)i, samples[i]);
    fit_phase_line(points, samples, time);

    points.clear();
    // Second pass, on the corrected samples: every sample taken on pattern[0], reference period
    // included, spans the whole capture and refines the slope.
    for (size_t i = 0; i < samples.size(); ++i)
        if (antenna_of_sample((int)i, pattern) == pattern[0])
            points.emplace_back((double)time((int)i), samples[i]);
    fit_phase_line(points, samples, time);
}

void group_by_antenna(const std::vector<Sample>& samples, const std::vector<uint8_t>& pattern,
                      AntennaSamples& out, std::vector<Sample>& reference)
{
    // Each antenna's list keeps its storage from the last call (the same
    // pattern comes back report after report); lists left empty go.
    for (auto& entry : out)
        entry.second.clear();
    // The reference keeps at most the first eight samples. A shorter capture gives a shorter
    // reference and no antenna lists.
    reference.assign(samples.begin(), samples.begin() + std::min<size_t>(samples.size(), kReferencePeriod));
    if (!pattern.empty())
        for (size_t i = kReferencePeriod; i < samples.size(); ++i)
            out[antenna_of_sample((int)i, pattern)].push_back(samples[i]);
    std::erase_if(out, [](const auto& entry) { return entry.second.empty(); });
}

void compensate_antenna_phases(AntennaSamples& map, AntennaArray* array, double frequency,
                               uint8_t reference_id)
{
    for (auto& [id, list] : map) {
        if (id == reference_id)
            continue;
        // Every sample of each other antenna is rotated by the phase the array gives for its pair
        // with the reference. The reference list is left as it is.
        const double phi = array->PairPhase(frequency, reference_id, id);
        const Sample rot = std::exp(Sample(0.0, phi));
        for (auto& s : list)
            s *= rot;
    }
}

double antenna_snr(const std::vector<Sample>& samples)
{
    const double n = (double)samples.size();
    double mi = 0.0, mq = 0.0;
    for (const auto& s : samples) {
        mi += s.real();
        mq += s.imag();
    }
    mi /= n;
    mq /= n;
    double v = 0.0;
    for (const auto& s : samples)
        v += (s.real() - mi) * (s.real() - mi) + (s.imag() - mq) * (s.imag() - mq);
    v /= n;
    // This is the power of the mean over the variance about it, in dB: a mean of (1, 0) with a
    // variance of 0.01 gives 20 dB.
    return 10.0 * std::log10((mi * mi + mq * mq) / v);
}
