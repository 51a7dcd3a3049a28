// Report strings: "PRO", "CTE", "ACTE" or "EXT", a decimal pattern index, a
// colon and a base64 payload, decoded into an iq_report.
#ifndef ANGLELIB_REPORT_H
#define ANGLELIB_REPORT_H

#include <cstdint>
#include <vector>

#include "aox.h"

// Tolerant base64: standard and URL-safe letters, '=' or '.' as padding,
// unknown characters count as 0.
std::vector<uint8_t> decode_base64(const char* text);

// A new report (owned by the caller) or null when the line is not a valid
// report.
iq_report* parse_report(const char* line);

// Carrier frequency in Hz of a data channel index (0 outside 0..36).
double channel_frequency(int channel);

// Divides every sample by the largest |I| or |Q|. False when all values are
// zero (the capture carries no signal and cannot be scaled).
bool scale_samples(std::vector<std::complex<double>>& samples);

#endif
