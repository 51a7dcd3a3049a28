// The captures of the side-by-side oracle (see capture_plan.h).
#include "capture_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <tuple>

namespace CapturePlan {

namespace {

using CaptureModel::Form;
using CaptureModel::Layout;
using CaptureModel::Part;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Captures per cell.
constexpr int kSoundCount = 40;
// Changing a count only adds or drops indices at the end of a cell. Each capture is drawn from its
// set name, cell key and index alone, so the captures at the other indices stay as they were.
constexpr int kDamagedCount = 30;
constexpr int kFarCount = 100;
constexpr int kChannelCount = 60;

// Sound cells take each of these SNRs crossed with each snapshot count and each imperfection: 9 ×
// 3 × 19 = 513 cells.
const double kSnrs[] = {0, 6, 8, 10, 12, 16, 20, 30, 40};
const int kSnapshots[] = {4, 8, 16};

// The imperfections of real radios, one per sound cell. A transmitter may
// drift by 400 Hz per microsecond at most (20 kHz over 50 us, with no more
// than 50 kHz over a packet) under the radio standard's transmitter
// requirements; the drifts run from a fortieth of that to two and a half
// times it.
const char* const kImperfections[] = {"clean",     "drift10", "drift30",   "drift100", "drift400",
                                      "drift1000", "pn0.3",   "pn1",       "pn3",      "iq0.5/3",
                                      "iq1.5/10",  "clip1.5", "weak10",    "weak20",   "weak30",
                                      "multi-10",  "multi-6", "second-10", "second-3"};
// The cases the engine has been seen to read "ok" far off: every antenna
// slot's tone 30 kHz from the reference period's, a tone 60 kHz and one 80
// to 100 kHz from the carrier, and the tone driven to four times full scale.
const char* const kFarCases[] = {"detune30k", "tone60k", "tone90k", "clip4"};

// The kind of one damaged cell: the form of the damage and the part of the capture it falls on.
struct DamageKind {
    Form form;
    Part part;
};
// Every form on every part.
std::vector<DamageKind> DamageKinds()
{
    // Form-major order, 7 forms × 5 parts = 35 kinds. This order becomes the order of the damaged
    // cells, and so of their lines in a reads file.
    std::vector<DamageKind> out;
    for (Form f : {Form::Zeros, Form::Constant, Form::DcNoise, Form::NoiseOnly, Form::Repeated, Form::Single,
                   Form::Least}) {
        for (Part p : {Part::Reference, Part::ReferenceSlots, Part::OneAntenna, Part::AllSlots, Part::Whole})
            out.push_back({f, p});
    }
    return out;
}

// The one damaged cell that Draw gives a stronger SNR and a noise gain, and that Applies keeps off
// arrays of fewer than four distinct antennas.
bool NoiseOnOneAntenna(const Cell& cell)
{
    return cell.group == Group::Damaged && cell.form == Form::NoiseOnly && cell.part == Part::OneAntenna;
}

// Folds in the bytes of the text one at a time, an xor and then a multiply, so every byte changes
// all later state.
uint64_t Hash(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Scrambles a 64-bit value with an added constant and xor-shift-multiply rounds, so that
// neighbouring inputs such as indices 0 and 1 give unrelated outputs.
uint64_t Mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Shortest form of the number for cell keys: %g prints 20.0 as "20", so keys read
// "snr20/n4/clean".
std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A direction at least 30 degrees from (az, el), above the array.
std::pair<double, double> Elsewhere(std::mt19937_64& rng, double az, double el)
{
    // Rejection sampling: draws directions over the full azimuth circle and 0 to 80 degrees of
    // elevation until one lies at least 30 degrees away. The arc comes from the spherical law of
    // cosines. The clamp keeps rounding from pushing the cosine past ±1, where acos returns NaN.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (;;) {
        const double a = 360 * unit(rng), e = 80 * unit(rng);
        const double c = std::sin(el * kDeg) * std::sin(e * kDeg) +
                         std::cos(el * kDeg) * std::cos(e * kDeg) * std::cos((a - az) * kDeg);
        if (std::acos(std::clamp(c, -1.0, 1.0)) >= 30 * kDeg)
            return {a, e};
    }
}

// The layouts that hold the capture.
Layout PickLayout(std::mt19937_64& rng, CaptureModel::Setup& s, bool channel_cell)
{
    // Tries each layout by writing it into s, since the fit test reads the whole setup, and keeps
    // those whose most samples hold the capture. s.layout is left at the last layout tried, so the
    // caller must store the returned one. At least one layout must fit.
    std::vector<Layout> fit;
    for (Layout l : {Layout::Pro, Layout::Cte, Layout::Acte, Layout::Ext, Layout::Raw}) {
        if (channel_cell && l == Layout::Pro)
            continue;  // its channel rule names a frequency for every index
        s.layout = l;
        if (CaptureModel::SampleCount(s) <= CaptureModel::MostSamples(l))
            fit.push_back(l);
    }
    return fit[rng() % fit.size()];
}

}  // namespace

const std::vector<OptionSet>& OptionSets()
{
    using W = std::vector<std::string>;
    // The name is part of every capture's seed and of every reads-file key. Renaming a set
    // therefore changes all its captures and strands its saved lines. dp4x4 is the only set with
    // an azimuth offset (135 degrees), and the four sets 1x4, 1100, 1010 and 1001 read one
    // dimension.
    static const std::vector<OptionSet> sets = {
        {"4x4", "4x4", {}, 0, false},
        {"4x4 -no_qa2", "4x4", W{"-no_qa2"}, 0, false},
        {"3x3", "3x3", W{"-array", "3x3"}, 0, false},
        {"o3x3", "o3x3", W{"-array", "o3x3"}, 0, false},
        {"2x2", "2x2", W{"-array", "2x2"}, 0, false},
        {"lantong_v1", "lantong_v1", W{"-array", "lantong_v1"}, 0, false},
        {"dp4x4", "dp4x4", W{"-array", "dp4x4"}, 135, false},
        {"1x4", "1x4", W{"-array", "1x4"}, 0, true},
        {"1100", "1100", W{"-array", "1100"}, 0, true},
        {"1010", "1010", W{"-array", "1010"}, 0, true},
        {"1001", "1001", W{"-array", "1001"}, 0, true},
        {"4x4 -alg3", "4x4", W{"-alg3"}, 0, false},
        {"4x4 -alg2", "4x4", W{"-alg2"}, 0, false},
        {"3x3 -alg2", "3x3", W{"-array", "3x3", "-alg2"}, 0, false},
    };
    return sets;
}

const char* Name(Group g)
{
    switch (g) {
    case Group::Sound: return "sound";
    case Group::Damaged: return "damaged";
    case Group::Far: return "far";
    case Group::Channel: return "channel";
    }
    return "?";
}

namespace {

std::vector<Cell> BuildCells()
{
    // This is the plan's order: Save writes lines in it, and Compare passes each cell's place in
    // it to the sweep's selection. The 513 sound cells come first, then 35 damaged, 16 far and the
    // one channel cell, 565 in all.
    std::vector<Cell> out;
    for (double snr : kSnrs) {
        for (int snapshots : kSnapshots) {
            for (const char* imperfection : kImperfections) {
                Cell c;
                c.group = Group::Sound;
                c.snr_db = snr;
                c.snapshots = snapshots;
                c.imperfection = imperfection;
                // E.g. SNR 8 with 16 snapshots and pn0.3 gives "snr8/n16/pn0.3". The tally later
                // splits such keys at the second slash.
                c.key = "snr" + Number(snr) + "/n" + std::to_string(snapshots) + "/" + imperfection;
                c.count = kSoundCount;
                out.push_back(c);
            }
        }
    }
    for (const DamageKind& k : DamageKinds()) {
        Cell c;
        c.group = Group::Damaged;
        c.form = k.form;
        c.part = k.part;
        c.key = std::string(CaptureModel::Name(k.form)) + "@" + CaptureModel::Name(k.part);
        c.count = kDamagedCount;
        out.push_back(c);
    }
    for (const char* kind : kFarCases) {
        // Each far case at 20 and 30 dB with 4 and 8 snapshots: 4 × 2 × 2 = 16 cells, keyed like
        // "clip4/snr30/n8".
        for (double snr : {20.0, 30.0}) {
            for (int snapshots : {4, 8}) {
                Cell c;
                c.group = Group::Far;
                c.snr_db = snr;
                c.snapshots = snapshots;
                c.imperfection = kind;
                c.key = std::string(kind) + "/snr" + Number(snr) + "/n" + std::to_string(snapshots);
                c.count = kFarCount;
                out.push_back(c);
            }
        }
    }
    // The channel cell keeps the Cell defaults for SNR and snapshots; Draw replaces both for this
    // group.
    Cell channel;
    channel.group = Group::Channel;
    channel.key = "nochannel";
    channel.count = kChannelCount;
    out.push_back(channel);
    return out;
}

}  // namespace

const std::vector<Cell>& Cells()
{
    // Built on first use and then shared; callers keep references into it.
    static const std::vector<Cell> cells = BuildCells();
    return cells;
}

bool Applies(const OptionSet& set, const Cell& cell)
{
    // Counts the distinct antenna ids of the array's first pattern. A pattern visiting antennas 0,
    // 1, 0, 1 has two, so it does not read this cell.
    if (!NoiseOnOneAntenna(cell))
        return true;
    std::vector<uint8_t> ids = CaptureModel::FindArray(set.array).patterns[0];
    std::sort(ids.begin(), ids.end());
    return std::unique(ids.begin(), ids.end()) - ids.begin() >= 4;
}

Drawn Draw(const OptionSet& set, const Cell& cell, int index)
{
    // The seed mixes the hash of "set|cell" with the mixed index, so a capture depends on its key
    // alone. Every later rng() and unit(rng) call reads the stream in a fixed order. Adding,
    // removing or reordering a draw changes every value drawn after it, and baseline reads saved
    // earlier would then be judged against captures they never read.
    std::mt19937_64 rng(Mix(Hash(set.name + "|" + cell.key) ^ Mix((uint64_t)index)));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const CaptureModel::Array& array = CaptureModel::FindArray(set.array);
    CaptureModel::Setup s;
    s.array = set.array;
    // Pattern index below the number of patterns; slot duration 1 or 2, each about half the time;
    // polarisation 20 to 70 degrees.
    s.pattern_index = (int)(rng() % array.patterns.size());
    s.slot_duration = rng() % 2 ? 1 : 2;
    s.snr_db = cell.snr_db;
    s.snapshots = cell.snapshots;
    s.polarisation_deg = 20 + 50 * unit(rng);
    s.seed = rng();

    CaptureModel::Wave w;
    // Azimuth over the full circle, elevation 0 to 80 degrees.
    w.azimuth_deg = 360 * unit(rng);
    w.elevation_deg = 80 * unit(rng);
    w.tone_hz = 250e3 + 100e3 * (unit(rng) - 0.5);  // the tone, and a carrier offset of up to 50 kHz
    w.phase = 2 * kPi * unit(rng);

    if (cell.group == Group::Damaged) {
        // Damaged cells draw their own SNR, 10 to 30 dB (30 to 40 for noise on one antenna), and 4
        // to 16 snapshots, in place of the cell's values.
        s.snr_db = 10 + 20 * unit(rng);
        if (NoiseOnOneAntenna(cell))
            s.snr_db = 30 + 10 * unit(rng);
        s.snapshots = 4 + (int)(rng() % 13);
        // The tone turns by 0.15 to 0.85 of a turn between two visits of an
        // antenna, so that no constant on an antenna is what the tone gives there.
        const size_t length = array.patterns[(size_t)s.pattern_index].size();
        // Time between two visits of an antenna: the pattern length times 2 us for 1 us slots,
        // otherwise 4 us. E.g. length 16 with 1 us slots gives 32 us. A 250 kHz tone then turns
        // exactly 8 times, leaving a fraction of 0, so the tone is redrawn.
        const double visit_us = (double)length * (s.slot_duration == 1 ? 2 : 4);
        for (;;) {
            const double turns = w.tone_hz * visit_us * 1e-6;
            const double frac = turns - std::floor(turns);
            if (frac >= 0.15 && frac <= 0.85)
                break;
            w.tone_hz = 250e3 + 100e3 * (unit(rng) - 0.5);
        }
        CaptureModel::Damage& d = s.damage;
        d.form = cell.form;
        d.part = cell.part;
        const auto& pattern = array.patterns[(size_t)s.pattern_index];
        // Any entry of the pattern but its first; the pattern needs at least two entries.
        d.antenna = pattern[1 + rng() % (pattern.size() - 1)];
        // For the DcNoise form the constant's level is -3 to +3 dB, for other forms -20 to +10 dB.
        // Its phase is uniform over a turn.
        const double level_db = cell.form == Form::DcNoise ? -3 + 6 * unit(rng) : -20 + 30 * unit(rng);
        d.constant = std::polar(std::pow(10.0, level_db / 20), 2 * kPi * unit(rng));
        d.single_at = (size_t)(rng() % 1000003);
        // Noise alone on one antenna at the receiver's level is what a very
        // weak antenna gives; as strong as the tone, 30 to 40 dB above the
        // other antennas' noise, it is what no antenna of one receiver gives.
        if (NoiseOnOneAntenna(cell))
            d.noise_gain = std::pow(10.0, s.snr_db / 20);
    }
    if (cell.group == Group::Channel) {
        // Channel cells draw an SNR of 10 to 40 dB and 4 to 8 snapshots.
        s.snr_db = 10 + 30 * unit(rng);
        s.snapshots = 4 + (int)(rng() % 5);
    }
    // Drawn only after SNR and snapshots are final, since the fit test reads the setup drawn so
    // far.
    s.layout = PickLayout(rng, s, cell.group == Group::Channel);
    // Ordinary captures get channel 0 to 39 under Pro and 0 to 36 otherwise. Channel cells replace
    // this with 37 to 255, and Raw captures half the time with a value outside 0 to 255: -1 to
    // -100 or 256 to 1255. The first draw still happens for channel cells, which keeps the
    // stream's order.
    s.channel = s.layout == Layout::Pro ? (int)(rng() % 40) : (int)(rng() % 37);
    if (cell.group == Group::Channel) {
        s.channel = 37 + (int)(rng() % 219);
        if (s.layout == Layout::Raw && rng() % 2)
            s.channel = rng() % 2 ? -1 - (int)(rng() % 100) : 256 + (int)(rng() % 1000);
    }

    Drawn out;
    const std::string& imp = cell.imperfection;
    // Imperfections are told apart by prefix (rfind at 0 tests for a start), and their number is
    // parsed from the rest. "drift400" gives 400 Hz per microsecond with a random sign. "iq1.5/10"
    // gives a gain of 1.5 dB and a skew of 10 degrees, each with its own sign. "clip4" gives a
    // clip gain of 4. "clean", "multi" and "second" pass every branch here.
    if (imp.rfind("drift", 0) == 0) {
        w.drift_hz_per_us = std::stod(imp.substr(5)) * (rng() % 2 ? 1 : -1);
    } else if (imp.rfind("pn", 0) == 0) {
        s.phase_noise_deg = std::stod(imp.substr(2));
    } else if (imp.rfind("iq", 0) == 0) {
        const size_t slash = imp.find('/');
        s.iq_gain_db = std::stod(imp.substr(2, slash - 2)) * (rng() % 2 ? 1 : -1);
        s.iq_skew_deg = std::stod(imp.substr(slash + 1)) * (rng() % 2 ? 1 : -1);
    } else if (imp.rfind("clip", 0) == 0) {
        s.clip_gain = std::stod(imp.substr(4));
    } else if (imp.rfind("weak", 0) == 0) {
        const auto& pattern = array.patterns[(size_t)s.pattern_index];
        // The weak antenna may be any entry of the pattern, the first included; "weak20" sets
        // weak_db to 20.
        s.weak_antenna = pattern[rng() % pattern.size()];
        s.weak_db = std::stod(imp.substr(4));
    } else if (imp == "detune30k") {
        s.slot_step_hz = 30e3;
    } else if (imp == "tone60k") {
        // About 59 to 61 kHz; tone90k draws 80 to 100 kHz. Both replace the 200 to 300 kHz tone
        // drawn above.
        w.tone_hz = 60e3 + 2e3 * (unit(rng) - 0.5);
    } else if (imp == "tone90k") {
        w.tone_hz = 80e3 + 20e3 * unit(rng);
    }
    // The transmitter's wave is always waves[0], and the truths below rely on that.
    s.waves.push_back(w);
    if (imp.rfind("multi", 0) == 0 || imp.rfind("second", 0) == 0) {
        // A reflection: the same tone from elsewhere, weaker and shifted in
        // phase. A second transmitter: its own tone, carrier offset and phase.
        const bool second = imp[0] == 's';
        // The level follows the prefix: "multi-10" gives -10 dB, an amplitude of about 0.32. A
        // reflection copies the first wave, tone and drift included. A second transmitter redraws
        // its tone until it lies at least 10 kHz from the first.
        const double level_db = std::stod(imp.substr(second ? 6 : 5));
        CaptureModel::Wave other = w;
        std::tie(other.azimuth_deg, other.elevation_deg) = Elsewhere(rng, w.azimuth_deg, w.elevation_deg);
        other.amplitude = std::pow(10.0, level_db / 20);
        other.phase = 2 * kPi * unit(rng);
        if (second) {
            do {
                other.tone_hz = 250e3 + 100e3 * (unit(rng) - 0.5);
            } while (std::fabs(other.tone_hz - w.tone_hz) < 10e3);
        }
        s.waves.push_back(other);
    }
    const auto reported = [&](const CaptureModel::Wave& x) {
        // Truths are given in the engine's frame: the set's azimuth offset is subtracted and the
        // result wrapped into -180 to 180. With dp4x4's 135 degrees, a true azimuth of 10 is
        // reported as -125 and one of 300 as 165.
        double az = x.azimuth_deg - set.azimuth_offset_deg;
        az = std::remainder(az, 360.0);
        return std::make_pair(az, x.elevation_deg);
    };
    // Only a second transmitter adds a truth; a reflection's direction never counts as a right
    // read.
    out.truths.push_back(reported(s.waves[0]));
    if (imp.rfind("second", 0) == 0)
        out.truths.push_back(reported(s.waves[1]));
    out.setup = s;
    return out;
}

double Error(const OptionSet& set, double az, double el, double true_az, double true_el)
{
    // A one-dimensional read gives only the angle from the x axis, acos(cos el · cos az). Az 90,
    // el 0 against az 0, el 0 is 90 degrees off. Reads mirrored about the x axis, such as az 30
    // and az -30, show no error.
    if (set.one_dimension) {
        const double read = std::acos(std::clamp(std::cos(el * kDeg) * std::cos(az * kDeg), -1.0, 1.0));
        const double truth =
            std::acos(std::clamp(std::cos(true_el * kDeg) * std::cos(true_az * kDeg), -1.0, 1.0));
        return std::fabs(read - truth) / kDeg;
    }
    // Unit vectors of both directions. atan2 of the cross product's length over the dot product
    // keeps the arc precise near 0 and 180 degrees, where acos of the dot product loses precision.
    const double x1 = std::cos(el * kDeg) * std::cos(az * kDeg),
                 y1 = std::cos(el * kDeg) * std::sin(az * kDeg), z1 = std::sin(el * kDeg);
    const double x2 = std::cos(true_el * kDeg) * std::cos(true_az * kDeg),
                 y2 = std::cos(true_el * kDeg) * std::sin(true_az * kDeg), z2 = std::sin(true_el * kDeg);
    const double dot = x1 * x2 + y1 * y2 + z1 * z2;
    const double cross = std::sqrt(std::pow(y1 * z2 - z1 * y2, 2) + std::pow(z1 * x2 - x1 * z2, 2) +
                                   std::pow(x1 * y2 - y1 * x2, 2));
    return std::atan2(cross, dot) / kDeg;
}

double Error(const OptionSet& set, const Drawn& d, double az, double el)
{
    // With one or two truths, a read is measured against whichever transmitter it is nearer.
    double best = INFINITY;
    for (const auto& [taz, tel] : d.truths)
        best = std::min(best, Error(set, az, el, taz, tel));
    return best;
}

}  // namespace CapturePlan
