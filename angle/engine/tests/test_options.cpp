// Engine option words and the estimator factory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "aox.h"
#include "antenna_array.h"
#include "engine_fixture.h"
#include "spectrum/estimators.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class Options : public testing::Test {
protected:
    void SetUp() override { reset_library(); }
    int Parse(Context& ctx, std::vector<std::string> w)
    {
        storage.push_back(std::move(w));
        return parse(&ctx, storage.back());
    }
    std::vector<std::vector<std::string>> storage;
};

}  // namespace

TEST_F(Options, Table)
{
    struct Case {
        std::vector<std::string> words;
        int result;
        int kind;
        const char* estimator;  // name, or "1D" for the one-dimensional scan
        int points;             // one-dimensional points, or azimuth rows x elevation columns
        double threshold, threshold2;
    } cases[] = {
        {{}, 0, 3, "MUSIC", 180 * 46, 10, 1.4},
        {{"-array", "1x4"}, 0, 4, "1D", 90, 0, 1.4},
        {{"-array", "1x4", "-dim", "2"}, 0, 4, "MUSIC", 180 * 46, 10, 1.4},
        {{"-dim", "1"}, 0, 3, "1D", 180, 0, 1.4},
        {{"-array", "nonsense"}, 0, 3, "1D", 90, 0, 1.4},
        {{"-array", "1x3"}, 0, 5, "1D", 90, 0, 1.4},
        {{"-array", "1100"}, 0, 8, "1D", 90, 0, 1.4},
        {{"-array", "1010"}, 0, 9, "1D", 90, 0, 1.4},
        {{"-array", "1001"}, 0, 10, "1D", 90, 0, 1.4},
        {{"-array", "2x2"}, 0, 6, "MUSIC", 180 * 46, 10, 1.4},
        {{"-array", "3x3"}, 0, 7, "MUSIC", 180 * 46, 10, 1.4},
        {{"-array", "lantong_v1"}, 0, 2, "MUSIC", 180 * 46, 10, 1.4},
        {{"-alg3"}, 0, 3, "FB-MUSIC", 180 * 46, 1, 1.4},
        {{"-alg2"}, 0, 3, "Spatial4x4", 180 * 46, 2500, 1.4},
        {{"-alg2", "-array", "3x3"}, 0, 7, "Spatial3x3", 180 * 46, 10, 1.4},
        {{"-alg2", "-array", "o3x3"}, 0, 13, "Spatial3x3", 180 * 46, 10, 1.4},
        {{"-alg2", "-array", "dp4x4"}, 0, 11, "Spatial DP", 180 * 46, 15, 1.4},
        {{"-alg2", "-array", "dp3x3"}, 0, 12, "Spatial DP", 180 * 46, 15, 1.4},
        {{"-alg2", "-array", "2x2"}, 5, 6, nullptr, 0, 0, 0},
        {{"-alg2", "-array", "lantong_v1"}, 5, 2, nullptr, 0, 0, 0},
        {{"-threshold", "0.5"}, 0, 3, "MUSIC", 180 * 46, 10, 1.4},
        {{"-threshold", "50"}, 0, 3, "MUSIC", 180 * 46, 50, 1.4},
        {{"-threshold", "50", "-array", "1x4"}, 0, 4, "1D", 90, 0, 1.4},  // two dimensions only
        {{"-threshold2", "2.5"}, 0, 3, "MUSIC", 180 * 46, 10, 2.5},
        {{"-no_qa2", "-threshold2", "2.5"}, 0, 3, "MUSIC", 180 * 46, 10, -1},
        {{"-step", "0.0174533"}, 0, 3, "MUSIC", 360 * 91, 10, 1.4},
        {{"-step", "-1"}, 0, 3, "MUSIC", 180 * 46, 10, 1.4},     // not a step: ignored
        {{"-step", "0"}, 0, 3, "MUSIC", 180 * 46, 10, 1.4},
        {{"-step", "1e-9"}, 5, 3, nullptr, 0, 0, 0},             // grid far too large
        {{"-array", "3x3", "-threshold"}, 0, 7, "MUSIC", 180 * 46, 10, 1.4},  // last word without argument
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& w : c.words)
            label += w + " ";
        SCOPED_TRACE(label);
        reset_library();
        Context ctx;
        ASSERT_EQ(Parse(ctx, c.words), c.result);
        EXPECT_EQ(static_cast<int>(ctx.array_kind), c.kind);
        if (!c.estimator) {
            EXPECT_FALSE(ctx.estimator);
            continue;
        }
        ASSERT_TRUE(ctx.estimator);
        if (std::strcmp(c.estimator, "1D") == 0) {
            auto* e = dynamic_cast<Spectrum::OneDimensionMUSIC*>(ctx.estimator.get());
            ASSERT_TRUE(e);
            EXPECT_STREQ(e->Name(), "MUSIC");
            EXPECT_EQ(Spectrum::grid_points(e->from, e->to, e->step), c.points);
        } else {
            auto* e = dynamic_cast<Spectrum::TwoDimension*>(ctx.estimator.get());
            ASSERT_TRUE(e);
            EXPECT_STREQ(e->Name(), c.estimator);
            EXPECT_EQ(e->Rows() * e->Columns(), c.points);
            EXPECT_EQ(e->threshold, c.threshold);
        }
        EXPECT_EQ(ctx.estimator->threshold2, c.threshold2);
    }
}

TEST_F(Options, ContextsAndLibraryWideWords)
{
    std::vector<std::string> w{"-alg2", "-array", "2x2"};
    auto argv = words(w);
    EXPECT_EQ(aox_ctx_init((unsigned)argv.size(), argv.data()), nullptr);

    // The algorithm stays for later parses of any context until another is given.
    Context a, b, c;
    ASSERT_EQ(Parse(a, {"-alg2"}), 0);
    ASSERT_EQ(Parse(b, {}), 0);
    EXPECT_STREQ(b.estimator->Name(), "Spatial4x4");
    ASSERT_EQ(Parse(c, {"-alg3"}), 0);
    EXPECT_STREQ(c.estimator->Name(), "FB-MUSIC");
    ASSERT_EQ(Parse(b, {}), 0);
    EXPECT_STREQ(b.estimator->Name(), "FB-MUSIC");

    // Without a new estimator a context keeps its own, and the tuning applies to it.
    reset_library();
    Context d;
    ASSERT_EQ(Parse(d, {}), 0);
    Spectrum::AngleSpectrum* kept = d.estimator.get();
    ASSERT_EQ(Parse(d, {"-alg2", "-array", "2x2", "-threshold2", "3"}), 0);
    EXPECT_EQ(d.estimator.get(), kept);
    EXPECT_EQ(d.array_kind, ArrayKind::Grid2x2);
    EXPECT_EQ(kept->threshold2, 3.0);

    std::vector<std::string> pw{"-p", "28015", "-plot", "-dump"};
    auto pargv = words(pw);
    Context* ctx = aox_ctx_init((unsigned)pargv.size(), pargv.data());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(aox_get_port(), pargv[1]);  // the caller's own string
    EXPECT_TRUE(aox_get_show_plot());
    EXPECT_TRUE(aox_get_show_dump());
    EXPECT_FALSE(aox_get_show_iq());
    aox_ctx_finalize(ctx);

    std::vector<std::string> last{"-p"};
    auto largv = words(last);
    reset_library();
    EXPECT_EQ(aox_init((int)largv.size(), largv.data()), 0);
    EXPECT_EQ(aox_get_port(), nullptr);
}

TEST_F(Options, ContextFields)
{
    Context ctx;
    const std::string id49(49, 'A'), id50(50, 'B');
    ASSERT_EQ(Parse(ctx, {"-id", id49, "-ref_power", "-42.5", "-no_filter", "-no_pp", "-offset", "0.25"}), 0);
    EXPECT_EQ(std::string(ctx.address_filter), id49);
    EXPECT_EQ(ctx.ref_power, -42.5f);
    EXPECT_FALSE(ctx.use_filter);
    EXPECT_FALSE(ctx.post_processing);
    EXPECT_EQ(ctx.azimuth_offset, 0.25f);
    Context fresh;
    ASSERT_EQ(Parse(fresh, {"-id", id50}), 0);
    EXPECT_STREQ(fresh.address_filter, "");

    Context dp;
    ASSERT_EQ(Parse(dp, {"-array", "dp4x4"}), 0);
    EXPECT_FLOAT_EQ(dp.azimuth_offset, (float)(3 * kPi / 4));
    Context dp0;
    ASSERT_EQ(Parse(dp0, {"-offset", "0", "-array", "dp4x4"}), 0);
    EXPECT_EQ(dp0.azimuth_offset, 0.0f);

    Context q;
    ASSERT_EQ(Parse(q, {"-qa2range", "20,12"}), 0);
    auto* e = dynamic_cast<Spectrum::TwoDimension*>(q.estimator.get());
    EXPECT_EQ(e->az_half_width, 20.0f);
    EXPECT_EQ(e->el_half_width, 12.0f);
    ASSERT_EQ(Parse(q, {"-qa2range", "20"}), 0);
    e = dynamic_cast<Spectrum::TwoDimension*>(q.estimator.get());
    EXPECT_EQ(e->az_half_width, 15.0f);
    EXPECT_EQ(e->el_half_width, 10.0f);
    Context q1;
    ASSERT_EQ(Parse(q1, {"-array", "1x4", "-qa2range", "7,3"}), 0);
    EXPECT_EQ(dynamic_cast<Spectrum::OneDimension*>(q1.estimator.get())->half_width, 7.0f);
}

TEST_F(Options, DebugArray)
{
    struct Case {
        std::vector<std::string> words;
        size_t antennas;
    } cases[] = {
        {{"-array", "dbg", "7"}, 7},
        {{"-array", "dbg"}, 2},
        {{"-array", "dbg7"}, 7},
        {{"-array", "dbg", "1"}, 2},
        {{"-array", "dbg", "100000"}, 256},
        {{"-array", "dbg", "-plot"}, 2},
    };
    for (const auto& c : cases) {
        Context ctx;
        ASSERT_EQ(Parse(ctx, c.words), 0);
        EXPECT_EQ(ctx.array_kind, ArrayKind::Debug);
        EXPECT_EQ(ctx.array->patterns[0].size(), c.antennas) << c.words.back();
        EXPECT_TRUE(dynamic_cast<Spectrum::OneDimensionMUSIC*>(ctx.estimator.get()));
    }
    EXPECT_TRUE(aox_get_show_plot());  // "-plot" after "dbg" is still read
}
