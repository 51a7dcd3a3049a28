// plane_wave_synth.h - synthetic constant-tone-extension captures packed as
// report lines ("EXT3:AAEC...").
//
// A capture is a sum of plane waves arriving at one of the engine's antenna
// arrays: sample i is taken on antenna pattern[0] for i <= 7 (the reference
// period) and on pattern[(i - 7) mod L] after it, at the sample time of the
// switching slot length. Every source has its own random carrier phase and
// frequency offset; the steering phase follows the engine's convention
// (azimuth from +x towards +y, elevation from the array plane, phase relative
// to the pattern's first antenna); the circular array's feed lengths delay
// each antenna. Seeded complex Gaussian noise is added, then the capture is
// quantised (int8, or int16 for the "PRO" layout) and packed.
//
// The geometry tables here are written independently of the engine so that
// tests can check the engine against them.
#ifndef ANGLE_SYNTH_PLANE_WAVE_SYNTH_H
#define ANGLE_SYNTH_PLANE_WAVE_SYNTH_H

#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace AngleSynth {

enum class Layout { Pro, Cte, Acte, Ext };

struct Source {
    double azimuth_deg = 0;
    double elevation_deg = 0;
    double amplitude = 1.0;
    // Frequency of the received tone relative to the carrier: the constant
    // tone's 250 kHz plus the transmitter's carrier offset.
    double frequency_offset_hz = 250e3 + 3e3;
};

struct SynthOptions {
    std::string array = "4x4";  // an "-array" name of the engine (not "dbg")
    int pattern_index = 0;
    int channel = 17;           // channel index of the report
    int slot_duration = 1;      // 1: 1 us slots, other values 2 us
    int snapshots = 4;          // visits of every pattern entry after the reference period
    double snr_db = 20.0;       // per sample, relative to a source of amplitude 1
    int rssi_dbm = -55;
    Layout layout = Layout::Ext;
    bool random_address = true;
    uint8_t address[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};  // least significant byte first
    uint32_t seed = 1;
};

struct Element {
    double x, y, feed;
};

// Channel index to carrier frequency in Hz, as the report layouts define it
// ("PRO": 2402 + 2*channel MHz; others: the data channel map, 0 outside 0..36).
double ChannelFrequencyHz(Layout layout, int channel);

// Sample time in microseconds of sample i.
int SampleTimeUs(int i, int slot_duration);

// Standard base64 with padding.
std::string EncodeBase64(const std::vector<uint8_t>& bytes);

class PlaneWaveSynth {
public:
    // Throws std::invalid_argument for an unknown array name or pattern index,
    // or when the capture does not fit the layout's sample count field.
    explicit PlaneWaveSynth(const SynthOptions& options);

    // The next report line (no line end). Each call draws new carrier phases
    // and noise from the generator.
    std::string Line(const std::vector<Source>& sources);
    std::string Line(const Source& source) { return Line(std::vector<Source>{source}); }

    // The samples of the last line before quantisation.
    const std::vector<std::complex<double>>& LastSamples() const { return samples_; }
    // The payload bytes of the last line.
    const std::vector<uint8_t>& LastPayload() const { return payload_; }

    const std::vector<uint8_t>& Pattern() const { return pattern_; }
    const std::vector<Element>& Elements() const { return elements_; }
    int SampleCount() const { return count_; }
    double FrequencyHz() const;
    const SynthOptions& Options() const { return options_; }

    // Antenna id of sample i.
    uint8_t AntennaOf(int i) const;

private:
    SynthOptions options_;
    std::vector<Element> elements_;
    std::vector<uint8_t> pattern_;
    int count_ = 0;
    std::mt19937_64 rng_;
    std::vector<std::complex<double>> samples_;
    std::vector<uint8_t> payload_;
};

}  // namespace AngleSynth

#endif
