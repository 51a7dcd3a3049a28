// A seeded model of constant-tone-extension captures as real receivers give
// them, written apart from the engine and from the report synthesiser.
//
// One or more plane waves reach a switched antenna array: sample i is taken
// on the pattern's first antenna for i <= 7 (the reference period) and on
// pattern[(i - 7) mod L] after it, at 0..7 us and then every 2 us (1 us
// switching slots) or every 4 us (2 us slots) from 9 or 11 us on. Each wave
// has a direction (azimuth from +x towards +y, elevation from the array's
// plane), an amplitude, a tone frequency against the carrier, a carrier phase
// and a linear frequency drift; an antenna's phase is that of the wave at its
// place less the phase its feed line adds. Upon the waves come the
// imperfections of a real radio (oscillator phase noise, one weak antenna,
// a frequency step between the reference period and the slots), complex
// Gaussian noise, the receiver's IQ imbalance, and its converter: the
// automatic gain puts the largest value at 50 to 100 % of full scale, or a
// fixed gain drives the tone past full scale and the values clip. The values
// are rounded to int8 (int16 for the "PRO" layout) and packed in one of the
// report layouts, or handed over as the raw int8 array of aox_process.
//
// A damaged capture replaces one part of such a capture - the reference
// period, the reference antenna's slots, one antenna's slots, every antenna
// slot or the whole capture - by something that carries no tone: zeros, a
// constant, a constant with noise, the receiver's noise alone, the first
// reference sample repeated, a single sample among zeros, or values of one
// step (the least the converter gives).
#ifndef ANGLELIB_TESTS_CAPTURE_MODEL_H
#define ANGLELIB_TESTS_CAPTURE_MODEL_H

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace CaptureModel {

// "Raw": the int8 array of aox_process; the others: report lines.
enum class Layout { Pro, Cte, Acte, Ext, Raw };
const char* Name(Layout l);

struct Element {
    double x, y, feed;  // metres
};

struct Array {
    std::string name;  // the "-array" word
    std::vector<Element> elements;
    std::vector<std::vector<uint8_t>> patterns;
    bool linear = false;          // a row along x: it measures the angle from the x axis alone
    bool dual_polarised = false;  // positions hold one antenna per polarisation (ids 2p, 2p + 1)
};
// Every array the engine has a geometry for (not the debug array).
const std::vector<Array>& Arrays();
const Array& FindArray(const std::string& name);

// A plane wave.
struct Wave {
    double azimuth_deg = 0, elevation_deg = 0;
    double amplitude = 1;
    double tone_hz = 250e3;  // received tone against the carrier
    double phase = 0;        // carrier phase at the first sample, radians
    double drift_hz_per_us = 0;
};

enum class Form { None, Zeros, Constant, DcNoise, NoiseOnly, Repeated, Single, Least };
enum class Part { Reference, ReferenceSlots, OneAntenna, AllSlots, Whole };
const char* Name(Form f);
const char* Name(Part p);

struct Damage {
    Form form = Form::None;
    Part part = Part::Reference;
    uint8_t antenna = 0;            // OneAntenna
    std::complex<double> constant;  // Constant, DcNoise (against the tone's amplitude 1)
    size_t single_at = 0;           // Single: which sample of the part keeps its value
    double noise_gain = 1;          // NoiseOnly: the part's noise against the receiver's
};

struct Setup {
    std::string array = "4x4";
    int pattern_index = 0;
    Layout layout = Layout::Ext;
    int channel = 17;       // the channel field of the report (or of aox_process)
    int slot_duration = 1;  // 1 or 2 us
    int snapshots = 4;      // visits of every pattern entry after the reference period
    double snr_db = 20;     // per sample, against the first wave's amplitude
    std::vector<Wave> waves;
    double polarisation_deg = 45;  // dual-polarised arrays: share of the two polarisations
    double phase_noise_deg = 0;    // oscillator phase noise, degrees per sqrt(us)
    int weak_antenna = -1;         // antenna id whose received waves are weaker
    double weak_db = 0;
    double slot_step_hz = 0;                 // the tone moves by this much from the first slot on
    double iq_gain_db = 0, iq_skew_deg = 0;  // receiver IQ imbalance
    double clip_gain = 0;  // > 0: the tone's amplitude is this many full scales, values clip
    Damage damage;
    uint64_t seed = 1;  // noise, gain, unread bytes
};

// The sample times in microseconds and the carrier the waves ride on.
int SampleTimeUs(int i, int slot_duration);
// The carrier a report's channel names: "PRO" 2402 + 2 * channel MHz, the
// others the data-channel map (0..10: 2404 + 2 * channel, 11..36: 2428 +
// 2 * (channel - 11)); 0 where the channel names none.
double ChannelHz(Layout layout, int channel);

struct Capture {
    Layout layout = Layout::Ext;
    std::string line;         // report line; empty for Raw
    std::vector<int8_t> raw;  // Raw: I, Q of every sample
    int pattern_index = 0, channel = 0, slot_duration = 1, rssi = -60;
    bool all_zero = false;  // every value is 0
};

// Samples a capture holds (the reference period's 8 and L per snapshot).
int SampleCount(const Setup& s);
// The most samples a layout's count field holds.
int MostSamples(Layout l);
Capture Make(const Setup& s);

std::string EncodeBase64(const std::vector<uint8_t>& bytes);

}  // namespace CaptureModel

#endif
