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
// rounded to multiples of `step` as a report's are (none when 0).
Capture whole_turn_tone(double noise, double step, uint32_t seed)
{
    Capture c;
    for (int id = 0; id < 16; ++id) {
        c.pattern.push_back((uint8_t)id);
        c.antennas.insert(id);
    }
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, std::sqrt(noise / 2));
    const double w = 2 * 3.14159265358979323846 * 0.25;  // rad/us
    for (int i = 0; i < 8 + 16 * 4; ++i) {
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
