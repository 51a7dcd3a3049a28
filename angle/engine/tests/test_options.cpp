// Engine option words and the estimator factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// The words of a case, each followed by a space, to name it.
std::string label_of(const std::vector<std::string>& words)
{
    std::string label;
    for (const auto& w : words)
        label += w + " ";
    return label;
}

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
        {{"-threshold", "0.5"}, 0, 3, "MUSIC", 180 * 46, 10, 1.4},
        {{"-threshold", "50"}, 0, 3, "MUSIC", 180 * 46, 50, 1.4},
        {{"-threshold", "50", "-array", "1x4"}, 0, 4, "1D", 90, 0, 1.4},  // two dimensions only
        {{"-threshold2", "2.5"}, 0, 3, "MUSIC", 180 * 46, 10, 2.5},
        {{"-no_qa2", "-threshold2", "2.5"}, 0, 3, "MUSIC", 180 * 46, 10, -1},
        {{"-threshold", "-5"}, 0, 3, "MUSIC", 180 * 46, 10, 1.4},
        {{"-threshold2", "0"}, 0, 3, "MUSIC", 180 * 46, 10, 0},
        {{"-step", "0.0174533"}, 0, 3, "MUSIC", 360 * 91, 10, 1.4},
        {{"-step", "0.785398"}, 0, 3, "MUSIC", 8 * 3, 10, 1.4},    // the coarsest grid: three elevations
        {{"-step", "0.002"}, 0, 3, "MUSIC", 3142 * 786, 10, 1.4},  // just below the largest grid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(label_of(c.words));
        reset_library();
        Context ctx;
        ASSERT_EQ(Parse(ctx, c.words), c.result);
        EXPECT_EQ(static_cast<int>(ctx.array_kind), c.kind);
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
    // ... but not one that needs antennas the new array does not have: then
    // the parse is refused and the context stays as it was.
    reset_library();
    Context f;
    ASSERT_EQ(Parse(f, {"-alg2"}), 0);
    kept = f.estimator.get();
    ASSERT_STREQ(kept->Name(), "Spatial4x4");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(f, {"-array", "2x2", "-offset", "1"}), 5);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Anglelib: -array 2x2: the Spatial4x4 estimator needs antennas 0 to 15, which this array does not "
        "switch\n");
    EXPECT_EQ(f.estimator.get(), kept);
    EXPECT_EQ(f.array_kind, ArrayKind::Grid4x4);
    EXPECT_EQ(f.azimuth_offset, 0.0f);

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
    testing::internal::CaptureStderr();
    EXPECT_EQ(aox_init((int)largv.size(), largv.data()), 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Anglelib: -p: no value follows the option\n");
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

TEST_F(Options, ValuesOutsideTheirMeaningAreRefusedNamingTheOption)
{
    const std::vector<std::string> refused[] = {
        {"-offset", "nan"},
        {"-offset", "inf"},
        {"-offset", "-inf"},
        {"-offset", "1e30"},
        {"-offset", "6.2832"},
        {"-offset", "-6.2832"},
        {"-offset", "abc"},
        {"-offset", "0.5rad"},
        {"-offset", ""},
        {"-ref_power", "nan"},
        {"-ref_power", "inf"},
        {"-ref_power", "1e39"},
        {"-ref_power", "-201"},
        {"-ref_power", "101"},
        {"-step", "7"},
        {"-step", "100"},
        {"-step", "1.5708"},
        {"-step", "0"},
        {"-step", "-1"},
        {"-step", "nan"},
        {"-step", "inf"},
        {"-threshold", "nan"},
        {"-threshold", "inf"},
        {"-threshold", "-inf"},
        {"-threshold", "x"},
        {"-threshold2", "nan"},
        {"-threshold2", "inf"},
        {"-threshold2", "1e999"},
        {"-qa2range", "nan,5"},
        {"-qa2range", "5,inf"},
        {"-qa2range", "-1,5"},
        {"-qa2range", "20,361"},
        {"-qa2range", "1e30,1"},
        {"-dim", "abc"},
        {"-dim", "1.5"},
        {"-dim", ""},
        // A step too coarse for the elevation scan, and below 0 by less
        // than the least double.
        {"-step", "1.5707963"},
        {"-step", "0.786"},
        {"-step", "1.2"},
        {"-step", "-1e-400"},
        // Half-widths: two numbers (or one) and nothing else.
        {"-qa2range", "abc"},
        {"-qa2range", "1,2xyz"},
        {"-qa2range", "20,"},
        {"-qa2range", "20;10"},
        {"-qa2range", ""},
        {"-qa2range", "400"},
        {"-qa2range", ",5"},
        // Array names the engine does not know.
        {"-array", "5x5"},
        {"-array", "4X4"},
        {"-array", ""},
        {"-array", "dbgx"},
        {"-array", "dbg7x"},
        {"-array", " 4x4"},
        {"-id", std::string(50, 'B')},
    };
    for (const auto& w : refused) {
        SCOPED_TRACE(w[0] + " " + w[1]);
        reset_library();
        Context ctx;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Parse(ctx, {"-plot", "-id", "R:", w[0], w[1], "-no_pp"}), 5);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.rfind("Anglelib: " + w[0] + " " + w[1] + ": the value must be ", 0), 0u) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        // Nothing of the words took effect.
        EXPECT_FALSE(ctx.estimator);
        EXPECT_FALSE(ctx.array);
        EXPECT_STREQ(ctx.address_filter, "");
        EXPECT_TRUE(ctx.post_processing);
        EXPECT_FALSE(aox_get_show_plot());
    }

    // A step inside its range whose grid is too large for the engine: the
    // message names the grid's real size, however fine the step (the
    // smallest steps are single-precision subnormals; a step below them is
    // counted as given, down to the least double).
    struct TooFine {
        const char* step;
        bool one_dimension;
    } too_fine[] = {
        {"1e-6", false},   {"1e-9", false},     {"0.001", false},     {"1e-38", false},
        {"1e-40", false},  {"1e-45", false},    {"1e-45", true},      {"1e-46", false},
        {"1e-50", false},  {"0x1p-200", false}, {"1e-300", false},    {"2.2e-308", false},
        {"4.9e-324", false}, {"4.9e-324", true},
    };
    for (const TooFine& k : too_fine) {
        SCOPED_TRACE(std::string(k.step) + (k.one_dimension ? " one dimension" : ""));
        Context ctx;
        std::vector<std::string> words{"-step", k.step};
        if (k.one_dimension)
            words.insert(words.end(), {"-array", "1x4"});
        testing::internal::CaptureStderr();
        EXPECT_EQ(Parse(ctx, words), 5);
        const std::string message = testing::internal::GetCapturedStderr();
        const std::string prefix = std::string("Anglelib: -step ") + k.step + ": a grid of ";
        ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
        const double given = std::strtod(k.step, nullptr);
        const long double step = (float)given != 0 ? (float)given : given;
        const long double expected =
            k.one_dimension ? kPi / step : std::round(2 * kPi / step) * (std::floor(kPi / 2 / step) + 1);
        std::string count = message.substr(prefix.size());
        if (count.rfind("about ", 0) == 0)
            count.erase(0, 6);
        EXPECT_NEAR(std::strtold(count.c_str(), nullptr) / expected, 1.0, 1e-2) << message;
        EXPECT_NE(message.find(" directions is finer than the 4000000 the engine scans\n"), std::string::npos)
            << message;
        EXPECT_FALSE(ctx.estimator);
    }
    // The largest step that works is named.
    {
        Context ctx;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Parse(ctx, {"-step", "-1e-300"}), 5);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Anglelib: -step -1e-300: the value must be a grid step in radians, above 0 and at most "
                  "0.785398 (a coarser grid cannot locate a source)\n");
    }
    // A step above 0 that the C library reads as 0 is told as what it is,
    // whatever follows it.
    for (const std::vector<std::string>& w :
         std::vector<std::vector<std::string>>{{"-step", "1e-400"},
                                               {"-step", "2e-324"},
                                               {"-step", " 1e-99999 "},
                                               {"-step", "1e-400", "-step", "0.1"}}) {
        SCOPED_TRACE(w[1]);
        Context ctx;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Parse(ctx, w), 5);
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "Anglelib: -step " + w[1] +
                ": the value is above 0 but below the least number a double holds (4.94066e-324): its grid "
                "is finer than the 4000000 directions the engine scans\n");
        EXPECT_FALSE(ctx.estimator);
    }
    // A fine step is fine for the one-dimensional scan.
    Context one;
    EXPECT_EQ(Parse(one, {"-step", "1e-6", "-array", "1x4"}), 0);

    // The ends of the ranges are values.
    const std::vector<std::string> accepted[] = {
        {"-offset", "6.283185"},
        {"-offset", "-6.283185"},
        {"-ref_power", "-200"},
        {"-ref_power", "100"},
        {"-qa2range", "0,360"},
        {"-qa2range", "20"},
        {"-dim", "3"},
        {"-offset", "6.2831853"},
        {"-qa2range", "20, 10 "},
        {"-step", "0.785398"},
        {"-step", "0.7853981633974483"},
        {"-array", "dbg7"},
        {"-id", std::string(49, 'A')},
    };
    for (const auto& w : accepted) {
        Context ctx;
        EXPECT_EQ(Parse(ctx, w), 0) << w[0] << " " << w[1];
    }
    // Every form of a number that the C library reads whole.
    const std::pair<const char*, float> forms[] = {
        {"+3", 3.0f}, {"-1e-2", -0.01f}, {" 0.5", 0.5f}, {"0.5 ", 0.5f}, {"\t.5\n", 0.5f}, {"0x1p-2", 0.25f},
    };
    for (const auto& [word, value] : forms) {
        Context ctx;
        EXPECT_EQ(Parse(ctx, {"-offset", word}), 0) << "[" << word << "]";
        EXPECT_EQ(ctx.azimuth_offset, value) << "[" << word << "]";
    }
}

// Every step the C library reads as a number above 0 is above 0, however
// far below single precision's least number: each decade down to the least
// double gets the grid's size (the two-dimensional grid of a step of 1e-3
// holds about 9.9 million directions).
TEST_F(Options, StepsOfEveryDecadeAreRefusedByTheirGridsSize)
{
    for (int decade = 3; decade <= 324; ++decade) {
        const std::string step = decade == 324 ? "4.9e-324" : "1e-" + std::to_string(decade);
        SCOPED_TRACE(step);
        Context ctx;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Parse(ctx, {"-step", step}), 5);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.rfind("Anglelib: -step " + step + ": a grid of ", 0), 0u) << message;
    }
}

// The coarsest step follows the scan the words choose: the grid it really
// has must hold three directions in every half turn of its range, one that
// comes round to the start after a whole turn not counted. The elevation
// (horizon to zenith, ending at the zenith) takes an eighth of a turn; a
// scan round the circle (2 pi less the step the context held before the
// words) five directions below the whole turn; a linear array's half turn
// (pi less the step in effect at its "-array" word) three directions.
TEST_F(Options, CoarsestStepFollowsTheScan)
{
    struct Case {
        std::vector<std::string> words;
        const char* largest;  // named in the message; null: accepted
    } cases[] = {
        {{"-step", "1.2"}, "0.785398"},
        {{"-step", "0.8", "-alg3"}, "0.785398"},
        {{"-array", "1x4", "-dim", "2", "-step", "1.2"}, "0.785398"},
        // 0, 90, 180, 270 and 360, which is 0 again
        {{"-dim", "1", "-step", "1.5707963"}, "1.570403"},
        {{"-dim", "1", "-step", "abc"}, "1.570403"},
        {{"-array", "1x4", "-step", "1.5708"}, "1.570796"},  // no scan takes more than a quarter turn
        {{"-step", "1.5", "-array", "1100"}, "1.256637"},    // 0 and 86: the scan ends at 180 - 86
        {{"-step", "1.2567", "-array", "1x4"}, "1.256637"},  // its scan ends at pi less the step
        {{"-step", "1.5", "-array", "1x4", "-step", "1.2"}, "1.094395"},  // ends at pi - 1.5
        {{"-dim", "1", "-step", "1.5"}, nullptr},                         // 0, 86, 172, 258, 344
        {{"-dim", "1", "-step", "1.5704"}, nullptr},
        {{"-array", "4x4", "-dim", "1", "-step", "0.8"}, nullptr},
        {{"-array", "1x4", "-step", "1.5707963"}, nullptr},  // 0, 90, 180
        {{"-array", "1x4", "-step", "1.2"}, nullptr},
        {{"-step", "1.2566", "-array", "1x4"}, nullptr},  // 0, 72, 144
        {{"-step", "1.5", "-array", "1x4", "-step", "1.0"}, nullptr},
        {{"-array", "dbg7", "-step", "1.5"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(label_of(c.words));
        reset_library();
        Context ctx;
        testing::internal::CaptureStderr();
        const int rc = Parse(ctx, c.words);
        const std::string message = testing::internal::GetCapturedStderr();
        if (!c.largest) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(message, "");
            continue;
        }
        EXPECT_EQ(rc, 5);
        const std::string word = *(std::find(c.words.rbegin(), c.words.rend(), "-step") - 1);  // the last
        EXPECT_EQ(message, "Anglelib: -step " + word +
                               ": the value must be a grid step in radians, above 0 and at most " +
                               c.largest + " (a coarser grid cannot locate a source)\n");
        EXPECT_FALSE(ctx.estimator);
    }
    // A step kept from an earlier parse is judged by the new scan.
    Context kept;
    ASSERT_EQ(Parse(kept, {"-dim", "1", "-step", "1.2"}), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(kept, {"-dim", "2"}), 5);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Anglelib: -step 1.2: the value must be a grid step in radians, above 0 and at most 0.785398 (a "
        "coarser grid cannot locate a source)\n");
    EXPECT_TRUE(dynamic_cast<const Spectrum::OneDimension*>(kept.estimator.get()));
}

TEST_F(Options, AWordWithoutItsValueIsRefusedNamingTheOption)
{
    for (const char* word : {"-id", "-p", "-threshold", "-threshold2", "-qa2range", "-offset", "-ref_power",
                             "-step", "-dim", "-array"}) {
        SCOPED_TRACE(word);
        reset_library();
        Context ctx;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Parse(ctx, {"-plot", "-no_pp", word}), 5);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Anglelib: ") + word + ": no value follows the option\n");
        EXPECT_FALSE(ctx.estimator);
        EXPECT_TRUE(ctx.post_processing);
        EXPECT_FALSE(aox_get_show_plot());
    }
    // A word the engine does not know is still passed over, last or not.
    Context ctx;
    EXPECT_EQ(Parse(ctx, {"-plot", "-unknown"}), 0);
}

TEST_F(Options, UnknownArrayNameIsRefusedWithTheKnownNames)
{
    Context ctx;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(ctx, {"-array", "5x5"}), 5);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Anglelib: -array 5x5: the value must be an array name: 2x2, 3x3, 4x4, dp4x4, o3x3, lantong_v1, 1x4, "
        "1100, 1010, 1001, or dbg and a number of antennas\n");
    EXPECT_FALSE(ctx.estimator);
}

// Every array name with every dimension and algorithm: a start that is
// accepted processes a clean report of that array; every other start is
// refused with a message. The peak-ratio check is off: it judges single
// reports, not starts (an array in a row scanned in two dimensions passes it
// only for sources near its axis).
TEST_F(Options, EveryAcceptedArrayDimensionAndAlgorithmProcessesReports)
{
    const char* arrays[] = {"2x2",        "3x3", "4x4", "dp4x4", "dp3x3", "o3x3",
                            "lantong_v1", "1x4", "1x3", "1100",  "1010",  "1001"};
    const std::vector<std::string> dims[] = {{}, {"-dim", "1"}, {"-dim", "2"}};
    const char* algorithms[] = {nullptr, "-alg2", "-alg3"};
    std::vector<std::string> refused;
    for (const char* array : arrays)
        for (const auto& dim : dims)
            for (const char* algorithm : algorithms) {
                std::vector<std::string> w = {"-array", array};
                w.insert(w.end(), dim.begin(), dim.end());
                if (algorithm)
                    w.push_back(algorithm);
                const std::string label = label_of(w);
                SCOPED_TRACE(label);
                w.push_back("-no_qa2");
                reset_library();
                Context ctx;
                testing::internal::CaptureStderr();
                const int rc = Parse(ctx, w);
                const std::string message = testing::internal::GetCapturedStderr();
                if (rc != 0) {
                    EXPECT_EQ(rc, 5);
                    EXPECT_EQ(message.rfind("Anglelib: -", 0), 0u) << message;
                    refused.push_back(label);
                    continue;
                }
                EXPECT_EQ(message, "");
                // Clean reports from several directions: some estimators
                // judge some directions ambiguous, and the dual-polarised one
                // collects samples over two reports before its first estimate.
                int result = -1;
                for (int k = 0; k < 12 && result != 0; ++k) {
                    AngleSynth::SynthOptions o;
                    o.array = array;
                    o.seed = 1 + k;
                    o.snr_db = 40;
                    const std::string line =
                        AngleSynth::PlaneWaveSynth(o).Line(AngleSynth::Source{10.0 + 30 * k, 20.0 + 5 * k});
                    float az = 0, el = 0;
                    result = aox_ctx_process_base64(&ctx, line.c_str(), nullptr, &az, &el);
                }
                EXPECT_EQ(result, 0);
            }
    // Arrays without a geometry and the sub-array estimators on arrays they
    // were not made for.
    const std::vector<std::string> expected = {
        "-array 2x2 -alg2 ",
        "-array 2x2 -dim 2 -alg2 ",
        "-array dp3x3 ",
        "-array dp3x3 -alg2 ",
        "-array dp3x3 -alg3 ",
        "-array dp3x3 -dim 1 ",
        "-array dp3x3 -dim 1 -alg2 ",
        "-array dp3x3 -dim 1 -alg3 ",
        "-array dp3x3 -dim 2 ",
        "-array dp3x3 -dim 2 -alg2 ",
        "-array dp3x3 -dim 2 -alg3 ",
        "-array lantong_v1 -alg2 ",
        "-array lantong_v1 -dim 2 -alg2 ",
        "-array 1x4 -dim 2 -alg2 ",
        "-array 1x3 ",
        "-array 1x3 -alg2 ",
        "-array 1x3 -alg3 ",
        "-array 1x3 -dim 1 ",
        "-array 1x3 -dim 1 -alg2 ",
        "-array 1x3 -dim 1 -alg3 ",
        "-array 1x3 -dim 2 ",
        "-array 1x3 -dim 2 -alg2 ",
        "-array 1x3 -dim 2 -alg3 ",
        "-array 1100 -dim 2 -alg2 ",
        "-array 1010 -dim 2 -alg2 ",
        "-array 1001 -dim 2 -alg2 ",
    };
    EXPECT_EQ(refused, expected);
}
