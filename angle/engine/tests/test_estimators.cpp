// Direction estimators driven through the whole report path with synthetic
// plane waves, their peak rules and quality values, and the fast grid scan
// against the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "aox.h"
#include "antenna_array.h"
#include "engine_fixture.h"
#include "spectrum/estimators.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double wrap180(double deg)
{
    return std::remainder(deg, 360.0);
}

struct Direction {
    double az, el;
};

// Realistic captures: a 160 us tone gives about 74 samples after the
// reference period with 1 us slots.
int snapshots_for(const std::string& array)
{
    AngleSynth::SynthOptions o;
    o.array = array;
    AngleSynth::PlaneWaveSynth probe(o);
    return std::max(2, 74 / (int)probe.Pattern().size());
}

class Estimators : public testing::Test {
protected:
    void SetUp() override { reset_library(); }
    std::unique_ptr<Context> Make(std::vector<std::string> w)
    {
        storage.push_back(std::move(w));
        auto ctx = std::make_unique<Context>();
        EXPECT_EQ(parse(ctx.get(), storage.back()), 0);
        return ctx;
    }
    std::vector<std::vector<std::string>> storage;
};

const Direction kPlanar[] = {{10, 30}, {75, 50}, {135, 20}, {190, 65}, {250, 40}, {320, 55}, {359, 35}, {2, 45}};

}  // namespace

// Every array and algorithm finds single sources across the field of view
// within one grid step.
TEST_F(Estimators, FindsDirectionsAcrossTheFieldOfView)
{
    struct Case {
        const char* array;
        std::vector<std::string> words;
        double snr_db;
        int reports;  // reports of one direction before the checked one
    } cases[] = {
        {"4x4", {}, 20, 1},
        {"4x4", {"-alg3"}, 20, 1},
        {"4x4", {"-alg2"}, 30, 1},
        {"3x3", {"-array", "3x3"}, 20, 1},
        {"3x3", {"-array", "3x3", "-alg2"}, 20, 1},
        {"3x3", {"-array", "3x3", "-alg3"}, 20, 1},
        {"o3x3", {"-array", "o3x3"}, 20, 1},
        {"o3x3", {"-array", "o3x3", "-alg2"}, 20, 1},
        {"o3x3", {"-array", "o3x3", "-alg3"}, 20, 1},
        {"2x2", {"-array", "2x2"}, 20, 1},
        {"2x2", {"-array", "2x2", "-alg3"}, 20, 1},
        {"lantong_v1", {"-array", "lantong_v1"}, 20, 1},
        {"dp4x4", {"-array", "dp4x4", "-offset", "0"}, 20, 1},
        {"dp4x4", {"-array", "dp4x4", "-offset", "0", "-alg2"}, 20, 3},
    };
    uint32_t seed = 100;
    for (const auto& c : cases) {
        std::string label = c.array;
        for (const auto& w : c.words)
            label += " " + w;
        SCOPED_TRACE(label);
        reset_library();  // the algorithm words are library-wide
        auto ctx = Make(c.words);
        AngleSynth::SynthOptions o;
        o.array = c.array;
        o.snr_db = c.snr_db;
        o.snapshots = snapshots_for(c.array);
        o.seed = ++seed;
        for (const Direction& d : kPlanar) {
            o.channel = (o.channel + 7) % 37;
            AngleSynth::PlaneWaveSynth synth(o);
            float az = 0, el = 0;
            int rc = -1;
            for (int k = 0; k < c.reports; ++k)
                rc = aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{d.az, d.el}).c_str(), nullptr,
                                            &az, &el);
            ASSERT_EQ(rc, 0) << d.az << "/" << d.el;
            EXPECT_LE(std::fabs(wrap180(az - d.az)), 2.0 + 1e-3) << d.az << "/" << d.el << " gave " << az;
            EXPECT_LE(std::fabs(el - d.el), 2.0 + 1e-3) << d.az << "/" << d.el << " gave " << el;
        }
    }
}

// Sources near the zenith on grids whose steps do not divide a quarter turn:
// the top row of the grid lies at or below 90 degrees, so no elevation
// above it is reported (a step of 0.1 rad reported 91.7 degrees), and the
// default step's top row is the zenith itself.
TEST_F(Estimators, NoElevationBeyondTheZenith)
{
    const char* steps[] = {nullptr, "0.1", "0.3", "0.45", "0.7", "0.785398"};
    const char* arrays[] = {"4x4", "lantong_v1", "3x3"};
    int at_zenith_row = 0;
    for (const char* array : arrays)
        for (const char* step : steps) {
            std::vector<std::string> w = {"-array", array, "-no_qa2"};
            if (step)
                w.insert(w.end(), {"-step", step});
            SCOPED_TRACE(std::string(array) + " " + (step ? step : "default"));
            auto ctx = Make(w);
            const auto* e = dynamic_cast<const Spectrum::TwoDimension*>(ctx->estimator.get());
            ASSERT_TRUE(e);
            const double top = e->Elevation(e->Columns() - 1) * 180 / kPi;
            EXPECT_LE(top, 90.0);
            EXPECT_GT(top, 90.0 - e->el_step * 180 / kPi);
            AngleSynth::SynthOptions o;
            o.array = array;
            o.snr_db = 30;
            o.snapshots = snapshots_for(array);
            for (int k = 0; k < 6; ++k) {
                o.seed = 40 + k;
                AngleSynth::PlaneWaveSynth synth(o);
                float az = 0, el = 0;
                const int rc = aox_ctx_process_base64(
                    ctx.get(), synth.Line(AngleSynth::Source{25.0 + 60 * k, 86.0 + 0.7 * k}).c_str(), nullptr,
                    &az, &el);
                if (rc != 0)
                    continue;
                EXPECT_LE(el, 90.0f) << k;
                EXPECT_GE(el, 0.0f) << k;
                EXPECT_GT(az, -180.0f) << k;
                EXPECT_LE(az, 180.0f) << k;
                at_zenith_row += el == (float)top;
            }
        }
    EXPECT_GT(at_zenith_row, 10);  // the top rows were reached
}

TEST_F(Estimators, OneDimensionalScans)
{
    struct Case {
        const char* array;
        std::vector<std::string> words;
        std::vector<double> azimuths;
    } cases[] = {
        {"1x4", {"-array", "1x4"}, {20, 45, 90, 120, 160}},
        {"1100", {"-array", "1100"}, {30, 60, 90, 135, 150}},
        {"1010", {"-array", "1010"}, {60, 80, 100, 120}},  // wider spacing: unambiguous near broadside only
        {"1001", {"-array", "1001"}, {90}},
        {"4x4", {"-dim", "1"}, {10, 90, 135, 200, 300, 359, 1}},  // a planar array scans the whole circle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.array);
        auto ctx = Make(c.words);
        AngleSynth::SynthOptions o;
        o.array = c.array;
        o.snapshots = snapshots_for(c.array);
        AngleSynth::PlaneWaveSynth synth(o);
        for (double a : c.azimuths) {
            float az = 0, el = 0;
            ASSERT_EQ(aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{a, 0}).c_str(), nullptr, &az,
                                             &el),
                      0)
                << a;
            EXPECT_LE(std::fabs(wrap180(az - a)), 2.0 + 1e-3) << a << " gave " << az;
            EXPECT_EQ(el, 0.0f);
        }
    }
}

// A one-dimensional scan on a step too coarse for the elevation scan still
// reports the grid direction next to a source.
TEST_F(Estimators, CoarseOneDimensionalScansLocateOnTheirGrid)
{
    struct Case {
        const char* array;
        std::vector<std::string> words;
        std::vector<double> azimuths;  // each within half a degree of a grid direction
    } cases[] = {
        {"4x4", {"-dim", "1", "-step", "1.5"}, {86, 172, 258, 344}},  // 0, 85.94, 171.89, ...
        {"3x3", {"-array", "3x3", "-dim", "1", "-step", "1.2"}, {69, 138, 206, 275}},  // 0, 68.75, ...
        {"1x4", {"-array", "1x4", "-step", "1.2"}, {69, 137.5}},
        {"1x4", {"-array", "1x4", "-step", "1.5707963"}, {90}},
        {"1100", {"-array", "1100", "-step", "0.95"}, {54, 109}},  // 0, 54.43, 108.86, ...
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.array);
        auto words = c.words;
        words.push_back("-no_qa2");
        auto ctx = Make(words);
        ASSERT_TRUE(ctx->estimator);
        AngleSynth::SynthOptions o;
        o.array = c.array;
        o.snapshots = snapshots_for(c.array);
        o.snr_db = 30;
        AngleSynth::PlaneWaveSynth synth(o);
        for (double a : c.azimuths) {
            float az = 0, el = 0;
            ASSERT_EQ(aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{a, 0}).c_str(), nullptr,
                                             &az, &el),
                      0)
                << a;
            EXPECT_LE(std::fabs(wrap180(az - a)), 0.5) << a << " gave " << az;
            EXPECT_EQ(el, 0.0f);
        }
    }
}

TEST_F(Estimators, DualPolarisedDefaultOffsetTurnsAzimuth)
{
    auto ctx = Make({"-array", "dp4x4"});
    EXPECT_FLOAT_EQ(ctx->azimuth_offset, (float)(3 * kPi / 4));
    AngleSynth::SynthOptions o;
    o.array = "dp4x4";
    AngleSynth::PlaneWaveSynth synth(o);
    float az = 0, el = 0;
    ASSERT_EQ(aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{200, 40}).c_str(), nullptr, &az, &el),
              0);
    EXPECT_NEAR(az, 200 - 135, 2.0 + 1e-3);
}

TEST_F(Estimators, TwoEqualSourcesFailWithoutNewSpectrum)
{
    auto ctx = Make({});
    AngleSynth::SynthOptions o;
    AngleSynth::PlaneWaveSynth synth(o);
    float az = 0, el = 0;
    ASSERT_EQ(aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{60, 40}).c_str(), nullptr, &az, &el), 0);
    auto* e = dynamic_cast<Spectrum::TwoDimension*>(ctx->estimator.get());
    ASSERT_TRUE(e);
    const std::vector<double> before = e->Values();
    std::vector<AngleSynth::Source> two{{60, 40, 1.0, 253e3}, {230, 50, 1.0, 291e3}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(aox_ctx_process_base64(ctx.get(), synth.Line(two).c_str(), nullptr, &az, &el), 2);
        EXPECT_LT(e->Quality(), 10.0);
        EXPECT_EQ(e->Values(), before);
    }
}

TEST_F(Estimators, StrongSidelobeFails)
{
    // A linear array scanned in two dimensions sees the mirror image of a
    // source at minus its azimuth as strongly as the source itself.
    auto ctx = Make({"-array", "1x4", "-dim", "2"});
    AngleSynth::SynthOptions o;
    o.array = "1x4";
    o.snapshots = 18;
    AngleSynth::PlaneWaveSynth synth(o);
    float az = 0, el = 0;
    EXPECT_EQ(aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{60, 30}).c_str(), nullptr, &az, &el), 2);
    EXPECT_GT(ctx->estimator->Quality(), 10.0);  // one clear source ...
    EXPECT_LT(ctx->estimator->Quality2(), 1.4);  // ... but two peaks
    // Without the peak-ratio check the estimate passes.
    ctx->estimator->threshold2 = -1;
    EXPECT_EQ(aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{60, 30}).c_str(), nullptr, &az, &el), 0);
    // With it, a source on the array's axis, which has no mirror image,
    // passes too.
    ctx->estimator->threshold2 = 1.4;
    EXPECT_EQ(
        aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{180, 0}).c_str(), nullptr, &az, &el),
        0);
    EXPECT_NEAR(std::fabs(az), 180.0f, 3.0f);
    EXPECT_NEAR(el, 0.0f, 3.0f);
}

TEST_F(Estimators, SubArrayEstimatorNeedsEveryAntenna)
{
    auto ctx = Make({"-alg2"});
    AngleSynth::SynthOptions o;
    o.snr_db = 30;
    AngleSynth::PlaneWaveSynth synth(o);
    float az = 0, el = 0;
    const std::string line = synth.Line(AngleSynth::Source{100, 45});
    ASSERT_EQ(aox_ctx_process_base64(ctx.get(), line.c_str(), nullptr, &az, &el), 0);
    // Pattern 1 skips antenna 4.
    AngleSynth::SynthOptions o1 = o;
    o1.pattern_index = 1;
    AngleSynth::PlaneWaveSynth synth1(o1);
    EXPECT_EQ(aox_ctx_process_base64(ctx.get(), synth1.Line(AngleSynth::Source{100, 45}).c_str(), nullptr, &az, &el), 2);
    // So does a sub-array command that drops antenna 7.
    aox_ctx_process_base64(ctx.get(), "CMD:subarray 0,1,2,3,4,5,6,8,9,10,11,12,13,14,15", nullptr, &az, &el);
    EXPECT_EQ(aox_ctx_process_base64(ctx.get(), line.c_str(), nullptr, &az, &el), 2);
}

TEST_F(Estimators, SubarrayWithoutAntennasOfThePattern)
{
    auto ctx = Make({});
    AngleSynth::SynthOptions o;
    AngleSynth::PlaneWaveSynth synth(o);
    float az = 0, el = 0;
    EXPECT_EQ(aox_ctx_process_base64(ctx.get(), "CMD:subarray 200,201", nullptr, &az, &el), 4);
    EXPECT_EQ(aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{40, 40}).c_str(), nullptr, &az, &el), 2);
    EXPECT_TRUE(ctx->antenna_samples.empty());
    // Two antennas of the pattern still give a (coarse) estimate.
    EXPECT_EQ(aox_ctx_process_base64(ctx.get(), "CMD:subarray 0,3,200", nullptr, &az, &el), 4);
    aox_ctx_process_base64(ctx.get(), synth.Line(AngleSynth::Source{40, 40}).c_str(), nullptr, &az, &el);
    EXPECT_EQ(ctx->antenna_samples.size(), 2u);
}

TEST(Spectrum3x3, IgnoresReferenceAntenna)
{
    AngleSynth::SynthOptions o;
    o.array = "3x3";
    o.snapshots = 8;
    AngleSynth::PlaneWaveSynth synth(o);
    synth.Line(AngleSynth::Source{70, 40, 1.0, 0.0});  // no offset: a steady tone
    Spectrum::SampleMap samples;
    for (int i = 8; i < synth.SampleCount(); ++i)
        samples[synth.AntennaOf(i)].push_back(synth.LastSamples()[i]);
    Context ctx;
    std::vector<std::string> w{"-array", "3x3"};
    parse(&ctx, w);
    AntennaArray* array = ctx.array;
    Spectrum::Steering steering = [array](double f, double az, double el, const std::vector<uint8_t>& ids,
                                          std::vector<std::complex<double>>& out) {
        std::vector<double> ph;
        array->Phases(f, (float)az, (float)el, ph, ids);
        out.resize(ids.size());
        for (size_t k = 0; k < ids.size(); ++k)
            out[k] = std::polar(1.0, ph[k]);
    };
    Spectrum::TwoDimensionSpatialMUSIC3x3 a(0, 2 * kPi - 0.0349066, 0.0349066, 0, kPi / 2, 0.0349066);
    Spectrum::TwoDimensionSpatialMUSIC3x3 b(0, 2 * kPi - 0.0349066, 0.0349066, 0, kPi / 2, 0.0349066);
    auto s1 = samples, s2 = samples;
    a.Process(0, steering, s1, synth.FrequencyHz());
    b.Process(5, steering, s2, synth.FrequencyHz());
    ASSERT_FALSE(a.failed);
    EXPECT_EQ(a.Values(), b.Values());
}
