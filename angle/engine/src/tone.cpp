// Whether the parts of a capture that an estimate reads carry a tone at all.
//
// Each test below looks for something no tone gives, whatever its strength,
// noise, drift or phase noise: a capture that fails one carries no
// direction. A tone too weak for its samples to tell it from none passes
// them; the estimator's own quality checks judge it.
#include "tone.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "antenna_array.h"

namespace {

constexpr size_t kReferencePeriod = 8;
constexpr double kPi = 3.14159265358979323846;

// A value at the corner of the converter's range (I and Q both at full
// scale: the report scales the largest of them to 1) is what a tone driven
// past full scale is clipped to.
constexpr double kFullScale = 0.99;

// The reference period and the reference antenna's slots hold one antenna's
// tone, so they hold it at one power. Two transmitters beat, and the 8 us of
// the period may fall into a trough of the beat: a second transmitter 3 dB
// below the first takes their sum 12.5 dB below its mean power there, and
// the few slots an antenna holds may sample the beat below its mean by up
// to 8 dB. A period 13 dB below the slots, or slots 8.5 dB below the period,
// hold noise or a constant where the tone was.
constexpr double kPeriodBelowSlots = 19.95;  // 13 dB
constexpr double kSlotsBelowPeriod = 7.08;   // 8.5 dB

// An antenna whose slots hold still from visit to visit while the tone turns
// on the antennas switched next to it holds a constant, not the tone: the
// tone turns alike on neighbouring antennas from one round of the pattern to
// the next (drift and the oscillator's phase noise included). Told only where
// the neighbours turn by an eighth of a turn or more per round (a tone that
// turns whole turns per round holds still too), where the antenna moves less
// than a fifth of what noise alone would (kStill), and where following the
// neighbours' turn fits it four times worse than holding still. Antennas of a
// quarter of the typical power or less are neither judged nor followed: a
// weak antenna's tone may lie under the noise.
constexpr size_t kLeastRounds = 3;
constexpr double kStill = 0.15;
constexpr double kLeastTurn = kPi / 4;
constexpr double kWorseFit = 4.0;
constexpr double kWeakPart = 0.25;
constexpr size_t kNeighbours = 2;  // on either side

// Every slot of the capture holding one value (its mean carries this share
// of the slots' power, as a constant with noise 7 dB below it does) is what
// a tone gives only where it turns whole turns from slot to slot, or where
// the path (and feed) difference between each two antennas switched one
// after the other undoes its turn from one to the next. The reference
// period tells the turn (within kTurnSigmas of its slope noise and
// kTurnMargin); where it exceeds what the farthest any such pair can undo,
// the slots hold a constant, not the tone.
constexpr double kOneValue = 0.8;
constexpr double kTurnSigmas = 3.0;
constexpr double kTurnMargin = 0.2;
constexpr double kLight = 299792458.0;

struct Part {
    int id;
    std::vector<Sample> samples;
};

double mean_power(const std::vector<Sample>& v, Sample about = {0, 0})
{
    double sum = 0;
    for (const Sample& s : v)
        sum += std::norm(s - about);
    return v.empty() ? 0 : sum / (double)v.size();
}

bool at_full_scale(const Sample& s) { return std::fabs(s.real()) >= kFullScale && std::fabs(s.imag()) >= kFullScale; }

bool reaches_full_scale(const std::vector<Sample>& v)
{
    return std::any_of(v.begin(), v.end(), [](const Sample& s) {
        return std::fabs(s.real()) >= kFullScale || std::fabs(s.imag()) >= kFullScale;
    });
}

// The smallest non-zero |I| or |Q| of the capture: its quantisation step, or
// a few of them.
double least_step(const std::vector<Sample>& samples)
{
    double least = INFINITY;
    for (const Sample& s : samples) {
        for (double v : {std::fabs(s.real()), std::fabs(s.imag())})
            if (v > 0)
                least = std::min(least, v);
    }
    return least;
}

// What a single part holds in place of a tone, judged on its own samples.
ToneFault part_fault(const Part& p, const std::vector<Part>& parts, double least)
{
    const std::vector<Sample>& v = p.samples;
    if (v.size() >= 2 && std::all_of(v.begin(), v.end(), [&](const Sample& s) { return s == v[0]; })) {
        // A clipped tone holds the corner wherever it exceeds full scale,
        // and reaches full scale on parts where it turns too.
        const bool clipped = at_full_scale(v[0]) && std::any_of(parts.begin(), parts.end(), [&](const Part& o) {
                                 return &o != &p && reaches_full_scale(o.samples) &&
                                        std::any_of(o.samples.begin(), o.samples.end(),
                                                    [&](const Sample& s) { return s != o.samples[0]; });
                             });
        if (!clipped)
            return ToneFault::HeldValue;
    }
    const size_t zeros = (size_t)std::count(v.begin(), v.end(), Sample{0, 0});
    if (v.size() >= 3 && zeros + 1 >= v.size())
        return ToneFault::SingleSample;
    const auto within_least = [&](double x) { return std::fabs(x) <= least * (1 + 1e-9); };
    if (!v.empty() && std::all_of(v.begin(), v.end(), [&](const Sample& s) {
            return within_least(s.real()) && within_least(s.imag());
        }))
        return ToneFault::LeastValues;
    return ToneFault::None;
}

// The antenna whose slots hold still while the tone turns on the antennas
// switched just before and after it, or kReferencePart when there is none.
// Its neighbours in time turn alike with it even where the transmitter's
// drift changes the turn per round from one end of the round to the other.
int standing_antenna(const std::vector<Part>& parts, const std::vector<uint8_t>& pattern)
{
    std::map<int, const Part*> by_id;
    size_t rounds = SIZE_MAX;
    std::vector<double> sorted;
    std::map<int, double> power;
    for (size_t a = 1; a < parts.size(); ++a) {
        by_id[parts[a].id] = &parts[a];
        rounds = std::min(rounds, parts[a].samples.size());
        power[parts[a].id] = mean_power(parts[a].samples);
        sorted.push_back(power[parts[a].id]);
    }
    if (sorted.size() < 2 || rounds < kLeastRounds)
        return kReferencePart;
    std::sort(sorted.begin(), sorted.end());
    const double typical = sorted[sorted.size() / 2];
    const auto strong = [&](int id) { return by_id.count(id) && power[id] > kWeakPart * typical; };

    const size_t length = pattern.size();
    for (size_t p = 0; p < length; ++p) {
        const int id = pattern[p];
        if (!strong(id))
            continue;
        std::vector<const Part*> neighbours;
        for (size_t d = 1; d <= kNeighbours && d < length; ++d) {
            for (size_t q : {(p + length - d) % length, (p + d) % length})
                if (pattern[q] != id && strong(pattern[q]) &&
                    std::find(neighbours.begin(), neighbours.end(), by_id[pattern[q]]) == neighbours.end())
                    neighbours.push_back(by_id[pattern[q]]);
        }
        if (neighbours.empty())
            continue;
        const std::vector<Sample>& x = by_id[id]->samples;
        double still = 0, follow = 0;
        Sample turned{0, 0};
        for (size_t k = 0; k + 1 < rounds; ++k) {
            Sample turn{0, 0};
            for (const Part* n : neighbours)
                turn += n->samples[k + 1] * std::conj(n->samples[k]);
            turned += turn;
            const Sample u = std::abs(turn) > 0 ? turn / std::abs(turn) : Sample{1, 0};
            still += std::norm(x[k + 1] - x[k]);
            follow += std::norm(x[k + 1] - x[k] * u);
        }
        if (still <= kStill * 2.0 * (double)(rounds - 1) * power[id] && std::fabs(std::arg(turned)) >= kLeastTurn &&
            follow >= kWorseFit * still)
            return id;
    }
    return kReferencePart;
}

// Whether every slot holds one value that the tone could not give: see
// kOneValue.
bool slots_one_value(const std::vector<Sample>& samples, int slot_duration, const std::vector<uint8_t>& pattern,
                     const std::vector<Sample>& period, const AntennaArray* array, double frequency)
{
    if (!array || !(frequency > 0) || samples.size() <= kReferencePeriod)
        return false;
    for (uint8_t id : pattern)
        if (!array->HasElement(id))
            return false;
    Sample dc{0, 0};
    for (const Sample& s : period)
        dc += s / (double)period.size();
    Sample mean{0, 0};
    double power = 0;
    const double n = (double)(samples.size() - kReferencePeriod);
    for (size_t i = kReferencePeriod; i < samples.size(); ++i) {
        mean += (samples[i] - dc) / n;
        power += std::norm(samples[i] - dc) / n;
    }
    if (std::norm(mean) < kOneValue * power)
        return false;

    // The tone's turn per microsecond from the period, less its DC, and how
    // well the period's 8 samples know it.
    std::vector<IqPoint> points;
    for (size_t i = 0; i < kReferencePeriod; ++i)
        points.emplace_back((double)i, period[i] - dc);
    const std::optional<linefit::Line> line = fit_line(unwrap_phases(points));
    if (!line)
        return false;
    Sample coherent{0, 0};
    std::vector<Sample> turned;
    for (size_t i = 0; i < kReferencePeriod; ++i) {
        turned.push_back((period[i] - dc) * std::polar(1.0, -(line->slope * (double)i + line->intercept)));
        coherent += turned.back() / (double)kReferencePeriod;
    }
    double scatter = 0;
    for (const Sample& t : turned)
        scatter += std::norm(t - coherent);
    // A line's slope through 8 points a microsecond apart: its variance is
    // the noise per sample over 2 |tone|^2 sum (t - mean t)^2 = 84 |tone|^2.
    const double slope_noise = std::sqrt(scatter / (kReferencePeriod - 2) / (84 * std::norm(coherent)));
    if (!std::isfinite(slope_noise))
        return false;

    const auto time = slot_duration == 1 ? sample_time_1us : sample_time_2us;
    const double gap = time((int)kReferencePeriod + 1) - time((int)kReferencePeriod);  // between two slots
    const double k = 2 * kPi * frequency / kLight;
    const double turn = line->slope * gap;
    for (size_t a = 0; a < pattern.size(); ++a) {
        const AntennaElement& from = array->elements[pattern[a]];
        const AntennaElement& to = array->elements[pattern[(a + 1) % pattern.size()]];
        const double reach = k * std::hypot(to.x - from.x, to.y - from.y);
        const double needed = std::fabs(std::remainder(turn - k * (to.feed - from.feed), 2 * kPi));
        if (needed > reach + kTurnSigmas * slope_noise * gap + kTurnMargin)
            return true;
    }
    return false;
}

}  // namespace

ToneReading read_tone(const std::vector<Sample>& samples, int slot_duration, const std::vector<uint8_t>& pattern,
                      const std::set<int>& antennas, const AntennaArray* array, double frequency)
{
    ToneReading reading;
    if (samples.size() < kReferencePeriod || pattern.empty())
        return reading;

    // The reference period first, then the slots of every antenna read.
    AntennaSamples slots;
    std::vector<Sample> period;
    group_by_antenna(samples, pattern, slots, period);
    std::vector<Part> parts{Part{kReferencePart, period}};
    for (auto& [id, list] : slots)
        if (id == pattern[0] || antennas.count(id))
            parts.push_back(Part{id, std::move(list)});

    const double least = least_step(samples);
    for (const Part& p : parts) {
        const ToneFault fault = part_fault(p, parts, least);
        if (fault != ToneFault::None)
            return ToneReading{fault, p.id};
    }

    // The reference antenna's two parts, about the period's mean (the DC the
    // engine removes).
    const auto reference = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.id == pattern[0]; });
    if (reference != parts.end()) {
        Sample dc{0, 0};
        for (const Sample& s : period)
            dc += s / (double)period.size();
        const double period_power = mean_power(period, dc), slots_power = mean_power(reference->samples, dc);
        if (period_power * kPeriodBelowSlots < slots_power)
            return ToneReading{ToneFault::PeriodWeak, kReferencePart};
        if (slots_power * kSlotsBelowPeriod < period_power)
            return ToneReading{ToneFault::SlotsWeak, reference->id};
    }

    const int standing = standing_antenna(parts, pattern);
    if (standing != kReferencePart)
        return ToneReading{ToneFault::StandingStill, standing};
    if (slots_one_value(samples, slot_duration, pattern, period, array, frequency))
        return ToneReading{ToneFault::SlotsOneValue, kReferencePart};
    return reading;
}
