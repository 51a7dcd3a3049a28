// A seeded model of constant-tone-extension captures (see capture_model.h).
#include "capture_model.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace CaptureModel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLight = 299792458.0;
constexpr double kDeg = kPi / 180.0;

// Returns the identity pattern 0, 1, …, n-1, so each element is visited once in id order. With n
// above 256 the ids wrap, since they are cast to uint8_t.
std::vector<uint8_t> Ascending(size_t n)
{
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = (uint8_t)i;
    return p;
}

// A 4x4 grid mask, row-major, '1' where an antenna sits; spacing d, centred.
Array Masked(const std::string& name, const std::string& mask, double d)
{
    Array a;
    a.name = name;
    // Position k of the mask is column k % 4 and row k / 4, each shifted by 1.5 spacings. For
    // example, k = 0 with d = 0.04 gives (-0.06, 0.06). Characters other than '1' leave a gap, and
    // anything past the 16th is ignored.
    for (size_t k = 0; k < mask.size() && k < 16; ++k) {
        if (mask[k] == '1')
            a.elements.push_back({((double)(k % 4) - 1.5) * d, (1.5 - (double)(k / 4)) * d, 0.0});
    }
    // Element ids follow mask order, so the single pattern visits the kept antennas in that order.
    a.patterns = {Ascending(a.elements.size())};
    // Only masks of one row (at most four characters) count as linear.
    a.linear = mask.size() <= 4;
    return a;
}

// Called once through Arrays(). The names set here are what FindArray matches against a Setup's
// array string.
std::vector<Array> BuildArrays()
{
    std::vector<Array> out;
    Array grid;
    grid.name = "4x4";
    // The 4x4 grid is the same 0.04 m lattice Masked builds, with ids in row-major order.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            grid.elements.push_back({-0.06 + 0.04 * c, 0.06 - 0.04 * r, 0.0});
    }
    // The second pattern omits antenna 4, so it has 15 entries and a snapshot is one sample
    // shorter.
    std::vector<uint8_t> skip4;
    for (uint8_t id = 0; id < 16; ++id) {
        if (id != 4)
            skip4.push_back(id);
    }
    grid.patterns = {Ascending(16), skip4};
    out.push_back(grid);
    out.push_back(Masked("1x4", "1111", 0.04));
    out.push_back(Masked("2x2", "11001100", 0.04));
    out.push_back(Masked("3x3", "111011101110", 0.04));
    out.push_back(Masked("1100", "1100", 0.04));
    out.push_back(Masked("1010", "1010", 0.04));
    out.push_back(Masked("1001", "1001", 0.04));
    out.push_back(Masked("o3x3", "1110111011100000", 0.036));

    Array dp;
    dp.name = "dp4x4";
    dp.dual_polarised = true;
    // Each of the 16 positions, 0.036 m apart, is pushed twice. This gives ids 2p and 2p + 1,
    // which gain_of weights by the cosine and sine of the polarisation angle.
    for (int p = 0; p < 16; ++p) {
        const double x = -0.054 + 0.036 * (p % 4), y = 0.054 - 0.036 * (p / 4);
        dp.elements.push_back({x, y, 0.0});
        dp.elements.push_back({x, y, 0.0});
    }
    // Ids 32 and 33 are single elements after the 32 polarised ones. Because gain_of's
    // polarisation branch needs id < 32, they keep gain 1.
    dp.elements.push_back({-0.018, 0.018, 0.0});
    dp.elements.push_back({-0.054, -0.054, 0.0});
    // The braces make 32 the one initial entry, not a size. The pattern is therefore 32, then the
    // even ids, then the odd ids: 33 entries in all, with element 32 as the reference antenna.
    std::vector<uint8_t> order{32};
    for (uint8_t id = 0; id < 32; id += 2)
        order.push_back(id);
    for (uint8_t id = 1; id < 32; id += 2)
        order.push_back(id);
    dp.patterns = {order};
    out.push_back(dp);

    // A centre antenna and six pairs on a circle of 0.061 m, each behind its own feed.
    Array circle;
    circle.name = "lantong_v1";
    circle.elements.push_back({0, 0, 0.003377});
    const double feeds[6][2] = {{0.078596, 0.072234}, {0.078596, 0.072234}, {0.133465, 0.127102},
                                {0.133465, 0.127102}, {0.074047, 0.080409}, {0.074047, 0.080409}};
    for (int i = 0; i < 6; ++i) {
        // The pairs sit at 30°, 90°, …, 330°. The two ids of a pair share a position and differ
        // only in their feed length.
        const double angle = i * kPi / 3 + kPi / 6;
        for (int k = 0; k < 2; ++k)
            circle.elements.push_back({0.061 * std::cos(angle), 0.061 * std::sin(angle), feeds[i][k]});
    }
    // Thirteen ids cover the centre element 0 and elements 1..12 of the six pairs.
    circle.patterns = {Ascending(13)};
    out.push_back(circle);
    return out;
}

// Writes the low 16 bits of v little-endian. A negative value lands as its two's complement; for
// example, -600 is written as 0xA8 then 0xFD.
void Put16(std::vector<uint8_t>& b, size_t at, int v)
{
    b[at] = (uint8_t)(v & 0xff);
    b[at + 1] = (uint8_t)((v >> 8) & 0xff);
}

}  // namespace

// The trailing return covers values outside the enumerators, which the switch does not match.
const char* Name(Layout l)
{
    switch (l) {
    case Layout::Pro: return "PRO";
    case Layout::Cte: return "CTE";
    case Layout::Acte: return "ACTE";
    case Layout::Ext: return "EXT";
    case Layout::Raw: return "raw";
    }
    return "?";
}

const char* Name(Form f)
{
    switch (f) {
    case Form::None: return "none";
    case Form::Zeros: return "zeros";
    case Form::Constant: return "constant";
    case Form::DcNoise: return "dc+noise";
    case Form::NoiseOnly: return "noise";
    case Form::Repeated: return "repeated";
    case Form::Single: return "single";
    case Form::Least: return "least";
    }
    return "?";
}

const char* Name(Part p)
{
    switch (p) {
    case Part::Reference: return "ref";
    case Part::ReferenceSlots: return "refslots";
    case Part::OneAntenna: return "antenna";
    case Part::AllSlots: return "slots";
    case Part::Whole: return "whole";
    }
    return "?";
}

const std::vector<Array>& Arrays()
{
    // The function-local static is built on the first call and reused afterwards, so references
    // returned by FindArray stay valid for the program's life.
    static const std::vector<Array> arrays = BuildArrays();
    return arrays;
}

// Returns the first array with that exact name. Unknown names throw instead of returning a
// default.
const Array& FindArray(const std::string& name)
{
    for (const Array& a : Arrays()) {
        if (a.name == name)
            return a;
    }
    throw std::invalid_argument("no array " + name);
}

// With 1 us slots, samples 8, 9, 10 fall at 9, 11, 13 us. With 2 us slots they fall at 11, 15, 19
// us. The reference period is always 0..7 us.
int SampleTimeUs(int i, int slot_duration)
{
    if (i < 8)
        return i;
    return slot_duration == 1 ? 2 * i - 7 : 4 * i - 21;
}

// For example, channel 17 gives 2436 MHz under PRO and 2428 + 12 = 2440 MHz under the other
// layouts. Channel 37 and above, or negative channels, give 0 outside PRO.
double ChannelHz(Layout layout, int channel)
{
    if (layout == Layout::Pro)
        return (2402.0 + 2.0 * channel) * 1e6;
    if (channel >= 0 && channel <= 10)
        return (2404.0 + 2.0 * channel) * 1e6;
    if (channel >= 11 && channel <= 36)
        return (2428.0 + 2.0 * (channel - 11)) * 1e6;
    return 0;
}

int SampleCount(const Setup& s)
{
    const Array& a = FindArray(s.array);
    // For example, 4x4 pattern 0 with 4 snapshots holds 8 + 16 * 4 = 72 samples. A pattern_index
    // outside the array's patterns makes at() throw.
    return 8 + (int)a.patterns.at((size_t)s.pattern_index).size() * s.snapshots;
}

// PRO carries a 16-bit count, and the one-byte layouts cap at 255. Make refuses larger captures,
// so the count fields below never truncate.
int MostSamples(Layout l)
{
    switch (l) {
    case Layout::Pro: return 65535;
    case Layout::Raw: return 1 << 20;
    default: return 255;
    }
}

// Each group of 3 bytes becomes 4 letters. A final group of 1 or 2 bytes is padded with "==" or
// "=", so 4 bytes give 8 characters.
std::string EncodeBase64(const std::vector<uint8_t>& bytes)
{
    static const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t b0 = bytes[i], b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0,
                       b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        out += letters[v >> 18 & 63];
        out += letters[v >> 12 & 63];
        out += i + 1 < bytes.size() ? letters[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? letters[v & 63] : '=';
    }
    return out;
}

Capture Make(const Setup& s)
{
    const Array& array = FindArray(s.array);
    const std::vector<uint8_t>& pattern = array.patterns.at((size_t)s.pattern_index);
    const size_t length = pattern.size();
    const int n = SampleCount(s);
    if (n > MostSamples(s.layout))
        throw std::invalid_argument("capture does not fit its layout");
    // All randomness comes from this one engine in a fixed order, so equal Setups give identical
    // Captures.
    std::mt19937_64 rng(s.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    // The carrier the waves ride on: the channel's, or any where it names none.
    double carrier = ChannelHz(s.layout, s.channel);
    if (carrier <= 0)
        carrier = 2440e6;
    // At the 2440 MHz fallback, k is about 51.1 rad/m, a wavelength of about 0.123 m.
    const double k = 2 * kPi * carrier / kLight;  // rad per metre

    // Samples 0..7 use pattern[0]. After that, sample 8 takes pattern[1 % L] and the walk wraps,
    // so with L = 16, sample 23 returns to pattern[0].
    auto antenna_of = [&](int i) { return i < 8 ? pattern[0] : pattern[(size_t)(i - 7) % length]; };
    auto gain_of = [&](uint8_t id) {
        double g = 1;
        // Even ids take the cosine and odd ids the sine. At the default 45° both get about 0.707.
        if (array.dual_polarised && id < 32)
            g = id % 2 == 0 ? std::cos(s.polarisation_deg * kDeg) : std::sin(s.polarisation_deg * kDeg);
        // weak_db attenuates amplitude. For example, 6 dB scales the antenna by about 0.5.
        if (id == s.weak_antenna)
            g *= std::pow(10.0, -s.weak_db / 20);
        return g;
    };

    // The waves with the oscillator's phase noise, a random walk in time.
    std::vector<std::complex<double>> v((size_t)n);
    double walk = 0;
    int last_t = 0;
    for (int i = 0; i < n; ++i) {
        const int t = SampleTimeUs(i, s.slot_duration);
        // Steps grow with the square root of the elapsed time. The first step has dt = 0, so it
        // adds nothing. Gaussian draws are taken only when phase noise is on, so turning it on
        // changes every later draw of the same seed.
        if (s.phase_noise_deg > 0)
            walk += s.phase_noise_deg * kDeg * std::sqrt((double)(t - last_t)) * gauss(rng);
        last_t = t;
        const uint8_t id = antenna_of(i);
        const Element& e = array.elements.at(id);
        std::complex<double> sum{0, 0};
        for (const Wave& w : s.waves) {
            const double az = w.azimuth_deg * kDeg, el = w.elevation_deg * kDeg;
            // The element's position projected onto the wave's horizontal direction, shortened by
            // the cosine of the elevation; z plays no part.
            const double path = e.x * std::cos(el) * std::cos(az) + e.y * std::cos(el) * std::sin(az);
            const double us = (double)t;
            // t is in microseconds, so the factor 1e-6 turns Hz·us into cycles. The drift term
            // integrates a frequency that rises linearly with time.
            double tone = 2 * kPi * 1e-6 * (w.tone_hz * us + w.drift_hz_per_us * us * us / 2);
            if (i >= 8)
                tone += 2 * kPi * 1e-6 * s.slot_step_hz * (us - 8.0);
            sum += w.amplitude * std::polar(1.0, w.phase + tone + k * path - k * e.feed + walk);
        }
        v[(size_t)i] = gain_of(id) * sum;
    }

    // The receiver's noise, drawn for every sample whatever the damage.
    const double sigma = std::sqrt(std::pow(10.0, -s.snr_db / 10) / 2);
    // Per component, so the complex noise power is 10^(-snr/10). For example, 20 dB gives a power
    // of 0.01 and sigma ≈ 0.0707. Drawing it before damage keeps the draws the same for every
    // damage form.
    std::vector<std::complex<double>> noise((size_t)n);
    for (auto& z : noise)
        z = {sigma * gauss(rng), sigma * gauss(rng)};

    // The damaged part.
    std::vector<bool> in_part((size_t)n, false);
    std::vector<size_t> part;
    const Damage& d = s.damage;
    // part lists the damaged sample indices in order, and in_part marks the same samples for the
    // loop below.
    if (d.form != Form::None) {
        for (int i = 0; i < n; ++i) {
            bool in = false;
            switch (d.part) {
            case Part::Reference: in = i < 8; break;
            case Part::ReferenceSlots: in = i >= 8 && antenna_of(i) == pattern[0]; break;
            case Part::OneAntenna: in = i >= 8 && antenna_of(i) == d.antenna; break;
            case Part::AllSlots: in = i >= 8; break;
            case Part::Whole: in = true; break;
            }
            if (in) {
                in_part[(size_t)i] = true;
                part.push_back((size_t)i);
            }
        }
    }
    // Taken before the loop below, which may overwrite v[0].
    const std::complex<double> first = v[0] + noise[0];
    // single_at wraps over the part's length. For example, 8 damaged samples with single_at 10
    // keep part[2].
    const size_t kept = part.empty() ? 0 : part[d.single_at % part.size()];
    for (int i = 0; i < n; ++i) {
        std::complex<double>& z = v[(size_t)i];
        if (!in_part[(size_t)i]) {
            z += noise[(size_t)i];
            continue;
        }
        switch (d.form) {
        case Form::None:
        case Form::Least: z += noise[(size_t)i]; break;  // replaced after rounding
        case Form::Zeros: z = 0; break;
        case Form::Constant: z = d.constant; break;
        case Form::DcNoise: z = d.constant + noise[(size_t)i]; break;
        case Form::NoiseOnly: z = noise[(size_t)i] * d.noise_gain; break;
        case Form::Repeated: z = first; break;
        // The kept sample receives its noise like an undamaged one; every other sample of the part
        // becomes 0.
        case Form::Single: z = (size_t)i == kept ? z + noise[(size_t)i] : 0.0; break;
        }
    }

    // IQ imbalance: Q is taken with a gain error and a skew against I.
    if (s.iq_gain_db != 0 || s.iq_skew_deg != 0) {
        const double g = std::pow(10.0, s.iq_gain_db / 20), skew = s.iq_skew_deg * kDeg;
        for (auto& z : v)
            z = {z.real(), g * (z.imag() * std::cos(skew) - z.real() * std::sin(skew))};
    }

    // The converter.
    const bool wide = s.layout == Layout::Pro;
    const double full = wide ? 32767.0 : 127.0;
    double scale;
    // A tone of amplitude 1 maps to clip_gain full scales. For example, 2 in int8 rounds to 254
    // and clamps to 127.
    if (s.clip_gain > 0) {
        scale = s.clip_gain * full;
    } else {
        double peak = 0;
        for (const auto& z : v)
            peak = std::max({peak, std::fabs(z.real()), std::fabs(z.imag())});
        // The largest |I| or |Q| lands at 50–100 % of full scale. An all-zero signal keeps scale 1
        // and so rounds to zeros.
        scale = peak > 0 ? (0.5 + 0.5 * unit(rng)) * full / peak : 1.0;
    }
    std::vector<int> values(2 * (size_t)n);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const double x = (c == 0 ? v[(size_t)i].real() : v[(size_t)i].imag()) * scale;
            // The range is asymmetric like two's complement: -128..127, or -32768..32767 for PRO.
            values[2 * (size_t)i + (size_t)c] = (int)std::clamp(std::lround(x), -(long)full - 1, (long)full);
        }
    }
    if (d.form == Form::Least) {
        for (size_t i : part) {
            const size_t c = rng() % 2;
            values[2 * i + c] = rng() % 2 ? 1 : -1;
            values[2 * i + 1 - c] = 0;
        }
    }

    Capture out;
    out.layout = s.layout;
    out.pattern_index = s.pattern_index;
    out.channel = s.channel;
    out.slot_duration = s.slot_duration;
    // Drawn after the samples, so the value lies in -89..-40 dBm.
    out.rssi = -40 - (int)(rng() % 50);
    out.all_zero = std::all_of(values.begin(), values.end(), [](int x) { return x == 0; });
    if (s.layout == Layout::Raw) {
        out.raw.assign(values.begin(), values.end());
        return out;
    }

    // The layouts: the fields the engine reads; every other byte is noise.
    size_t head = 0;
    switch (s.layout) {
    case Layout::Pro: head = 16; break;
    case Layout::Cte: head = 13; break;
    case Layout::Acte: head = 12; break;
    case Layout::Ext: head = 16; break;
    case Layout::Raw: break;
    }
    std::vector<uint8_t> b(head + values.size() * (wide ? 2 : 1));
    // Filled before the known fields are written over it, so only the bytes left untouched stay
    // random.
    for (size_t i = 0; i < head; ++i)
        b[i] = (uint8_t)(rng() & 0xff);
    const int rssi10 = out.rssi * 10;
    switch (s.layout) {
    case Layout::Pro:
        // PRO stores the RSSI in dBm and the count as 16 bits. The other layouts store tenths of
        // dBm and a one-byte count.
        b[3] = (uint8_t)s.channel;
        Put16(b, 4, out.rssi);
        b[8] = (uint8_t)s.slot_duration;
        Put16(b, 12, n);
        b[15] = 1;
        break;
    case Layout::Cte:
        b[3] = (uint8_t)s.channel;
        Put16(b, 4, rssi10);
        b[8] = (uint8_t)s.slot_duration;
        b[12] = (uint8_t)n;
        break;
    case Layout::Acte:
        b[2] = (uint8_t)s.channel;
        Put16(b, 3, rssi10);
        b[7] = (uint8_t)s.slot_duration;
        b[11] = (uint8_t)n;
        break;
    case Layout::Ext:
        b[0] = 1;  // a random address, the same for every capture
        // With b[0] = 1, bytes 1..6 hold 0x11, 0x22, …, 0x66.
        for (size_t i = 1; i <= 6; ++i)
            b[i] = (uint8_t)(0x10 * i + i);
        b[8] = (uint8_t)s.channel;
        Put16(b, 9, rssi10);
        b[13] = (uint8_t)s.slot_duration;
        b[15] = (uint8_t)n;
        break;
    case Layout::Raw: break;
    }
    // PRO samples take two little-endian bytes each. The others take one byte each, as the int8
    // bit pattern.
    for (size_t j = 0; j < values.size(); ++j) {
        if (wide)
            Put16(b, head + 2 * j, values[j]);
        else
            b[head + j] = (uint8_t)(int8_t)values[j];
    }
    // Indexed by the enumerator's position. Raw has already returned, so the index is always 0..3,
    // giving lines such as "EXT0:" followed by the Base64 text.
    static const char* tags[] = {"PRO", "CTE", "ACTE", "EXT"};
    out.line = std::string(tags[(int)s.layout]) + std::to_string(s.pattern_index) + ":" + EncodeBase64(b);
    return out;
}

}  // namespace CaptureModel
