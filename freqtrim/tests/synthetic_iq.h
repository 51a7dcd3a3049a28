// Synthetic constant-tone captures for the tests and the benchmark.
#pragma once

#include <cstdint>
#include <string>

namespace freqtrim::test {

struct Tone {
    int samples = 82;
    double offset_khz = 0;        // added to the 250 kHz tone
    double amplitude = 2000;      // in 16-bit units
    double snr_db = 1000;         // noise power relative to the tone; huge = no noise
    double start_phase = 0.3;
    std::uint32_t seed = 1;
};

// Base64 text of the tone's little-endian 16-bit I/Q pairs, sampled at 1 us
// during the 8 us reference period and every 2 us after it.
std::string make_capture(const Tone& tone);

std::string base64(const std::string& bytes);

}  // namespace freqtrim::test
