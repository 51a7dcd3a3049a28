// IQ preprocessing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "antenna_array.h"
#include "preprocess.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

TEST(SampleTime, OneAndTwoMicrosecondSlots)
{
    // The first eight indexes are the reference period, one sample per microsecond. After it,
    // samples come 2 us apart with 1 us slots and 4 us apart with 2 us slots, so index 8 falls at
    // 9 us or 11 us.
    const int t1[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13};
    const int t2[] = {0, 1, 2, 3, 4, 5, 6, 7, 11, 15, 19};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(sample_time_1us(i), t1[i]) << i;
        EXPECT_EQ(sample_time_2us(i), t2[i]) << i;
    }
}

TEST(UnwrapPhases, TakesNearestCandidate)
{
    std::vector<IqPoint> points;
    // From 3.1 to -3.1 the raw step is -6.2 rad. Adding 2*pi gives about 3.18, the candidate
    // nearest the previous phase. -2.9 then takes the same 2*pi and lands near 3.38.
    const double phases[] = {3.1, -3.1, -2.9};
    for (int k = 0; k < 3; ++k)
        points.emplace_back((double)k, std::polar(1.0, phases[k]));
    const auto out = unwrap_phases(points);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0].second, 3.1, 1e-12);
    EXPECT_NEAR(out[1].second, -3.1 + 2 * kPi, 1e-12);
    EXPECT_NEAR(out[2].second, -2.9 + 2 * kPi, 1e-12);
    // Each output pair holds the point's time first and its unwrapped phase second.
    EXPECT_EQ(out[2].first, 2.0);
}

TEST(FitLine, LeastSquaresAndTheGuardedCases)
{
    // The points lie exactly on y = 2x + 1, so least squares must return slope 2 and intercept 1
    // with no residual.
    const auto line = fit_line({{0, 1.0}, {1, 3.0}, {2, 5.0}, {4, 9.0}});
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->slope, 2.0, 1e-12);
    EXPECT_NEAR(line->intercept, 1.0, 1e-12);
    // One time only: no slope, the flat line through the mean (not 0/0).
    const auto flat = fit_line({{3, 0.5}, {3, 1.5}});
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->slope, 0.0);
    EXPECT_EQ(flat->intercept, 1.0);
    // With no points at all, there is no line to return.
    EXPECT_FALSE(fit_line({}));

    // A fit without points leaves the samples as they are.
    std::vector<Sample> samples{{1, 2}, {3, 4}};
    fit_phase_line({}, samples, sample_time_1us);
    EXPECT_EQ(samples, (std::vector<Sample>{{1, 2}, {3, 4}}));
}

TEST(GroupByAntenna, PatternOfFourCyclic)
{
    // Sample 8 goes to pattern[1], 9 to pattern[2], 10 to pattern[3] and 11 to pattern[0]. So
    // antenna 9, listed first, receives samples 11, 15, 19 and 23.
    const std::vector<uint8_t> pattern{9, 4, 6, 2};
    std::vector<Sample> samples;
    for (int i = 0; i < 24; ++i)
        samples.emplace_back(i, 0);
    // Key 77 is not in the pattern. Its absence afterwards shows group_by_antenna clears the map
    // before filling it.
    AntennaSamples map{{77, {}}};
    std::vector<Sample> reference;
    group_by_antenna(samples, pattern, map, reference);
    // The first eight samples are the reference period and go to `reference`, not to any antenna.
    ASSERT_EQ(reference.size(), 8u);
    EXPECT_EQ(reference[7].real(), 7);
    ASSERT_EQ(map.size(), 4u);  // emptied first
    const std::map<int, std::vector<double>> expected{
        {4, {8, 12, 16, 20}}, {6, {9, 13, 17, 21}}, {2, {10, 14, 18, 22}}, {9, {11, 15, 19, 23}}};
    for (const auto& [id, list] : expected) {
        ASSERT_EQ(map[id].size(), list.size()) << id;
        for (size_t k = 0; k < list.size(); ++k)
            EXPECT_EQ(map[id][k].real(), list[k]) << id;
    }
}

// A tone that advances 0.3 rad per microsecond, seen on every antenna with a
// fixed per-antenna phase: after offset removal the reference antenna's
// samples have phase 0.
TEST(RemoveFrequencyOffset, ReferencePhaseBecomesFlat)
{
    // Each sample's phase is 2.9 plus 0.3 rad per microsecond of its sample time plus its
    // antenna's phase. Removing the offset must strip the first two terms under both slot timings.
    for (int slot : {1, 2}) {
        SCOPED_TRACE(slot);
        const std::vector<uint8_t> pattern{0, 1, 2, 3};
        iq_report report{};
        report.slot_duration = slot;
        const auto time = slot == 1 ? sample_time_1us : sample_time_2us;
        const double antenna_phase[4] = {0.0, 1.1, -2.5, 3.0};
        for (int i = 0; i < 8 + 4 * 6; ++i) {
            const int ant = antenna_of_sample(i, pattern);
            report.samples.push_back(std::polar(0.8, 2.9 + 0.3 * time(i) + antenna_phase[ant]));
        }
        remove_frequency_offset(report, pattern);
        int checked = 0;
        for (size_t i = 0; i < report.samples.size(); ++i) {
            const int ant = antenna_of_sample((int)i, pattern);
            // std::remainder wraps the expected phase into [-pi, pi], the range std::arg returns.
            // Antenna 3's phase of 3.0 is already inside that range.
            EXPECT_NEAR(std::arg(report.samples[i]), std::remainder(antenna_phase[ant], 2 * kPi), 1e-9) << i;
            // Removing the offset only rotates the samples, so their magnitude of 0.8 is kept.
            EXPECT_NEAR(std::abs(report.samples[i]), 0.8, 1e-12);
            checked += ant == 0;
        }
        // Antenna 0 gets the 8 reference samples plus slots 11, 15, ..., 31, which are 6 more, for
        // 14 in all.
        EXPECT_EQ(checked, 8 + 6);
    }
}

TEST(RemoveFrequencyOffset, ShortCaptureIsLeftAlone)
{
    iq_report report{};
    report.slot_duration = 1;
    // Captures of 0, 1 and 7 samples are all shorter than the eight-sample reference period, and
    // each must come back unchanged.
    for (int n : {0, 1, 7}) {
        report.samples.assign(n, Sample(0.5, 0.25));
        remove_frequency_offset(report, {0});
        EXPECT_EQ(report.samples, std::vector<Sample>(n, Sample(0.5, 0.25)));
    }
}

TEST(AntennaSnr, CoherentOverScatter)
{
    // The mean is 1.0 and every sample lies 0.1 from it, so the scatter is 0.01. The ratio 1/0.01
    // gives 20 dB.
    EXPECT_NEAR(antenna_snr({{1.1, 0}, {0.9, 0}, {1.1, 0}, {0.9, 0}}), 10 * std::log10(1.0 / 0.01), 1e-9);
    // Identical samples have no scatter, so the ratio is infinite.
    EXPECT_EQ(antenna_snr({{0.5, 0.5}, {0.5, 0.5}}), std::numeric_limits<double>::infinity());
    // With no samples the result is NaN, not a number to compare.
    EXPECT_TRUE(std::isnan(antenna_snr({})));
}

TEST(CompensateAntennaPhases, RotatesByPairPhaseExceptReference)
{
    AntennaArray* lantong = array_for_kind(ArrayKind::LantongV1);
    AntennaSamples map{{0, {{1, 0}}}, {5, {{1, 0}, {0, 1}}}, {9, {{1, 0}}}};
    // The samples are taken at 2402 MHz with antenna 0 as the reference.
    compensate_antenna_phases(map, lantong, 2402e6, 0);
    // The reference antenna's samples stay as they were.
    EXPECT_EQ(map[0][0], Sample(1, 0));
    const double p5 = lantong->PairPhase(2402e6, 0, 5);
    EXPECT_NEAR(std::arg(map[5][0]), std::remainder(p5, 2 * kPi), 1e-12);
    // The second sample starts at phase pi/2, so the rotation by the pair phase adds to it.
    EXPECT_NEAR(std::arg(map[5][1]), std::remainder(p5 + kPi / 2, 2 * kPi), 1e-12);
    EXPECT_NEAR(std::arg(map[9][0]), std::remainder(lantong->PairPhase(2402e6, 0, 9), 2 * kPi), 1e-12);
}
