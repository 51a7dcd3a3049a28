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
