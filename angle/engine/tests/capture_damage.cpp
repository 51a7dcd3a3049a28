// Damaged captures and the rule the engine's quality check must keep.
#include "capture_damage.h"

#include <algorithm>
#include <cmath>

namespace CaptureDamage {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The samples of each layout: where sample i's I value lies and how wide
// values are (Q follows I).
size_t SampleOffset(AngleSynth::Layout l, size_t i)
{
    switch (l) {
    case AngleSynth::Layout::Pro: return 16 + 4 * i;
    case AngleSynth::Layout::Cte: return 13 + 2 * i;
    case AngleSynth::Layout::Acte: return 12 + 2 * i;
    case AngleSynth::Layout::Ext: return 16 + 2 * i;
    }
    return 0;
}

bool Linear(const std::string& array)
{
    return array == "1x4" || array == "1100" || array == "1010" || array == "1001";
}

}  // namespace

const char* Name(Form f)
{
    switch (f) {
    case Form::Zeros: return "zeros";
    case Form::Constant: return "constant";
    case Form::DcNoise: return "dc+noise";
    case Form::Repeated: return "repeated";
    case Form::Single: return "single";
    case Form::Attenuated: return "attenuated";
    }
    return "?";
}

const char* Name(Target t)
{
    switch (t) {
    case Target::Reference: return "reference";
    case Target::OneAntenna: return "one antenna";
    case Target::SomeAntennas: return "some antennas";
    case Target::AllAntennas: return "all antennas";
    case Target::Whole: return "whole capture";
    }
    return "?";
}

const char* Name(AngleSynth::Layout l)
{
    switch (l) {
    case AngleSynth::Layout::Pro: return "PRO";
    case AngleSynth::Layout::Cte: return "CTE";
    case AngleSynth::Layout::Acte: return "ACTE";
    case AngleSynth::Layout::Ext: return "EXT";
    }
    return "?";
}

const char* Name(Verdict v)
{
    switch (v) {
    case Verdict::Carries: return "carries the tone";
    case Verdict::Band: return "edge band";
    case Verdict::NoTone: return "no tone";
    }
    return "?";
}

const char* Name(Fault f)
{
    switch (f) {
    case Fault::None: return "none";
    case Fault::OkWithoutTone: return "ok without the tone";
    case Fault::WrongCode: return "neither 0 nor 2";
    case Fault::FarDirection: return "direction off";
    }
    return "?";
}

const std::vector<OptionSet>& OptionSets()
{
    using W = std::vector<std::string>;
    // Directions are compared only where the engine keeps its own checks of
    // the spectrum and its directions are unique: without them (-no_qa2, a
    // threshold2 of 0, a lowered eigenvalue threshold, a peak window of half
    // the sky) two captures of one direction under the same noise lie up to
    // 150 degrees apart, and so do they without the offset's removal, on the
    // dual-polarised array's plain MUSIC and on arrays whose spacing exceeds
    // half a wavelength (a direction and its alias are equally right).
    // name, array, words, subarray, fresh context, compares directions, min snapshots
    static const std::vector<OptionSet> sets = {
        {"4x4", "4x4", {}, "", false, true, 1},
        {"4x4 -no_qa2", "4x4", W{"-no_qa2"}, "", false, false, 1},
        {"4x4 -threshold2 0", "4x4", W{"-threshold2", "0"}, "", false, false, 1},
        {"4x4 -no_qa2 -threshold 1.0001", "4x4", W{"-no_qa2", "-threshold", "1.0001"}, "", false, false, 1},
        {"4x4 -qa2range 90,45", "4x4", W{"-qa2range", "90,45"}, "", false, false, 1},
        {"4x4 -dim 1", "4x4", W{"-dim", "1"}, "", false, true, 1},
        {"4x4 -dim 1 -no_qa2", "4x4", W{"-dim", "1", "-no_qa2"}, "", false, false, 1},
        {"4x4 -dim 3", "4x4", W{"-dim", "3"}, "", false, true, 1},
        {"4x4 -no_pp", "4x4", W{"-no_pp"}, "", false, false, 1},
        {"4x4 -no_pp -no_qa2", "4x4", W{"-no_pp", "-no_qa2"}, "", false, false, 1},
        {"4x4 subarray", "4x4", {}, "0,1,2,4,5,6,8,9,10", false, true, 1},
        {"4x4 subarray -no_qa2", "4x4", W{"-no_qa2"}, "0,1,2,4,5,6,8,9,10", false, false, 1},
        {"3x3", "3x3", W{"-array", "3x3"}, "", false, true, 1},
        {"3x3 -no_qa2", "3x3", W{"-array", "3x3", "-no_qa2"}, "", false, false, 1},
        {"o3x3", "o3x3", W{"-array", "o3x3"}, "", false, true, 1},
        {"o3x3 -no_qa2", "o3x3", W{"-array", "o3x3", "-no_qa2"}, "", false, false, 1},
        {"2x2", "2x2", W{"-array", "2x2"}, "", false, true, 1},
        {"2x2 -no_qa2", "2x2", W{"-array", "2x2", "-no_qa2"}, "", false, false, 1},
        {"lantong_v1", "lantong_v1", W{"-array", "lantong_v1"}, "", false, true, 1},
        {"lantong_v1 -no_qa2", "lantong_v1", W{"-array", "lantong_v1", "-no_qa2"}, "", false, false, 1},
        {"dp4x4", "dp4x4", W{"-array", "dp4x4"}, "", false, false, 1},
        {"dp4x4 -no_qa2", "dp4x4", W{"-array", "dp4x4", "-no_qa2"}, "", false, false, 1},
        {"1x4", "1x4", W{"-array", "1x4"}, "", false, true, 1},
        {"1x4 -no_qa2", "1x4", W{"-array", "1x4", "-no_qa2"}, "", false, false, 1},
        {"1x4 -dim 2", "1x4", W{"-array", "1x4", "-dim", "2"}, "", false, true, 1},
        {"1x4 -dim 2 -no_qa2", "1x4", W{"-array", "1x4", "-dim", "2", "-no_qa2"}, "", false, false, 1},
        {"1100", "1100", W{"-array", "1100"}, "", false, true, 1},
        {"1100 -no_qa2", "1100", W{"-array", "1100", "-no_qa2"}, "", false, false, 1},
        {"1010 -no_qa2", "1010", W{"-array", "1010", "-no_qa2"}, "", false, false, 1},
        {"1001", "1001", W{"-array", "1001"}, "", false, false, 1},
        // From here on the algorithm word of one set stays for the next.
        {"4x4 -alg3", "4x4", W{"-alg3"}, "", false, true, 1},
        {"4x4 -alg3 -no_qa2", "4x4", W{"-alg3", "-no_qa2"}, "", false, false, 1},
        {"3x3 -alg3", "3x3", W{"-array", "3x3", "-alg3"}, "", false, true, 1},
        {"3x3 -alg3 -no_qa2", "3x3", W{"-array", "3x3", "-alg3", "-no_qa2"}, "", false, false, 1},
        {"2x2 -alg3", "2x2", W{"-array", "2x2", "-alg3"}, "", false, true, 1},
        {"2x2 -alg3 -no_qa2", "2x2", W{"-array", "2x2", "-alg3", "-no_qa2"}, "", false, false, 1},
        {"lantong_v1 -alg3", "lantong_v1", W{"-array", "lantong_v1", "-alg3"}, "", false, true, 1},
        {"4x4 -alg2", "4x4", W{"-alg2"}, "", false, true, 1},
        {"4x4 -alg2 -no_qa2", "4x4", W{"-alg2", "-no_qa2"}, "", false, false, 1},
        {"4x4 -alg2 -threshold 2", "4x4", W{"-alg2", "-threshold", "2"}, "", false, false, 1},
        {"3x3 -alg2", "3x3", W{"-array", "3x3", "-alg2"}, "", false, true, 1},
        {"3x3 -alg2 -no_qa2", "3x3", W{"-array", "3x3", "-alg2", "-no_qa2"}, "", false, false, 1},
        {"o3x3 -alg2", "o3x3", W{"-array", "o3x3", "-alg2"}, "", false, true, 1},
        {"o3x3 -alg2 -no_qa2", "o3x3", W{"-array", "o3x3", "-alg2", "-no_qa2"}, "", false, false, 1},
        {"dp4x4 -alg2", "dp4x4", W{"-array", "dp4x4", "-offset", "0", "-alg2"}, "", true, true, 6},
        {"dp4x4 -alg2 -no_qa2", "dp4x4", W{"-array", "dp4x4", "-offset", "0", "-alg2", "-no_qa2"}, "", true,
         false, 6},
    };
    return sets;
}

Capture::Capture(const OptionSet& set, const Base& base) : set_(set), base_(base)
{
    AngleSynth::SynthOptions o;
    o.array = set.array;
    o.layout = base.layout;
    o.channel = base.channel;
    o.slot_duration = base.slot_duration;
    o.snapshots = base.snapshots;
    o.pattern_index = base.pattern_index;
    o.snr_db = 400;  // the tone alone: the noise is added here
    o.seed = (uint32_t)base.seed;
    AngleSynth::PlaneWaveSynth synth(o);
    AngleSynth::Source source{base.azimuth_deg, base.elevation_deg, 1.0, base.offset_hz};
    const std::string line = synth.Line(source);
    prefix_ = line.substr(0, line.find(':') + 1);
    header_ = synth.LastPayload();
    tone_ = synth.LastSamples();
    pattern_ = synth.Pattern();

    std::mt19937_64 rng(base.seed ^ 0x9e3779b97f4a7c15ull);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double sigma = std::sqrt(std::pow(10.0, -base.snr_db / 10.0) / 2.0);  // per component
    noise_.resize(tone_.size());
    for (auto& n : noise_)
        n = {sigma * gauss(rng), sigma * gauss(rng)};
}

std::vector<uint8_t> Capture::AntennaIds() const
{
    std::vector<uint8_t> ids = pattern_;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool Capture::Used(uint8_t antenna) const
{
    if (set_.subarray.empty() || antenna == pattern_[0])
        return true;
    size_t at = 0;
    while (at < set_.subarray.size()) {
        size_t end = set_.subarray.find(',', at);
        if (end == std::string::npos)
            end = set_.subarray.size();
        if (std::stoi(set_.subarray.substr(at, end - at)) == antenna)
            return true;
        at = end + 1;
    }
    return false;
}

std::vector<size_t> Capture::Part(const Damage& d) const
{
    std::vector<size_t> part;
    const size_t n = tone_.size();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t antenna = i < 8 ? pattern_[0] : pattern_[(i - 7) % pattern_.size()];
        bool in = false;
        switch (d.target) {
        case Target::Reference: in = i < 8; break;
        case Target::OneAntenna:
        case Target::SomeAntennas:
            in = i >= 8 && std::find(d.antennas.begin(), d.antennas.end(), antenna) != d.antennas.end();
            break;
        case Target::AllAntennas: in = i >= 8; break;
        case Target::Whole: in = true; break;
        }
        if (in)
            part.push_back(i);
    }
    return part;
}

Damage Capture::Draw(Form form, Target target, std::mt19937_64& rng) const
{
    Damage d;
    d.form = form;
    d.target = target;
    std::vector<uint8_t> ids = AntennaIds();
    std::shuffle(ids.begin(), ids.end(), rng);
    if (target == Target::OneAntenna)
        d.antennas.assign(ids.begin(), ids.begin() + 1);
    else if (target == Target::SomeAntennas) {
        const size_t k = ids.size() < 3 ? 1 : 2 + rng() % (ids.size() - 2);
        d.antennas.assign(ids.begin(), ids.begin() + k);
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A constant from 40 dB below the tone to 20 dB above it, of any phase.
    d.constant = std::polar(std::pow(10.0, (-40.0 + 60.0 * unit(rng)) / 20.0), 2 * kPi * unit(rng));
    // Noise from 30 dB below the constant (nearly flat) to 10 dB above it (nearly noise alone).
    d.dc_noise_db = -30.0 + 40.0 * unit(rng);
    d.attenuation_db = 60.0 * unit(rng);
    d.single_at = (int)(rng() % 1000003);
    d.noise_seed = rng();
    return d;
}

std::string Capture::DamagedLine(const Damage& d, bool* all_zero) const
{
    std::vector<std::complex<double>> s(tone_.size());
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = tone_[i] + noise_[i];
    const std::vector<size_t> part = Part(d);
    const std::complex<double> first = s[0];
    std::mt19937_64 rng(d.noise_seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double dc_sigma = std::abs(d.constant) * std::sqrt(std::pow(10.0, d.dc_noise_db / 10.0) / 2.0);
    const double gain = std::pow(10.0, -d.attenuation_db / 20.0);
    const size_t kept = part.empty() ? 0 : part[d.single_at % part.size()];
    for (size_t i : part) {
        switch (d.form) {
        case Form::Zeros: s[i] = 0; break;
        case Form::Constant: s[i] = d.constant; break;
        case Form::DcNoise:
            s[i] = d.constant + std::complex<double>(dc_sigma * gauss(rng), dc_sigma * gauss(rng));
            break;
        case Form::Repeated: s[i] = first; break;
        case Form::Single:
            if (i != kept)
                s[i] = 0;
            break;
        case Form::Attenuated: s[i] = gain * tone_[i] + noise_[i]; break;
        }
    }
    if (all_zero) {
        // Quantised to full scale unless there is nothing at all.
        *all_zero = std::all_of(s.begin(), s.end(), [](const std::complex<double>& v) { return v == 0.0; });
    }
    return Pack(s);
}

std::string Capture::IntactLine() const
{
    std::vector<std::complex<double>> s(tone_.size());
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = tone_[i] + noise_[i];
    return Pack(s);
}

// Quantises as a receiver does (the largest |I| or |Q| at full scale) and
// writes the values into the synthesiser's payload.
std::string Capture::Pack(const std::vector<std::complex<double>>& samples) const
{
    const bool wide = base_.layout == AngleSynth::Layout::Pro;
    const double full = wide ? 32767.0 : 127.0;
    double m = 0;
    for (const auto& v : samples)
        m = std::max({m, std::abs(v.real()), std::abs(v.imag())});
    const double scale = m > 0 ? full / m : 0.0;
    std::vector<uint8_t> payload = header_;
    for (size_t i = 0; i < samples.size(); ++i) {
        const int vi = (int)std::lround(samples[i].real() * scale);
        const int vq = (int)std::lround(samples[i].imag() * scale);
        const size_t at = SampleOffset(base_.layout, i);
        if (wide) {
            payload[at] = (uint8_t)(vi & 0xFF);
            payload[at + 1] = (uint8_t)((vi >> 8) & 0xFF);
            payload[at + 2] = (uint8_t)(vq & 0xFF);
            payload[at + 3] = (uint8_t)((vq >> 8) & 0xFF);
        } else {
            payload[at] = (uint8_t)(int8_t)vi;
            payload[at + 1] = (uint8_t)(int8_t)vq;
        }
    }
    return prefix_ + AngleSynth::EncodeBase64(payload);
}

Verdict Capture::Judge(const Damage& d, double* weakest_db) const
{
    const std::vector<size_t> part = Part(d);
    const bool single_kept = d.form == Form::Single && part.size() == 1;  // the one sample stays as it was
    // Per unit the estimate uses (-1: the reference period; else an antenna):
    // its sample count and whether the damage reached it.
    std::map<int, std::pair<int, bool>> units;
    for (size_t i = 0; i < tone_.size(); ++i) {
        const int unit = i < 8 ? -1 : pattern_[(i - 7) % pattern_.size()];
        if (unit >= 0 && !Used((uint8_t)unit))
            continue;
        auto& u = units[unit];
        ++u.first;
        if (!single_kept && std::find(part.begin(), part.end(), i) != part.end())
            u.second = true;
    }
    Verdict worst = Verdict::Carries;
    double weakest = INFINITY;
    for (const auto& [unit, u] : units) {
        const auto [n, damaged] = u;
        if (damaged && d.form != Form::Attenuated) {
            worst = Verdict::NoTone;
            weakest = -INFINITY;
            continue;
        }
        const double snr = base_.snr_db - (damaged ? d.attenuation_db : 0.0);  // per sample
        const double energy = snr + 10.0 * std::log10((double)n);
        weakest = std::min(weakest, energy);
        Verdict v = Verdict::Band;
        if (energy <= kNoToneDb)
            v = Verdict::NoTone;
        else if (energy >= kToneDb && (unit >= 0 || ReferenceHoldsSlope(snr)))
            v = Verdict::Carries;
        worst = std::max(worst, v);
    }
    if (weakest_db)
        *weakest_db = weakest;
    return worst;
}

Verdict Capture::JudgeIntact() const
{
    Damage none;  // attenuation of no antenna
    none.form = Form::Attenuated;
    none.target = Target::SomeAntennas;
    return Judge(none);
}

// The offset removal (the first of its two passes) unwraps the reference
// period's phases, 8 samples 1 us apart, and fits a line through them; the
// second pass carries that line to the reference antenna's next visit and
// unwraps from there. With a phase noise of sigma = 1/sqrt(2 snr) rad per
// sample, both pick the right turn while four times their spread stays
// within pi: a step between two reference samples (the tone's own turn per
// microsecond and a spread of sqrt(2) sigma) and the line's slope, off by
// sigma/sqrt(42) rad/us, carried from the period's middle to that visit.
bool Capture::ReferenceHoldsSlope(double snr_db) const
{
    const double sigma = 1.0 / std::sqrt(2.0 * std::pow(10.0, snr_db / 10.0));
    const double turn = std::fabs(std::remainder(2 * kPi * base_.offset_hz * 1e-6, 2 * kPi));
    const int next = 7 + (int)pattern_.size();
    const double gap = AngleSynth::SampleTimeUs(next, base_.slot_duration) - 3.5;
    return 4.0 * std::sqrt(2.0) * sigma <= kPi - turn && 4.0 * sigma / std::sqrt(42.0) * gap <= kPi;
}

double Separation(const OptionSet& set, double az1, double el1, double az2, double el2)
{
    const double r = kPi / 180.0;
    const double x1 = std::cos(el1 * r) * std::cos(az1 * r), x2 = std::cos(el2 * r) * std::cos(az2 * r);
    if (Linear(set.array))
        return std::fabs(std::acos(std::clamp(x1, -1.0, 1.0)) - std::acos(std::clamp(x2, -1.0, 1.0))) / r;
    const double y1 = std::cos(el1 * r) * std::sin(az1 * r), y2 = std::cos(el2 * r) * std::sin(az2 * r);
    const double z1 = std::sin(el1 * r), z2 = std::sin(el2 * r);
    const double dot = x1 * x2 + y1 * y2 + z1 * z2;
    const double cross = std::sqrt(std::pow(y1 * z2 - z1 * y2, 2) + std::pow(z1 * x2 - x1 * z2, 2) +
                                   std::pow(x1 * y2 - y1 * x2, 2));
    return std::atan2(cross, dot) / r;
}

bool KnowsTruth(const OptionSet& set)
{
    const auto& w = set.words;
    const auto dim = std::find(w.begin(), w.end(), "-dim");
    const bool one_dimension = dim != w.end() && dim + 1 != w.end() && dim[1] == "1";
    return set.compares_directions && (Linear(set.array) || !one_dimension);
}

bool Compared(const OptionSet& set, const Damage& d, Verdict v, const Answer& intact, const Answer& damaged)
{
    return set.compares_directions && v == Verdict::Carries && intact.rc == 0 && damaged.rc == 0 &&
           (d.form != Form::Attenuated || d.attenuation_db <= kMatchedGainDb);
}

Fault Check(const OptionSet& set, const Damage& d, Verdict v, bool all_zero, const Answer& intact,
            const Answer& damaged, double* error_deg)
{
    double error = NAN;
    if (intact.rc == 0 && damaged.rc == 0)
        error = Separation(set, intact.azimuth, intact.elevation, damaged.azimuth, damaged.elevation);
    if (error_deg)
        *error_deg = error;
    switch (v) {
    case Verdict::NoTone:
        if (damaged.rc == 2 || (all_zero && damaged.rc == 1))
            return Fault::None;
        return damaged.rc == 0 ? Fault::OkWithoutTone : Fault::WrongCode;
    case Verdict::Band:
    case Verdict::Carries:
        if (damaged.rc != 0 && damaged.rc != 2)
            return Fault::WrongCode;
        if (Compared(set, d, v, intact, damaged) && error > kBoundDeg)
            return Fault::FarDirection;
        return Fault::None;
    }
    return Fault::None;
}

}  // namespace CaptureDamage
