// Report string parsing and the base64 decoder.
#include "report.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int b64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    // Any other character, padding included, reads as 0 instead of failing.
    return 0;
}

bool is_pad(char c)
{
    return c == '=' || c == '.';
}

int16_t le16(const std::vector<uint8_t>& b, size_t at)
{
    // Little-endian two's complement: bytes 0x34 0x12 give 4660, and 0xFF 0xFF give -1. The caller
    // must have checked that at + 1 is in range.
    return (int16_t)(uint16_t)(b[at] | (b[at + 1] << 8));
}

double rssi_tenths(const std::vector<uint8_t>& b, size_t at)
{
    // The field is in tenths, so -653 gives -65.3; the division is done in float.
    return (double)((float)le16(b, at) / 10.0f);
}

// Byte offsets of the fields for each tag other than PRO. The rssi field is two bytes and the
// others one; samples follow from `first` as I, Q byte pairs.
struct Layout {
    size_t channel, rssi, slot, count, first;  // byte offsets
};

}  // namespace

std::vector<uint8_t> decode_base64(const char* text)
{
    std::vector<uint8_t> out;
    if (!text)
        return out;
    const size_t len = std::strlen(text);
    // Each group of four characters gives up to three bytes. The first byte needs two characters,
    // so a lone last character is dropped, and padding in the third or fourth place ends the group
    // early.
    for (size_t p = 0; p + 1 < len; p += 4) {
        const char c0 = text[p], c1 = text[p + 1];
        out.push_back((uint8_t)((b64_value(c0) << 2) + (b64_value(c1) >> 4)));
        if (p + 2 >= len || is_pad(text[p + 2]))
            continue;
        const char c2 = text[p + 2];
        out.push_back((uint8_t)((b64_value(c1) << 4) | (b64_value(c2) >> 2)));
        if (p + 3 >= len || is_pad(text[p + 3]))
            continue;
        out.push_back((uint8_t)((b64_value(c2) << 6) + b64_value(text[p + 3])));
    }
    return out;
}

double channel_frequency(int channel)
{
    // Channels 0 to 10 map to 2404 to 2424 MHz and channels 11 to 36 to 2428 to 2478 MHz, skipping
    // 2426 MHz: channel 11 gives 2428 MHz.
    if (channel >= 0 && channel <= 10)
        return (2404.0 + 2.0 * channel) * 1e6;
    if (channel >= 11 && channel <= 36)
        return (2428.0 + 2.0 * (channel - 11)) * 1e6;
    return 0.0;
}

bool scale_samples(std::vector<std::complex<double>>& samples)
{
    double m = 0.0;
    for (const auto& s : samples)
        m = std::max({m, std::fabs(s.real()), std::fabs(s.imag())});
    // The negated test also turns away a NaN maximum.
    if (!(m > 0.0))
        return false;
    const double k = 1.0 / m;
    for (auto& s : samples)
        s *= k;
    return true;
}

iq_report* parse_report(const char* line)
{
    if (!line)
        return nullptr;
    // Only the text after the first colon is the payload; the tag and the index come before it.
    const char* colon = std::strchr(line, ':');
    if (!colon)
        return nullptr;
    const std::vector<uint8_t> b = decode_base64(colon + 1);

    size_t tag_len;
    enum { PRO, CTE, ACTE, EXT } tag;
    // The tag must open the line. "ACTE" is not taken for "CTE", because its first three letters
    // differ.
    if (std::strncmp(line, "PRO", 3) == 0)
        tag = PRO, tag_len = 3;
    else if (std::strncmp(line, "CTE", 3) == 0)
        tag = CTE, tag_len = 3;
    else if (std::strncmp(line, "ACTE", 4) == 0)
        tag = ACTE, tag_len = 4;
    else if (std::strncmp(line, "EXT", 3) == 0)
        tag = EXT, tag_len = 3;
    else
        return nullptr;

    auto report = std::make_unique<iq_report>();
    std::memset(report->address, 0, sizeof report->address);
    // Only EXT reports overwrite this address.
    std::strcpy(report->address, "<default>");
    // An index beyond int stays out of range instead of wrapping onto a
    // valid pattern.
    const long index = std::strtol(line + tag_len, nullptr, 10);
    // Digits are read right after the tag and stop at the colon; a line with none gives index 0.
    report->pattern_index = (index < INT_MIN || index > INT_MAX) ? -1 : (int)index;

    size_t n;
    if (tag == PRO) {
        if (b.size() < 16)
            return nullptr;
        // Only one sample per slot is accepted, which matches the layout of one I, Q pair per
        // sample below.
        if (b[15] != 1) {
            std::printf("sample_count_per_slot != 1\n");
            std::fflush(stdout);
            return nullptr;
        }
        // The count is read unsigned, so up to 65535 samples. Each sample is two little-endian
        // 16-bit values at 16 + 4i, so 10 samples need 56 bytes.
        n = (uint16_t)le16(b, 12);
        if (b.size() < 16 + 4 * n * b[15])
            return nullptr;
        // Byte 3 is a channel index counted from 2402 MHz in 2 MHz steps, unlike the
        // channel_frequency mapping the other tags use. RSSI is taken whole here, not in tenths.
        report->frequency = (2402.0 + 2.0 * b[3]) * 1e6;
        report->rssi = (double)le16(b, 4);
        report->slot_duration = b[8];
        report->samples.resize(n);
        for (size_t i = 0; i < n; ++i)
            report->samples[i] = {(double)le16(b, 16 + 4 * i), (double)le16(b, 18 + 4 * i)};
    } else {
        static const Layout layouts[] = {
            {3, 4, 8, 12, 13},   // CTE
            {2, 3, 7, 11, 12},   // ACTE
            {8, 9, 13, 15, 16},  // EXT
        };
        // tag - CTE indexes the table because CTE, ACTE and EXT are consecutive in the enum and
        // listed in that order.
        const Layout& l = layouts[tag - CTE];
        if (b.size() <= l.count)
            return nullptr;
        n = b[l.count];
        // For CTE, a count of 2 at byte 12 puts the samples at bytes 13 to 16, so 17 bytes are
        // needed.
        if (b.size() < l.first + 2 * n)
            return nullptr;
        // A channel index that names no frequency leaves the capture without
        // a wavelength, and so without a direction: input the engine cannot
        // use.
        report->frequency = channel_frequency(b[l.channel]);
        if (report->frequency == 0)
            return nullptr;
        report->rssi = rssi_tenths(b, l.rssi);
        report->slot_duration = b[l.slot];
        report->samples.resize(n);
        for (size_t i = 0; i < n; ++i)
            report->samples[i] = {(double)(int8_t)b[l.first + 2 * i], (double)(int8_t)b[l.first + 2 * i + 1]};
        if (tag == EXT)
            std::snprintf(report->address, sizeof report->address, "%c:%02X:%02X:%02X:%02X:%02X:%02X",
                          b[0] ? 'R' : 'P', b[6], b[5], b[4], b[3], b[2], b[1]);
    }
    // A capture with no signal at all cannot be scaled; it is no report.
    if (!report->samples.empty() && !scale_samples(report->samples))
        return nullptr;
    // Ownership passes to the caller, and every earlier return frees the report. A capture with a
    // count of 0 is still returned, empty and unscaled.
    return report.release();
}
