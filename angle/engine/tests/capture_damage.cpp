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

// I_x(a, b), the regularised incomplete beta function: its power series
// where it converges fast, else through the symmetry I_x(a, b) = 1 - I_1-x(b, a).
double IncompleteBeta(double a, double b, double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    if (x > a / (a + b))
        return 1 - IncompleteBeta(b, a, 1 - x);
    // x^a (1-x)^b / (a B(a, b)) * sum_k (a+b)_k / (a+1)_k x^k
    double term = 1, sum = 1;
    for (int k = 0; k < 100000 && term > 1e-17 * sum; ++k) {
        term *= (a + b + k) / (a + 1 + k) * x;
        sum += term;
    }
    return std::exp(a * std::log(x) + b * std::log1p(-x) + std::lgamma(a + b) - std::lgamma(a + 1) -
                    std::lgamma(b)) *
           sum;
}

// The chances that the ratio of two noise powers measured over d1 and d2
// degrees of freedom is f or less, and f or more (F distribution).
void RatioTails(double f, double d1, double d2, double& lower, double& upper)
{
    if (d1 <= 0) {
        lower = upper = 1;
        return;
    }
    lower = IncompleteBeta(d1 / 2, d2 / 2, d1 * f / (d1 * f + d2));
    upper = IncompleteBeta(d2 / 2, d1 / 2, d2 / (d1 * f + d2));
}

// The chance that Gaussian noise of sigma (in quantisation steps) leaves n
// values about x (in steps) all in one step.
double OneStepChance(double x, double sigma, size_t n)
{
    if (n < 2 || sigma <= 0)
        return 1.0;
    if (sigma > 20) {  // the steps are fine against the noise: the sum becomes an integral
        return std::pow(sigma * std::sqrt(2 * kPi), 1.0 - (double)n) / std::sqrt((double)n);
    }
    const auto below = [&](double v) { return 0.5 * std::erfc(-v / (sigma * std::sqrt(2.0))); };
    double total = 0;
    for (double k = std::floor(x - 8 * sigma - 1); k <= std::ceil(x + 8 * sigma + 1); ++k)
        total += std::pow(below(k + 0.5 - x) - below(k - 0.5 - x), (double)n);
    return std::min(total, 1.0);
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
    case Form::Detuned: return "detuned";
    case Form::Attenuated: return "attenuated";
    }
    return "?";
}

const char* Name(Target t)
{
    switch (t) {
    case Target::Reference: return "reference";
    case Target::ReferenceAntenna: return "reference antenna";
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
    case Verdict::LooksLikeTone: return "reads as the tone";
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
    case Fault::UnreadChanged: return "changed by an unread part";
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
        case Target::ReferenceAntenna: in = i >= 8 && antenna == pattern_[0]; break;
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
    d.attenuation_db = -6.0 + 66.0 * unit(rng);
    d.detune_sigmas = (rng() % 2 ? 1 : -1) * kMostDetuneSigmas * unit(rng);
    d.single_at = (int)(rng() % 1000003);
    d.noise_seed = rng();
    return d;
}

std::string Capture::DamagedLine(const Damage& d, bool* all_zero) const
{
    const std::vector<std::complex<double>> s = Values(d);
    if (all_zero) {
        // Quantised to full scale unless there is nothing at all.
        *all_zero = std::all_of(s.begin(), s.end(), [](const std::complex<double>& v) { return v == 0.0; });
    }
    return Pack(s);
}

std::vector<std::complex<double>> Capture::Values(const Damage& d) const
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
    const double detune = d.detune_sigmas * SlopeNoise();  // rad/us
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
        case Form::Detuned: {
            // Turned about the reference period's middle, where its phase is fixed.
            const double t = AngleSynth::SampleTimeUs((int)i, base_.slot_duration) - 3.5;
            s[i] = tone_[i] * std::polar(1.0, detune * t) + noise_[i];
            break;
        }
        case Form::Attenuated: s[i] = gain * tone_[i] + noise_[i]; break;
        }
    }
    return s;
}

std::string Capture::IntactLine() const
{
    std::vector<std::complex<double>> s(tone_.size());
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = tone_[i] + noise_[i];
    return Pack(s);
}

bool Capture::ReadsAsIntact(const Damage& d) const
{
    // Only the reference period goes unread, and only without the offset's
    // removal.
    const std::vector<size_t> part = Part(d);
    if (ReadsPeriod() || std::any_of(part.begin(), part.end(), [](size_t i) { return i >= 8; }))
        return false;
    std::vector<std::complex<double>> intact(tone_.size());
    for (size_t i = 0; i < intact.size(); ++i)
        intact[i] = tone_[i] + noise_[i];
    return Step(Values(d)) == Step(intact);
}

double Capture::Step(const std::vector<std::complex<double>>& values) const
{
    double m = 0;
    for (const auto& v : values)
        m = std::max({m, std::abs(v.real()), std::abs(v.imag())});
    return m / (base_.layout == AngleSynth::Layout::Pro ? 32767.0 : 127.0);
}

// Quantises as a receiver does (the largest |I| or |Q| at full scale) and
// writes the values into the synthesiser's payload.
std::string Capture::Pack(const std::vector<std::complex<double>>& samples) const
{
    const bool wide = base_.layout == AngleSynth::Layout::Pro;
    const double step = Step(samples);
    const double scale = step > 0 ? 1.0 / step : 0.0;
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
    std::vector<bool> replaced(tone_.size(), false);
    for (size_t i : part)
        replaced[i] = true;
    if (d.form == Form::Single && !part.empty())
        replaced[part[d.single_at % part.size()]] = false;  // the one sample stays as it was
    // Per unit the estimate uses (-1: the reference period; else an antenna):
    // its samples and whether the damage reached it.
    std::map<int, std::pair<std::vector<size_t>, bool>> units;
    for (size_t i = 0; i < tone_.size(); ++i) {
        const int unit = i < 8 ? -1 : pattern_[(i - 7) % pattern_.size()];
        if (unit >= 0 && !Used((uint8_t)unit))
            continue;
        // Without the offset's removal (-no_pp) nothing reads the reference
        // period: the estimate takes the antennas' slots alone.
        if (unit < 0 && !ReadsPeriod())
            continue;
        auto& u = units[unit];
        u.first.push_back(i);
        u.second = u.second || replaced[i];
    }
    const bool reference_slots_kept = !units.at(pattern_[0]).second;
    // A detuned tone is still a tone in each part; whether it is the
    // reference period's is decided for the capture as a whole. Moved on the
    // reference antenna alone, the tone also turns against the other
    // antennas: it is the same tone only while that turn stays within 20
    // degrees over the whole capture.
    Verdict worst = Verdict::Carries;
    if (d.form == Form::Detuned && !part.empty()) {
        const double visit = AngleSynth::SampleTimeUs(8 + (int)pattern_.size(), base_.slot_duration) -
                             AngleSynth::SampleTimeUs(8, base_.slot_duration);
        const double span = AngleSynth::SampleTimeUs((int)tone_.size() - 1, base_.slot_duration) - 3.5;
        const double move = std::fabs(d.detune_sigmas);
        const double turn = std::fabs(d.detune_sigmas) * SlopeNoise();  // rad/us
        if (turn * visit > kPi / 2)
            worst = Verdict::Band;  // aliased
        else if (move >= kOtherToneSigmas)
            worst = Verdict::Band;  // a tone that moved reads as a drifting one
        else if (move > kSameToneSigmas || (d.target == Target::ReferenceAntenna && turn * span > kPi / 9))
            worst = Verdict::Band;
    }
    // The noise the parts the damage left show, about each part's own mean.
    double noise = 0, dof = 0;
    for (const auto& [unit, u] : units) {
        if (u.second)
            continue;
        std::complex<double> mean{0, 0};
        for (size_t i : u.first)
            mean += noise_[i] / (double)u.first.size();
        for (size_t i : u.first)
            noise += std::norm(noise_[i] - mean);
        dof += (double)u.first.size() - 1;
    }
    noise = dof > 0 ? noise / dof : 0;
    std::vector<std::complex<double>> values;
    double weakest = INFINITY;
    for (const auto& [unit, u] : units) {
        const auto& [samples, damaged] = u;
        if (damaged && d.form != Form::Attenuated && d.form != Form::Detuned) {
            weakest = -INFINITY;
            if (values.empty())
                values = Values(d);
            const bool looks = unit >= 0 && ReadsAsTone(values, samples, unit == pattern_[0],
                                                        reference_slots_kept, (int)units.size(), noise, dof);
            // An antenna holding a constant with noise is what a very weak
            // antenna gives too where the noise lies below the capture's own;
            // above it, what drift, phase noise or a second
            // transmitter leave on the other antennas (up to 22 dB above
            // the receiver's noise) hides it, and so do fewer than four
            // antennas or four rounds to compare, or half the antennas or
            // more damaged alike (the median antenna is one of them): up
            // to kHiddenDb above
            // the capture's noise either answer is accepted, further above
            // only "signal quality is poor". The whole capture holding a DC
            // with noise is the receiver's DC and noise with a tone too weak
            // to tell from none.
            const double noise_power_db = 10.0 * std::log10(std::norm(d.constant)) + d.dc_noise_db;
            size_t used = 0, hit = 0;
            for (const auto& [other, o] : units) {
                used += other >= 0;
                hit += other >= 0 && o.second;
            }
            const bool few = AntennaIds().size() < 4 || base_.snapshots < 4;
            const bool most = 2 * hit >= used;
            const bool weak = d.form == Form::DcNoise &&
                              (d.target == Target::Whole ||
                               (unit >= 0 && (few || most || noise_power_db < kHiddenDb - base_.snr_db)));
            worst = std::max(worst, looks || weak ? Verdict::LooksLikeTone : Verdict::NoTone);
            continue;
        }
        const double snr =
            base_.snr_db - (damaged && d.form == Form::Attenuated ? d.attenuation_db : 0.0);  // per sample
        const double energy = snr + 10.0 * std::log10((double)samples.size());
        weakest = std::min(weakest, energy);
        // An attenuated tone is a weak one, however weak: where its samples
        // cannot tell it from none, either answer is accepted.
        Verdict v = Verdict::Band;
        if (energy <= kNoToneDb && !(damaged && d.form == Form::Attenuated))
            v = Verdict::NoTone;
        else if (energy >= kToneDb && (unit >= 0 || (ReferenceHoldsSlope(snr) && ReferenceTellsDc())))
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

// Over the reference period's 8 samples a tone near the carrier is nearly a
// constant: fitting a DC and the tone together there cannot tell the two
// apart. Where |mean of e^(j w i)|^2 over the period (w the tone's turn per
// microsecond) exceeds kDcOverlap the period may fail to fix the offset.
double Capture::DcOverlap() const
{
    const double w = 2 * kPi * base_.offset_hz * 1e-6;
    std::complex<double> sum{0, 0};
    for (int i = 0; i < 8; ++i)
        sum += std::polar(1.0, w * i);
    return std::norm(sum / 8.0);
}

bool Capture::ReferenceTellsDc() const { return DcOverlap() <= kDcOverlap; }

// What samples of the tone at these times (us) tell of its frequency once a
// DC and the tone's amplitude and phase are fitted beside it: the squared
// length of d/dw e^(j w t) = j t e^(j w t) off the plane of the constant and
// the tone itself. Its slope noise is sqrt(noise / (2 information)) for the
// tone's power 1. Far from the carrier it is the spread of the times about
// their mean, sum (t - mean)^2 (42 for the reference period); near it the
// tone is nearly a constant and the DC takes much of it.
double Capture::SlopeInformation(const std::vector<double>& times) const
{
    using C = std::complex<double>;
    const double w = 2 * kPi * base_.offset_hz * 1e-6;
    const size_t n = times.size();
    std::vector<C> tone(n), dc(n, C{1, 0}), slope(n);
    for (size_t k = 0; k < n; ++k) {
        tone[k] = std::polar(1.0, w * times[k]);
        slope[k] = times[k] * tone[k];
    }
    const auto dot = [&](const std::vector<C>& a, const std::vector<C>& b) {
        C sum{0, 0};
        for (size_t k = 0; k < n; ++k)
            sum += std::conj(a[k]) * b[k];
        return sum;
    };
    // Gram-Schmidt: the tone, the DC off the tone, then the slope off both.
    const auto remove = [&](std::vector<C>& v, const std::vector<C>& u) {
        const C c = dot(u, v) / dot(u, u).real();
        for (size_t k = 0; k < n; ++k)
            v[k] -= c * u[k];
    };
    remove(dc, tone);
    remove(slope, tone);
    if (dot(dc, dc).real() > 1e-12 * (double)n)
        remove(slope, dc);
    return dot(slope, slope).real();
}

bool Capture::ReadsPeriod() const
{
    return std::find(set_.words.begin(), set_.words.end(), "-no_pp") == set_.words.end();
}

std::vector<double> Capture::PeriodTimes() const { return {0, 1, 2, 3, 4, 5, 6, 7}; }

double Capture::SlopeNoise() const
{
    return std::sqrt(std::pow(10.0, -base_.snr_db / 10.0) / (2 * SlopeInformation(PeriodTimes())));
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

// The ratio an F(d1, d2) value exceeds with the given chance (upper) or
// stays below with it (lower), found by bisection.
double RatioBound(double chance, double d1, double d2, bool upper)
{
    double lo = -30, hi = 30;  // log of the ratio
    for (int k = 0; k < 80; ++k) {
        const double mid = (lo + hi) / 2;
        double below = 0, above = 0;
        RatioTails(std::exp(mid), d1, d2, below, above);
        if ((upper ? above : below) > chance)
            (upper ? lo : hi) = mid;
        else
            (upper ? hi : lo) = mid;
    }
    return std::exp((lo + hi) / 2);
}

// A part the damage replaced reads as the tone when a tone at a frequency
// the reference antenna's intact samples leave open could have given its
// values with the noise the capture's intact parts show (noise per sample
// over dof degrees of freedom, with the rounding to the capture's step):
// their residual about that tone lies within that noise, neither above nor
// below it (where all values are one after the rounding: the chance that the
// noise leaves them within one step), each with a chance of at least
// kTellChance shared among the parts, and the would-be tone stands above
// kNoToneDb. On the reference antenna the tone is the reference period's,
// continued.
bool Capture::ReadsAsTone(const std::vector<std::complex<double>>& values, const std::vector<size_t>& slots,
                          bool reference_antenna, bool reference_slots_kept, int parts, double noise,
                          double dof) const
{
    const double step = Step(values);
    const double noise_q = noise + step * step / 6;
    const double chance = kTellChance / parts;
    const size_t n = slots.size();
    if (dof <= 0 || noise_q <= 0)
        return false;
    std::vector<double> t(n);
    for (size_t k = 0; k < n; ++k)
        t[k] = AngleSynth::SampleTimeUs((int)slots[k], base_.slot_duration);

    // The offset's removal fits the reference antenna's samples: those that
    // carry the tone fix its frequency within their phase noise.
    std::vector<double> times;
    for (size_t i = 0; i < tone_.size(); ++i) {
        if (i < 8 || (reference_slots_kept && pattern_[(i - 7) % pattern_.size()] == pattern_[0]))
            times.push_back(AngleSynth::SampleTimeUs((int)i, base_.slot_duration));
    }
    const double phase_noise = std::sqrt(noise_q / 2) / std::abs(tone_[0]);
    const double spread = kTellSigmas * phase_noise / std::sqrt(SlopeInformation(times));
    const double omega = 2 * kPi * base_.offset_hz * 1e-6;  // rad/us

    // Values that the rounding makes equal: the noise leaves m of the n
    // samples within one step only by the chance that it stays there, for
    // any m of them.
    std::map<std::pair<long, long>, std::vector<size_t>> equal;
    for (size_t k = 0; k < n; ++k) {
        const std::complex<double>& v = values[slots[k]];
        equal[step > 0 ? std::make_pair(std::lround(v.real() / step), std::lround(v.imag() / step))
                       : std::make_pair((long)k, 0L)]
            .push_back(k);
    }
    const bool held = equal.size() == 1 && n > 1;
    if (step > 0) {
        const double sigma = std::sqrt(noise / 2) / step;
        double tie = 1;
        for (const auto& [value, members] : equal) {
            const size_t m = members.size();
            const double choices =
                std::exp(std::lgamma(n + 1.0) - std::lgamma(m + 1.0) - std::lgamma(n - m + 1.0));
            tie *= std::min(1.0, choices * OneStepChance((double)value.first, sigma, m) *
                                     OneStepChance((double)value.second, sigma, m));
        }
        if (tie < chance)
            return false;
    }

    // The residual's bounds: the part's own degrees of freedom against the
    // intact parts'.
    const double own = reference_antenna ? (double)n : (double)n - 1;
    double lowest = 0, highest = INFINITY;
    if (own > 0) {
        highest = own * noise_q * RatioBound(chance, 2 * own, 2 * dof, true);
        if (!held)
            lowest = own * noise_q * RatioBound(chance, 2 * own, 2 * dof, false);
    }
    for (int k = -50; k <= 50; ++k) {
        const double w = omega + spread * k / 50.0;
        double residual = 0, amplitude2 = 0;
        if (reference_antenna) {
            for (size_t j = 0; j < n; ++j) {
                const auto continued = tone_[slots[j]] * std::polar(1.0, (w - omega) * (t[j] - 3.5));
                residual += std::norm(values[slots[j]] - continued);
            }
            amplitude2 = std::norm(tone_[0]);
        } else {
            std::complex<double> turned{0, 0};
            double power = 0;
            for (size_t j = 0; j < n; ++j) {
                turned += values[slots[j]] * std::polar(1.0, -w * t[j]);
                power += std::norm(values[slots[j]]);
            }
            amplitude2 = std::norm(turned) / (double)(n * n);
            residual = std::max(power - std::norm(turned) / (double)n, 0.0);
        }
        if (10 * std::log10((double)n * amplitude2 / noise_q) > kNoToneDb && residual >= lowest &&
            residual <= highest)
            return true;
    }
    return false;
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
           d.form != Form::Detuned &&
           (d.form != Form::Attenuated || std::fabs(d.attenuation_db) <= kMatchedGainDb);
}

Fault Check(const OptionSet& set, const Damage& d, Verdict v, bool all_zero, bool reads_as_intact,
            const Answer& intact, const Answer& damaged, double* error_deg)
{
    double error = NAN;
    if (intact.rc == 0 && damaged.rc == 0)
        error = Separation(set, intact.azimuth, intact.elevation, damaged.azimuth, damaged.elevation);
    if (error_deg)
        *error_deg = error;
    if (reads_as_intact && (damaged.rc != intact.rc || (intact.rc == 0 && !(error <= 1e-3))))
        return Fault::UnreadChanged;
    switch (v) {
    case Verdict::NoTone:
        if (damaged.rc == 2 || (all_zero && damaged.rc == 1))
            return Fault::None;
        return damaged.rc == 0 ? Fault::OkWithoutTone : Fault::WrongCode;
    case Verdict::Band:
    case Verdict::LooksLikeTone:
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
