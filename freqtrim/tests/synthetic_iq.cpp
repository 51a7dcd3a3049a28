/*
 * Builds test input for freqtrim. make_capture samples a complex tone at 250 kHz plus the offset,
 * on the times sample_time uses, and adds Gaussian noise from an mt19937 seeded per Tone, so a
 * seed always gives the same capture. The values are packed as little-endian 16-bit I/Q pairs and
 * encoded by base64, which pads with '='.
 */
#include "synthetic_iq.h"

#include <cmath>
#include <numbers>
#include <random>

namespace freqtrim::test {

std::string base64(const std::string& bytes)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += abc[(v >> s) & 63];
    }
    if (std::size_t rest = bytes.size() - i; rest) {
        unsigned v = (unsigned char)bytes[i] << 16 | (rest == 2 ? (unsigned char)bytes[i + 1] << 8 : 0);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += rest == 2 ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string make_capture(const Tone& tone)
{
    std::mt19937 rng(tone.seed);
    const double noise_power = tone.amplitude * tone.amplitude / std::pow(10.0, tone.snr_db / 10);
    std::normal_distribution<double> noise(0.0, std::sqrt(noise_power / 2));
    const double cycles_per_us = (250.0 + tone.offset_khz) / 1000.0;
    std::string bytes;
    auto put16 = [&](double v) {
        auto s = static_cast<std::int16_t>(std::lround(v));
        bytes += static_cast<char>(s & 0xff);
        bytes += static_cast<char>((s >> 8) & 0xff);
    };
    for (int k = 0; k < tone.samples; ++k) {
        const int x = k < 8 ? k : 2 * k - 7;
        const double phase = tone.start_phase + 2 * std::numbers::pi * cycles_per_us * x;
        put16(tone.amplitude * std::cos(phase) + noise(rng));
        put16(tone.amplitude * std::sin(phase) + noise(rng));
    }
    return base64(bytes);
}

}  // namespace freqtrim::test
