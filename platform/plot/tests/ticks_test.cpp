/*
 * Tests the tick arithmetic without any drawing: the choice of step, the placement and labels of
 * automatic ticks, the formatting of -0, and the filtering of custom ticks by range.
 */
#include "plot_ticks.h"

#include <gtest/gtest.h>

namespace {

TEST(PlotTicks, NiceStepsAreOneTwoOrFiveTimesAPowerOfTen) {
    struct Case { double span; int target; double step; };
    const Case cases[] = {
        {10.0, 5, 2.0}, {10.0, 10, 1.0}, {1.0, 4, 0.2}, {360.0, 8, 50.0},
        {0.003, 3, 0.001}, {700.0, 2, 500.0}, {0.0, 5, 0.0}, {-1.0, 5, 0.0},
    };
    // Streaming the span names the failing case.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(plot::nice_step(c.span, c.target), c.step) << c.span;
}

TEST(PlotTicks, AutoTicksCoverTheRangeAtStepMultiples) {
    // 500 / 100 gives target 5; span 11.5 gives raw 2.3, step 2; k runs from ceil(-0.5) to
    // floor(5.25), giving ticks 0, 2, ..., 10.
    const auto ticks = plot::auto_ticks({-1.0, 10.5}, 500.0f, 100.0f);
    ASSERT_EQ(ticks.size(), 6u);
    EXPECT_EQ(ticks.front().label, "0");
    EXPECT_EQ(ticks.back().label, "10");
    // A zero span makes nice_step return 0, which yields no ticks.
    EXPECT_TRUE(plot::auto_ticks({3.0, 3.0}, 500.0f, 100.0f).empty());
}

TEST(PlotTicks, NegativeZeroPrintsAsZero) {
    EXPECT_EQ(plot::format_tick(-0.0), "0");
    EXPECT_EQ(plot::format_tick(-180.0), "-180");
    EXPECT_EQ(plot::format_tick(0.25), "0.25");
}

TEST(PlotTicks, CustomTicksOutsideTheRangeAreLeftOut) {
    const std::vector<double> pos = {-1.0, 0.0, 1.0, 2.0};
    const std::vector<std::string> labels = {"a", "b", "c", "d"};
    const auto ticks = plot::custom_ticks({0.0, 1.5}, pos, &labels);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].label, "b");
    EXPECT_EQ(ticks[1].label, "c");
    // Positions 0, 1 and 2 lie inside 0..3, so index 2 is the position 2.0, formatted as "2".
    EXPECT_EQ(plot::custom_ticks({0.0, 3.0}, pos, nullptr)[2].label, "2");
}

}  // namespace
