// Whether a capture carries the constant tone in every part an estimate
// reads: the reference period and the slots of each antenna used.
#ifndef ANGLELIB_TONE_H
#define ANGLELIB_TONE_H

#include <cstdint>
#include <set>
#include <vector>

#include "preprocess.h"

// One part of a capture (the reference period, or one antenna's slots)
// after the DC and the carrier offset are removed: a tone is then a constant
// phasor plus the receiver's noise.
struct TonePart {
    int id;           // kReferencePart, or the antenna id
    size_t count;     // samples
    double coherent;  // |mean|^2
    double scatter;   // sum of |sample - mean|^2
};

struct ToneReading {
    std::vector<TonePart> parts;  // the reference period first
    double noise = 0;             // noise power per sample, pooled over the parts' scatter
    bool carries = false;
};

constexpr int kReferencePart = -1;

// Reads the capture (its samples as the report holds them, before any
// preprocessing) the way the estimate would see it: the reference period's
// mean removed as DC, then the carrier offset fitted and removed, then the
// samples grouped by antenna. `antennas` are the ids whose slots the
// estimate uses; the reference antenna's slots always count, since the
// offset's removal reads them.
ToneReading read_tone(const std::vector<Sample>& samples, int slot_duration,
                      const std::vector<uint8_t>& pattern, const std::set<int>& antennas);

#endif
