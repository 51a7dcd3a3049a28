/*
 * Checks calc_freq_offset on synthetic captures from make_capture and on hand-made byte strings,
 * then checks the single steps from freqtrim_dsp.h, then the built library loaded with dlopen. The
 * accuracy cases each run five noise seeds. The failure cases start the outputs from a sentinel,
 * so any write on failure shows. The step tests pin the tie rule of unwrapping, the SNR formula
 * and the sample times on small worked inputs.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "freqtrim.h"
#include "freqtrim_dsp.h"
#include "synthetic_iq.h"

using freqtrim::test::Tone;
using freqtrim::test::make_capture;

namespace {

struct Result {
    int code;
    double offset;
    double snr;
};

Result run(const std::string& text)
{
    // The value -12345 is one that no call here produces, so an output that still holds it proves
    // calc_freq_offset did not write it.
    Result r{-1, -12345.0, -12345.0};
    r.code = calc_freq_offset(text.c_str(), &r.offset, &r.snr);
    return r;
}

// Encodes arbitrary bytes, for captures that no Tone describes, such as constant values or byte
// counts that are not a multiple of four.
std::string raw_capture(const std::string& bytes) { return freqtrim::test::base64(bytes); }

}  // namespace

struct ToneCase {
    double offset_khz;
    double snr_db;
    double offset_tolerance;
};

class ToneAccuracy : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneAccuracy, RecoversOffsetAndSnr)
{
    const ToneCase c = GetParam();
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        Tone tone;
        tone.offset_khz = c.offset_khz;
        tone.snr_db = c.snr_db;
        tone.seed = seed;
        // Each seed changes both the noise and the start phase, in steps of 0.7 rad, so the result
        // must not depend on where the tone starts.
        tone.start_phase = 0.7 * seed;
        Result r = run(make_capture(tone));
        ASSERT_EQ(r.code, 0) << "seed " << seed;
        EXPECT_NEAR(r.offset, c.offset_khz, c.offset_tolerance) << "seed " << seed;
        // At 1000 dB the generated noise is far below one 16-bit step, so the measured SNR is set
        // by rounding and cannot match the requested figure.
        if (c.snr_db < 100) {
            EXPECT_NEAR(r.snr, c.snr_db, 1.5) << "seed " << seed;
        } else {
            // Only rounding and what the DC removal takes from the tone remain.
            EXPECT_GT(r.snr, 30.0) << "a clean tone has a very large SNR";
        }
    }
}

// Clean cases must land within 0.01 kHz of the offset, and 20 dB cases within 0.5 kHz.
INSTANTIATE_TEST_SUITE_P(Tones, ToneAccuracy,
                         ::testing::Values(ToneCase{0, 1000, 0.01},      // exactly the 250 kHz tone
                                           ToneCase{20, 1000, 0.01},     // +20 kHz, no noise
                                           ToneCase{-35.5, 1000, 0.01},
                                           ToneCase{20, 20, 0.5},        // 20 dB SNR
                                           ToneCase{-60, 20, 0.5},
                                           ToneCase{0, 20, 0.5}));

TEST(Freqtrim, FailuresLeaveOutputsUntouched)
{
    Tone eight;
    eight.samples = 8;
    // These are 40 samples of one value; DC removal leaves all zeros, the SNR becomes 0/0, and
    // estimate rejects it.
    const std::string constant = raw_capture(std::string(4 * 40, '\x11'));
    std::string bad = make_capture(Tone{});
    bad[10] = '*';
    std::string tab = make_capture(Tone{});
    tab.insert(12, "\t");
    // Each input fails differently. Eight samples leave nothing after the reference period, and
    // the empty text gives no samples. The '*', the tab and the '-' are outside the alphabet, and
    // 35 bytes hold only eight whole samples.
    for (const std::string& text : {make_capture(eight), std::string(), bad, tab, constant,
                                     std::string("QUJD-"), raw_capture(std::string(35, '\x01'))}) {
        Result r = run(text);
        EXPECT_EQ(r.code, 1) << text;
        EXPECT_EQ(r.offset, -12345.0);
        EXPECT_EQ(r.snr, -12345.0);
    }
    double a = 0, b = 0;
    // A null text or a null output pointer is refused before any decoding.
    EXPECT_EQ(calc_freq_offset(nullptr, &a, &b), 1);
    EXPECT_EQ(calc_freq_offset("AAAA", nullptr, &b), 1);
}

TEST(Freqtrim, NineSamplesSucceedWithTheReferenceSlope)
{
    Tone nine;
    nine.samples = 9;
    nine.offset_khz = 20;
    // With nine samples the rest holds a single point, and a one-point fit has slope 0, so the
    // offset comes from the reference slope alone.
    Result r = run(make_capture(nine));
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(std::isfinite(r.offset) && std::isfinite(r.snr));
    // With nine samples the DC removal bends the phases a little.
    EXPECT_NEAR(r.offset, 20, 1.0);
}

TEST(Freqtrim, WhitespaceIsSkippedAndTrailingBytesIgnored)
{
    Tone tone;
    tone.offset_khz = 12;
    tone.snr_db = 25;
    const std::string text = make_capture(tone);
    const Result plain = run(text);
    ASSERT_EQ(plain.code, 0);

    std::string broken = text;
    // The inserted whitespace must give bit-identical results, because decoding skips it without
    // touching the accumulated bits.
    broken.insert(40, "\r\n");
    broken.insert(100, " \n");
    const Result r = run(broken);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.offset, plain.offset);
    EXPECT_EQ(r.snr, plain.snr);

    // 37 bytes: 9 whole samples and one stray byte.
    auto bytes = freqtrim::decode_base64(make_capture(Tone{.samples = 9}));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 36u);
    std::string b(bytes->begin(), bytes->end());
    const Result exact = run(raw_capture(b));
    // The 37th byte is dropped by parse_to_s16_complex, so both inputs reach the estimation as the
    // same nine samples.
    const Result extra = run(raw_capture(b + '\x7f'));
    ASSERT_EQ(exact.code, 0);
    ASSERT_EQ(extra.code, 0);
    EXPECT_EQ(exact.offset, extra.offset);
}

TEST(FreqtrimSteps, UnwrapPrefersTheNearestCandidateAndTheEarlierOnATie)
{
    using freqtrim::PhasePoint;
    const double pi = std::numbers::pi;
    // The first phase is never moved, so 3.0 anchors the rest: -3.0 lies 6.0 away from it, but
    // only about 0.28 away once a turn is added.
    std::vector<PhasePoint> points{{0, 3.0, {}}, {1, -3.0, {}}, {2, -2.5, {}}, {3, 0.0, {}}};
    ASSERT_TRUE(freqtrim::linear_arg(points));
    EXPECT_DOUBLE_EQ(points[1].phase, -3.0 + 2 * pi);
    EXPECT_DOUBLE_EQ(points[2].phase, -2.5 + 2 * pi);
    // The offset of 2pi carries over: raw 0 becomes 2pi, the nearest to 2pi-2.5.
    EXPECT_DOUBLE_EQ(points[3].phase, 2 * pi);

    // Equal distances: the -2pi candidate comes first and wins.
    std::vector<PhasePoint> tie{{0, 0.0, {}}, {1, pi, {}}};
    ASSERT_TRUE(freqtrim::linear_arg(tie));
    EXPECT_DOUBLE_EQ(tie[1].phase, -pi);

    std::vector<PhasePoint> empty;
    EXPECT_FALSE(freqtrim::linear_arg(empty));
    EXPECT_FALSE(freqtrim::linear_regression(empty));

    const std::vector<PhasePoint> one{{9, 1.25, {}}};
    // A single point gives a flat line through it, with slope 0 and its phase as the intercept.
    auto single = freqtrim::linear_regression(one);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->slope, 0.0);
    EXPECT_EQ(single->intercept, 1.25);
}

TEST(FreqtrimSteps, SnrIsMeanPowerOverThePopulationVariance)
{
    using freqtrim::PhasePoint;
    // Mean 2, deviations 0, -2, +2: noise 8/3, |mean|^2 4, ratio 1.5.
    const std::vector<PhasePoint> points{{0, 0.0, {2, 0}}, {1, 0.0, {0, 0}}, {2, 0.0, {4, 0}}};
    auto snr = freqtrim::calc_snr(points);
    ASSERT_TRUE(snr);
    // 10 × log10(1.5) ≈ 1.761 dB.
    EXPECT_NEAR(*snr, 1.7609125905568124, 1e-12);
    // The imaginary parts count alike: mean j, deviations +-j.
    const std::vector<PhasePoint> imaginary{{0, 0.0, {0, 2}}, {1, 0.0, {0, 0}}};
    // |mean|² of 1 over a noise of 1 gives 0 dB.
    EXPECT_NEAR(*freqtrim::calc_snr(imaginary), 0.0, 1e-12);
    // No points give no value rather than a division by zero.
    EXPECT_FALSE(freqtrim::calc_snr({}));
}

TEST(FreqtrimSteps, SampleTimes)
{
    EXPECT_EQ(*freqtrim::sample_time(0), 0);
    EXPECT_EQ(*freqtrim::sample_time(7), 7);
    EXPECT_EQ(*freqtrim::sample_time(8), 9);
    EXPECT_EQ(*freqtrim::sample_time(9), 11);
    // 2^40 is above (INT_MAX + 7) / 2 where int has 32 bits, so its time would not fit.
    EXPECT_FALSE(freqtrim::sample_time(std::size_t(1) << 40));
}

TEST(FreqtrimLibrary, LoadsByNameAsACallerWould)
{
    // FREQTRIM_LIBRARY names the built library; RTLD_LOCAL keeps its symbols out of the global
    // scope, so lookups go through this handle only.
    void* lib = dlopen(FREQTRIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = reinterpret_cast<void (*)()>(dlsym(lib, "freqtrim_init"));
    auto calc = reinterpret_cast<int (*)(const char*, double*, double*)>(dlsym(lib, "calc_freq_offset"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(calc, nullptr);
    // Looking up a C++ name of the library must fail; only the two C entries may be reachable by
    // name.
    EXPECT_EQ(dlsym(lib, "_ZN8freqtrim8estimateESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr)
        << "only the C interface is exported";
    // Two calls in a row must both be harmless before the first estimate.
    init();
    init();
    Tone tone;
    tone.offset_khz = 20;
    double offset = 0, snr = 0;
    EXPECT_EQ(calc(make_capture(tone).c_str(), &offset, &snr), 0);
    EXPECT_NEAR(offset, 20, 0.01);
    dlclose(lib);
}
