// Plot panels drawn into a headless Dear ImGui frame.
#include "plot_panels.h"

#include "headless_frame.h"

#include <plot/plot.h>

#include <gtest/gtest.h>

namespace {

// Draws one panel per frame into a headless ImGui context and inspects the results through the
// plot library's plot lookup and the window's draw list.
class PanelsDraw : public ::testing::Test {
protected:
    // Each test creates its own plot context and destroys it afterwards, so every test starts with
    // no plots.
    PanelsDraw() { charts_ = plot::create_context(); }
    ~PanelsDraw() override { plot::destroy_context(charts_); }

    // Draws the panel inside a fixed 1800x1000 window placed at the origin of the 2000x1200
    // display. extra_width is passed on to draw.
    void frame(Plotter& panel, float extra_width = 0.0f) {
        gui_.new_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1800, 1000));
        ImGui::Begin("Plot");
        // The window's draw list is kept so the vertex counts can still be read after end_frame.
        dl_ = ImGui::GetWindowDrawList();
        panel.draw(extra_width);
        ImGui::End();
        gui_.end_frame();
    }

    static std::vector<std::string> labels(const plot::PlotInfo* info) {
        std::vector<std::string> out;
        // Only the X axis tick labels are collected.
        for (const plot::Tick& t : info->ticks[plot::AxisX]) out.push_back(t.label);
        return out;
    }

    plot_testing::HeadlessImGui gui_{ImVec2(2000, 1200)};
    plot::Context* charts_;
    ImDrawList* dl_ = nullptr;
};

TEST_F(PanelsDraw, BarsWithTheirIndexAsTickLabels) {
    const float v[] = {10, 20, 15, 5};
    on_antenna_values(4, v);
    frame(snr_panel);  // the chart fits the new bars from the next frame on
    frame(snr_panel);
    const plot::PlotInfo* info = plot::find_plot("SNR");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(labels(info), (std::vector<std::string>{"0", "1", "2", "3"}));
    // Each bar is counted as four vertices in the first item colour, so four bars give 16.
    EXPECT_EQ(plot_testing::find_colour(dl_, plot::item_colour(0)).count, 4 * 4);
    EXPECT_FLOAT_EQ(info->frame.max.x - info->frame.min.x, kSnrPanelWidth);
    EXPECT_FLOAT_EQ(info->frame.max.y - info->frame.min.y, kPanelHeight);
    EXPECT_TRUE(info->legend.empty());

    // No values: no bars and no custom ticks.
    on_antenna_values(0, nullptr);
    frame(snr_panel);
    EXPECT_EQ(plot_testing::find_colour(dl_, plot::item_colour(0)).count, 0);
    // With no bars, the labels come from the chart's own tick placement instead of the bar
    // indices.
    EXPECT_EQ(labels(plot::find_plot("SNR")), (std::vector<std::string>{"0", "0.5", "1", "1.5", "2", "2.5", "3"}));
}

TEST_F(PanelsDraw, OnlyTheFirst32BarsGetTickLabels) {
    std::vector<float> v(40, 3.0f);
    on_antenna_values(40, v.data());
    frame(snr_panel);
    frame(snr_panel);
    const auto got = labels(plot::find_plot("SNR"));
    // Only 32 of the 40 bars get labels, numbered 0 to 31.
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got.front(), "0");
    EXPECT_EQ(got.back(), "31");
    // All 40 bars are still drawn: 40 × 4 = 160 vertices.
    EXPECT_EQ(plot_testing::find_colour(dl_, plot::item_colour(0)).count, 40 * 4);
}

TEST_F(PanelsDraw, AmplitudePanelSnapsToNewSamplesAndIsWiderForOtherHosts) {
    // The samples are scaled by 1/127, so the amplitudes come out as 10, 20 and 15. The Y1 range
    // is the data span 10 to 20 widened by 1 on each side, giving 9 to 21.
    const std::vector<std::complex<double>> s = {{10.0 / 127, 0}, {0, 20.0 / 127}, {-15.0 / 127, 0}};
    on_iq_samples(false, nullptr, 0.0f, &s);
    frame(iq_panel, 100.0f);
    const plot::PlotInfo* info = plot::find_plot("IQ");
    ASSERT_NE(info, nullptr);
    // The extra width of 100 is added to the panel's fixed width.
    EXPECT_FLOAT_EQ(info->frame.max.x - info->frame.min.x, kIqPanelWidth + 100.0f);
    EXPECT_NEAR(info->limits[plot::AxisX].min, 0.0, 1e-9);
    EXPECT_NEAR(info->limits[plot::AxisX].max, 2.0, 1e-9);
    EXPECT_NEAR(info->limits[plot::AxisY1].min, 9.0, 1e-5);
    EXPECT_NEAR(info->limits[plot::AxisY1].max, 21.0, 1e-5);
    EXPECT_EQ(info->legend, (std::vector<std::string>{"Amplitude", "Phase"}));
    // The limits were applied during the frame, so the dirty flag is already cleared.
    EXPECT_FALSE(iq_panel.limits_dirty);
    frame(iq_panel, 100.0f);  // the phase axis fits its data
    // The phases are 0, 90 and 180 degrees, so the fitted phase axis spans 0 to 180.
    EXPECT_NEAR(plot::find_plot("IQ")->limits[plot::AxisY2].max, 180.0, 1e-3);
    EXPECT_NEAR(plot::find_plot("IQ")->limits[plot::AxisY2].min, 0.0, 1e-3);
}

}  // namespace
