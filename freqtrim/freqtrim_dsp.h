// Signal processing steps behind calc_freq_offset.
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "line_fit.h"

namespace freqtrim {

using Sample = std::complex<double>;

struct PhasePoint {
    int x;          // sample time in microseconds
    double phase;   // radians
    Sample sample;
};

using Line = linefit::Line;

// Standard base64 (RFC 4648); spaces and line breaks skipped, '=' is fill.
// Any other character outside the alphabet gives no value.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text);

// Decoded text as (I, Q) pairs of little-endian signed 16-bit values.
std::optional<std::vector<Sample>> parse_to_s16_complex(std::string_view text);

// Sample time of sample k: k within the 8 us reference period, 2k - 7 after it.
std::optional<int> sample_time(std::size_t k);

bool cancel_dc(std::vector<Sample>& samples);
bool linear_arg(std::span<PhasePoint> points);
std::optional<Line> linear_regression(std::span<const PhasePoint> points);
// Rotates every sample by e^(-j(b x + a)); with update_phase its phase is recomputed.
void demodulate(std::span<PhasePoint> points, Line line, bool update_phase = true);
std::optional<double> calc_snr(std::span<const PhasePoint> points);

struct Estimate {
    double freq_offset_khz;
    double snr_db;
};

// The whole estimation; no value on any failure or non-finite result.
std::optional<Estimate> estimate(std::string_view iq_base64);

}  // namespace freqtrim
