// Peak rules, quality values and the shared MUSIC steps.
#include <gtest/gtest.h>

#include <cmath>

#include "spectrum/estimators.h"

namespace {

using namespace Spectrum;
constexpr double kPi = 3.14159265358979323846;
constexpr double kStep = 0.0349066;

OneDimensionMUSIC one_dimension()
{
    return OneDimensionMUSIC("MUSIC", 0.0, kPi - kStep, kStep);
}

TwoDimensionMUSIC two_dimension()
{
    return TwoDimensionMUSIC("MUSIC", 0.0, (double)(float)(2 * kPi - kStep), kStep, 0.0, kPi / 2, kStep);
}

// Unit phasors of a plane wave on a straight row of antennas half a
// wavelength apart, the steering the estimators are given in these tests.
Steering row_steering()
{
    return [](double, double az, double el, const std::vector<uint8_t>& ids, std::vector<Sample>& out) {
        out.resize(ids.size());
        for (size_t k = 0; k < ids.size(); ++k)
            out[k] = std::polar(1.0, kPi * (ids[k] - ids[0]) * std::cos(el) * std::cos(az));
    };
}

}  // namespace

TEST(Grid, Sizes)
{
    EXPECT_EQ(one_dimension().spectrum.size(), 0u);
    EXPECT_EQ(grid_points(0, kPi - kStep, kStep), 90);
    EXPECT_EQ(grid_points(0, 2 * kPi - kStep, kStep), 180);
    EXPECT_EQ(grid_points(0, kPi / 2, kStep), 46);
    const auto e = two_dimension();
    EXPECT_EQ(e.Rows(), 180);
    EXPECT_EQ(e.Columns(), 46);
    EXPECT_EQ(e.threshold, 10);
    EXPECT_EQ(e.threshold2, 1.4);
    EXPECT_EQ(grid_points(0, -1, kStep), 1);
}

TEST(Grid, ElevationEndsAtTheZenith)
{
    // (pi/2) / step, and the points of the elevation scan: never above pi/2,
    // the last less than a step below it.
    struct Case {
        double step;
        long long points;
    } cases[] = {
        {(double)0.0349066f, 46},  // 44.99998: the last point is the zenith itself
        {0.1, 16},                 // 15.7: 1.5 rad, not 1.6
        {0.95, 2},                 // 1.65: 0.95 rad, not 1.9
        {(double)(float)(kPi / 4), 3},
        {0.0174533, 91},
        {kPi / 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(closed_grid_points(0, kPi / 2, c.step), c.points);
        TwoDimensionMUSIC e("MUSIC", 0.0, (double)(float)(2 * kPi - c.step), c.step, 0.0, kPi / 2, c.step);
        ASSERT_EQ(e.Columns(), c.points);
        const double top = e.Elevation(e.Columns() - 1);
        EXPECT_LE(top, kPi / 2);
        EXPECT_GT(top, kPi / 2 - c.step);
        // A peak in the top row is reported at that elevation.
        e.spectrum.assign((size_t)e.Rows() * e.Columns(), 1.0);
        e.spectrum[(size_t)(e.Rows() / 2) * e.Columns() + e.Columns() - 1] = 10;
        std::vector<double> angles(2);
        e.FindPeak(angles);
        EXPECT_EQ(angles[1], top);
    }
    EXPECT_EQ(two_dimension().Elevation(45), kPi / 2);
}

TEST(FindPeak, OneDimensionRules)
{
    struct Case {
        std::vector<double> values;
        size_t peak;
        double quality2;
    } cases[] = {
        // The lobe at the far end counts: no wrap-around.
        {[] { std::vector<double> v(90, 1.0); v[0] = 10; v[89] = 8; return v; }(), 0, 10.0 / 8},
        // The first of equal maxima wins; the window is (int)(10 degrees / step)
        // = 4 points (the step is a little above 2 degrees).
        {[] { std::vector<double> v(90, 1.0); v[30] = 5; v[35] = 5; v[60] = 5; return v; }(), 30, 1.0},
        {[] { std::vector<double> v(90, 1.0); v[30] = 5; v[34] = 4.5; return v; }(), 30, 5.0},
        {[] { std::vector<double> v(90, 1.0); v[30] = 5; v[35] = 4; return v; }(), 30, 1.25},
        {std::vector<double>(90, 2.0), 0, 1.0},  // flat
        {[] { std::vector<double> v(90, 0.0); v[40] = 3; return v; }(), 40, 1e12},  // nothing outside
    };
    for (const auto& c : cases) {
        auto e = one_dimension();
        e.spectrum = c.values;
        std::vector<double> angles(2, -1);
        e.FindPeak(angles);
        EXPECT_DOUBLE_EQ(angles[0], c.peak * kStep);
        EXPECT_EQ(angles[1], 0.0);
        EXPECT_DOUBLE_EQ(e.Quality2(), c.quality2);
    }
}

TEST(FindPeak, TwoDimensionRectangle)
{
    auto e = two_dimension();
    e.spectrum.assign((size_t)e.Rows() * e.Columns(), 1.0);
    auto at = [&](int i, int j) -> double& { return e.spectrum[(size_t)i * e.Columns() + j]; };
    at(50, 20) = 10;
    at(57, 24) = 9;   // inside: 7 rows (15 degrees) and 4 columns (10 degrees)
    at(50, 26) = 4;   // outside in elevation
    std::vector<double> angles(2);
    e.FindPeak(angles);
    EXPECT_DOUBLE_EQ(angles[0], 50 * kStep);
    EXPECT_DOUBLE_EQ(angles[1], 20 * kStep);
    EXPECT_DOUBLE_EQ(e.Quality2(), 2.5);
    at(58, 20) = 5;   // outside in azimuth
    e.FindPeak(angles);
    EXPECT_DOUBLE_EQ(e.Quality2(), 2.0);
    e.SetQuality2Range(20, 12);  // 9 rows, 5 columns
    e.FindPeak(angles);
    EXPECT_DOUBLE_EQ(e.Quality2(), 2.5);
    e.SetQuality2Range(20, 14);  // 9 rows, 6 columns: nothing left but the floor
    e.FindPeak(angles);
    EXPECT_DOUBLE_EQ(e.Quality2(), 10.0);
}

TEST(FindPeak, AzimuthWindowWrapsAroundTheCircle)
{
    auto e = two_dimension();
    e.spectrum.assign((size_t)e.Rows() * e.Columns(), 1.0);
    auto at = [&](int i, int j) -> double& { return e.spectrum[(size_t)i * e.Columns() + j]; };
    at(0, 20) = 10;
    at(179, 20) = 9;  // 358 degrees: the same lobe
    at(90, 20) = 2;
    std::vector<double> angles(2);
    e.FindPeak(angles);
    EXPECT_DOUBLE_EQ(e.Quality2(), 5.0);
}

TEST(FindPeak, OneDimensionWrapsOnlyOverTheWholeCircle)
{
    // A planar array scanned in one angle covers 0 to 358 degrees: the
    // points at 358 and 0 degrees are neighbours.
    OneDimensionMUSIC circle("MUSIC", 0.0, 2 * kPi - kStep, kStep);
    circle.spectrum.assign(180, 1.0);
    circle.spectrum[0] = 10;
    circle.spectrum[179] = 9;  // the same lobe
    circle.spectrum[90] = 2;
    std::vector<double> angles(2);
    circle.FindPeak(angles);
    EXPECT_DOUBLE_EQ(circle.Quality2(), 5.0);
    circle.spectrum[175] = 4;  // five points away: outside the window
    circle.FindPeak(angles);
    EXPECT_DOUBLE_EQ(circle.Quality2(), 2.5);

    // A half-circle scan keeps its ends apart (see OneDimensionRules).
    auto half = one_dimension();
    half.spectrum.assign(90, 1.0);
    half.spectrum[0] = 10;
    half.spectrum[89] = 9;
    half.FindPeak(angles);
    EXPECT_DOUBLE_EQ(half.Quality2(), 10.0 / 9);
}

TEST(Estimate, PeakRatioThreshold)
{
    auto e = one_dimension();
    e.spectrum.assign(90, 1.0);
    e.spectrum[20] = 10;
    e.spectrum[70] = 8;  // sidelobe at 80 %
    std::vector<double> angles(2);
    e.failed = false;
    e.Estimate(angles);
    EXPECT_DOUBLE_EQ(e.Quality2(), 1.25);
    EXPECT_TRUE(e.failed);
    e.failed = false;
    e.threshold2 = -1;  // "-no_qa2"
    e.Estimate(angles);
    EXPECT_FALSE(e.failed);
    e.failed = true;  // never cleared by Estimate
    e.Estimate(angles);
    EXPECT_TRUE(e.failed);
}

TEST(MusicSteps, AntennaOrderAndCovariance)
{
    SampleMap samples{{3, {{1, 0}, {0, 1}, {2, 2}}}, {1, {{1, 1}, {1, -1}}}, {7, {{0, 2}, {3, 0}, {1, 1}}}};
    EXPECT_EQ(antenna_order(samples, 7), (std::vector<uint8_t>{7, 1, 3}));
    EXPECT_EQ(antenna_order(samples, 200), (std::vector<uint8_t>{200, 1, 3, 7}));
    Eigen::MatrixXcd R;
    ASSERT_TRUE(covariance_matrix(samples, {7, 1}, R));
    // Two snapshots (the shortest antenna holds two samples).
    const std::complex<double> r01 =
        (std::complex<double>(0, 2) * std::conj(std::complex<double>(1, 1)) +
         std::complex<double>(3, 0) * std::conj(std::complex<double>(1, -1))) / 2.0;
    EXPECT_NEAR(std::abs(R(0, 1) - r01), 0.0, 1e-15);
    EXPECT_NEAR(R(0, 0).real(), (4.0 + 9.0) / 2, 1e-15);
    EXPECT_FALSE(covariance_matrix(samples, {200, 1}, R));  // no samples for 200
    EXPECT_FALSE(covariance_matrix({}, {0}, R));
    EXPECT_FALSE(covariance_matrix({{0, {}}, {1, {{1, 0}}}}, {0, 1}, R));
}

TEST(MusicSteps, EmptyMapsAndSingleAntennasFail)
{
    auto e = two_dimension();
    SampleMap none;
    e.Process(0, row_steering(), none, 2.4e9);
    EXPECT_TRUE(e.failed);
    SampleMap single{{0, {{1, 0}, {0.5, 0.5}}}};
    e.Process(0, row_steering(), single, 2.4e9);
    EXPECT_TRUE(e.failed);
    auto o = one_dimension();
    o.Process(0, row_steering(), single, 2.4e9);
    EXPECT_TRUE(o.failed);
    SampleMap zeros{{0, {{0, 0}, {0, 0}}}, {1, {{0, 0}, {0, 0}}}};
    o.Process(0, row_steering(), zeros, 2.4e9);
    EXPECT_TRUE(o.failed);
}

TEST(MusicSteps, OneStrongSourceOnARow)
{
    // A source at 60 degrees on eight antenna half a wavelength apart, with a
    // little noise, peaks at 60 degrees with a clear eigenvalue gap.
    SampleMap samples;
    const double az = 60 * kPi / 180;
    for (int id = 0; id < 8; ++id)
        for (int k = 0; k < 6; ++k) {
            const double noise = 0.01 * std::sin(13.0 * id + 7.0 * k);
            samples[id].push_back(std::polar(1.0, kPi * id * std::cos(az) + 0.9 * k) + noise);
        }
    auto e = one_dimension();
    e.Process(0, row_steering(), samples, 2.4e9);
    ASSERT_FALSE(e.failed);
    EXPECT_GT(e.Quality(), 100.0);
    std::vector<double> angles(2);
    e.Estimate(angles);
    EXPECT_FALSE(e.failed);
    EXPECT_NEAR(angles[0], az, kStep);
}

namespace {
// Six snapshots of one steady source on the dual-polarised positions.
SampleMap dual_polarised_samples(size_t per_antenna, int report)
{
    SampleMap samples;
    for (int id = 0; id < 34; ++id)
        for (size_t k = 0; k < per_antenna; ++k) {
            const double noise = 0.01 * std::sin(3.0 * id + 11.0 * k + report);
            samples[id].push_back(std::polar(1.0, 0.3 * (id / 2) + 0.7 * (k + report * per_antenna)) + noise);
        }
    return samples;
}
}  // namespace

TEST(DualPolarised, HistoryPerChannel)
{
    struct Case {
        size_t per_report;
        std::vector<bool> runs;
        std::vector<size_t> kept;
    } cases[] = {
        {2, {false, false, true, false, true}, {2, 4, 6, 4, 6}},
        {1, {false, false, false, false, false, true, false, false, false, false, true}, {1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6}},
        {5, {false, true, true}, {5, 6, 6}},   // never more than the newest six
        {9, {true, true, true}, {6, 6, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.per_report);
        TwoDimensionSpatialMUSICDP e(16, 6, 0.0, (double)(float)(2 * kPi - kStep), kStep, 0.0, kPi / 2, kStep);
        e.threshold = 1;  // every full history passes the eigenvalue check
        for (size_t r = 0; r < c.runs.size(); ++r) {
            SampleMap s = dual_polarised_samples(c.per_report, (int)r);
            e.Process(32, row_steering(), s, 2402e6);
            EXPECT_EQ(!e.failed, c.runs[r]) << r;
            EXPECT_EQ(e.history[2402000000LL][0].size(), c.kept[r]) << r;
            EXPECT_EQ(e.history[2402000000LL].size(), 16u);
        }
        // Another channel starts its own history.
        SampleMap s = dual_polarised_samples(c.per_report, 0);
        e.Process(32, row_steering(), s, 2404e6);
        EXPECT_EQ(e.history.size(), 2u);
        EXPECT_EQ(e.history[2404000000LL][3].size(), std::min<size_t>(c.per_report, 6));
    }
    // A missing antenna stops the estimate.
    TwoDimensionSpatialMUSICDP e(16, 6, 0.0, 6.2, kStep, 0.0, kPi / 2, kStep);
    SampleMap s = dual_polarised_samples(6, 0);
    s.erase(17);
    e.Process(32, row_steering(), s, 2402e6);
    EXPECT_TRUE(e.failed);
}
