// Whether a capture carries the constant tone in every part an estimate reads.
#include "tone.h"

#include "noise_ratio.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr size_t kReferencePeriod = 8;
constexpr double kPi = 3.14159265358979323846;

// The finest step of any report layout (16-bit values) against its full
// scale: no capture resolves a tone below it. Its rounding noise per sample
// (I and Q each uniform over one step) is the least noise a capture has.
constexpr double kFinestStep = 1.0 / 32767;
constexpr double kLeastNoise = kFinestStep * kFinestStep / 6;
// The largest value of a 16-bit layout: a capture is scaled by at most this.
constexpr int kLargestValue = 32768;

// DC and a tone are told apart over the reference period while fitting both
// at once at most doubles the noise of either: |mean of e^(j w i)|^2 at most
// 1/2, a tone at least some 60 kHz off the carrier.
constexpr double kDcSeparation = 0.5;

// Every test below is one of noise alone passing for a tone (or a tone for
// noise) about once in a million parts.
constexpr double kFalseAlarm = 1e-6;

// The second line of the offset's removal may change the reference period's
// slope by no more than the period's own noise allows, with its 6 degrees of
// freedom: the F(2, 12) quantile of one in ten thousand (a tighter chance
// refuses sound captures at a few dB of SNR).
constexpr double kSlopeMargin = 21.8;

// One part's samples as they are summed: after the DC and the offset's
// removal (sum, power), and as captured, about the first of them (raw_sum,
// raw_power; held: every one equal to the first).
struct Sums {
    int id;
    size_t count = 0;
    Sample sum{0, 0};
    double power = 0;
    Sample first{0, 0};
    Sample raw_sum{0, 0};
    double raw_power = 0;
    bool held = true;

    void add(const Sample& raw, const Sample& x)
    {
        if (count == 0)
            first = raw;
        else if (raw != first)
            held = false;
        ++count;
        sum += x;
        power += std::norm(x);
        raw_sum += raw - first;
        raw_power += std::norm(raw - first);
    }
    TonePart part() const
    {
        TonePart p{id, count, 0, 0};
        if (count == 0)
            return p;
        const Sample mean = sum / (double)count;
        p.coherent = std::norm(mean);
        p.scatter = std::max(power - (double)count * p.coherent, 0.0);
        return p;
    }
    // The scatter of the samples as captured about their own mean.
    double raw_scatter() const
    {
        return count == 0 ? 0 : std::max(raw_power - std::norm(raw_sum) / (double)count, 0.0);
    }
};

// How far above the pooled noise a part's coherent power times its sample
// count must lie: noise alone gives F(2, dof), dof the pooled noise's degrees
// of freedom; this is its quantile of kFalseAlarm.
double coherent_margin(double dof) { return dof / 2 * (std::pow(kFalseAlarm, -2 / dof) - 1); }

// The DC of the capture: the reference period is a constant plus a tone,
// r_i = d + a e^(j w i). w comes from the phases of the period less the DC,
// then d and a are fitted together at that w, and again from the period less
// the new d: the period's mean, the first guess, holds part of a tone near
// the carrier, which bends the phases w is read from. None when the tone is
// too near DC to tell apart.
std::optional<Sample> fit_dc(const std::vector<Sample>& samples)
{
    constexpr int kMostPasses = 16;
    Sample dc{0, 0};
    for (size_t i = 0; i < kReferencePeriod; ++i)
        dc += samples[i];
    dc /= (double)kReferencePeriod;
    double power = 0;
    for (size_t i = 0; i < kReferencePeriod; ++i)
        power += std::norm(samples[i]);
    for (int pass = 0; pass < kMostPasses; ++pass) {
        std::vector<IqPoint> points;
        for (size_t i = 0; i < kReferencePeriod; ++i)
            points.emplace_back((double)i, samples[i] - dc);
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
        const Sample next = (n * sum_r - sum_g * sum_rg) / det;
        const bool settled = std::norm(next - dc) <= 1e-12 * power;
        dc = next;
        if (settled)
            break;
    }
    return dc;
}

// The quantisation step of the capture: the largest step of which every I
// and Q value is a whole multiple (the report scaled its values by the
// largest of them). 0 when the values lie on no such grid.
double quantisation_step(const std::vector<Sample>& samples)
{
    double top = 0;
    for (const Sample& s : samples)
        top = std::max({top, std::fabs(s.real()), std::fabs(s.imag())});
    if (top == 0)
        return 0;
    const auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    for (int m = 1; m <= kLargestValue; ++m) {
        const double scale = m / top;
        if (std::all_of(samples.begin(), samples.end(),
                        [&](const Sample& s) { return whole(s.real() * scale) && whole(s.imag() * scale); }))
            return top / m;
    }
    return 0;
}

// Whether the parts whose samples are all one value hold that value rather
// than receive it. The receiver's noise (per component noise/2) leaves the n
// samples of a part in one quantisation step q with a chance of at most
// (q^2 / (pi noise))^(n - 1). The longest held part alone must stay above
// kFalseAlarm, as every other part's test does. Held parts too short to tell
// alone are judged together: any j of the K candidates (parts of 2 or more
// samples) may be the held ones, so their joint chance must stay above
// kFalseAlarm / (C(K, j) 2^(j - 1)) (all choices together come to at most
// twice kFalseAlarm).
bool holds_values(const std::vector<Sums>& sums, const std::vector<Sample>& samples)
{
    double held = 0, scatter = 0, dof = 0, candidates = 0, parts = 0;
    size_t longest = 0;  // the most samples one held part has
    for (const Sums& s : sums) {
        if (s.count < 2)
            continue;
        ++candidates;
        if (s.held) {
            held += (double)s.count - 1;
            longest = std::max(longest, s.count);
            ++parts;
            continue;
        }
        scatter += s.part().scatter;
        dof += (double)s.count - (s.id == kReferencePart ? 2.0 : 1.0);
    }
    if (held == 0 || dof <= 0)
        return false;
    const double q = quantisation_step(samples);
    // The noise per sample the receiver adds, less the step's own rounding.
    const double noise = scatter / dof - q * q / 6;
    if (noise <= 0)
        return false;
    const double log_one = std::log(q * q / (kPi * noise));  // per sample after the first
    if ((double)(longest - 1) * log_one < std::log(kFalseAlarm))
        return true;
    double log_choices = (parts - 1) * std::log(2.0);  // of C(candidates, parts) 2^(parts - 1)
    for (double i = 1; i <= parts; ++i)
        log_choices += std::log((candidates - parts + i) / i);
    return held * log_one < std::log(kFalseAlarm) - log_choices;
}

// Whether the reference antenna's slots hold the reference period's value
// (amplitude and phase) within the noise of both means. The noise is the
// receiver's, the same on every part (pooled_noise per sample, over
// pooled_dof degrees of freedom); and it is each mean's own: the period's
// about its line, the slots' about their mean, since a part that lost the
// tone may scatter more than the rest and swell the pooled noise (slots seen
// once show none, and take the pooled noise). The step between the means
// must be within both; with its own noises the difference is known over the
// degrees of freedom the two estimates lend it (Welch-Satterthwaite).
bool same_value(const Sample& period_mean, double period_noise, const Sample& slots_mean, const Sums& slots,
                double pooled_noise, double pooled_dof)
{
    const double step = std::norm(slots_mean - period_mean);
    const double n = (double)slots.count;
    if (step > coherent_margin(2 * pooled_dof) * pooled_noise * (1.0 / kReferencePeriod + 1.0 / n))
        return false;
    const double slots_dof = n > 1 ? n - 1 : pooled_dof;
    const double slots_noise = n > 1 ? std::max(slots.part().scatter / slots_dof, kLeastNoise) : pooled_noise;
    const double vp = period_noise / kReferencePeriod, vs = slots_noise / n;
    const double dof = (vp + vs) * (vp + vs) / (vp * vp / (kReferencePeriod - 2.0) + vs * vs / slots_dof);
    return step <= coherent_margin(2 * dof) * (vp + vs);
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
    const auto time = slot_duration == 1 ? sample_time_1us : sample_time_2us;

    // The carrier offset as the engine removes it: a line through the
    // reference period's phases, then one through every sample of the
    // reference antenna; only those samples are turned to fit them.
    std::vector<IqPoint> points;
    for (size_t i = 0; i < kReferencePeriod; ++i)
        points.emplace_back((double)i, samples[i] - *dc);
    const std::optional<linefit::Line> first = fit_line(unwrap_phases(points));
    if (!first)
        return reading;
    const auto turn = [&](const linefit::Line& line, size_t i) {
        return std::polar(1.0, -(line.slope * time((int)i) + line.intercept));
    };
    // The period about its own line: its noise sets how well that line
    // knows the offset.
    Sums own{kReferencePart};
    points.clear();
    for (size_t i = 0; i < samples.size(); ++i) {
        if (antenna_of_sample((int)i, pattern) != pattern[0])
            continue;
        const Sample x = (samples[i] - *dc) * turn(*first, i);
        if (i < kReferencePeriod)
            own.add(samples[i], x);
        points.emplace_back((double)time((int)i), x);
    }
    const std::optional<linefit::Line> second = fit_line(unwrap_phases(points));
    if (!second)
        return reading;

    // Every part the estimate reads, summed after both lines are removed:
    // the reference period, the reference antenna's slots (the offset's
    // removal reads them) and the slots of each antenna used.
    std::array<int, 256> index;
    index.fill(-1);
    std::vector<Sums> sums{Sums{kReferencePart}};
    std::set<int> ids(pattern.begin(), pattern.end());
    for (int id : ids) {
        if (id == pattern[0] || antennas.count(id)) {
            index[id] = (int)sums.size();
            sums.push_back(Sums{id});
        }
    }
    const linefit::Line both{first->intercept + second->intercept, first->slope + second->slope};
    Sample rotation{1, 0}, step{1, 0};
    for (size_t i = 0; i < samples.size(); ++i) {
        // After the reference period the samples lie evenly apart in time, so
        // each one's turn is the last one's times one step.
        if (i <= kReferencePeriod) {
            rotation = turn(both, i);
            step = std::polar(1.0, -both.slope * (time((int)i + 1) - time((int)i)));
        } else {
            rotation *= step;
        }
        const int at = i < kReferencePeriod ? 0 : index[antenna_of_sample((int)i, pattern)];
        if (at >= 0)
            sums[at].add(samples[i], (samples[i] - *dc) * rotation);
    }
    for (const Sums& s : sums)
        reading.parts.push_back(s.part());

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
    // noise allows, and after both lines the slots hold the period's value
    // (amplitude and phase).
    const TonePart period = own.part();
    const Sums& slots = sums[index[pattern[0]]];
    if (slots.count == 0)
        return reading;
    const double period_noise = std::max(period.scatter / (kReferencePeriod - 2), kLeastNoise);
    const double slope_variance = period_noise / (2 * std::max(period.coherent, kLeastNoise)) / 42.0;
    if (second->slope * second->slope > kSlopeMargin * slope_variance)
        return reading;
    const Sample period_mean = sums[0].sum / (double)sums[0].count;
    const Sample slots_mean = slots.sum / (double)slots.count;
    if (!same_value(period_mean, period_noise, slots_mean, slots, reading.noise, dof))
        return reading;

    // Each part holds the tone above the noise, and scatters as the noise
    // of the other parts does: neither more, nor (holding one value
    // throughout) less.
    double quantum = -1;  // the capture's quantisation step, found when needed
    for (const TonePart& p : reading.parts) {
        const double n = (double)p.count;
        if (n * p.coherent < (p.id == kReferencePart ? reference_margin : margin) * reading.noise)
            return reading;
        const double own_dof = n - (p.id == kReferencePart ? 2.0 : 1.0);
        const double rest_dof = dof - own_dof;
        if (own_dof <= 0 || rest_dof <= 0)
            continue;
        const double rest = std::max((scatter - p.scatter) / rest_dof, kLeastNoise);
        if (ratio_too_high(p.scatter / own_dof / rest, 2 * own_dof, 2 * rest_dof, kFalseAlarm))
            return reading;
        // The reference period alone: other parts that lost the tone may
        // have swollen the pooled noise.
        if (p.id != kReferencePart && ratio_too_high(p.scatter / own_dof / period_noise, 2 * own_dof,
                                                     2 * (kReferencePeriod - 2.0), kFalseAlarm))
            return reading;
        // As captured, a tone only adds to the noise's scatter; the rounding
        // to the capture's step may take up to q^2/2 per sample from it.
        const Sums& sum = sums[&p - reading.parts.data()];
        const double raw_dof = n - 1;
        if (raw_dof <= 0 ||
            !ratio_too_low(sum.raw_scatter() / raw_dof / rest, 2 * raw_dof, 2 * rest_dof, kFalseAlarm))
            continue;
        if (quantum < 0)
            quantum = quantisation_step(samples);
        const double widest = std::sqrt(sum.raw_scatter()) + quantum * std::sqrt(n / 2);
        if (ratio_too_low(widest * widest / raw_dof / rest, 2 * raw_dof, 2 * rest_dof, kFalseAlarm))
            return reading;
    }
    if (holds_values(sums, samples))
        return reading;
    reading.carries = true;
    return reading;
}
