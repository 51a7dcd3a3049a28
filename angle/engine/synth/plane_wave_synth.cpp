// Synthetic constant-tone-extension captures packed as report lines.
#include "plane_wave_synth.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace AngleSynth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLight = 299792458.0;

// Elements of a 4x4 grid mask (row-major, '1' = antenna), centred on the grid.
std::vector<Element> MaskElements(const std::string& mask, double d)
{
    // Each index k below 16 is a cell of a 4x4 grid, row k/4 and column k%4, placed with the
    // grid's centre at the origin. For example, mask "1100" with d = 0.04 gives (-0.06, 0.06) and
    // (-0.02, 0.06). Masks shorter than 16 fill only their first cells, and any characters past 16
    // are ignored.
    std::vector<Element> out;
    for (int k = 0; k < 16 && k < (int)mask.size(); ++k) {
        if (mask[k] != '1')
            continue;
        int r = k / 4, c = k % 4;
        out.push_back({(c - 1.5) * d, (1.5 - r) * d, 0.0});
    }
    return out;
}

std::vector<uint8_t> Ascending(size_t n)
{
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = (uint8_t)i;
    return p;
}

// Masked arrays get one pattern, all their ids in ascending order. Arrays such as "2x2" sit
// off-centre on the grid, which the steering phase does not notice because it uses only
// differences from the reference antenna. An unknown name throws.
void Geometry(const std::string& name, std::vector<Element>& elements,
              std::vector<std::vector<uint8_t>>& patterns)
{
    static const struct {
        const char* name;
        const char* mask;
        double d;
    } masks[] = {{"1x4", "1111", 0.04},           {"2x2", "11001100", 0.04},
                 {"3x3", "111011101110", 0.04},   {"1100", "1100", 0.04},
                 {"1010", "1010", 0.04},          {"1001", "1001", 0.04},
                 {"o3x3", "1110111011100000", 0.036}};
    for (const auto& m : masks) {
        if (name == m.name) {
            elements = MaskElements(m.mask, m.d);
            patterns = {Ascending(elements.size())};
            return;
        }
    }
    if (name == "4x4") {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                elements.push_back({-0.06 + 0.04 * c, 0.06 - 0.04 * r, 0.0});
        // The second 4x4 pattern visits the same 16 antennas but leaves out id 4.
        std::vector<uint8_t> without4;
        for (uint8_t i = 0; i < 16; ++i)
            if (i != 4)
                without4.push_back(i);
        patterns = {Ascending(16), without4};
        return;
    }
    if (name == "dp4x4") {
        // Each dp4x4 position is pushed twice, so the two ids 2p and 2p+1 share one place. Ids 32
        // and 33 are extra single elements.
        for (int p = 0; p < 16; ++p) {
            double x = -0.054 + 0.036 * (p % 4), y = 0.054 - 0.036 * (p / 4);
            elements.push_back({x, y, 0.0});
            elements.push_back({x, y, 0.0});
        }
        elements.push_back({-0.018, 0.018, 0.0});
        elements.push_back({-0.054, -0.054, 0.0});
        // Braces make a one-element vector holding 32, so id 32 is the reference, followed by the
        // even ids and then the odd ones. That is 33 entries, and id 33 is never visited.
        std::vector<uint8_t> p{32};
        for (uint8_t i = 0; i < 32; i += 2)
            p.push_back(i);
        for (uint8_t i = 1; i < 32; i += 2)
            p.push_back(i);
        patterns = {p};
        return;
    }
    // Id 0 sits at the centre with its own feed. Ids 1 to 12 come in pairs at six points 0.061 m
    // out, at 30 + 60i degrees, each id with its own feed length from the table.
    if (name == "lantong_v1") {
        static const double feeds[6][2] = {{0.078596, 0.072234}, {0.078596, 0.072234},
                                           {0.133465, 0.127102}, {0.133465, 0.127102},
                                           {0.074047, 0.080409}, {0.074047, 0.080409}};
        elements.push_back({0.0, 0.0, 0.003377});
        for (int i = 0; i < 6; ++i) {
            double a = (30.0 + 60.0 * i) * kPi / 180.0;
            for (int k = 0; k < 2; ++k)
                elements.push_back({0.061 * std::cos(a), 0.061 * std::sin(a), feeds[i][k]});
        }
        patterns = {Ascending(13)};
        return;
    }
    throw std::invalid_argument("unknown array name: " + name);
}

// Writes the low byte first. A negative v is stored as its two's complement low 16 bits.
void Put16(std::vector<uint8_t>& b, size_t at, int v)
{
    b[at] = (uint8_t)(v & 0xFF);
    b[at + 1] = (uint8_t)((v >> 8) & 0xFF);
}

}  // namespace

// The PRO layout maps channel 17 to 2436 MHz. The other layouts map 17 to 2428 + 2*6 = 2440 MHz.
// Those layouts run channels 0 to 10 over 2404 to 2424 MHz and 11 to 36 over 2428 to 2478 MHz, so
// 2426 MHz is skipped.
double ChannelFrequencyHz(Layout layout, int channel)
{
    if (layout == Layout::Pro)
        return (2402.0 + 2.0 * channel) * 1e6;
    if (channel >= 0 && channel <= 10)
        return (2404.0 + 2.0 * channel) * 1e6;
    if (channel >= 11 && channel <= 36)
        return (2428.0 + 2.0 * (channel - 11)) * 1e6;
    return 0.0;
}

// The reference period is sampled every microsecond (0 to 7). After it, samples fall 2 us apart
// with 1 us slots (i = 8 at 9, i = 9 at 11), or 4 us apart otherwise (i = 8 at 11, i = 9 at 15).
int SampleTimeUs(int i, int slot_duration)
{
    if (i < 8)
        return i;
    return slot_duration == 1 ? 2 * i - 7 : 4 * i - 21;
}

std::string EncodeBase64(const std::vector<uint8_t>& bytes)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    // One byte left over yields two characters and "==", and two bytes yield three characters and
    // "=".
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t v = bytes[i] << 16;
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

PlaneWaveSynth::PlaneWaveSynth(const SynthOptions& options) : options_(options), rng_(options.seed)
{
    std::vector<std::vector<uint8_t>> patterns;
    Geometry(options.array, elements_, patterns);
    if (options.pattern_index < 0 || options.pattern_index >= (int)patterns.size())
        throw std::invalid_argument("pattern index out of range for array " + options.array);
    pattern_ = patterns[options.pattern_index];
    if (options.snapshots < 1)
        throw std::invalid_argument("at least one snapshot is needed");
    // There are 8 reference samples plus one visit of each pattern entry per snapshot. For
    // example, 4x4 with 4 snapshots gives 8 + 4*16 = 72.
    count_ = 8 + options.snapshots * (int)pattern_.size();
    // PRO stores the count in 16 bits at byte 12, and the other layouts store it in one byte.
    int limit = options.layout == Layout::Pro ? 65535 : 255;
    if (count_ > limit)
        throw std::invalid_argument("capture of " + std::to_string(count_) +
                                    " samples does not fit the report layout");
}

double PlaneWaveSynth::FrequencyHz() const
{
    return ChannelFrequencyHz(options_.layout, options_.channel);
}

uint8_t PlaneWaveSynth::AntennaOf(int i) const
{
    if (i <= 7)
        return pattern_[0];
    // Sample 8 takes pattern[1], and sample 7 + L comes back to pattern[0]. Each later round
    // starts one entry past the reference antenna.
    return pattern_[(i - 7) % pattern_.size()];
}

std::string PlaneWaveSynth::Line(const std::vector<Source>& sources)
{
    const double f = FrequencyHz();
    // This is the wavenumber, about 51.1 rad/m at 2440 MHz.
    const double k = 2.0 * kPi * f / kLight;
    const Element& ref = elements_[pattern_[0]];
    std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
    std::normal_distribution<double> gauss(0.0, 1.0);

    std::vector<double> carrier(sources.size());
    for (auto& c : carrier)
        c = phase(rng_);
    const double sigma = std::sqrt(std::pow(10.0, -options_.snr_db / 10.0) / 2.0);

    samples_.assign(count_, {0.0, 0.0});
    for (int i = 0; i < count_; ++i) {
        const Element& e = elements_[AntennaOf(i)];
        const double t = SampleTimeUs(i, options_.slot_duration) * 1e-6;
        std::complex<double> s{0.0, 0.0};
        for (size_t n = 0; n < sources.size(); ++n) {
            const Source& src = sources[n];
            const double az = src.azimuth_deg * kPi / 180.0, el = src.elevation_deg * kPi / 180.0;
            // The element's offset from the reference is projected onto the arrival direction in
            // the array plane. The elements' z value does not enter.
            const double steer = k * ((e.x - ref.x) * std::cos(el) * std::cos(az) +
                                      (e.y - ref.y) * std::cos(el) * std::sin(az));
            // The feed length delays the phase like extra path, so it is subtracted.
            const double ph = carrier[n] + 2.0 * kPi * src.frequency_offset_hz * t + steer - k * e.feed;
            s += std::polar(src.amplitude, ph);
        }
        s += std::complex<double>(sigma * gauss(rng_), sigma * gauss(rng_));
        samples_[i] = s;
    }

    double m = 0.0;
    for (const auto& s : samples_)
        m = std::max({m, std::abs(s.real()), std::abs(s.imag())});
    const bool wide = options_.layout == Layout::Pro;
    const double full = wide ? 32767.0 : 127.0;
    // The largest |I| or |Q| maps to full scale. An all-zero capture gets a scale of 0 and
    // quantises to zeros rather than dividing by zero.
    const double scale = m > 0.0 ? full / m : 0.0;
    auto q = [&](double v) { return (int)std::lround(std::clamp(v * scale, -full, full)); };
    // The narrow layouts carry each sample as signed 8-bit I then Q from `at` on.
    auto put_iq8 = [&](size_t at) {
        for (int i = 0; i < count_; ++i) {
            payload_[at + 2 * i] = (uint8_t)(int8_t)q(samples_[i].real());
            payload_[at + 2 * i + 1] = (uint8_t)(int8_t)q(samples_[i].imag());
        }
    };

    const int n = count_;
    // PRO carries RSSI in whole dBm, while the narrow layouts carry tenths of a dBm.
    const int rssi10 = options_.rssi_dbm * 10;
    const uint8_t ch = (uint8_t)options_.channel;
    const uint8_t slot = (uint8_t)options_.slot_duration;
    std::string tag;
    switch (options_.layout) {
    case Layout::Pro:
        tag = "PRO";
        payload_.assign(16 + 4 * n, 0);
        payload_[3] = ch;
        Put16(payload_, 4, options_.rssi_dbm);
        payload_[8] = slot;
        Put16(payload_, 12, n);
        payload_[15] = 1;
        for (int i = 0; i < n; ++i) {
            Put16(payload_, 16 + 4 * i, q(samples_[i].real()));
            Put16(payload_, 18 + 4 * i, q(samples_[i].imag()));
        }
        break;
    case Layout::Cte:
        tag = "CTE";
        payload_.assign(13 + 2 * n, 0);
        payload_[3] = ch;
        Put16(payload_, 4, rssi10);
        payload_[8] = slot;
        payload_[12] = (uint8_t)n;
        put_iq8(13);
        break;
    case Layout::Acte:
        tag = "ACTE";
        payload_.assign(12 + 2 * n, 0);
        payload_[2] = ch;
        Put16(payload_, 3, rssi10);
        payload_[7] = slot;
        payload_[11] = (uint8_t)n;
        put_iq8(12);
        break;
    case Layout::Ext:
        tag = "EXT";
        payload_.assign(16 + 2 * n, 0);
        // EXT opens with an address-type byte and the six address bytes, least significant first.
        payload_[0] = options_.random_address ? 1 : 0;
        for (int b = 0; b < 6; ++b)
            payload_[1 + b] = options_.address[b];
        payload_[8] = ch;
        Put16(payload_, 9, rssi10);
        payload_[13] = slot;
        payload_[15] = (uint8_t)n;
        put_iq8(16);
        break;
    }
    // The line is the tag, then the pattern index, then a colon, then the base64 payload, for
    // example "EXT0:...".
    return tag + std::to_string(options_.pattern_index) + ":" + EncodeBase64(payload_);
}

}  // namespace AngleSynth
