// Damaged captures and the rule the engine's quality check must keep.
//
// A capture is a synthetic plane wave from any direction, on any channel,
// with 1 or 2 us slots, a tone 200 to 300 kHz off the carrier (half of the
// captures; the others anywhere within 450 kHz of it either way, a half of
// them within 120 kHz, where the tone comes close to the DC), 1 to 64
// snapshots (up to the 255 samples of the one-byte layouts), in each report
// layout, with white Gaussian noise of 10 to 40 dB per-sample SNR added. Its
// damaged copy replaces one part - the reference period, the reference
// antenna's slots, one antenna's slots, some antennas' slots, every antenna
// slot, or the whole capture - by
// zeros, by a constant (40 dB below to 20 dB above the tone, any phase), by
// such a constant with noise (30 dB below to 10 dB above it), by the
// reference's first sample repeated, by a single sample (the part keeps one
// of its samples, the others are 0), or keeps the part's noise and
// attenuates its tone by -6 (the tone amplified) to 60 dB, or (on the
// reference antenna's slots or on every antenna slot) keeps the tone but
// moves its frequency away from the reference period's by 0 to 16 times
// what the period's own noise leaves open. Both copies are quantised and packed
// here (not by the engine) and read by the engine through its aox_
// interface, as the viewer drives it.
//
// Whether a part carries the tone is decided from what was put into it,
// never from the engine. Zeros, a constant, a constant with noise, a repeated
// or a single sample carry none. For the attenuated tone the measure is its
// SNR over the part's samples, from the noise added:
//
//     S = SNR - A + 10*log10(n)   (dB; A the attenuation, n the part's
//                                  samples: 8 for the reference period, an
//                                  antenna's number of slots)
//
// (after the carrier offset is removed the tone is a constant on each
// antenna, so this is what averaging the part's samples leaves). The edge is
// S = 0 dB, where the noise holds as much energy as the tone and an antenna's
// phase is off by 40 degrees; around it lies a band of 6 dB either way:
//
//     S <= kNoToneDb (-6 dB):  the part does not carry the tone;
//     S >= kToneDb   (+6 dB):  it does (phase within 20 degrees), and the
//                              reference period only when it also fixes the
//                              carrier offset (ReferenceHoldsSlope) and its
//                              tone lies far enough from the carrier to be
//                              told from a DC (ReferenceTellsDc);
//     in between:              the band, where either answer is accepted.
//
// Where a replaced part holds what the tone itself could have given there,
// no reader of the samples can tell it from the tone: a constant (or the
// repeated first sample) on an antenna whose visits lie a whole number of
// turns of the carrier offset apart is what the tone with the receiver's
// noise gives on it. Such a part reads as the tone (ReadsAsTone) when, for a
// frequency within the offset removal's own uncertainty (kTellSigmas of the
// slope's noise from the reference antenna's intact samples, with a DC
// fitted beside the tone), the tone at
// that frequency fits the part's values: their residual about it lies within
// the noise the capture's intact parts show (with the rounding to the
// capture's step), neither above nor below, at a chance of kTellChance shared
// among the parts; where the rounding leaves several of its values equal,
// the noise must also leave that many within one step with at least that
// chance; on the reference antenna the tone is the reference period's,
// continued, with its amplitude and phase; and the would-be tone stands above
// kNoToneDb. Such captures may give either result and are counted apart;
// nothing else about a form exempts it.
//
// A tone moved in frequency is the same tone while the move stays within
// kSameToneSigmas of the reference period's slope noise (the slope the
// period's 8 samples fit with a DC beside it: sqrt(noise / 84) rad/us far
// from the carrier, the noise per sample against the tone's power 1; more
// near it, where the DC takes much of the tone), and, moved on the reference
// antenna alone,
// while it turns less than 20 degrees against the other antennas over the
// capture; from kOtherToneSigmas on the period no longer fixes the offset of
// the slots, and the capture carries no tone; in between lies the band. A
// move that turns the reference antenna's phase by more than a quarter turn
// between its visits aliases (it reads as a smaller move), and is in the
// band too.
//
// A capture carries the tone when every part the estimate uses does: the
// reference period (unless -no_pp leaves the offset's removal, its only
// reader, out) and every antenna, less those that a "subarray" command
// leaves out (other than the reference antenna, whose slots the offset
// removal reads).
//
// The rule, over every capture:
//   - a capture without the tone gives result 2 (an all-zero capture, which
//     has no scale to read, may give 1);
//   - any other capture gives 0 or 2, and when it gives 0 its direction lies
//     within kBoundDeg of the intact copy's where the two are compared: the
//     damaged copy carries the tone, the option set keeps the engine's own
//     checks of the spectrum and gives unique directions, and the tone was
//     attenuated by kMatchedGainDb or less (further down the array's gains no
//     longer match the plane wave the estimator models, and its peak may move
//     without noise; such captures are counted but not compared) and not
//     moved in frequency (the offset's second line, fitted through the
//     reference period and the slots together, takes out only part of a
//     move, and what is left turns the antennas against each other).
//
// kBoundDeg, 15 degrees of arc (for linear arrays, of the cone angle they
// measure): two intact captures of one direction that carry the tone, under
// independent noise of the same SNR, lie within 10 degrees of each other in
// 99 of 100 pairs for every option set that compares, and within 16 in 999
// of 1000 (the smallest arrays and the dual-polarised one, with sources near
// the horizon, whose elevation a planar array barely sees). A damaged copy
// shares its intact copy's noise but for the weakened part, so it lies
// closer: at most 12 degrees in the whole sweep. (Where a capture without
// the tone points tells nothing: those the engine reads lie anywhere from 0
// to 180 degrees off, so the rule judges them by what they carry.)
#ifndef ANGLELIB_TESTS_CAPTURE_DAMAGE_H
#define ANGLELIB_TESTS_CAPTURE_DAMAGE_H

#include <complex>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "plane_wave_synth.h"

namespace CaptureDamage {

constexpr double kNoToneDb = -6.0;
constexpr double kToneDb = 6.0;
constexpr double kMatchedGainDb = 10.0;
// An antenna's noise up to this far above the capture's may hide behind
// what drift, phase noise or a second transmitter leave on the others.
constexpr double kHiddenDb = 30.0;
constexpr double kBoundDeg = 15.0;
constexpr double kSnrLowDb = 10.0, kSnrHighDb = 40.0;  // per-sample SNR of the captures
// The chance below which the samples tell a replaced part from the tone,
// shared among the parts the estimate reads, and its two-sided normal quantile.
constexpr double kTellChance = 1e-6;
constexpr double kTellSigmas = 4.89;
// Moves of the slots' frequency (in the reference period's slope noise):
// still the tone, and another tone. The period knows its own noise over 12
// degrees of freedom only: at a chance of 1e-6 it may take it for 4 times
// what it is, so a move tested against it with a false alarm of 1e-4 (the
// F(2, 12) quantile, 21.8) is told for certain only from sqrt(21.8 * 4), some
// 9.3 times the slope noise, on.
constexpr double kSameToneSigmas = 2.0;
constexpr double kOtherToneSigmas = 10.0;
constexpr double kMostDetuneSigmas = 16.0;
// The most |mean of e^(j w i)|^2 over the reference period at which its tone
// is told from a DC (w the tone's turn per microsecond): some 75 kHz off the
// carrier.
constexpr double kDcOverlap = 0.25;

enum class Form { Zeros, Constant, DcNoise, Repeated, Single, Detuned, Attenuated };
enum class Target { Reference, ReferenceAntenna, OneAntenna, SomeAntennas, AllAntennas, Whole };
constexpr Form kForms[] = {Form::Zeros,  Form::Constant, Form::DcNoise,   Form::Repeated,
                           Form::Single, Form::Detuned,  Form::Attenuated};
constexpr Target kTargets[] = {Target::Reference,    Target::ReferenceAntenna, Target::OneAntenna,
                               Target::SomeAntennas, Target::AllAntennas,      Target::Whole};
// The parts a detuned tone is tried on.
constexpr Target kDetuneTargets[] = {Target::ReferenceAntenna, Target::AllAntennas};
const char* Name(Form f);
const char* Name(Target t);
const char* Name(AngleSynth::Layout l);

// The option words of one engine context and the captures that suit them.
struct OptionSet {
    std::string name;
    std::string array;  // the synthesiser's array
    std::vector<std::string> words;
    std::string subarray;      // argument of a "CMD:subarray" sent after the options; empty: none
    bool fresh_context;        // the estimator keeps samples across reports: a new context per capture
    bool compares_directions;  // keeps the engine's checks of the spectrum and gives unique directions
    int min_snapshots;         // fewer give no estimate at all
};

// Every option set, in the order a run must parse them: the algorithm words
// are library-wide and kept across parses, so the sets without one come
// before the first that names one, and every later set names its own.
const std::vector<OptionSet>& OptionSets();

// One base capture: everything the synthesiser and the noise need.
struct Base {
    AngleSynth::Layout layout;
    double azimuth_deg, elevation_deg;
    int channel, slot_duration, snapshots, pattern_index;
    double offset_hz;  // frequency of the received tone against the carrier
    double snr_db;
    uint64_t seed;
};

// One damage of a base capture.
struct Damage {
    Form form = Form::Zeros;
    Target target = Target::Reference;
    std::vector<uint8_t> antennas;  // damaged antennas (antenna targets)
    double attenuation_db = 0;      // Attenuated (below 0: the tone amplified)
    double detune_sigmas = 0;       // Detuned: the move, in the reference period's slope noise (signed)
    std::complex<double> constant;  // Constant, DcNoise (relative to the tone's amplitude 1)
    double dc_noise_db = 0;         // DcNoise: noise power against the constant's
    int single_at = 0;              // Single: which sample of the part keeps its value
    uint64_t noise_seed = 0;        // DcNoise: the noise of the part
};

// In rising order of damage. LooksLikeTone: a part the damage replaced holds
// what the tone with the receiver's noise could also have given there (see
// the header comment); either answer is accepted, and such captures are
// counted apart.
enum class Verdict { Carries, Band, LooksLikeTone, NoTone };
const char* Name(Verdict v);

// A base capture made once: its clean tone and its noise, kept apart.
class Capture {
public:
    Capture(const OptionSet& set, const Base& base);

    std::string IntactLine() const;
    // all_zero: every value of the damaged capture is 0 (it has no scale).
    std::string DamagedLine(const Damage& d, bool* all_zero = nullptr) const;
    // What the damage leaves of the tone in the parts the estimate uses.
    Verdict Judge(const Damage& d, double* weakest_db = nullptr) const;
    // The same for the capture as it is (its own noise may leave its
    // reference period short of fixing the offset).
    Verdict JudgeIntact() const;
    // Draws the random parts of a damage (antennas, constant, position).
    Damage Draw(Form form, Target target, std::mt19937_64& rng) const;
    // The damage reached no part the estimate reads (the reference period
    // under -no_pp), and the parts it reads are packed as in the intact
    // capture (the scale, which the largest value sets, is the same): the
    // estimate reads the intact capture.
    bool ReadsAsIntact(const Damage& d) const;

    const Base& base() const { return base_; }

private:
    std::vector<uint8_t> AntennaIds() const;          // every antenna of the pattern, ascending
    bool Used(uint8_t antenna) const;                 // the estimate reads it
    std::vector<size_t> Part(const Damage& d) const;  // sample indices the damage replaces
    // The damaged capture before it is quantised.
    std::vector<std::complex<double>> Values(const Damage& d) const;
    // The step of the damaged capture's quantisation, against the tone's amplitude 1.
    double Step(const std::vector<std::complex<double>>& values) const;
    std::string Pack(const std::vector<std::complex<double>>& samples) const;
    bool ReadsPeriod() const;  // the option set's estimate reads the reference period
    bool ReferenceHoldsSlope(double snr_db) const;
    double SlopeInformation(const std::vector<double>& times) const;
    std::vector<double> PeriodTimes() const;
    double SlopeNoise() const;  // of the reference period's fitted slope, rad/us
    double DcOverlap() const;   // |mean of e^(j w i)|^2 over the reference period
    bool ReferenceTellsDc() const;
    bool ReadsAsTone(const std::vector<std::complex<double>>& values, const std::vector<size_t>& slots,
                     bool reference_antenna, bool reference_slots_kept, int parts, double noise,
                     double dof) const;

    const OptionSet& set_;
    Base base_;
    std::vector<uint8_t> pattern_;
    std::vector<std::complex<double>> tone_, noise_;
    std::vector<uint8_t> header_;  // the synthesiser's payload: every field but the samples
    std::string prefix_;           // "EXT0:" and the like
};

// Angle in degrees between two directions (azimuth, elevation in degrees):
// the arc between them, or for a linear array along x the difference of
// their cone angles, the only angle such an array measures.
double Separation(const OptionSet& set, double az1, double el1, double az2, double el2);

// Whether the set's directions can be compared with the synthesised
// source's: it compares directions at all, and is no one-dimensional scan of
// a planar array (that scan looks along the horizon only).
bool KnowsTruth(const OptionSet& set);

// One engine answer.
struct Answer {
    int rc = -1;
    float azimuth = 0, elevation = 0, quality = 0, quality2 = 0;
};

// Whether the rule compares the two directions: both captures read, the
// damaged one carries the tone, the set compares directions, and the damage
// kept the tone within kMatchedGainDb of the intact capture's.
bool Compared(const OptionSet& set, const Damage& d, Verdict v, const Answer& intact, const Answer& damaged);

// UnreadChanged: the result differs from the intact capture's where the
// estimate reads the intact capture (Capture::ReadsAsIntact: damage on the
// reference period alone under -no_pp, the slots packed alike).
enum class Fault { None, OkWithoutTone, WrongCode, FarDirection, UnreadChanged };
const char* Name(Fault f);
Fault Check(const OptionSet& set, const Damage& d, Verdict v, bool all_zero, bool reads_as_intact,
            const Answer& intact, const Answer& damaged, double* error_deg);

}  // namespace CaptureDamage

#endif
