// Whether the parts of a capture that an estimate reads carry a tone at all.
//
// Each test below looks for something no tone gives, whatever its strength,
// noise, drift or phase noise: a capture that fails one carries no
// direction. A tone too weak for its samples to tell it from none passes
// them; the estimator's own quality checks judge it.
#include "tone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>

#include <Eigen/Dense>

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
// below the first takes their sum 12.5 dB below its mean power there. The
// period is judged by the power of the best tone (with its DC) its 8 samples
// hold, which noise alone keeps at a fraction of its power: a period whose
// tone lies 13.5 dB below the slots holds noise or a constant where the tone
// was. The few slots an antenna holds may sample the beat below its mean by
// up to 8 dB: slots 8.5 dB below the period hold no tone either.
constexpr double kPeriodBelowSlots = 22.4;  // 13.5 dB
constexpr double kSlotsBelowPeriod = 7.08;  // 8.5 dB
constexpr size_t kToneSteps = 64;           // frequencies tried over one turn per microsecond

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
// Where the period shows the noise within 6 dB of the tone, a few visits of
// an antenna cannot tell holding still from turning with the noise.
constexpr double kStillSnr = 3.98;

// Every slot of the capture holding one value (its mean carries this share
// of the slots' power, as a constant with noise 7 dB below it does) is what
// a tone gives only where its turn from slot to slot and the path (and feed)
// differences of the antennas switched one after the other cancel over every
// round: from one direction, at a few turns per slot only. The reference
// period tells the turn, within kTurnSigmas of its slope noise and
// kTurnMargin and of the drift the slots allow, and the phase the slots'
// mean must continue it with. Where no
// direction (searched on a grid kDirectionStep apart in the direction
// cosines) and no turn within that reach give the slots nearly the share
// their mean carries (less kShareSlack and the share noise adds to a mean of
// few slots) at the phase of the period's tone carried on to them, the slots
// hold a constant, not the tone.
constexpr double kOneValue = 0.8;
constexpr double kTurnSigmas = 3.0;
constexpr double kTurnMargin = 0.05;
constexpr double kShareSlack = 0.1;
constexpr double kDirectionStep = 0.025;
constexpr double kPhaseMargin = 0.3;
constexpr double kBend = 1.5;
constexpr double kLight = 299792458.0;

// The reference period and the slots are taken by one receiver, so they
// hold its noise at one level: a period that shows no tone standing 6 dB
// above its noise (what its best tone and DC leave), where that noise lies
// 13 dB or more above what the slots leave once the turn they share from one
// round to the next is taken out, holds noise, or a constant with noise, in
// place of the tone. A period that holds the tone is not judged: what an
// image of the tone or clipping leave there the slots' figure may not show.
// Two transmitters beating in the period may show no tone standing above
// the rest, and the second leaves nothing in the slots where it turns alike
// from round to round: the period's noise is also judged by what a DC and
// two tones leave of it. Drift and phase noise leave more across a round
// than in the period's 8 us. The slots'
// figure is their mean, which damaged antennas only raise. Resting on
// kNoiseDof degrees of freedom or more, it falls 13 dB below the noise about
// once in 10^8 sound captures (the period's own figure rests on about 12);
// on fewer, the period must stand further above it for the same chance
// (kNoisierWithDof, by the degrees of freedom halved: 16.2 dB on 12, 28.6 dB
// on 6, the fewest judged).
constexpr double kPeriodNoisier = 20.0;
constexpr double kNoiseDof = 16;
constexpr double kNoisierWithDof[] = {0, 0, 0, 733, 174, 73.6, 41.4, 27.4};
constexpr double kFloor = 1e-5;
constexpr int kFineSteps = 16;  // the period's noise: turns tried within a step of the search

// One antenna's slots holding noise, or a constant with noise, in place of
// the tone scatter about the turn the antennas share from round to round by
// the tone's power, the others by the receiver's noise. What drift past the
// radio standard's 400 Hz per us, phase noise of 3 degrees per sqrt(us), a
// second transmitter 3 dB weaker or an antenna 30 dB weaker leave stays
// within 11 dB of the median antenna's; a part without the tone leaves 16 dB
// or more above it where the tone stands 30 dB above the noise. Judged where
// at least kScatterAntennas antennas are visited once a round and each
// figure rests on kScatterDof degrees of freedom (4 rounds); the median is
// taken no lower than kLeastScatter least steps squared, what rounding
// leaves. A clipped tone scatters by where its phase falls against the
// converter's range, so a capture with I or Q at full scale in a third of
// its samples or more (a tone of one strength reaches it in a fifth of them
// at most; clipped at 1.5 times full scale, in every one) is not judged.
constexpr double kScattered = 25.1;  // 14 dB
constexpr size_t kScatterAntennas = 4;
constexpr double kScatterDof = 6;
constexpr double kLeastScatter = 0.25;

// The turn the antennas share sums each antenna's turn by its power, the
// best estimate where one receiver gives them all the same noise. An antenna
// (or a few) holding a DC with noise far louder than the tone sets that turn,
// one that hardly turns, and then scatters little about it itself while the
// antennas that hold the tone scatter by what they turn beside it. With the
// antennas louder than the median one capped at its power, the turn is the
// one most antennas share; where that leaves the median antenna kLoudTurn
// times less scatter, it is the turn taken. A sound loud antenna turns as
// the others do: capping it leaves the turn only noisier, and the median
// antenna's scatter no lower. Taking the capped turn always refuses sound
// captures whose loud antennas then scatter about a noisier turn (dp4x4,
// phase noise, 40 dB, 4 snapshots).
constexpr double kLoudTurn = 2.0;  // 3 dB

// A sample at exactly zero is what a tone that stands a thousand times its
// least step above the noise never gives: the reference antenna holds the
// period's tone in its slots.
constexpr double kZeroBelowTone = 1000.0;

// Any antenna: a sample at exactly zero beside a sample of the same antenna
// standing kZeroBelowSample times the noise per sample and kZeroBelowTone
// least steps squared above zero. The noise rounds a sample to zero only
// where the tone there lies within a few times its deviation of zero; a
// second transmitter 3 dB weaker takes an antenna's tone down to 0.17 of its
// peak at the trough of their beat (a fixed antenna's tone holds still
// otherwise), so a sample 25 dB above the noise leaves that trough 9.5 dB
// above it: the noise rounds it to zero about once in 10^5 such troughs.
// The noise is taken as the larger of what the period leaves beside its
// tone and DC and what the median antenna leaves about the round-to-round
// turn; the sample must also stand 10 least steps from zero, so that the
// trough stays more than a step from it where rounding is all the noise.
constexpr double kZeroBelowSample = 316.0;  // 25 dB
constexpr double kZeroAboveLeast = 100.0;

// The constant tone lies 250 kHz from the carrier; a transmitter's carrier
// may lie up to 150 kHz off under the radio standard, so the tone lies at
// least 100 kHz from it. Nearer than 80 kHz (rad per us), the period does
// not hold it over a whole turn and its mean holds a share of it. The
// period's 8 samples know the turn only within its noise: a tone is taken
// for one that near only where its turn lies kNearSigmas of that noise
// inside the bound, so that a transmitter's tone at a low SNR is not.
constexpr double kNearCarrier = 2 * kPi * 80e3 * 1e-6;
constexpr double kNearSigmas = 4.0;

// Values repeated exactly. Two samples of the slots differ by the
// difference of their tones and their noise. Noise of sigma steps in I and
// in Q gives a difference of zero with a chance of at most
// 1 / (4 pi sigma^2), and of at most exp(1 / (4 sigma^2)) times the mean
// chance of the four differences one step away (a Gaussian is no steeper
// than that over one step), whatever the tones: an antenna whose tone holds
// still from visit to visit, or a plane wave that gives several antennas one
// phase, repeats its values only where the noise lies within a step or so.
// Where the slots hold more pairs of equal values than either bound allows
// (at kRepeatChance, a Chernoff bound on a count of pairs; kLeastRepeats of
// them at least), they hold values put there: a constant or a repeated
// sample on antennas or on every slot. Sigma is the period's noise: what a
// DC and its best tone leave of it, less the kNoiseOverstated times its 12
// degrees of freedom overstate it about once in 10^8; where a DC and two
// tones leave less than a kSecondTone share of that (a second transmitter,
// or the image of an IQ imbalance), what they leave, less the
// kTwoTonesOverstated times its 6 degrees of freedom overstate it. The
// first bound is taken from kLeastRepeatSigma steps on, the second from
// half that. Values at full scale in I or Q are left out: clipping holds
// them.
constexpr double kLeastRepeatSigma = 0.5;
constexpr double kNoiseOverstated = 6.0;
constexpr double kTwoTonesOverstated = 10.0;
constexpr double kSecondTone = 0.25;
constexpr double kRepeatChance = 1e-12;
constexpr double kLeastRepeats = 6;

// A part's samples, in the order taken, within the capture's samples grouped
// by antenna.
struct Part {
    int id;
    std::span<const Sample> samples;
};

double mean_power(std::span<const Sample> v, Sample about = {0, 0})
{
    double sum = 0;
    for (const Sample& s : v)
        sum += std::norm(s - about);
    return v.empty() ? 0 : sum / (double)v.size();
}

bool at_full_scale(const Sample& s) { return std::fabs(s.real()) >= kFullScale && std::fabs(s.imag()) >= kFullScale; }

bool reaches_full_scale(std::span<const Sample> v)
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

// The step of the grid the capture's values lie on. The report scales the
// largest |I| or |Q| to 1, so every value is a whole number of steps of 1/m,
// m that largest value as the receiver packed it (at most 128 in 8 bits,
// 32768 in 16). The least value is a whole number of steps: mostly one in 8
// bits, but among the few values of a 16-bit capture often a thousand or
// more. The fewest steps that put every value on the grid give it.
double grid_step(const std::vector<Sample>& samples, double least)
{
    constexpr double kMostPacked = 32768;
    if (!(least <= 1))
        return least;
    const auto on_grid = [&](double m) {
        for (const Sample& s : samples)
            for (double v : {s.real(), s.imag()})
                if (std::fabs(v * m - std::round(v * m)) > 1e-6)
                    return false;
        return true;
    };
    for (double steps = 1; steps <= least * kMostPacked; ++steps) {
        const double m = std::round(steps / least);
        if (m >= 1 && on_grid(m))
            return 1 / m;
    }
    return least;
}

// The reference period, then the slots of every antenna in `antennas` and
// (where `offset_removed`) of the reference antenna, each in the order taken,
// by ascending id; `slots` holds every antenna's slots, grouped by antenna.
void group_parts(const std::vector<Sample>& samples, const std::vector<uint8_t>& pattern,
                 const std::bitset<256>& antennas, bool offset_removed, std::vector<Sample>& slots,
                 std::vector<Part>& parts)
{
    // The pattern's ids in ascending order, each id's place among them, and
    // where its slots start.
    std::array<uint8_t, 256> ids;
    std::array<uint16_t, 256> place{};
    size_t count = 0;
    for (uint8_t id : pattern)
        if (place[id]++ == 0)
            ids[count++] = id;
    std::sort(ids.begin(), ids.begin() + count);
    std::array<size_t, 257> start{}, next;
    for (size_t k = 0; k < count; ++k)
        place[ids[k]] = (uint16_t)k;
    // Slot i (from the first after the reference period) is taken on
    // pattern[(i + 1) mod length].
    const size_t length = pattern.size(), total = samples.size() - kReferencePeriod;
    for (size_t i = 0; i < total; ++i)
        ++start[place[pattern[(i + 1) % length]] + 1];
    for (size_t k = 1; k < count; ++k)
        start[k] += start[k - 1];
    next = start;
    slots.resize(total);
    for (size_t i = 0; i < total; ++i)
        slots[next[place[pattern[(i + 1) % length]]]++] = samples[kReferencePeriod + i];
    parts.reserve(count + 1);
    parts.push_back(Part{kReferencePart, std::span<const Sample>(samples.data(), kReferencePeriod)});
    for (size_t k = 0; k < count; ++k)
        if (next[k] > start[k] && ((offset_removed && ids[k] == pattern[0]) || antennas[ids[k]]))
            parts.push_back(
                Part{ids[k], std::span<const Sample>(slots.data() + start[k], next[k] - start[k])});
}

// Whether every other antenna holds its value too, within the capture's
// least step, at values of their own: a tone that turns whole turns per
// round and has no noise above the least step gives that, and an antenna
// holding one value then holds what the tone gives it. The same value on
// every antenna is left to slots_one_value.
bool held_still_everywhere(const std::vector<Part>& parts, const Part& held, double least)
{
    bool other_value = false;
    for (const Part& o : parts) {
        if (&o == &held || o.id == kReferencePart)
            continue;
        for (const Sample& s : o.samples) {
            if (std::fabs(s.real() - o.samples[0].real()) > least * (1 + 1e-9) ||
                std::fabs(s.imag() - o.samples[0].imag()) > least * (1 + 1e-9))
                return false;
            other_value = other_value || s != held.samples[0];
        }
    }
    return other_value;
}

// What a single part holds in place of a tone, judged on its own samples.
ToneFault part_fault(const Part& p, const std::vector<Part>& parts, double least)
{
    const std::span<const Sample> v = p.samples;
    if (v.size() >= 2 && std::all_of(v.begin(), v.end(), [&](const Sample& s) { return s == v[0]; })) {
        // A clipped tone holds the corner wherever it exceeds full scale,
        // and reaches full scale on parts where it turns too.
        const bool clipped = at_full_scale(v[0]) && std::any_of(parts.begin(), parts.end(), [&](const Part& o) {
                                 return &o != &p && reaches_full_scale(o.samples) &&
                                        std::any_of(o.samples.begin(), o.samples.end(),
                                                    [&](const Sample& s) { return s != o.samples[0]; });
                             });
        if (!clipped && (v[0] == Sample{0, 0} || p.id == kReferencePart || !held_still_everywhere(parts, p, least)))
            return ToneFault::HeldValue;
    }
    const size_t zeros = (size_t)std::count(v.begin(), v.end(), Sample{0, 0});
    if (v.size() >= 3 && zeros + 1 >= v.size())
        return ToneFault::SingleSample;
    // A capture of nothing but zeros and its largest value has no least
    // step below its full scale to tell.
    const auto within_least = [&](double x) { return std::fabs(x) <= least * (1 + 1e-9); };
    if (!v.empty() && least < kFullScale && std::all_of(v.begin(), v.end(), [&](const Sample& s) {
            return within_least(s.real()) && within_least(s.imag());
        }))
        return ToneFault::LeastValues;
    return ToneFault::None;
}

// With one visit per antenna: an antenna of one value that more than half
// the antennas hold exactly, while another antenna lies more than
// kSharedApart least steps from it, or kReferencePart. A plane wave gives
// one phase to antennas on one line across its path only (a few of those of
// a grid, the spacing being under half a wavelength), and to every antenna
// alike only from overhead, where none lies apart; a value at the corner of
// the converter's range is what clipping gives.
constexpr size_t kSharedAntennas = 4;
constexpr double kSharedApart = 10;

int value_shared_by_most(const std::vector<Part>& parts, double least)
{
    size_t count = 0;
    for (size_t a = 1; a < parts.size(); ++a) {
        if (parts[a].samples.size() != 1)
            return kReferencePart;
        ++count;
    }
    if (count < kSharedAntennas)
        return kReferencePart;
    // The majority value, if there is one (a single pass: a value held by
    // more than half survives the pairing off of unequal values).
    Sample value{0, 0};
    size_t lead = 0;
    for (size_t a = 1; a < parts.size(); ++a) {
        const Sample& s = parts[a].samples[0];
        if (lead == 0)
            value = s;
        lead += s == value ? 1 : (size_t)-1;
    }
    size_t holding = 0;
    int first = kReferencePart;
    bool apart = false;
    for (size_t a = 1; a < parts.size(); ++a) {
        const Sample& s = parts[a].samples[0];
        if (s == value) {
            ++holding;
            if (first == kReferencePart)
                first = parts[a].id;
        }
        apart = apart || std::fabs(s.real() - value.real()) > kSharedApart * least ||
                std::fabs(s.imag() - value.imag()) > kSharedApart * least;
    }
    if (2 * holding <= count || !apart || at_full_scale(value))
        return kReferencePart;
    return first;
}

// The antenna whose slots hold still while the tone turns on the antennas
// switched just before and after it, or kReferencePart when there is none.
// Its neighbours in time turn alike with it even where the transmitter's
// drift changes the turn per round from one end of the round to the other.
int standing_antenna(const std::vector<Part>& parts, const std::vector<uint8_t>& pattern)
{
    // The antennas' parts and mean powers by id (an id is a byte).
    std::array<const Part*, 256> by_id{};
    std::array<double, 256> power{};
    std::array<double, 256> sorted;
    size_t count = 0, rounds = SIZE_MAX;
    for (size_t a = 1; a < parts.size(); ++a) {
        const int id = parts[a].id;
        by_id[(size_t)id] = &parts[a];
        rounds = std::min(rounds, parts[a].samples.size());
        power[(size_t)id] = mean_power(parts[a].samples);
        sorted[count++] = power[(size_t)id];
    }
    if (count < 2 || rounds < kLeastRounds)
        return kReferencePart;
    std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.begin() + count);
    const double typical = sorted[count / 2];
    const auto strong = [&](int id) { return by_id[(size_t)id] && power[(size_t)id] > kWeakPart * typical; };

    const size_t length = pattern.size();
    for (size_t p = 0; p < length; ++p) {
        const int id = pattern[p];
        if (!strong(id))
            continue;
        // Most antennas move from visit to visit: only one that holds still
        // is held against its neighbours.
        const std::span<const Sample> x = by_id[(size_t)id]->samples;
        double still = 0;
        for (size_t k = 0; k + 1 < rounds; ++k)
            still += std::norm(x[k + 1] - x[k]);
        if (!(still <= kStill * 2.0 * (double)(rounds - 1) * power[(size_t)id]))
            continue;
        std::array<const Part*, 2 * kNeighbours> neighbours;
        size_t near = 0;
        for (size_t d = 1; d <= kNeighbours && d < length; ++d) {
            for (size_t q : {(p + length - d) % length, (p + d) % length})
                if (pattern[q] != id && strong(pattern[q]) &&
                    std::find(neighbours.begin(), neighbours.begin() + near, by_id[pattern[q]]) ==
                        neighbours.begin() + near)
                    neighbours[near++] = by_id[pattern[q]];
        }
        if (near == 0)
            continue;
        // The neighbours' turn from each round to the next; the antenna must
        // fit it worse than holding still, where they turn far enough.
        const auto turn = [&](size_t k) {
            Sample t{0, 0};
            for (size_t n = 0; n < near; ++n)
                t += neighbours[n]->samples[k + 1] * std::conj(neighbours[n]->samples[k]);
            return t;
        };
        Sample turned{0, 0};
        for (size_t k = 0; k + 1 < rounds; ++k)
            turned += turn(k);
        if (!(std::fabs(std::arg(turned)) >= kLeastTurn))
            continue;
        double follow = 0;
        for (size_t k = 0; k + 1 < rounds; ++k) {
            const Sample t = turn(k);
            const Sample u = std::abs(t) > 0 ? t / std::abs(t) : Sample{1, 0};
            follow += std::norm(x[k + 1] - x[k] * u);
        }
        if (follow >= kWorseFit * still)
            return id;
    }
    return kReferencePart;
}

// What the turn that the antennas share from one round of the pattern to
// the next leaves of each antenna's change, per sample, for the antennas
// visited once a round, and the degrees of freedom each figure rests on.
struct RoundScatter {
    std::vector<std::pair<int, double>> antennas;  // id, scatter
    double dof = 0;
};

// What each antenna's change from one round to the next leaves about the
// turn the antennas share, summed over the rounds: the sum of each antenna's
// own turn times its weight.
std::vector<double> scatter_about_turn(const std::vector<const Part*>& once, size_t rounds,
                                       const std::vector<double>& weight)
{
    std::vector<double> sums(once.size(), 0);
    for (size_t k = 0; k + 1 < rounds; ++k) {
        Sample turn{0, 0};
        for (size_t a = 0; a < once.size(); ++a)
            turn += weight[a] * (once[a]->samples[k + 1] * std::conj(once[a]->samples[k]));
        const Sample u = std::abs(turn) > 0 ? turn / std::abs(turn) : Sample{1, 0};
        for (size_t a = 0; a < once.size(); ++a)
            sums[a] += std::norm(once[a]->samples[k + 1] - once[a]->samples[k] * u);
    }
    return sums;
}

// At most one figure per antenna id, so a copy on the stack holds them.
double median_of(const std::vector<double>& v)
{
    std::array<double, 256> copy;
    const size_t n = std::min(v.size(), copy.size());
    std::copy(v.begin(), v.begin() + (ptrdiff_t)n, copy.begin());
    std::nth_element(copy.begin(), copy.begin() + (ptrdiff_t)(n / 2), copy.begin() + (ptrdiff_t)n);
    return copy[n / 2];
}

RoundScatter round_scatter(const std::vector<Part>& parts, const std::vector<uint8_t>& pattern)
{
    std::vector<const Part*> once;
    once.reserve(parts.size());
    size_t rounds = SIZE_MAX;
    for (size_t a = 1; a < parts.size(); ++a) {
        if (std::count(pattern.begin(), pattern.end(), parts[a].id) != 1)
            continue;
        once.push_back(&parts[a]);
        rounds = std::min(rounds, parts[a].samples.size());
    }
    RoundScatter out;
    if (once.size() < 2 || rounds < 2)
        return out;
    // Each antenna's turn counts by its power; the turn with the antennas
    // louder than the median one capped at its power is taken where it
    // leaves the median antenna kLoudTurn times less (see kLoudTurn).
    std::vector<double> sums = scatter_about_turn(once, rounds, std::vector<double>(once.size(), 1.0));
    std::vector<double> weight(once.size());
    for (size_t a = 0; a < once.size(); ++a)
        weight[a] = mean_power(once[a]->samples.first(rounds));
    const double middle = median_of(weight);
    bool capped = false;
    for (double& w : weight) {
        capped = capped || w > middle;
        w = w > middle ? middle / w : 1.0;
    }
    if (capped) {
        std::vector<double> even = scatter_about_turn(once, rounds, weight);
        if (median_of(even) * kLoudTurn < median_of(sums))
            sums = std::move(even);
    }
    out.dof = 2.0 * (double)(rounds - 1);
    out.antennas.reserve(once.size());
    for (size_t a = 0; a < once.size(); ++a)
        out.antennas.emplace_back(once[a]->id, sums[a] / out.dof);
    return out;
}

// The noise per sample the slots hold: the mean of the antennas' scatter
// about the turn they share, and how far above it a period's noise must lie
// to be judged (see kNoiseDof). Zero where that rests on too few degrees of
// freedom.
struct SlotsNoise {
    double noise = 0, gap = 0;
};

SlotsNoise slots_noise(const RoundScatter& scatter)
{
    const double dof = scatter.dof * (double)scatter.antennas.size();
    const size_t half = (size_t)(dof / 2);
    if (scatter.antennas.size() < 2 || (dof < kNoiseDof && kNoisierWithDof[std::min<size_t>(half, 7)] == 0))
        return {};
    double sum = 0;
    for (const auto& [id, noise] : scatter.antennas)
        sum += noise;
    return {sum / (double)scatter.antennas.size(), dof >= kNoiseDof ? kPeriodNoisier : kNoisierWithDof[half]};
}

// The antenna whose slots scatter about the turn the antennas share
// kScattered times as much as the median antenna's, or kReferencePart: one
// receiver gives every antenna the same noise, and drift, phase noise, a
// second transmitter or a weak antenna leave no such gap (see kScattered).
int scattered_antenna(const RoundScatter& scatter, double least)
{
    if (scatter.antennas.size() < kScatterAntennas || scatter.dof < kScatterDof)
        return kReferencePart;
    std::vector<double> sorted;
    for (const auto& [id, noise] : scatter.antennas)
        sorted.push_back(noise);
    std::sort(sorted.begin(), sorted.end());
    const double median = std::max(sorted[sorted.size() / 2], kLeastScatter * least * least);
    for (const auto& [id, noise] : scatter.antennas)
        if (noise > kScattered * median)
            return id;
    return kReferencePart;
}

// The antenna holding a sample at exactly zero beside one far above the
// noise (see kZeroBelowSample), or kReferencePart. `period_rest` gives what a
// DC and the period's best tone leave of it per sample, over 6 of its 8
// samples' degrees of freedom; it is asked only where a zero is found.
int zero_beside_tone(const std::vector<Part>& parts, const std::function<double()>& period_rest,
                     const RoundScatter& scatter, double least)
{
    double noise = -1;
    for (size_t a = 1; a < parts.size(); ++a) {
        const std::span<const Sample> v = parts[a].samples;
        if (v.size() < 2 || std::find(v.begin(), v.end(), Sample{0, 0}) == v.end())
            continue;
        if (noise < 0) {
            std::vector<double> sorted;
            for (const auto& [id, n] : scatter.antennas)
                sorted.push_back(n);
            std::sort(sorted.begin(), sorted.end());
            noise = std::max(period_rest() * 8 / 6, sorted.empty() ? 0.0 : sorted[sorted.size() / 2]);
        }
        double peak = 0;
        for (const Sample& s : v)
            peak = std::max(peak, std::norm(s));
        if (noise > 0 && peak >= kZeroBelowSample * noise && peak >= kZeroAboveLeast * least * least)
            return parts[a].id;
    }
    return kReferencePart;
}

Sample period_mean(std::span<const Sample> period)
{
    Sample dc{0, 0};
    for (const Sample& s : period)
        dc += s / (double)period.size();
    return dc;
}

// The best tone the reference period holds beside its DC: the largest mean
// power per sample that a DC and one tone fitted together explain beyond the
// DC alone, and that tone's turn per microsecond (-pi to pi).
struct PeriodTone {
    double power = 0, turn = 0;
};

// The turns the search tries over the reference period, less their mean
// (real and imaginary parts by sample, then by turn), and their power: the
// same for every capture, made once.
struct ToneGrid {
    std::array<std::array<double, kToneSteps>, kReferencePeriod> re, im;
    std::array<double, kToneSteps> spread;
};

ToneGrid make_tone_grid()
{
    const double n = (double)kReferencePeriod;
    ToneGrid grid;
    for (size_t q = 0; q < kToneSteps; ++q) {
        const Sample step = std::polar(1.0, 2 * kPi * (double)q / kToneSteps);
        std::array<Sample, kReferencePeriod> turns;
        Sample mean_turn{0, 0}, turn{1, 0};
        for (Sample& t : turns) {
            t = turn;
            mean_turn += turn / n;
            turn *= step;
        }
        double spread = 0;
        for (size_t i = 0; i < kReferencePeriod; ++i) {
            const Sample e = turns[i] - mean_turn;
            grid.re[i][q] = e.real();
            grid.im[i][q] = e.imag();
            spread += std::norm(e);
        }
        grid.spread[q] = spread;
    }
    return grid;
}

PeriodTone period_tone(std::span<const Sample> period)
{
    static const ToneGrid grid = make_tone_grid();
    const double n = (double)period.size();
    Sample dc{0, 0};
    for (const Sample& s : period)
        dc += s / n;
    // The period less its DC against every turn at once: the sum over the
    // samples of (x - dc) conj(e), sample by sample.
    std::array<double, kToneSteps> along_re{}, along_im{};
    for (size_t i = 0; i < kReferencePeriod; ++i) {
        const Sample x = period[i] - dc;
        const double a = x.real(), b = x.imag();
        for (size_t q = 0; q < kToneSteps; ++q) {
            along_re[q] += a * grid.re[i][q] + b * grid.im[i][q];
            along_im[q] += b * grid.re[i][q] - a * grid.im[i][q];
        }
    }
    PeriodTone best;
    for (size_t q = 0; q < kToneSteps; ++q) {
        const double power = (along_re[q] * along_re[q] + along_im[q] * along_im[q]) / grid.spread[q] / n;
        if (grid.spread[q] > 1e-9 && power > best.power)
            best = PeriodTone{power, std::remainder(2 * kPi * (double)q / kToneSteps, 2 * kPi)};
    }
    return best;
}

// The turn (rad per us) within a step of the search's grid from `turn` at
// which a DC and one tone fitted together explain the most of the period.
double fine_turn(std::span<const Sample> period, double turn)
{
    const double n = (double)period.size(), step = 2 * kPi / kToneSteps;
    Sample dc{0, 0};
    for (const Sample& s : period)
        dc += s / n;
    double best = turn, best_power = -1;
    for (int q = -kFineSteps; q <= kFineSteps; ++q) {
        const double t = turn + step * q / kFineSteps;
        Sample mean_turn{0, 0};
        for (size_t i = 0; i < period.size(); ++i)
            mean_turn += std::polar(1.0, t * (double)i) / n;
        Sample along{0, 0};
        double spread = 0;
        for (size_t i = 0; i < period.size(); ++i) {
            const Sample e = std::polar(1.0, t * (double)i) - mean_turn;
            along += (period[i] - dc) * std::conj(e);
            spread += std::norm(e);
        }
        if (spread > 1e-9 && std::norm(along) / spread > best_power) {
            best_power = std::norm(along) / spread;
            best = t;
        }
    }
    return best;
}

// What a DC and tones at `turns` (rad per us), fitted together, leave of
// the period per sample.
double period_left(std::span<const Sample> period, const std::vector<double>& turns)
{
    const Eigen::Index n = (Eigen::Index)period.size(), m = (Eigen::Index)turns.size() + 1;
    Eigen::MatrixXcd basis(n, m);
    Eigen::VectorXcd values(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        basis(i, 0) = 1;
        for (Eigen::Index j = 1; j < m; ++j)
            basis(i, j) = std::polar(1.0, turns[(size_t)j - 1] * (double)i);
        values(i) = period[(size_t)i];
    }
    const Eigen::VectorXcd fit = basis.colPivHouseholderQr().solve(values);
    return (values - basis * fit).squaredNorm() / (double)n;
}

// The least that a DC and `tones` tones leave of the period per sample, the
// first tone's turn starting at `turn`: each further tone's turn is sought
// on the search's grid, and then each turn within a step of it with the
// others held, twice over.
double period_noise(std::span<const Sample> period, double turn, size_t tones)
{
    const double step = 2 * kPi / kToneSteps;
    std::vector<double> turns{turn};
    double left = period_left(period, turns);
    const auto seek = [&](size_t t, double from, double by, int count) {
        std::vector<double> tried = turns;
        for (int q = 0; q < count; ++q) {
            tried[t] = from + by * q;
            const double l = period_left(period, tried);
            if (l < left) {
                left = l;
                turns[t] = tried[t];
            }
        }
    };
    for (size_t t = 1; t < tones; ++t) {
        turns.push_back(turn + kPi);
        left = period_left(period, turns);
        seek(t, 0, step, kToneSteps);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t t = 0; t < turns.size(); ++t)
            seek(t, turns[t] - step, step / kFineSteps, 2 * kFineSteps + 1);
    }
    return left;
}

// The tone's turn per microsecond in the reference period, less its DC, its
// phase at the period's start, and how well the period's 8 samples know the
// turn (the slope's standard deviation).
struct PeriodLine {
    double slope, intercept, noise;
};

std::optional<PeriodLine> period_line(std::span<const Sample> period)
{
    Sample dc{0, 0};
    for (const Sample& s : period)
        dc += s / (double)period.size();
    std::vector<IqPoint> points;
    for (size_t i = 0; i < period.size(); ++i)
        points.emplace_back((double)i, period[i] - dc);
    const std::optional<linefit::Line> line = fit_line(unwrap_phases(points));
    if (!line)
        return std::nullopt;
    Sample coherent{0, 0};
    std::vector<Sample> turned;
    for (size_t i = 0; i < period.size(); ++i) {
        turned.push_back((period[i] - dc) * std::polar(1.0, -(line->slope * (double)i + line->intercept)));
        coherent += turned.back() / (double)period.size();
    }
    double scatter = 0;
    for (const Sample& t : turned)
        scatter += std::norm(t - coherent);
    // A line's slope through 8 points a microsecond apart: its variance is
    // the noise per sample over 2 |tone|^2 sum (t - mean t)^2 = 84 |tone|^2.
    const double noise = std::sqrt(scatter / (double)(period.size() - 2) / (84 * std::norm(coherent)));
    if (!std::isfinite(noise))
        return std::nullopt;
    return PeriodLine{line->slope, line->intercept, noise};
}

// The period's tone against its noise: the slope's variance is the noise
// over 84 |tone|^2 (see period_line).
double period_snr(std::span<const Sample> period)
{
    const std::optional<PeriodLine> line = period_line(period);
    return line ? 1 / (84 * line->noise * line->noise) : 0;
}

// How fast the slots' phase may turn faster or slower (rad per us^2): the
// bend of a parabola fitted through their phase against time, and
// kTurnSigmas of its noise. The slots hold one value, so their phase moves
// little from one to the next.
double slots_bend(const std::vector<Sample>& samples, size_t slots, const std::function<int(int)>& time)
{
    std::vector<double> at, phase;
    double unwrapped = 0, mean_at = 0;
    for (size_t i = 0; i < slots; ++i) {
        const Sample& s = samples[kReferencePeriod + i];
        unwrapped += i == 0 ? std::arg(s) : std::arg(s * std::conj(samples[kReferencePeriod + i - 1]));
        phase.push_back(unwrapped);
        at.push_back(time((int)(kReferencePeriod + i)));
        mean_at += at.back() / (double)slots;
    }
    // Against (t - mean t)^2 less its mean, which evenly spaced times keep
    // apart from the line.
    double mean_square = 0;
    for (double& t : at) {
        t -= mean_at;
        mean_square += t * t / (double)slots;
    }
    double along = 0, spread = 0, line = 0, line_spread = 0, mean_phase = 0;
    for (size_t i = 0; i < slots; ++i) {
        const double q = at[i] * at[i] - mean_square;
        along += phase[i] * q;
        spread += q * q;
        line += phase[i] * at[i];
        line_spread += at[i] * at[i];
        mean_phase += phase[i] / (double)slots;
    }
    if (slots < 4 || !(spread > 0) || !(line_spread > 0))
        return INFINITY;
    const double bend = along / spread, slope = line / line_spread;
    double residual = 0;
    for (size_t i = 0; i < slots; ++i) {
        const double r = phase[i] - mean_phase - slope * at[i] - bend * (at[i] * at[i] - mean_square);
        residual += r * r;
    }
    const double noise = std::sqrt(residual / (double)(slots - 3) / spread);
    return 2 * (std::fabs(bend) + kTurnSigmas * noise);
}

// Whether every slot holds one value that the tone could not give: see
// kOneValue. Only whole rounds of the pattern are read.
bool slots_one_value(const std::vector<Sample>& samples, int slot_duration,
                     const std::vector<uint8_t>& pattern, std::span<const Sample> period,
                     const AntennaArray* array, double frequency)
{
    const size_t length = pattern.size();
    const size_t rounds = samples.size() > kReferencePeriod ? (samples.size() - kReferencePeriod) / length : 0;
    if (!array || !(frequency > 0) || rounds < 2)
        return false;
    for (uint8_t id : pattern)
        if (!array->HasElement(id))
            return false;
    const size_t slots = rounds * length;
    Sample dc{0, 0};
    for (const Sample& s : period)
        dc += s / (double)period.size();
    Sample mean{0, 0};
    double power = 0;
    for (size_t i = kReferencePeriod; i < kReferencePeriod + slots; ++i) {
        mean += (samples[i] - dc) / (double)slots;
        power += std::norm(samples[i] - dc) / (double)slots;
    }
    const double share = std::norm(mean) / power;
    if (!(share >= kOneValue))
        return false;

    const std::optional<PeriodLine> line = period_line(period);
    if (!line)
        return false;
    const double slope_noise = line->noise;
    const auto time = slot_duration == 1 ? sample_time_1us : sample_time_2us;
    const double gap = time((int)kReferencePeriod + 1) - time((int)kReferencePeriod);  // between two slots
    const double turn = line->slope * gap;
    // A drifting transmitter's tone turns faster or slower at the slots than
    // in the period, by no more than the slots' one value allows (a drift
    // that bends the phase across the slots' span by more than kBend would
    // spread them) and than the bend the slots' phase shows.
    const double span = time((int)(kReferencePeriod + slots - 1)) - time((int)kReferencePeriod);
    const double middle = (double)(kReferencePeriod - 1) / 2;
    const double away = (time((int)kReferencePeriod) + time((int)(kReferencePeriod + slots - 1))) / 2 - middle;
    const double drift = std::min(kBend / (span * span / 8), slots_bend(samples, slots, time));  // rad per us^2
    const double reach = kTurnSigmas * slope_noise * gap + kTurnMargin + drift * away * gap;
    const double wanted = share - kShareSlack - 2.0 / (double)slots;

    // The tone's phase at the middle of the period, which the slots' mean
    // must continue: it is known within kTurnSigmas of its own noise (the
    // slope noise times sqrt(sum (t - mean t)^2 / 8) = sqrt(5.25)) and
    // kPhaseMargin.
    const double phase = line->intercept + line->slope * middle;
    const double phase_reach = kTurnSigmas * std::sqrt(5.25) * slope_noise + kPhaseMargin + drift * away * away;
    const double first = time((int)kReferencePeriod) - middle;

    // The phasor each direction of the grid gives the antenna of each slot
    // of a round (slot p of a round is taken on pattern[(p + 1) mod length])
    // against the reference antenna, on which the period is taken.
    const double k = 2 * kPi * frequency / kLight;
    std::vector<std::vector<Sample>> directions;
    for (double u = -1; u <= 1; u += kDirectionStep) {
        for (double v = -1; v <= 1; v += kDirectionStep) {
            if (u * u + v * v > 1)
                continue;
            const auto at = [&](uint8_t id) {
                const AntennaElement& e = array->elements[id];
                return k * (e.x * u + e.y * v - e.feed);
            };
            std::vector<Sample> round(length);
            for (size_t p = 0; p < length; ++p)
                round[p] = std::polar(1.0, at(pattern[(p + 1) % length]) - at(pattern[0]));
            directions.push_back(std::move(round));
        }
    }
    // Turns a little apart against the rounds: the share the rounds keep
    // changes by little from one to the next.
    const double step = kPi / (4.0 * (double)slots);
    for (double t = turn - reach; t <= turn + reach; t += step) {
        Sample visits{0, 0};
        for (size_t r = 0; r < rounds; ++r)
            visits += std::polar(1.0, t * (double)(r * length)) / (double)rounds;
        if (std::norm(visits) < wanted)
            continue;
        // The period's tone carried on at this turn to the first slot.
        const Sample carried = visits * std::polar(1.0, phase + t / gap * first);
        std::vector<Sample> spin(length);
        for (size_t p = 0; p < length; ++p)
            spin[p] = std::polar(1.0, t * (double)p);
        for (const std::vector<Sample>& round : directions) {
            Sample sum{0, 0};
            for (size_t p = 0; p < length; ++p)
                sum += round[p] * spin[p];
            const Sample predicted = carried * sum / (double)length;
            if (std::norm(predicted) >= wanted &&
                std::fabs(std::arg(mean * std::conj(predicted))) <= phase_reach)
                return false;
        }
    }
    return true;
}

// The pairs of equal values among the slots (clipped ones left out),
// counted through a table on the stack where the slots are few.
double equal_pairs(const std::vector<Part>& parts)
{
    constexpr size_t kTable = 512;
    size_t count = 0;
    for (size_t a = 1; a < parts.size(); ++a)
        count += parts[a].samples.size();
    const auto clipped = [](const Sample& s) {
        return std::fabs(s.real()) >= kFullScale || std::fabs(s.imag()) >= kFullScale;
    };
    double pairs = 0;
    if (2 * count <= kTable) {
        std::array<const Sample*, kTable> table{};
        std::array<uint16_t, kTable> seen;
        for (size_t a = 1; a < parts.size(); ++a) {
            for (const Sample& s : parts[a].samples) {
                if (clipped(s))
                    continue;
                // + 0.0: a zero of either sign hashes alike.
                const double r = s.real() + 0.0, i = s.imag() + 0.0;
                uint64_t re, im;
                std::memcpy(&re, &r, sizeof re);
                std::memcpy(&im, &i, sizeof im);
                size_t at = (size_t)(((re * 0x9e3779b97f4a7c15ull) ^ (im * 0xc2b2ae3d27d4eb4full)) >> 55) &
                            (kTable - 1);
                while (table[at] && *table[at] != s)
                    at = (at + 1) & (kTable - 1);
                if (table[at]) {
                    pairs += seen[at]++;
                } else {
                    table[at] = &s;
                    seen[at] = 1;
                }
            }
        }
        return pairs;
    }
    std::vector<Sample> values;
    for (size_t a = 1; a < parts.size(); ++a)
        for (const Sample& s : parts[a].samples)
            if (!clipped(s))
                values.push_back(s);
    std::sort(values.begin(), values.end(), [](const Sample& x, const Sample& y) {
        return x.real() < y.real() || (x.real() == y.real() && x.imag() < y.imag());
    });
    double run = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        run = values[i] == values[i - 1] ? run + 1 : 0;
        pairs += run;
    }
    return pairs;
}

// The slots' values, clipped ones left out.
std::vector<Sample> unclipped_slots(const std::vector<Part>& parts)
{
    std::vector<Sample> out;
    for (size_t a = 1; a < parts.size(); ++a)
        for (const Sample& s : parts[a].samples)
            if (std::fabs(s.real()) < kFullScale && std::fabs(s.imag()) < kFullScale)
                out.push_back(s);
    return out;
}

// Whether `equal` pairs of equal values among the slots' `values` are more
// than noise of at least `noise` per sample (I and Q together) gives,
// against every pair and beside their pairs one step apart, on values
// `step` apart (see kLeastRepeatSigma).
bool repeats_beyond_noise(const std::vector<Sample>& values, double equal, double noise, double step)
{
    const double sigma2 = noise / 2 / (step * step);  // per component, in steps
    if (equal < kLeastRepeats || !(sigma2 >= kLeastRepeatSigma * kLeastRepeatSigma / 4))
        return false;
    const double limit = std::log(kRepeatChance);
    // Against every pair: P(X >= equal) <= exp(-mean) (e mean / equal)^equal.
    const double count = (double)values.size();
    const double mean = count * (count - 1) / 2 / (4 * kPi * sigma2);
    if (sigma2 >= kLeastRepeatSigma * kLeastRepeatSigma && equal > mean &&
        -mean + equal * (1 + std::log(mean / equal)) < limit)
        return true;
    // Against the pairs one step apart in I or in Q.
    std::vector<std::pair<long, long>> at(values.size());
    for (size_t i = 0; i < at.size(); ++i)
        at[i] = {std::lround(values[i].real() / step), std::lround(values[i].imag() / step)};
    std::sort(at.begin(), at.end());
    const auto number = [&](std::pair<long, long> key) {
        const auto range = std::equal_range(at.begin(), at.end(), key);
        return (double)(range.second - range.first);
    };
    double apart = 0;
    for (const auto& [i, q] : at)
        apart += number({i + 1, q}) + number({i, q + 1});
    // Each pair at zero or one step is an equal one with a chance of at
    // most p: a binomial tail (Chernoff) of the equal ones among them.
    const double ratio = std::exp(1 / (4 * sigma2)) / 4;
    const double p = ratio / (1 + ratio), n = equal + apart, share = equal / n;
    if (share <= p)
        return false;
    const double divergence =
        share * std::log(share / p) + (share < 1 ? (1 - share) * std::log((1 - share) / (1 - p)) : 0.0);
    return -n * divergence < limit;
}

// What a capture's parts hold, as read_tone. Without `judge_period` nothing
// is read of the reference period: neither what it holds nor what it tells
// of the slots. `by_period` tells whether a reading rests on the period.
struct Judged {
    ToneReading reading;
    bool by_period = false;
};

Judged judge(std::span<const Sample> period, const std::vector<Sample>& samples, int slot_duration,
             const std::vector<uint8_t>& pattern, const std::vector<Part>& parts, const AntennaArray* array,
             double frequency, bool judge_period)
{
    const auto on_period = [](ToneFault fault, int part) { return Judged{ToneReading{fault, part}, true}; };
    const double least = least_step(samples);
    for (const Part& p : parts) {
        if (p.id == kReferencePart && !judge_period)
            continue;
        const ToneFault fault = part_fault(p, parts, least);
        if (fault != ToneFault::None)
            return Judged{ToneReading{fault, p.id}, p.id == kReferencePart};
    }
    if (const int held = value_shared_by_most(parts, least); held != kReferencePart)
        return {ToneReading{ToneFault::HeldValue, held}};

    // A tone nearer the carrier than kNearCarrier (the best the period's
    // samples fit beside a DC, within its noise) leaves a share of itself in the period's mean, which the
    // engine takes for the receiver's DC and removes from every sample.
    const PeriodTone tone = period_tone(period);
    // The turn of the period's best tone is judged against what it leaves.
    // Where the noise lies within 6 dB of the tone, neither the tone's turn
    // nor an antenna's few visits tell anything apart from the noise.
    const double period_rest = mean_power(period, period_mean(period)) - tone.power;
    if (judge_period && tone.power >= kStillSnr * period_rest &&
        std::fabs(tone.turn) < kNearCarrier + 2 * kPi / kToneSteps) {
        // The turn's noise: the noise per sample (what a DC and the tone
        // leave of the 8 samples, over the 6 left free) over 84 |tone|^2.
        const double turn_noise = std::sqrt(period_rest * 8 / 6 / (84 * tone.power));
        if (std::fabs(fine_turn(period, tone.turn)) + kNearSigmas * turn_noise < kNearCarrier)
            return on_period(ToneFault::NearCarrier, kReferencePart);
    }

    // The reference antenna's two parts, about the period's mean (the DC the
    // engine removes).
    const auto reference = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.id == pattern[0]; });
    if (judge_period && reference != parts.end()) {
        Sample dc{0, 0};
        for (const Sample& s : period)
            dc += s / (double)period.size();
        const double period_power = mean_power(period, dc), slots_power = mean_power(reference->samples, dc);
        if (tone.power * kPeriodBelowSlots < slots_power)
            return on_period(ToneFault::PeriodWeak, kReferencePart);
        if (slots_power * kSlotsBelowPeriod < period_power)
            return on_period(ToneFault::SlotsWeak, reference->id);
        if (tone.power >= kStillSnr * period_rest && tone.power >= kZeroBelowTone * least * least &&
            std::count(reference->samples.begin(), reference->samples.end(), Sample{0, 0}) > 0)
            return on_period(ToneFault::ZeroSample, reference->id);
    }
    // Values repeated beyond what the period's noise gives. The noise that
    // one tone leaves bounds what is taken, so it is tried first.
    if (judge_period) {
        const double equal = equal_pairs(parts);
        if (equal >= kLeastRepeats) {
            const std::vector<Sample> values = unclipped_slots(parts);
            const double step = grid_step(samples, least);
            const double one = period_rest * 8 / 6;
            if (repeats_beyond_noise(values, equal, one / kNoiseOverstated, step)) {
                const double two = period_noise(period, tone.turn, 2) * 8 / 5;
                const double noise =
                    two < kSecondTone * one ? two / kTwoTonesOverstated : one / kNoiseOverstated;
                if (repeats_beyond_noise(values, equal, noise, step))
                    return on_period(ToneFault::HeldValue, kReferencePart);
            }
        }
    }
    const RoundScatter scatter = round_scatter(parts, pattern);
    const auto period_left_by_tone = [&] { return judge_period ? period_noise(period, tone.turn, 1) : 0.0; };
    if (const int zeroed = zero_beside_tone(parts, period_left_by_tone, scatter, least);
        zeroed != kReferencePart)
        return {ToneReading{ToneFault::ZeroSample, zeroed}};
    // The slots' figure is taken no lower than the step of the values' grid
    // and 50 dB below the period's tone, where rounding and arithmetic leave
    // their own. What the best tone of the search leaves is no less than
    // what the best tone leaves, so it is judged first.
    const SlotsNoise slot_noise = slots_noise(scatter);
    if (judge_period && slot_noise.noise > 0 && tone.power < kStillSnr * period_rest) {
        const double step = grid_step(samples, least);
        const double floor = std::max({slot_noise.noise, step * step, kFloor * tone.power});
        const auto noisy = [&](double noise) {
            return tone.power < kStillSnr * noise && noise > slot_noise.gap * floor;
        };
        if (noisy(period_rest) && noisy(period_noise(period, tone.turn, 1)) &&
            period_noise(period, tone.turn, 2) > slot_noise.gap * floor)
            return on_period(ToneFault::PeriodNoisy, kReferencePart);
    }

    const int standing = standing_antenna(parts, pattern);
    if (standing != kReferencePart && period_snr(period) >= kStillSnr)
        return {ToneReading{ToneFault::StandingStill, standing}};
    const auto full = [](const Sample& v) {
        return std::fabs(v.real()) >= kFullScale || std::fabs(v.imag()) >= kFullScale;
    };
    const bool clipped = 3 * (size_t)std::count_if(samples.begin(), samples.end(), full) >= samples.size();
    const int scattered = clipped ? kReferencePart : scattered_antenna(scatter, least);
    if (scattered != kReferencePart)
        return {ToneReading{ToneFault::Scattered, scattered}};
    if (judge_period && slots_one_value(samples, slot_duration, pattern, period, array, frequency))
        return on_period(ToneFault::SlotsOneValue, kReferencePart);
    return {};
}

}  // namespace

ToneReading read_tone(const std::vector<Sample>& samples, int slot_duration,
                      const std::vector<uint8_t>& pattern, const std::set<int>& antennas,
                      const AntennaArray* array, double frequency, bool offset_removed)
{
    std::bitset<256> bits;
    for (int id : antennas)
        if (id >= 0 && id < 256)
            bits.set((size_t)id);
    return read_tone(samples, slot_duration, pattern, bits, array, frequency, offset_removed);
}

ToneReading read_tone(const std::vector<Sample>& samples, int slot_duration,
                      const std::vector<uint8_t>& pattern, const std::bitset<256>& antennas,
                      const AntennaArray* array, double frequency, bool offset_removed)
{
    if (samples.size() < kReferencePeriod || pattern.empty())
        return {};

    // The reference period first, then the slots of every antenna read.
    const std::span<const Sample> period(samples.data(), kReferencePeriod);
    std::vector<Sample> slots;
    std::vector<Part> parts;
    group_parts(samples, pattern, antennas, offset_removed, slots, parts);

    // Where the estimate does not read the period (no offset is removed), the
    // period still tells what the slots should hold; but a reading that
    // rests on it is taken again without it, since the period may be what is
    // damaged.
    const Judged judged = judge(period, samples, slot_duration, pattern, parts, array, frequency, true);
    if (offset_removed || !judged.by_period)
        return judged.reading;
    return judge(period, samples, slot_duration, pattern, parts, array, frequency, false).reading;
}
