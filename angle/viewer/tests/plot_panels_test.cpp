// Data side of the plot panels: callbacks, samples and ranges.
#include "plot_panels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The panels are globals shared by every test in this file, so each test first empties them and
// marks their limits clean. x_max and y_max are set below their minimums.
void reset_panels() {
    snr_panel.values.clear();
    snr_panel.labels.clear();
    snr_panel.limits_dirty = false;
    for (AmplitudePlotter* p : {&iq_panel, &iq_pp_panel}) {
        p->index.clear();
        p->amplitude.clear();
        p->phase.clear();
        p->x_min = p->y_min = 0.0;
        p->x_max = p->y_max = -1.0;
        p->limits_dirty = false;
    }
}

TEST(PlotPanels, AntennaValuesBecomeLabelledBars) {
    reset_panels();
    const float v[] = {3.5f, 7.0f, 1.0f, 9.0f};
    on_antenna_values(4, v);
    EXPECT_EQ(snr_panel.values, (std::vector<float>{3.5f, 7.0f, 1.0f, 9.0f}));
    EXPECT_EQ(snr_panel.labels, (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_TRUE(snr_panel.limits_dirty);

    snr_panel.limits_dirty = false;
    on_antenna_values(0, nullptr);
    EXPECT_TRUE(snr_panel.values.empty());
    EXPECT_TRUE(snr_panel.labels.empty());
    EXPECT_TRUE(snr_panel.limits_dirty);
    // A negative count leaves the values empty, the same as a count of 0.
    on_antenna_values(-3, nullptr);
    EXPECT_TRUE(snr_panel.values.empty());
}

TEST(PlotPanels, SamplesGiveAmplitudePhaseAndRanges) {
    reset_panels();
    const std::vector<std::complex<double>> s = {{1, 0}, {0, 1}, {-1, 0}};
    on_iq_samples(false, nullptr, -40.0f, &s);
    EXPECT_EQ(iq_panel.index, (std::vector<float>{0, 1, 2}));
    // Amplitude is the sample's magnitude times 127, so each unit sample gives 127.
    EXPECT_EQ(iq_panel.amplitude, (std::vector<float>{127, 127, 127}));
    EXPECT_FLOAT_EQ(iq_panel.phase[0], 0.0f);
    EXPECT_FLOAT_EQ(iq_panel.phase[1], 90.0f);
    // Phase is the angle of the sample in degrees: (0,1) gives 90 and (-1,0) gives 180.
    EXPECT_FLOAT_EQ(iq_panel.phase[2], 180.0f);
    EXPECT_TRUE(iq_panel.limits_dirty);
    // The first argument is false here, so the samples go only to iq_panel.
    EXPECT_TRUE(iq_pp_panel.index.empty());  // raw samples go to "IQ" only

    // Equal amplitudes: the Y range falls back to +-fallback_half_range.
    iq_panel.fallback_half_range = 2.0;
    // X runs from index 0 to the last index, 2. All three amplitudes equal 127, so Y has no span
    // of its own.
    const AxisLimits l = iq_panel.effective_limits();
    EXPECT_EQ(l.x_min, 0.0);
    EXPECT_EQ(l.x_max, 2.0);
    EXPECT_EQ(l.y_min, -2.0);
    EXPECT_EQ(l.y_max, 2.0);
    // Put back to 0 so that later tests, which share this global panel, see the usual value.
    iq_panel.fallback_half_range = 0.0;
}

TEST(PlotPanels, AmplitudeRangeHasTenPercentMargins) {
    reset_panels();
    // Amplitudes 10 and 20 give a span of 10, and 10% of that is 1 on each side: 9 to 21. The
    // sample (0, -20/127) has a phase of -90.
    const std::vector<std::complex<double>> s = {{10.0 / 127, 0}, {0, -20.0 / 127}};
    // true sends the samples to iq_pp_panel.
    on_iq_samples(true, nullptr, 0.0f, &s);
    EXPECT_NEAR(iq_pp_panel.y_min, 9.0, 1e-5);
    EXPECT_NEAR(iq_pp_panel.y_max, 21.0, 1e-5);
    EXPECT_FLOAT_EQ(iq_pp_panel.phase[1], -90.0f);
}

TEST(PlotPanels, EmptyCaptureKeepsThePreviousRanges) {
    reset_panels();
    const std::vector<std::complex<double>> s = {{10.0 / 127, 0}, {20.0 / 127, 0}};
    on_iq_samples(false, nullptr, 0.0f, &s);
    // The flag is cleared so the test can check whether the empty capture sets it again.
    iq_panel.limits_dirty = false;
    const std::vector<std::complex<double>> none;
    on_iq_samples(false, nullptr, 0.0f, &none);
    EXPECT_TRUE(iq_panel.index.empty());
    EXPECT_TRUE(iq_panel.amplitude.empty());
    EXPECT_NEAR(iq_panel.y_min, 9.0, 1e-5);
    EXPECT_NEAR(iq_panel.y_max, 21.0, 1e-5);
    // x_max stays at 1, the last index of the earlier two-sample capture.
    EXPECT_EQ(iq_panel.x_max, 1.0);
    EXPECT_FALSE(iq_panel.limits_dirty);
}

}  // namespace
