// Report strings and the base64 decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "plane_wave_synth.h"
#include "report.h"

namespace {

std::unique_ptr<iq_report> parse(const std::string& line)
{
    // The unique_ptr owns the report parse_report returns. A refused line becomes an empty
    // pointer, which the ASSERT_TRUE and EXPECT_FALSE checks below test.
    return std::unique_ptr<iq_report>(parse_report(line.c_str()));
}

std::string line(const char* tag, const std::vector<uint8_t>& payload, const char* number = "0")
{
    // This builds "TAG<number>:<base64 payload>". For example, line("PRO", p, "1") gives "PRO1:"
    // followed by the encoded bytes.
    return std::string(tag) + number + ":" + AngleSynth::EncodeBase64(payload);
}

}  // namespace

TEST(Base64, DecodesTable)
{
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"TWFu", {'M', 'a', 'n'}},
        {"TWE=", {'M', 'a'}},
        {"TWE.", {'M', 'a'}},
        {"TQ==", {'M'}},
        {"TQ..", {'M'}},
        {"TWF", {'M', 'a'}},        // no padding: ends with the text
        {"TW", {'M'}},
        {"T", {}},                   // a single character yields nothing
        {"", {}},
        {"TQ==TWFu", {'M', 'M', 'a', 'n'}},  // decoding goes on after padding
        {"+/+/", {0xFB, 0xFF, 0xBF}},
        {"-_-_", {0xFB, 0xFF, 0xBF}},        // URL-safe letters
        {"*!*!", {0, 0, 0}},                 // unknown characters count as 0
        {"=A==", {0}},                       // padding in place 0 counts as 0
        {"TWFuTWFu", {'M', 'a', 'n', 'M', 'a', 'n'}},
    };
    // On failure, the case's text is printed beside the mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
    // A null pointer decodes to no bytes.
    EXPECT_TRUE(decode_base64(nullptr).empty());
}

TEST(ChannelFrequency, Table)
{
    // Indexes 0 to 10 give 2404 + 2*index MHz. From 11 on the table skips 2426, so 11 gives 2428
    // and 36 gives 2428 + 2*25 = 2478. Indexes 37 to 39 and anything outside the table give 0.
    const std::pair<int, double> cases[] = {{0, 2404e6},  {10, 2424e6}, {11, 2428e6}, {36, 2478e6},
                                            {37, 0.0},    {39, 0.0},    {-1, 0.0},    {255, 0.0}};
    for (auto [ch, f] : cases)
        EXPECT_EQ(channel_frequency(ch), f) << ch;
}

TEST(ParseReport, ProLayout)
{
    std::vector<uint8_t> p(16 + 4 * 2, 0);
    p[3] = 5;                       // channel
    p[4] = 0xC4, p[5] = 0xFF;       // -60 dBm
    p[8] = 2;                       // slot duration
    p[12] = 2, p[13] = 0;           // 2 samples
    p[15] = 1;                      // one sample per slot
    p[16] = 0x00, p[17] = 0x10;     // I0 = 4096
    p[18] = 0x00, p[19] = 0xF8;     // Q0 = -2048
    p[20] = 0x00, p[21] = 0xF0;     // I1 = -4096
    p[22] = 0x00, p[23] = 0x04;     // Q1 = 1024
    auto r = parse(line("PRO", p, "1"));
    ASSERT_TRUE(r);
    // A PRO payload carries no address, so the report holds "<default>".
    EXPECT_STREQ(r->address, "<default>");
    EXPECT_EQ(r->pattern_index, 1);
    EXPECT_EQ(r->frequency, 2412e6);
    EXPECT_EQ(r->rssi, -60.0);
    EXPECT_EQ(r->slot_duration, 2);
    ASSERT_EQ(r->samples.size(), 2u);
    EXPECT_EQ(r->samples[0], std::complex<double>(1.0, -0.5));
    EXPECT_EQ(r->samples[1], std::complex<double>(-1.0, 0.25));

    p[3] = 37;  // PRO's channel rule names a frequency for every index
    r = parse(line("PRO", p));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->frequency, 2476e6);

    // The payload is now 23 bytes, one short of the 24 that two samples need.
    p.pop_back();  // one byte short
    EXPECT_FALSE(parse(line("PRO", p)));
}

TEST(ParseReport, ProWithTwoSamplesPerSlotPrintsOnce)
{
    // The count is 1 and byte 15, samples per slot, is 2. The report is refused and its message
    // must appear on stdout once.
    std::vector<uint8_t> p(64, 0);
    p[12] = 1;
    p[15] = 2;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parse(line("PRO", p)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sample_count_per_slot != 1\n");
    // A 15-byte payload cannot hold PRO's 16-byte header.
    std::vector<uint8_t> short_payload(15, 0);
    EXPECT_FALSE(parse(line("PRO", short_payload)));
}

TEST(ParseReport, CteActeExtLayouts)
{
    struct Case {
        const char* tag;
        size_t channel, rssi, slot, count, first;
    } cases[] = {{"CTE", 3, 4, 8, 12, 13}, {"ACTE", 2, 3, 7, 11, 12}, {"EXT", 8, 9, 13, 15, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<uint8_t> p(c.first + 2 * 3, 0);
        p[c.channel] = 12;                           // 2430 MHz
        // 0xFE3F read little-endian is -449, taken as tenths of a dBm. The expected value repeats
        // the float division the parser's result matches.
        p[c.rssi] = 0x3F, p[c.rssi + 1] = 0xFE;      // -449 -> -44.9 dBm
        p[c.slot] = 1;
        p[c.count] = 3;
        // Dividing by 128 maps -128 to -1.0 and 127 to 127/128.
        const int8_t iq[6] = {64, -32, -128, 0, 16, 127};
        for (int i = 0; i < 6; ++i)
            p[c.first + i] = (uint8_t)iq[i];
        auto r = parse(line(c.tag, p, "7"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pattern_index, 7);
        EXPECT_EQ(r->frequency, 2430e6);
        EXPECT_EQ(r->rssi, (double)(-449.0f / 10.0f));
        EXPECT_EQ(r->slot_duration, 1);
        ASSERT_EQ(r->samples.size(), 3u);
        EXPECT_EQ(r->samples[0], std::complex<double>(0.5, -0.25));
        EXPECT_EQ(r->samples[1], std::complex<double>(-1.0, 0.0));
        EXPECT_EQ(r->samples[2], std::complex<double>(0.125, 127.0 / 128.0));
        // A channel index that names no frequency leaves the capture
        // without a wavelength: input the engine cannot use.
        for (uint8_t channel : {37, 39, 255}) {
            p[c.channel] = channel;
            EXPECT_FALSE(parse(line(c.tag, p, "7"))) << (int)channel;
        }
        p[c.channel] = 12;
        // The channel is restored so that only the missing byte causes the refusal.
        p.pop_back();
        EXPECT_FALSE(parse(line(c.tag, p, "7")));
    }
}

TEST(ParseReport, ExtAddressText)
{
    std::vector<uint8_t> p(16 + 2, 0);
    // Byte 0 picks the address prefix: 1 gives "R:" and 0 gives "P:".
    p[0] = 1;
    for (int i = 0; i < 6; ++i)
        p[1 + i] = (uint8_t)(0x11 * (i + 1));
    p[15] = 1;
    p[16] = 5;
    auto r = parse(line("EXT", p));
    ASSERT_TRUE(r);
    EXPECT_STREQ(r->address, "R:66:55:44:33:22:11");
    p[0] = 0;
    r = parse(line("EXT", p));
    ASSERT_TRUE(r);
    EXPECT_STREQ(r->address, "P:66:55:44:33:22:11");
}

TEST(ParseReport, HeaderRules)
{
    std::vector<uint8_t> p(13 + 2, 0);
    p[12] = 1;
    p[13] = 3;
    const std::string payload = AngleSynth::EncodeBase64(p);
    auto r = parse("CTE:" + payload);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pattern_index, 0);                 // no number
    // The number after the tag is read as far as it goes, skipping leading space and taking a
    // sign. The letters after -3 are ignored.
    r = parse("CTE -3xyz:" + payload);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pattern_index, -3);                // sign and white space
    r = parse("CTE99999999999999999999:" + payload);
    ASSERT_TRUE(r);
    EXPECT_LT(r->pattern_index, 0);                 // beyond int: never a valid pattern
    EXPECT_FALSE(parse("cte0:" + payload));         // tags are case-sensitive
    EXPECT_FALSE(parse("CTE0" + payload));          // no colon
    EXPECT_FALSE(parse("XYZ0:" + payload));
    std::string url = payload;
    for (auto& ch : url)
        ch = ch == '+' ? '-' : ch == '/' ? '_' : ch == '=' ? '.' : ch;
    EXPECT_TRUE(parse("CTE0:" + url));
}

TEST(ParseReport, CountBeyondPayloadAndSilentCaptures)
{
    std::vector<uint8_t> p(50, 0);
    // 40 samples need 13 + 40*2 = 93 bytes, but the payload has 50.
    p[12] = 40;                      // needs 93 bytes
    p[13] = 1;
    EXPECT_FALSE(parse(line("CTE", p)));
    p[12] = 5;                       // fits, but every I and Q value is 0 except one
    EXPECT_TRUE(parse(line("CTE", p)));
    p[13] = 0;                       // all zero: no signal to scale
    EXPECT_FALSE(parse(line("CTE", p)));
    p[12] = 0;                       // no samples at all is a (short) report
    auto r = parse(line("CTE", p));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->samples.empty());
}
