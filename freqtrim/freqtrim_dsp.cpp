/*
 * Turns base64 I/Q text into a frequency offset and SNR through stages that estimate chains. The
 * text is decoded into complex samples and the mean is removed, then phase is fitted against
 * sample time twice. The first fit uses the 8 reference samples 1 us apart, and its line is
 * rotated out of every sample. That leaves only a small residual turn in the 2 us samples, which
 * can then be unwrapped and fitted. The two slopes add up to the tone's frequency, and the fully
 * rotated samples give the SNR. Each stage reports failure with false or no value, and estimate
 * passes that on as no estimate.
 */
#include "freqtrim_dsp.h"

#include <array>
#include <climits>
#include <cmath>
#include <numbers>

namespace freqtrim {

namespace {

constexpr int kReferenceSamples = 8;   // the 8 us reference period, one sample per us
constexpr double kToneKhz = 250.0;     // the tone lies 250 kHz above the carrier

// Entries are 0..63 for alphabet letters, -1 for any other byte, -2 for '=' and -3 for the skipped
// whitespace; decode_base64 treats -2 and -3 alike, so '=' is skipped wherever it appears rather
// than ending the input.
constexpr std::array<signed char, 256> make_base64_table()
{
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;          // not in the alphabet
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    t['='] = -2;                       // fill
    t[' '] = t['\r'] = t['\n'] = -3;  // spaces and line breaks are skipped
    return t;
}
constexpr auto kBase64 = make_base64_table();

}  // namespace

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text)
{
    std::vector<unsigned char> out;
    // Four characters carry three bytes, so this is the most a text without whitespace or fill can
    // produce.
    out.reserve(text.size() * 3 / 4);
    // acc keeps only the bits not yet written out, fewer than 8 after each byte, so it never needs
    // more than 14 bits; bits still left when the text ends are dropped.
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = kBase64[static_cast<unsigned char>(c)];
        if (v >= 0) {
            acc = (acc << 6) | static_cast<unsigned>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<unsigned char>(acc >> bits));
                acc &= (1u << bits) - 1;
            }
        } else if (v == -1) {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::vector<Sample>> parse_to_s16_complex(std::string_view text)
{
    auto bytes = decode_base64(text);
    if (!bytes) return std::nullopt;
    const std::size_t n = bytes->size() / 4;  // a last odd byte or unpaired value is ignored
    std::vector<Sample> samples;
    samples.reserve(n);
    const unsigned char* b = bytes->data();
    for (std::size_t k = 0; k < n; ++k, b += 4) {
        // b[1] is the high byte; the cast wraps 0x8000..0xFFFF to negative values, so the bytes FF
        // FF give -1.
        auto i = static_cast<std::int16_t>(b[0] | (b[1] << 8));
        auto q = static_cast<std::int16_t>(b[2] | (b[3] << 8));
        samples.emplace_back(i, q);
    }
    return samples;
}

std::optional<int> sample_time(std::size_t k)
{
    if (k < kReferenceSamples) return static_cast<int>(k);
    // The largest k allowed, (INT_MAX + 7) / 2, gives exactly INT_MAX. For k = 8 the result is 9,
    // so the first sample after the reference period lies 2 us after the one at 7.
    if (k > (static_cast<std::size_t>(INT_MAX) + 7) / 2) return std::nullopt;
    return static_cast<int>(2 * k - 7);
}

bool cancel_dc(std::vector<Sample>& samples)
{
    if (samples.empty()) return false;
    Sample sum{};
    for (const auto& s : samples) sum += s;
    // The mean is taken over the whole capture, tone included, so on a short capture this also
    // removes part of the tone.
    const Sample mean = sum / static_cast<double>(samples.size());
    for (auto& s : samples) s -= mean;
    return true;
}

bool linear_arg(std::span<PhasePoint> points)
{
    if (points.empty()) return false;
    constexpr double two_pi = 2 * std::numbers::pi;
    double offset = 0;
    // The first phase is kept as it is. Each later one is moved by whole turns to lie nearest its
    // unwrapped predecessor; for example, 3.0 followed by -3.0 gives -3.0 + 2pi ≈ 3.28, only 0.28
    // away.
    double previous = points.front().phase;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double raw = points[i].phase;
        // Candidates in the order -2pi, 0, +2pi; the nearest wins, the earlier on a tie.
        double best = raw + offset - two_pi;
        for (double c : {raw + offset, raw + offset + two_pi}) {
            if (std::abs(c - previous) < std::abs(best - previous)) best = c;
        }
        // offset holds the turns added so far, and each step can change it by at most one turn; a
        // true step of more than pi between neighbours is read as a smaller step the other way.
        offset = best - raw;
        points[i].phase = best;
        previous = best;
    }
    return true;
}

std::optional<Line> linear_regression(std::span<const PhasePoint> points)
{
    // x is the sample time in microseconds, so the slope comes out in radians per microsecond.
    return linefit::fit(
        points, [](const PhasePoint& p) { return static_cast<double>(p.x); },
        [](const PhasePoint& p) { return p.phase; });
}

void demodulate(std::span<PhasePoint> points, Line line, bool update_phase)
{
    // e^(-j(b x + a)) advanced by rotation from one sample time to the next.
    if (points.empty()) return;
    // The rotation is computed once for the first point's time, and later points advance it by
    // their time gap. The 1 us and 2 us gaps are precomputed because they are the only gaps
    // sample_time produces between neighbours.
    Sample rot = std::polar(1.0, -(line.slope * points.front().x + line.intercept));
    int x = points.front().x;
    const Sample step1 = std::polar(1.0, -line.slope);
    const Sample step2 = std::polar(1.0, -2 * line.slope);
    for (auto& p : points) {
        if (p.x != x) {
            const int dx = p.x - x;
            rot *= dx == 1 ? step1 : dx == 2 ? step2 : std::polar(1.0, -line.slope * dx);
            x = p.x;
        }
        // The samples themselves are changed, so a later demodulate works on whatever rotation
        // this one left.
        p.sample *= rot;
        if (update_phase) p.phase = std::atan2(p.sample.imag(), p.sample.real());
    }
}

std::optional<double> calc_snr(std::span<const PhasePoint> points)
{
    // After rotation the tone sits at a fixed point, so the mean stands for the tone and the
    // population variance around it stands for the noise. With no spread the ratio becomes
    // infinite, or NaN for all-zero samples, and estimate rejects both.
    if (points.empty()) return std::nullopt;
    const double n = static_cast<double>(points.size());
    Sample mean{};
    for (const auto& p : points) mean += p.sample;
    mean /= n;
    double noise = 0;
    for (const auto& p : points) noise += std::norm(p.sample - mean);
    noise /= n;
    return 10 * std::log10(std::norm(mean) / noise);
}

std::optional<Estimate> estimate(std::string_view iq_base64)
{
    auto samples = parse_to_s16_complex(iq_base64);
    if (!samples || !cancel_dc(*samples)) return std::nullopt;
    const std::size_t n = samples->size();
    if (n <= kReferenceSamples) return std::nullopt;  // the second pass would have no point

    // Phases of the reference period now; the rest get theirs after the first correction.
    std::vector<PhasePoint> points;
    points.reserve(n);
    // Samples k < 8 get their phases here. The rest keep 0 until demodulate(rest, ...) sets them,
    // so that call must come before the second unwrap.
    for (std::size_t k = 0; k < n; ++k) {
        auto x = sample_time(k);
        if (!x) return std::nullopt;
        const Sample s = (*samples)[k];
        points.push_back({*x, k < kReferenceSamples ? std::atan2(s.imag(), s.real()) : 0.0, s});
    }
    const std::span<PhasePoint> all(points);
    const auto reference = all.first(kReferenceSamples);
    const auto rest = all.subspan(kReferenceSamples);

    // First pass over the reference period.
    if (!linear_arg(reference)) return std::nullopt;
    // At 2 us spacing an unrotated 250 kHz tone turns by exactly pi per step, where unwrapping
    // cannot tell the direction. At 1 us it turns only pi/2, so the reference period is fitted
    // first.
    auto first = linear_regression(reference);
    if (!first) return std::nullopt;
    // The reference samples are rotated too but keep their phases, which are not read again; the
    // rotation is needed only so that every sample reaches calc_snr at the same fixed point.
    demodulate(rest, *first);
    demodulate(reference, *first, false);

    // Second pass over the rest, after the first correction.
    if (!linear_arg(rest)) return std::nullopt;
    // The second line is the leftover slope of the rest after the first correction, fitted from x
    // = 9 onward.
    auto second = linear_regression(rest);
    if (!second) return std::nullopt;
    // This second rotation brings all samples to one fixed point before the SNR is measured.
    demodulate(all, *second, false);

    auto snr = calc_snr(points);
    if (!snr) return std::nullopt;
    const double slope = first->slope + second->slope;  // radians per microsecond
    // For example, a slope of 2pi × 0.27 rad/us × 1e6 / 2pi gives 270000 Hz; divided by 1000 that
    // is 270 kHz, and minus 250 it is +20 kHz.
    const double offset = slope * 1e6 / (2 * std::numbers::pi) / 1000.0 - kToneKhz;
    // A finite offset can still come with a NaN SNR, as from a constant capture, so both are
    // checked.
    if (!std::isfinite(offset) || !std::isfinite(*snr)) return std::nullopt;
    return Estimate{offset, *snr};
}

}  // namespace freqtrim
