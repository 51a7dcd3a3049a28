// Shared helpers of the engine tests: contexts parsed from option words,
// synthetic report lines and an estimator stand-in that records its input.
#ifndef ANGLELIB_TESTS_ENGINE_FIXTURE_H
#define ANGLELIB_TESTS_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "context.h"
#include "options.h"
#include "plane_wave_synth.h"

// Records what the engine hands to the estimator and returns a set direction.
class RecordingEstimator : public Spectrum::AngleSpectrum {
public:
    RecordingEstimator() : AngleSpectrum("recording") {}
    void Process(uint8_t reference_id, Spectrum::Steering steering, Spectrum::SampleMap& samples,
                 double frequency) override
    {
        ++calls;
        reference = reference_id;
        ids.clear();
        for (const auto& [id, list] : samples)
            ids.push_back(id);
        this->frequency = frequency;
        this->steering = steering;
        quality = 42.0;
        failed = fail_process;
    }
    void SetQuality2Range(float, float) override {}
    void FindPeak(std::vector<double>& angles) override
    {
        angles[0] = azimuth;
        angles[1] = elevation;
        quality2 = peak_ratio;
    }

    int calls = 0;
    int reference = -1;
    std::vector<int> ids;
    double frequency = -1;
    Spectrum::Steering steering;
    bool fail_process = false;
    double azimuth = 0.5, elevation = 0.25, peak_ratio = 3.0;
};

inline std::vector<char*> words(std::vector<std::string>& storage)
{
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(s.data());
    return argv;
}

// Parses the words into ctx (the strings must outlive the port text).
inline int parse(Context* ctx, std::vector<std::string>& storage)
{
    auto argv = words(storage);
    return parse_options(ctx, (int)argv.size(), argv.data());
}

// Resets the library-wide state so that every test starts from load state.
inline void reset_library()
{
    library() = LibraryState{};
}

inline std::string synth_line(const std::string& array = "4x4", double az = 40, double el = 50,
                              uint32_t seed = 1, int pattern = 0)
{
    AngleSynth::SynthOptions o;
    o.array = array;
    o.seed = seed;
    o.pattern_index = pattern;
    AngleSynth::PlaneWaveSynth synth(o);
    return synth.Line(AngleSynth::Source{az, el});
}

#endif
