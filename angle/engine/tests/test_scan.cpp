// The grid scan with kept steering vectors gives the plain scan's results.
#include <gtest/gtest.h>

#include <cmath>

#include "aox.h"
#include "engine_fixture.h"
#include "spectrum/estimators.h"

namespace {

// This switches plain scanning on the one- or two-dimension estimator. Any other estimator is left
// as it is.
void set_plain(Context& ctx, bool plain)
{
    if (auto* e = dynamic_cast<Spectrum::OneDimension*>(ctx.estimator.get()))
        e->SetPlainScan(plain);
    else if (auto* e2 = dynamic_cast<Spectrum::TwoDimension*>(ctx.estimator.get()))
        e2->SetPlainScan(plain);
}

// This returns the spectrum values from whichever of the two estimator kinds the context holds.
const std::vector<double>& values(Context& ctx)
{
    if (auto* e = dynamic_cast<Spectrum::OneDimension*>(ctx.estimator.get()))
        return e->Values();
    return dynamic_cast<Spectrum::TwoDimension*>(ctx.estimator.get())->Values();
}

}  // namespace

TEST(GridScan, SameResultsAsPlainScan)
{
    struct Case {
        const char* array;
        std::vector<std::string> words;
    } cases[] = {
        {"4x4", {}},
        {"4x4", {"-alg3"}},
        {"4x4", {"-alg2", "-threshold", "2"}},
        {"3x3", {"-array", "3x3", "-alg2"}},
        {"dp4x4", {"-array", "dp4x4", "-alg2"}},
        {"lantong_v1", {"-array", "lantong_v1"}},
        {"1x4", {"-array", "1x4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.array);
        reset_library();
        // Both contexts are parsed from the same words, so set_plain is the only difference
        // between them.
        std::vector<std::string> w1 = c.words, w2 = c.words;
        Context fast, plain;
        ASSERT_EQ(parse(&fast, w1), 0);
        ASSERT_EQ(parse(&plain, w2), 0);
        set_plain(plain, true);
        AngleSynth::SynthOptions o;
        o.array = c.array;
        AngleSynth::PlaneWaveSynth synth(o);
        int compared = 0;
        for (int k = 0; k < 12; ++k) {
            AngleSynth::SynthOptions ok = o;
            ok.seed = 1000 + k;
            // k/2 runs from 0 to 5, so the channels are 0, 7, 14, 21, 28 and 35. The SNR cycles
            // through 6, 20 and 45 dB with k.
            ok.channel = (k / 2 * 7) % 40;       // pairs share a channel; 37..39 have no frequency
            ok.snr_db = k % 3 == 0 ? 6 : k % 3 == 1 ? 20 : 45;
            AngleSynth::PlaneWaveSynth s(ok);
            const int d = k / 2;  // pairs share a direction too (the dual-polarised history)
            // For d = 0 to 5, the azimuths are 5, 51, 97, 143, 189 and 235. The elevations are
            // 14*d mod 80: 0, 14, 28, 42, 56 and 70.
            std::vector<AngleSynth::Source> sources{{46.0 * d + 5, (double)(14 * d % 80)}};
            // For k = 3, 7 and 11, a second source is added at azimuths 173, 137 and 101.
            if (k % 4 == 3)
                sources.push_back({200 - 9.0 * k, 30, 0.7, 271e3});
            const std::string line = s.Line(sources);
            float az1 = 0, el1 = 0, q1 = 0, r1 = 0, az2 = 0, el2 = 0, q2 = 0, r2 = 0;
            const int a = aox_ctx_process_base64_qa(&fast, line.c_str(), nullptr, &az1, &el1, &q1, &r1);
            const int b = aox_ctx_process_base64_qa(&plain, line.c_str(), nullptr, &az2, &el2, &q2, &r2);
            ASSERT_EQ(a, b) << k;
            // Directions and Quality must match exactly. Quality2 and each spectrum value only
            // need to agree within a relative 1e-9.
            EXPECT_EQ(az1, az2) << k;
            EXPECT_EQ(el1, el2) << k;
            EXPECT_EQ(fast.estimator->Quality(), plain.estimator->Quality()) << k;
            EXPECT_NEAR(fast.estimator->Quality2(), plain.estimator->Quality2(),
                        1e-9 * std::fabs(plain.estimator->Quality2()))
                << k;
            const auto& v1 = values(fast);
            const auto& v2 = values(plain);
            ASSERT_EQ(v1.size(), v2.size());
            double worst = 0;
            for (size_t g = 0; g < v1.size(); ++g)
                worst = std::max(worst, std::fabs(v1[g] - v2[g]) / std::fabs(v2[g]));
            EXPECT_LT(worst, 1e-9) << k;
            // Only captures both scans accept count here. More than two per array are needed so
            // the comparisons are not all over failed captures.
            compared += a == 0;
        }
        EXPECT_GT(compared, 2);
    }
}

TEST(GridScan, ChangedArrayDropsKeptVectors)
{
    // Parsing "-alg2" with the 2x2 array keeps the context's estimator while
    // the array changes; its kept steering vectors must not be reused.
    reset_library();
    Context ctx, reference;
    std::vector<std::string> w{"-array", "2x2", "-alg3"}, w0{"-array", "2x2", "-alg3"};
    ASSERT_EQ(parse(&reference, w0), 0);
    std::vector<std::string> first{"-array", "lantong_v1", "-alg3"};
    ASSERT_EQ(parse(&ctx, first), 0);
    AngleSynth::SynthOptions o;
    o.array = "lantong_v1";
    AngleSynth::PlaneWaveSynth lantong(o);
    float az, el;
    // This capture makes the estimator work on the lantong_v1 array before the array is changed.
    aox_ctx_process_base64(&ctx, lantong.Line(AngleSynth::Source{30, 40}).c_str(), nullptr, &az, &el);
    std::vector<std::string> second{"-alg2", "-array", "2x2"};
    ASSERT_EQ(parse(&ctx, second), 0);
    EXPECT_STREQ(ctx.estimator->Name(), "FB-MUSIC");
    o.array = "2x2";
    // The capture keeps lantong's channel, so the array is the only input that differs from the
    // first capture.
    o.channel = lantong.Options().channel;
    AngleSynth::PlaneWaveSynth small(o);
    const std::string line = small.Line(AngleSynth::Source{30, 40});
    float az2, el2;
    const int a = aox_ctx_process_base64(&ctx, line.c_str(), nullptr, &az, &el);
    // The reference was parsed with the 2x2 array from the start. Its spectrum is what the reused
    // estimator must reproduce exactly.
    const int b = aox_ctx_process_base64(&reference, line.c_str(), nullptr, &az2, &el2);
    ASSERT_EQ(a, b);
    EXPECT_EQ(values(ctx), values(reference));
}
