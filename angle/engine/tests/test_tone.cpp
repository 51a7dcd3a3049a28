// What the engine takes for a part of a capture that holds no tone at all
// (zeros, a constant, a repeated or single sample, the least step, noise in
// place of one of the reference antenna's parts, a constant where the tone
// turns), and the imperfect tones of real radios that it must take for
// tones: weak, noisy, drifting, phase-noisy, beating with a second
// transmitter, clipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "antenna_array.h"
#include "report.h"
#include "tone.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCarrier = 2440e6;

struct Wave {
    double azimuth_deg = 40, elevation_deg = 30;
    double amplitude = 1;
    double tone_hz = 240e3;  // turns a third of a turn per round of the 4x4 pattern with 1 us slots
    double phase = 0.3;
    double drift_hz_per_us = 0;
};

struct Radio {
    int slot_duration = 1;
    int snapshots = 8;
    double snr_db = 20;
    double phase_noise_deg = 0;  // per sqrt(us)
    int weak_antenna = -1;
    double weak_db = 0;
    double clip = 0;  // > 0: the tone's amplitude in full scales, clipped
    uint32_t seed = 1;
    ArrayKind kind = ArrayKind::Grid4x4;
    double top = 100;  // what the largest I or Q is packed to: 16-bit packing goes past 127
};

// One capture through an array (the 4x4 one unless the radio names
// another): values rounded the way a receiver packs them (int8 unless the
// radio's top needs 16 bits), then scaled as a report is. `damage` works on the
// values before they are rounded (in units of the first wave's amplitude).
struct Capture {
    std::vector<Sample> samples;
    std::vector<uint8_t> pattern;
    std::set<int> antennas;
    int slot_duration;
    const AntennaArray* array;
};

using Damage = std::function<void(std::vector<Sample>&, const std::vector<uint8_t>& pattern, std::mt19937&)>;

const AntennaArray& grid() { return *array_for_kind(ArrayKind::Grid4x4); }

Capture capture(const std::vector<Wave>& waves, const Radio& r, const Damage& damage = nullptr)
{
    Capture c;
    c.array = array_for_kind(r.kind);
    c.pattern = c.array->patterns[0];
    c.antennas.insert(c.pattern.begin(), c.pattern.end());
    c.slot_duration = r.slot_duration;
    const auto time = r.slot_duration == 1 ? sample_time_1us : sample_time_2us;
    const double k = 2 * kPi * kCarrier / 299792458.0;
    std::mt19937 rng(r.seed);
    std::normal_distribution<double> gauss(0, 1);
    const double sigma = std::sqrt(std::pow(10.0, -r.snr_db / 10) / 2);
    const int n = 8 + (int)c.pattern.size() * r.snapshots;
    std::vector<Sample> v;
    double walk = 0;
    int last = 0;
    for (int i = 0; i < n; ++i) {
        const int t = time(i);
        walk += r.phase_noise_deg * kPi / 180 * std::sqrt((double)(t - last)) * gauss(rng);
        last = t;
        const int id = antenna_of_sample(i, c.pattern);
        const AntennaElement& e = c.array->elements[id];
        Sample s{0, 0};
        for (const Wave& w : waves) {
            const double az = w.azimuth_deg * kPi / 180, el = w.elevation_deg * kPi / 180;
            const double path = e.x * std::cos(el) * std::cos(az) + e.y * std::cos(el) * std::sin(az);
            const double tone = 2 * kPi * 1e-6 * (w.tone_hz * t + w.drift_hz_per_us * t * t / 2);
            s += w.amplitude * std::polar(1.0, w.phase + tone + k * path + walk);
        }
        if (id == r.weak_antenna)
            s *= std::pow(10.0, -r.weak_db / 20);
        v.push_back(s + Sample{sigma * gauss(rng), sigma * gauss(rng)});
    }
    if (damage)
        damage(v, c.pattern, rng);
    double peak = 0;
    for (const Sample& s : v)
        peak = std::max({peak, std::fabs(s.real()), std::fabs(s.imag())});
    const double scale = r.clip > 0 ? 127 / r.clip : r.top / peak;
    const double most = r.top > 127 ? 32767 : 127;
    for (const Sample& s : v) {
        const auto round = [&](double x) { return std::clamp(std::round(x * scale), -most - 1, most); };
        c.samples.emplace_back(round(s.real()), round(s.imag()));
    }
    scale_samples(c.samples);
    return c;
}

ToneReading read(const Capture& c)
{
    return read_tone(c.samples, c.slot_duration, c.pattern, c.antennas, c.array, kCarrier);
}

// The samples of a part: the reference period (kReferencePart) or an
// antenna's slots.
std::vector<size_t> part_of(const std::vector<uint8_t>& pattern, size_t n, int part)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < n; ++i) {
        if (part == kReferencePart ? i < 8 : i >= 8 && antenna_of_sample((int)i, pattern) == part)
            out.push_back(i);
    }
    return out;
}

Damage replace(int part, std::function<Sample(size_t k, const std::vector<Sample>&, std::mt19937&)> value)
{
    return [=](std::vector<Sample>& v, const std::vector<uint8_t>& pattern, std::mt19937& rng) {
        const std::vector<size_t> at = part_of(pattern, v.size(), part);
        for (size_t k = 0; k < at.size(); ++k)
            v[at[k]] = value(k, v, rng);
    };
}

Sample noise(std::mt19937& rng, double snr_db)
{
    std::normal_distribution<double> gauss(0, std::sqrt(std::pow(10.0, -snr_db / 10) / 2));
    return {gauss(rng), gauss(rng)};
}

}  // namespace

TEST(Tone, PartsHoldingNoToneAreRefused)
{
    const Sample constant{0.5, -0.6};
    struct Case {
        const char* name;
        Damage damage;
        ToneFault fault;
        int part;
    } cases[] = {
        {"reference period zeroed", replace(kReferencePart, [](size_t, auto&, auto&) { return Sample{}; }),
         ToneFault::HeldValue, kReferencePart},
        {"an antenna's slots one constant", replace(5, [&](size_t, auto&, auto&) { return constant; }),
         ToneFault::HeldValue, 5},
        {"reference slots the first sample repeated", replace(0, [](size_t, auto& v, auto&) { return v[0]; }),
         ToneFault::HeldValue, 0},
        {"an antenna's slots zeros but one",
         replace(9, [](size_t k, auto& v, auto&) { return k == 2 ? v[3] : Sample{}; }),
         ToneFault::SingleSample, 9},
        {"an antenna's slots of the least step",
         replace(7,
                 [](size_t k, auto&, auto&) {
                     return k % 2 ? Sample{0.012, 0} : Sample{0, -0.012};
                 }),
         ToneFault::LeastValues, 7},
        {"reference period noise alone",
         replace(kReferencePart, [](size_t, auto&, auto& rng) { return noise(rng, 20); }),
         ToneFault::PeriodWeak, kReferencePart},
        {"reference period a constant with noise",
         replace(kReferencePart, [&](size_t, auto&, auto& rng) { return constant + noise(rng, 20); }),
         ToneFault::PeriodWeak, kReferencePart},
        {"reference slots noise alone", replace(0, [](size_t, auto&, auto& rng) { return noise(rng, 20); }),
         ToneFault::SlotsWeak, 0},
        {"an antenna's slots a constant with noise",
         replace(11, [&](size_t, auto&, auto& rng) { return constant + noise(rng, 20); }),
         ToneFault::StandingStill, 11},
        {"reference slots a constant with noise",
         replace(0, [&](size_t, auto&, auto& rng) { return constant + noise(rng, 20); }),
         ToneFault::StandingStill, 0},
        {"every slot a constant with noise",
         [&](std::vector<Sample>& v, const std::vector<uint8_t>&, std::mt19937& rng) {
             for (size_t i = 8; i < v.size(); ++i)
                 v[i] = constant + noise(rng, 20);
         },
         ToneFault::SlotsOneValue, kReferencePart},
        // As noisy as the tone is strong, while the slots hold the tone 20 dB
        // above the same receiver's noise.
        {"reference period a constant with noise as strong as the tone",
         replace(kReferencePart, [&](size_t, auto&, auto& rng) { return constant + noise(rng, 0); }),
         ToneFault::PeriodNoisy, kReferencePart},
        // Noise as strong as the tone, 20 dB above the other antennas'.
        {"an antenna's slots noise alone", replace(6, [](size_t, auto&, auto& rng) { return noise(rng, 0); }),
         ToneFault::Scattered, 6},
        {"reference slots noise alone, as strong as the tone",
         replace(0, [](size_t, auto&, auto& rng) { return noise(rng, 0); }), ToneFault::Scattered, 0},
        {"one reference slot zeroed",
         [](std::vector<Sample>& v, const std::vector<uint8_t>& pattern, std::mt19937&) {
             v[part_of(pattern, v.size(), 0)[3]] = Sample{};
         },
         ToneFault::ZeroSample, 0},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            Radio r;
            r.seed = seed;
            const ToneReading reading = read(capture({Wave{}}, r, c.damage));
            EXPECT_EQ(reading.fault, c.fault);
            EXPECT_EQ(reading.part, c.part);
        }
    }
}

// A 16-bit capture holds its values on a step far finer than the least of
// the few values a two-antenna array gives: a reference period holding a
// constant with noise as strong as the tone, where the slots hold the tone
// 30 dB above the receiver's noise, is still told from the tone, while a
// period in the beat of a second transmitter 3 dB weaker is not.
TEST(Tone, NoisyPeriodOfFewSixteenBitSamples)
{
    const Sample constant{0.5, -0.6};
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Radio r;
        r.seed = seed;
        r.kind = ArrayKind::Pair1010;
        r.snapshots = 4;
        r.snr_db = 30;
        r.top = 30000;
        const Capture noisy = capture({Wave{}}, r, replace(kReferencePart, [&](size_t, auto&, auto& rng) {
                                          return constant + noise(rng, 0);
                                      }));
        EXPECT_EQ(read(noisy).fault, ToneFault::PeriodNoisy);
        EXPECT_TRUE(read(capture({Wave{}}, r)).carries());
        EXPECT_TRUE(read(capture({Wave{}, Wave{200, 60, 0.71, 260e3, 0.6 * seed}}, r)).carries());
    }
}

// An antenna holding a DC far louder than the tone, with noise, where the
// tone turns too little from round to round for the antenna to stand out
// by holding still: summed as it is, that antenna would set the turn the
// antennas share, and scatter little about it itself.
TEST(Tone, LoudConstantOnOneAntenna)
{
    struct Case {
        int antenna;
        double above_db;  // the constant's power over the tone's
    } cases[] = {{6, 20}, {6, 30}, {11, 20}};
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE("antenna " + std::to_string(c.antenna) + ", " + std::to_string(c.above_db) +
                         " dB, seed " + std::to_string(seed));
            Radio r;
            r.seed = seed;
            const Sample constant = std::polar(std::pow(10.0, c.above_db / 20), 0.4 * seed);
            // 252 kHz: a tenth of a turn per round of 16 slots 2 us apart.
            const ToneReading reading = read(capture(
                {Wave{40, 30, 1, 252e3}}, r,
                replace(c.antenna, [&](size_t, auto&, auto& rng) { return constant + noise(rng, 20); })));
            EXPECT_EQ(reading.fault, ToneFault::Scattered);
            EXPECT_EQ(reading.part, c.antenna);
        }
    }
}

// Any antenna: a visit at exactly zero, where another of its visits stands
// 30 dB above the noise, is no tone however few the visits; at 20 dB it may
// be the trough of a second transmitter's beat.
TEST(Tone, ZeroedVisitBesideStrongOne)
{
    struct Case {
        int snapshots;
        double snr_db;
        ToneFault fault;
    } cases[] = {{2, 30, ToneFault::ZeroSample}, {8, 30, ToneFault::ZeroSample}, {2, 20, ToneFault::None}};
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::to_string(c.snapshots) + " snapshots, " + std::to_string(c.snr_db) +
                         " dB, seed " + std::to_string(seed));
            Radio r;
            r.snapshots = c.snapshots;
            r.snr_db = c.snr_db;
            r.seed = seed;
            const ToneReading reading = read(capture(
                {Wave{}}, r, [](std::vector<Sample>& v, const std::vector<uint8_t>& pattern, std::mt19937&) {
                    v[part_of(pattern, v.size(), 9)[1]] = Sample{};
                }));
            EXPECT_EQ(reading.fault, c.fault);
            if (c.fault != ToneFault::None)
                EXPECT_EQ(reading.part, 9);
        }
    }
}

// One visit per antenna: one value on more than half the antennas while
// others lie far from it is no plane wave; a source overhead gives every
// antenna one phase, and the noise alone tells them apart.
TEST(Tone, OneValueOnMostSingleVisits)
{
    Radio r;
    r.snapshots = 1;
    r.snr_db = 30;
    const ToneReading damaged = read(
        capture({Wave{}}, r, [](std::vector<Sample>& v, const std::vector<uint8_t>& pattern, std::mt19937&) {
            for (int id = 3; id <= 12; ++id)
                v[part_of(pattern, v.size(), id)[0]] = Sample{0.3, -0.2};
        }));
    EXPECT_EQ(damaged.fault, ToneFault::HeldValue);
    EXPECT_EQ(damaged.part, 3);

    Radio overhead;
    overhead.slot_duration = 2;
    overhead.snapshots = 1;
    overhead.snr_db = 40;
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        overhead.seed = seed;
        EXPECT_TRUE(read(capture({Wave{0, 90, 1, 250e3}}, overhead)).carries()) << "seed " << seed;
    }
}

// Values repeated exactly where the period shows noise of a few steps: a
// constant of its own on every antenna (each antenna holds still, as a tone
// that turns whole turns per round would, but the noise never repeats a
// value), one value on every slot of a single round, a sample of the
// reference period on half the antennas (one that lies short of full scale:
// clipping holds values there, so they are not counted). A tone that does turn whole
// turns per slot, from overhead, repeats its values only where the noise
// lies within a step.
TEST(Tone, ValuesRepeatedBeyondTheNoise)
{
    const Damage own_constants = [](std::vector<Sample>& v, const std::vector<uint8_t>& pattern,
                                    std::mt19937& rng) {
        std::uniform_real_distribution<double> unit(0, 1);
        for (int id = 0; id < 16; ++id) {
            const Sample c = std::polar(0.3 + unit(rng), 6.3 * unit(rng));
            for (size_t i : part_of(pattern, v.size(), id))
                v[i] = c;
        }
    };
    const Damage one_value = [](std::vector<Sample>& v, const std::vector<uint8_t>&, std::mt19937&) {
        for (size_t i = 8; i < v.size(); ++i)
            v[i] = Sample{0.4, -0.7};
    };
    const Damage half_repeat = [](std::vector<Sample>& v, const std::vector<uint8_t>& pattern,
                                  std::mt19937&) {
        const Sample least =
            *std::min_element(v.begin(), v.begin() + 8,
                              [](const Sample& a, const Sample& b) { return std::abs(a) < std::abs(b); });
        for (int id = 0; id < 16; id += 2)
            for (size_t i : part_of(pattern, v.size(), id))
                v[i] = least;
    };
    struct Case {
        const char* name;
        int snapshots;
        double snr_db;
        Damage damage;
    } cases[] = {
        {"a constant of its own on every antenna, 4 snapshots", 4, 20, own_constants},
        {"a constant of its own on every antenna, 3 snapshots", 3, 12, own_constants},
        {"one value on every slot of one round", 1, 20, one_value},
        {"a period sample on half the antennas, one round", 1, 15, half_repeat},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            Radio r;
            r.snapshots = c.snapshots;
            r.snr_db = c.snr_db;
            r.seed = seed;
            EXPECT_FALSE(read(capture({Wave{}}, r, c.damage)).carries());
        }
    }
    for (int snapshots : {1, 8}) {
        for (double snr : {10.0, 20.0, 30.0, 40.0}) {
            for (double top : {100.0, 20000.0}) {
                for (uint32_t seed = 1; seed <= 5; ++seed) {
                    Radio overhead;
                    overhead.slot_duration = 2;
                    overhead.snapshots = snapshots;
                    overhead.snr_db = snr;
                    overhead.top = top;
                    overhead.seed = seed;
                    EXPECT_TRUE(read(capture({Wave{0, 90, 1, 250e3}}, overhead)).carries())
                        << snapshots << " snapshots, " << snr << " dB, top " << top << ", seed " << seed;
                }
            }
        }
    }
}

TEST(Tone, ImperfectTonesCarryTheTone)
{
    struct Case {
        const char* name;
        std::vector<Wave> waves;
        Radio radio;
    } cases[] = {
        {"clean", {Wave{}}, Radio{}},
        {"0 dB of SNR, 4 snapshots", {Wave{}}, Radio{1, 4, 0}},
        {"2 us slots", {Wave{}}, Radio{2}},
        {"drifting 400 Hz per us", {Wave{40, 30, 1, 240e3, 0.3, 400}}, Radio{}},
        {"drifting 1000 Hz per us, 40 dB", {Wave{40, 30, 1, 240e3, 0.3, -1000}}, Radio{1, 8, 40}},
        {"phase noise of 3 degrees per sqrt(us), 40 dB", {Wave{}}, Radio{1, 8, 40, 3}},
        {"one antenna 30 dB weaker, 40 dB", {Wave{}}, Radio{1, 8, 40, 0, 6, 30}},
        {"the reference antenna 30 dB weaker, 40 dB", {Wave{}}, Radio{1, 8, 40, 0, 0, 30}},
        {"a second transmitter 3 dB weaker, 20 kHz apart",
         {Wave{}, Wave{200, 60, 0.71, 260e3, 2.0}},
         Radio{}},
        {"a reflection 6 dB weaker", {Wave{}, Wave{150, 10, 0.5, 240e3, 1.0}}, Radio{}},
        // Whole turns per round: every antenna holds still, and those at
        // the corner of the converter's range hold it exactly.
        {"whole turns per round", {Wave{40, 30, 1, 250e3}}, Radio{1, 8, 40}},
        {"clipped at 1.5 times full scale, 40 dB", {Wave{40, 30, 1, 250e3}}, Radio{1, 8, 40, 0, -1, 0, 1.5}},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            Radio r = c.radio;
            r.seed = seed;
            std::vector<Wave> waves = c.waves;
            for (Wave& w : waves)
                w.phase += 0.6 * seed;  // the second transmitter beats at another place each time
            const ToneReading reading = read(capture(waves, r));
            EXPECT_TRUE(reading.carries()) << (int)reading.fault << " on part " << reading.part;
        }
    }
}

// The slots of a tone that turns whole turns from slot to slot (250 kHz with
// 2 us slots, 4 us apart) and arrives from straight above all hold one
// value, as a constant on every slot does: such a tone carries. A constant
// is no tone where the period's turn cannot give one value (half a turn
// between two 1 us slots, which no path difference of the 4x4 array's
// neighbours undoes), nor where the turn could but the value is not the
// period's tone carried on (the tone's own value turned by half a turn).
TEST(Tone, SlotsHoldingOneValueAreATurnOnlyWhereTheyCarryThePeriodsTone)
{
    const auto one_value = [](Sample (*value)(const std::vector<Sample>&)) {
        return [=](std::vector<Sample>& v, auto&, std::mt19937& rng) {
            const Sample held = value(v);
            for (size_t i = 8; i < v.size(); ++i)
                v[i] = held + noise(rng, 20);
        };
    };
    const Wave above{0, 90, 1, 250e3};
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Radio r;
        r.seed = seed;
        r.slot_duration = 2;
        EXPECT_TRUE(read(capture({above}, r)).carries());
        const Capture turned = capture({above}, r, one_value([](const std::vector<Sample>& v) { return -v[8]; }));
        EXPECT_EQ(read(turned).fault, ToneFault::SlotsOneValue);
        r.slot_duration = 1;
        const Capture constant =
            capture({above}, r, one_value([](const std::vector<Sample>&) { return Sample{0.7, 0.2}; }));
        EXPECT_EQ(read(constant).fault, ToneFault::SlotsOneValue);
    }
}

// The tone lies 250 kHz from the carrier, at least 100 kHz with the largest
// carrier offset the radio standard allows; one 60 kHz from it is no
// transmitter's, and the period's mean holds a share of it.
TEST(Tone, AToneNearTheCarrierIsNoTransmittersTone)
{
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Radio r;
        r.seed = seed;
        EXPECT_EQ(read(capture({Wave{40, 30, 1, 60e3}}, r)).fault, ToneFault::NearCarrier);
        EXPECT_EQ(read(capture({Wave{40, 30, 1, -60e3}}, r)).fault, ToneFault::NearCarrier);
        EXPECT_TRUE(read(capture({Wave{40, 30, 1, 100e3}}, r)).carries());
        r.snr_db = 0;
        EXPECT_TRUE(read(capture({Wave{40, 30, 1, 100e3}}, r)).carries());
    }
}

// A part of an antenna the estimate does not read counts for nothing, but
// the reference antenna's slots always count: the offset's removal reads them.
TEST(Tone, OnlyThePartsTheEstimateReadsCount)
{
    const Damage zero9 = replace(9, [](size_t, auto&, auto&) { return Sample{}; });
    Capture c = capture({Wave{}}, Radio{}, zero9);
    EXPECT_FALSE(read(c).carries());
    c.antennas.erase(9);
    EXPECT_TRUE(read(c).carries());

    Capture r = capture({Wave{}}, Radio{}, replace(0, [](size_t, auto&, auto&) { return Sample{}; }));
    r.antennas.erase(0);
    EXPECT_EQ(read(r).fault, ToneFault::HeldValue);
}

// Without the offset's removal nothing reads the reference period, nor the
// reference antenna's slots unless the estimate does: damage there refuses
// no capture, while damage on an antenna the estimate reads still does.
TEST(Tone, WithoutTheOffsetsRemovalThePeriodIsNotJudged)
{
    const Sample constant{0.5, -0.6};
    struct Case {
        const char* name;
        Damage damage;
        ToneFault fault;  // without the offset's removal
    } cases[] = {
        {"reference period zeroed", replace(kReferencePart, [](size_t, auto&, auto&) { return Sample{}; }),
         ToneFault::None},
        {"reference period noise alone",
         replace(kReferencePart, [](size_t, auto&, auto& rng) { return noise(rng, 20); }), ToneFault::None},
        {"reference period a constant with noise as strong as the tone",
         replace(kReferencePart, [&](size_t, auto&, auto& rng) { return constant + noise(rng, 0); }),
         ToneFault::None},
        {"reference period a tone 60 kHz from the carrier",
         replace(kReferencePart,
                 [](size_t k, auto&, auto&) { return std::polar(1.0, 2 * kPi * 60e3 * 1e-6 * (double)k); }),
         ToneFault::None},
        {"an antenna's slots one constant", replace(5, [&](size_t, auto&, auto&) { return constant; }),
         ToneFault::HeldValue},
        {"an antenna's slots noise alone", replace(6, [](size_t, auto&, auto& rng) { return noise(rng, 0); }),
         ToneFault::Scattered},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            Radio r;
            r.seed = seed;
            const Capture damaged = capture({Wave{}}, r, c.damage);
            EXPECT_FALSE(read(damaged).carries());
            EXPECT_EQ(read_tone(damaged.samples, damaged.slot_duration, damaged.pattern, damaged.antennas,
                                &grid(), kCarrier, false)
                          .fault,
                      c.fault);
        }
    }
    Capture r = capture({Wave{}}, Radio{}, replace(0, [](size_t, auto&, auto&) { return Sample{}; }));
    r.antennas.erase(0);
    EXPECT_TRUE(
        read_tone(r.samples, r.slot_duration, r.pattern, r.antennas, &grid(), kCarrier, false).carries());
}
