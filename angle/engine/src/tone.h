// Whether the parts of a capture that an estimate reads (the reference
// period, the slots of each antenna used) carry a tone at all.
#ifndef ANGLELIB_TONE_H
#define ANGLELIB_TONE_H

#include <bitset>
#include <cstdint>
#include <set>
#include <vector>

#include "preprocess.h"

class AntennaArray;

// What a part holds in place of a tone. Only what no tone gives counts:
// a weak, noisy, drifting or clipped tone carries one.
enum class ToneFault {
    None,
    HeldValue,      // one value throughout (zeros, a constant, a repeated sample), or values repeated beyond the noise
    SingleSample,   // zeros but for one sample
    LeastValues,    // nothing beyond the capture's least step
    PeriodWeak,     // the reference period far below its own antenna's slots
    SlotsWeak,      // the reference antenna's slots far below the period
    PeriodNoisy,    // the reference period's noise far above the slots'
    ZeroSample,     // a sample at zero on the reference antenna, whose tone stands far above its least step
    Scattered,      // an antenna's slots scatter far beyond the others' about the turn they share
    StandingStill,  // an antenna's slots hold still while the tone turns on the others
    SlotsOneValue,  // every slot holds one value, which no plane wave of the tone gives
    NearCarrier,    // the period's tone lies nearer the carrier than any transmitter's tone
};

constexpr int kReferencePart = -1;

struct ToneReading {
    ToneFault fault = ToneFault::None;
    int part = kReferencePart;  // the part at fault: kReferencePart, or an antenna id
    bool carries() const { return fault == ToneFault::None; }
};

// Reads the capture's samples as the report holds them (scaled so that the
// largest I or Q is 1), before any preprocessing, taken with the report's
// slot duration through `array` at `frequency` (Hz). `antennas` are the ids
// whose slots the estimate reads. `offset_removed` tells whether the carrier
// offset is removed first: that removal reads the reference period and the
// reference antenna's slots, which then count as well. Without it a capture
// is never refused for what its reference period holds.
// `antennas` holds a bit per antenna id.
ToneReading read_tone(const std::vector<Sample>& samples, int slot_duration,
                      const std::vector<uint8_t>& pattern, const std::bitset<256>& antennas,
                      const AntennaArray* array, double frequency, bool offset_removed = true);
ToneReading read_tone(const std::vector<Sample>& samples, int slot_duration,
                      const std::vector<uint8_t>& pattern, const std::set<int>& antennas,
                      const AntennaArray* array, double frequency, bool offset_removed = true);

#endif
