// What the engine takes for a capture that carries the tone: every part the
// estimate reads (the reference period, each antenna's slots) holds the
// reference period's tone above the receiver's noise.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "plane_wave_synth.h"
#include "tone.h"

namespace {

struct Capture {
    std::vector<Sample> samples;
    std::vector<uint8_t> pattern;
    std::set<int> antennas;  // every antenna of the pattern
};

Capture plane_wave(uint32_t seed, int slot_duration = 1)
{
    AngleSynth::SynthOptions o;
    o.seed = seed;
    o.snr_db = 20;
    o.slot_duration = slot_duration;
    AngleSynth::PlaneWaveSynth synth(o);
    synth.Line(AngleSynth::Source{40, 30});
    Capture c{synth.LastSamples(), synth.Pattern(), {}};
    c.antennas.insert(c.pattern.begin(), c.pattern.end());
    return c;
}

// Sample indices of antenna `id`'s slots.
std::vector<size_t> slots_of(const Capture& c, int id)
{
    std::vector<size_t> out;
    for (size_t i = 8; i < c.samples.size(); ++i)
        if (antenna_of_sample((int)i, c.pattern) == id)
            out.push_back(i);
    return out;
}

}  // namespace

TEST(Tone, EveryPartMustCarryTheTone)
{
    const std::complex<double> dc{0.6, -0.3};
    struct Case {
        const char* name;
        std::function<void(Capture&)> damage;
        bool carries;
    } cases[] = {
        {"intact", [](Capture&) {}, true},
        // A DC offset is no part of the tone: removed before the reading.
        {"DC on every sample",
         [&](Capture& c) {
             for (auto& s : c.samples)
                 s += dc;
         },
         true},
        {"reference zeroed", [](Capture& c) { std::fill_n(c.samples.begin(), 8, Sample{}); }, false},
        {"reference constant", [&](Capture& c) { std::fill_n(c.samples.begin(), 8, dc); }, false},
        {"all slots constant", [&](Capture& c) { std::fill(c.samples.begin() + 8, c.samples.end(), dc); },
         false},
        {"all slots the first sample",
         [](Capture& c) { std::fill(c.samples.begin() + 8, c.samples.end(), c.samples[0]); }, false},
        {"one antenna a single sample",
         [](Capture& c) {
             for (size_t i : slots_of(c, 5))
                 if (i != slots_of(c, 5)[1])
                     c.samples[i] = 0;
         },
         false},
        {"one antenna's tone gone",
         [](Capture& c) {
             std::mt19937 rng(3);
             std::normal_distribution<double> noise(0, 0.07);  // the capture's own noise (20 dB)
             for (size_t i : slots_of(c, 9))
                 c.samples[i] = {noise(rng), noise(rng)};
         },
         false},
        {"whole capture noise",
         [](Capture& c) {
             std::mt19937 rng(4);
             std::normal_distribution<double> noise(0, 0.07);
             for (auto& s : c.samples)
                 s = {noise(rng), noise(rng)};
         },
         false},
        // An antenna the estimate does not read counts for nothing.
        {"unused antenna zeroed",
         [](Capture& c) {
             for (size_t i : slots_of(c, 9))
                 c.samples[i] = 0;
             c.antennas.erase(9);
         },
         true},
        // The reference antenna's slots count even when the estimate does not
        // read them: the offset's removal does.
        {"unused reference antenna's slots zeroed",
         [](Capture& c) {
             for (size_t i : slots_of(c, c.pattern[0]))
                 c.samples[i] = 0;
             c.antennas.erase(c.pattern[0]);
         },
         false},
    };
    for (const Case& k : cases) {
        for (int slot : {1, 2}) {
            for (uint32_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(k.name) + ", slot " + std::to_string(slot) + " us, seed " +
                             std::to_string(seed));
                Capture c = plane_wave(seed, slot);
                k.damage(c);
                const ToneReading r = read_tone(c.samples, slot, c.pattern, c.antennas);
                EXPECT_EQ(r.carries, k.carries);
            }
        }
    }
}

namespace {

// A tone a whole number of turns per visit of one antenna (250 kHz, 1 us
// slots, 16 antennas: 8 turns in 32 us), so that on every antenna it is one
// value visit after visit; Gaussian noise of `noise` per sample; the values
// rounded to multiples of `step` as a report's are (none when 0); each
// antenna visited `visits` times.
Capture whole_turn_tone(double noise, double step, uint32_t seed, int visits = 4)
{
    Capture c;
    for (int id = 0; id < 16; ++id) {
        c.pattern.push_back((uint8_t)id);
        c.antennas.insert(id);
    }
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, std::sqrt(noise / 2));
    const double w = 2 * 3.14159265358979323846 * 0.25;  // rad/us
    for (int i = 0; i < 8 + 16 * visits; ++i) {
        const int id = antenna_of_sample(i, c.pattern);
        Sample s = std::polar(1.0, w * sample_time_1us(i) + 0.4 * id) + Sample{gauss(rng), gauss(rng)};
        if (step > 0)
            s = {step * std::round(s.real() / step), step * std::round(s.imag() / step)};
        c.samples.push_back(s);
    }
    return c;
}

}  // namespace

// At a whole number of turns per visit a tone is one value on each antenna,
// as a constant would be: what tells them apart is the noise. Replaced by
// one held value, an antenna's samples stay within one step of the capture's
// grid, where the noise of the other parts (here 5 steps) leaves its 4
// samples only a few times in 10^7 captures; replaced by a value with much more noise than
// the reference period has, they scatter more than the receiver's noise.
TEST(Tone, ToneAtWholeTurnsIsToldFromAConstantByItsNoise)
{
    const double noise = 0.01, step = 0.014;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Capture intact = whole_turn_tone(noise, step, seed);
        EXPECT_TRUE(read_tone(intact.samples, 1, intact.pattern, intact.antennas).carries);

        Capture held = intact;
        const std::vector<size_t> slots = slots_of(held, 6);
        for (size_t i : slots)
            held.samples[i] = held.samples[slots[0]];
        EXPECT_FALSE(read_tone(held.samples, 1, held.pattern, held.antennas).carries);

        // Every antenna's slots: the tone's value with 20 dB more noise than
        // the reference period holds. Pooled together they would pass for
        // the receiver's noise.
        Capture loud = whole_turn_tone(noise, 0, seed);
        const Capture quiet = whole_turn_tone(noise / 100, 0, seed);
        std::copy_n(quiet.samples.begin(), 8, loud.samples.begin());
        EXPECT_FALSE(read_tone(loud.samples, 1, loud.pattern, loud.antennas).carries);
    }
}

// The reference antenna's slots must hold the reference period's value within
// the noise each of the two means has. Slots that lost the tone may scatter
// more than the period does and swell the noise pooled over the parts; a
// period that lost it scatters more than the slots. Either way the step
// between the two means is judged by the noise of both.
TEST(Tone, ReferenceSlotsHoldThePeriodsValueWithinEachMeansNoise)
{
    const double w = 2 * 3.14159265358979323846 * 0.25;  // rad/us, as whole_turn_tone
    struct Case {
        const char* name;
        double period_noise, slots_noise, slots_gain;
        bool carries;
    } cases[] = {
        {"intact", 0.002, 0.002, 1.0, true},
        {"slots at 0.8 of the period's value", 0.002, 0.002, 0.8, false},
        {"slots at 0.75 of the period's value, noisier", 0.002, 0.01, 0.75, false},
        {"slots at 0.8 of the period's value, ten times noisier", 0.002, 0.02, 0.8, false},
        {"slots at 0.6 of the period's value, the period noisier", 0.05, 0.002, 0.6, false},
    };
    for (const Case& k : cases) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::string(k.name) + ", seed " + std::to_string(seed));
            Capture c = whole_turn_tone(k.period_noise, 0, seed, 32);
            std::mt19937 rng(seed + 100);
            std::normal_distribution<double> gauss(0, std::sqrt(k.slots_noise / 2));
            for (size_t i = 8; i < c.samples.size(); ++i) {
                const int id = antenna_of_sample((int)i, c.pattern);
                c.samples[i] = k.slots_gain * std::polar(1.0, w * sample_time_1us((int)i) + 0.4 * id) +
                               Sample{gauss(rng), gauss(rng)};
            }
            EXPECT_EQ(read_tone(c.samples, 1, c.pattern, c.antennas).carries, k.carries);
        }
    }
}

// A tone some 100 kHz off the carrier turns little over the reference
// period, and the period's mean holds much of it: the DC is fitted together
// with the tone until the two settle, so that the period's noise about its
// line stays the receiver's. The slots' tone moved in frequency by ten times
// what that noise leaves open is then no longer the period's.
TEST(Tone, ToneNearTheCarrierStillFixesTheOffset)
{
    const double snr_db = 40;
    const double moved = 10 * std::sqrt(std::pow(10.0, -snr_db / 10) / 84);  // rad/us
    for (double offset : {90e3, 100e3, -110e3}) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " Hz, seed " + std::to_string(seed));
            AngleSynth::SynthOptions o;
            o.seed = seed;
            o.snr_db = snr_db;
            o.layout = AngleSynth::Layout::Pro;
            AngleSynth::PlaneWaveSynth synth(o);
            synth.Line(AngleSynth::Source{40, 30, 1.0, offset});
            Capture c{synth.LastSamples(), synth.Pattern(), {}};
            c.antennas.insert(c.pattern.begin(), c.pattern.end());
            EXPECT_TRUE(read_tone(c.samples, 1, c.pattern, c.antennas).carries);
            for (size_t i = 8; i < c.samples.size(); ++i)
                c.samples[i] *= std::polar(1.0, moved * (sample_time_1us((int)i) - 3.5));
            EXPECT_FALSE(read_tone(c.samples, 1, c.pattern, c.antennas).carries);
        }
    }
}
