// Whether a capture carries the constant tone in every part an estimate reads.
#include "tone.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr size_t kReferencePeriod = 8;

// The finest step of any report layout (16-bit values) against its full
// scale: no capture resolves a tone below it. Its rounding noise per sample
// (I and Q each uniform over one step) is the least noise a capture has.
constexpr double kFinestStep = 1.0 / 32767;
constexpr double kLeastNoise = kFinestStep * kFinestStep / 6;

// DC and a tone are told apart over the reference period while fitting both
// at once at most doubles the noise of either: |mean of e^(j w i)|^2 at most
// 1/2, a tone at least some 60 kHz off the carrier.
constexpr double kDcSeparation = 0.5;

// Every test below is one of noise alone passing for a tone (or a tone for
// noise) about once in a million parts.
constexpr double kFalseAlarm = 1e-6;
constexpr double kFalseAlarmSigmas = 4.75;  // the normal quantile of the same chance

// A part's coherent power against its own scatter: a part of zeros but for
// one sample has exactly 1 (its noise, pooled with the other parts', lies
// far below that sample); a tone lies far above.
constexpr double kOwnMargin = 2;

// The reference antenna's slots and its reference period are one antenna
// microseconds apart: the same amplitude, within the noise of both and this
// share of the amplitude.
constexpr double kSameAmplitude = 0.25;

// The second line of the offset's removal may change the reference period's
// slope by no more than the period's own noise allows, with its 6 degrees of
// freedom: the F(2, 12) quantile of one in ten thousand (a tighter chance
// refuses sound captures at a few dB of SNR).
constexpr double kSlopeMargin = 21.8;

TonePart measure(int id, const std::vector<Sample>& list)
{
    TonePart part{id, list.size(), 0, 0};
    if (list.empty())
        return part;
    Sample mean{0, 0};
    for (const Sample& s : list)
        mean += s;
    mean /= (double)list.size();
    part.coherent = std::norm(mean);
    for (const Sample& s : list)
        part.scatter += std::norm(s - mean);
    return part;
}

// How far above the pooled noise a part's coherent power times its sample
// count must lie: noise alone gives F(2, dof), dof the pooled noise's degrees
// of freedom; this is its quantile of kFalseAlarm.
double coherent_margin(double dof) { return dof / 2 * (std::pow(kFalseAlarm, -2 / dof) - 1); }

// How far a part's scatter per degree of freedom may exceed the noise: the
// chi-square quantile of kFalseAlarm over nu degrees of freedom
// (Wilson-Hilferty), per degree of freedom.
double scatter_margin(double nu)
{
    const double c = 2.0 / (9.0 * nu);
    return std::pow(1 - c + kFalseAlarmSigmas * std::sqrt(c), 3);
}

// The DC of the capture: the reference period is a constant plus a tone,
// r_i = d + a e^(j w i); w comes from the period less its mean, then d and a
// are fitted together. None when the tone is too near DC to tell apart.
std::optional<Sample> fit_dc(const std::vector<Sample>& samples)
{
    Sample mean{0, 0};
    for (size_t i = 0; i < kReferencePeriod; ++i)
        mean += samples[i];
    mean /= (double)kReferencePeriod;
    std::vector<IqPoint> points;
    for (size_t i = 0; i < kReferencePeriod; ++i)
        points.emplace_back((double)i, samples[i] - mean);
    const auto line = fit_line(unwrap_phases(points));
    if (!line)
        return std::nullopt;
    Sample sum_g{0, 0}, sum_r{0, 0}, sum_rg{0, 0};
    for (size_t i = 0; i < kReferencePeriod; ++i) {
        const Sample g = std::polar(1.0, line->slope * (double)i);
        sum_g += g;
        sum_r += samples[i];
        sum_rg += samples[i] * std::conj(g);
    }
    const double n = (double)kReferencePeriod;
    const double det = n * n - std::norm(sum_g);
    if (!(det >= n * n * kDcSeparation))
        return std::nullopt;
    // [n, sum_g; conj(sum_g), n] [d; a] = [sum_r; sum_rg]
    return (n * sum_r - sum_g * sum_rg) / det;
}

// Fits a phase line through the points and removes it from every sample.
std::optional<linefit::Line> remove_line(const std::vector<IqPoint>& points, std::vector<Sample>& samples,
                                         const std::function<int(int)>& time)
{
    const auto line = fit_line(unwrap_phases(points));
    if (!line)
        return std::nullopt;
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] *= std::polar(1.0, -(line->slope * time((int)i) + line->intercept));
    return line;
}

}  // namespace

ToneReading read_tone(const std::vector<Sample>& samples, int slot_duration,
                      const std::vector<uint8_t>& pattern, const std::set<int>& antennas)
{
    ToneReading reading;
    if (samples.size() < kReferencePeriod || pattern.empty())
        return reading;
    const std::optional<Sample> dc = fit_dc(samples);
    if (!dc)
        return reading;
    std::vector<Sample> copy = samples;
    for (Sample& s : copy)
        s -= *dc;

    // The carrier offset as the engine removes it: a line through the
    // reference period's phases, then one through every sample of the
    // reference antenna.
    const std::function<int(int)> time = slot_duration == 1 ? sample_time_1us : sample_time_2us;
    std::vector<IqPoint> points;
    for (size_t i = 0; i < kReferencePeriod; ++i)
        points.emplace_back((double)i, copy[i]);
    if (!remove_line(points, copy, time))
        return reading;
    // The period about its own line: its noise sets how well that line
    // knows the offset.
    const TonePart period =
        measure(kReferencePart, std::vector<Sample>(copy.begin(), copy.begin() + kReferencePeriod));
    points.clear();
    for (size_t i = 0; i < copy.size(); ++i)
        if (antenna_of_sample((int)i, pattern) == pattern[0])
            points.emplace_back((double)time((int)i), copy[i]);
    const std::optional<linefit::Line> second = remove_line(points, copy, time);

    AntennaSamples groups;
    std::vector<Sample> reference;
    group_by_antenna(copy, pattern, groups, reference);
    reading.parts.push_back(measure(kReferencePart, reference));
    for (const auto& [id, list] : groups)
        if (id == pattern[0] || antennas.count(id))
            reading.parts.push_back(measure(id, list));

    // The receiver's noise is the same on every antenna: its power per
    // sample is the parts' scatter pooled over their degrees of freedom (the
    // reference period's line takes one more).
    double scatter = 0, dof = 0;
    for (const TonePart& p : reading.parts) {
        scatter += p.scatter;
        dof += (double)p.count - (p.id == kReferencePart ? 2.0 : 1.0);
    }
    reading.noise = std::max(dof > 0 ? scatter / dof : 0, kLeastNoise);
    const double margin = coherent_margin(2 * dof);
    // The reference period's line is fitted to its own phases, which makes
    // noise look as coherent as the best of the 8 frequencies it resolves.
    const double reference_margin = margin + std::log((double)kReferencePeriod);

    // The reference antenna's slots carry the reference period's tone: the
    // second line changes the first's slope by no more than the period's
    // noise allows, and the amplitude is the period's.
    const auto slots = groups.find(pattern[0]);
    if (slots == groups.end() || !second)
        return reading;
    const TonePart own = measure(pattern[0], slots->second);
    const double period_noise = std::max(period.scatter / (kReferencePeriod - 2), kLeastNoise);
    const double slope_variance = period_noise / (2 * std::max(period.coherent, kLeastNoise)) / 42.0;
    if (second->slope * second->slope > kSlopeMargin * slope_variance)
        return reading;
    const double gap = std::sqrt(own.coherent) - std::sqrt(period.coherent);
    if (gap * gap > margin * reading.noise * (1.0 / kReferencePeriod + 1.0 / (double)own.count) +
                        kSameAmplitude * kSameAmplitude * period.coherent)
        return reading;

    for (const TonePart& p : reading.parts) {
        const double n = (double)p.count;
        if (n * p.coherent < (p.id == kReferencePart ? reference_margin : margin) * reading.noise)
            return reading;
        if (p.count >= 2 && n * p.coherent * (n - 1) < kOwnMargin * p.scatter)
            return reading;
        if (p.count >= 2 && p.scatter > scatter_margin(2 * (n - 1)) * (n - 1) * reading.noise)
            return reading;
    }
    reading.carries = true;
    return reading;
}
