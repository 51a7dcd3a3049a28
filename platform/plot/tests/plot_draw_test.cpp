// Charts drawn into a headless Dear ImGui frame, checked on the draw list.
#include <plot/plot.h>

#include "headless_frame.h"
#include "plot_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using plot_testing::find_colour;

// The plot context is created after the ImGui context (gui_ is built before the constructor body)
// and destroyed before it (the destructor body runs before gui_ is destroyed).
class PlotDraw : public ::testing::Test {
protected:
    PlotDraw() { ctx_ = plot::create_context(); }
    ~PlotDraw() override { plot::destroy_context(ctx_); }

    // One frame with a window holding whatever `body` draws; returns the
    // index of the first vertex the body added.
    int frame(const std::function<void()>& body) {
        gui_.new_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 800));
        ImGui::Begin("charts");
        dl_ = ImGui::GetWindowDrawList();
        // Vertices before this index belong to the window itself, so searches that start here see
        // only what the body drew.
        const int first = dl_->VtxBuffer.Size;
        body();
        ImGui::End();
        gui_.end_frame();
        return first;
    }

    plot_testing::HeadlessImGui gui_;
    plot::Context* ctx_;
    ImDrawList* dl_ = nullptr;
};

TEST_F(PlotDraw, BarsSitAtTheirIndexWithTheGivenWidth) {
    const float values[] = {1.0f, 2.0f, 3.0f, 4.0f};
    int first = frame([&] {
        // Cond::Always applies the limits in this very frame; X spans -1..4, which is 5 units,
        // hence the division by 5.0 below.
        plot::set_next_axis_limits(plot::AxisX, -1.0, 4.0, plot::Cond::Always);
        plot::set_next_axis_limits(plot::AxisY1, 0.0, 5.0, plot::Cond::Always);
        ASSERT_TRUE(plot::begin_plot("bars", ImVec2(600, 400)));
        plot::plot_bars("", values, 4, 0.5);
        plot::end_plot();
    });
    const plot::PlotInfo* info = plot::find_plot("bars");
    ASSERT_NE(info, nullptr);
    const float px_per_x = (info->area.max.x - info->area.min.x) / 5.0f;
    const float px_per_y = (info->area.max.y - info->area.min.y) / 5.0f;
    const auto hits = find_colour(dl_, plot::item_colour(0), first);
    // Each AddRectFilled adds 4 vertices, so four bars give 16.
    EXPECT_EQ(hits.count, 16);  // four filled rectangles
    // Lowest left corner: bar 0 from x = -0.25; highest right: bar 3 to 3.25.
    EXPECT_NEAR(hits.min.x, info->area.min.x + 0.75f * px_per_x, 0.5f);
    EXPECT_NEAR(hits.max.x, info->area.min.x + 4.25f * px_per_x, 0.5f);
    // The tallest bar (value 4) reaches 4 units above the baseline, and the baseline at 0 is the
    // bottom edge of the area.
    EXPECT_NEAR(hits.min.y, info->area.max.y - 4.0f * px_per_y, 0.5f);
    EXPECT_NEAR(hits.max.y, info->area.max.y, 0.5f);
    EXPECT_TRUE(info->legend.empty());  // the empty label has no entry
}

TEST_F(PlotDraw, CustomTicksReplaceTheAutomaticOnes) {
    const double pos[] = {0.0, 1.0, 2.0};
    const char* const labels[] = {"a", "b", "c"};
    frame([&] {
        plot::set_next_axis_limits(plot::AxisX, -0.5, 2.5, plot::Cond::Always);
        // The range -0.5..2.5 holds all three positions, so all three labelled ticks survive the
        // range filter.
        plot::set_next_axis_ticks(plot::AxisX, pos, 3, labels, false);
        ASSERT_TRUE(plot::begin_plot("ticks", ImVec2(600, 400)));
        plot::end_plot();
    });
    const auto& ticks = plot::find_plot("ticks")->ticks[plot::AxisX];
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].label, "a");
    EXPECT_EQ(ticks[2].label, "c");
    // Custom ticks hold for one chart only.
    frame([&] {
        ASSERT_TRUE(plot::begin_plot("ticks", ImVec2(600, 400)));
        plot::end_plot();
    });
    // The next frame sets no ticks, so the first tick is again a number, "-0.5", at the lower
    // limit kept from the first frame.
    EXPECT_EQ(plot::find_plot("ticks")->ticks[plot::AxisX].front().label, "-0.5");
}

TEST_F(PlotDraw, OnceLimitsApplyOnlyToANewChartAlwaysLimitsEveryTime) {
    auto draw = [&](plot::Cond cond, double max) {
        frame([&] {
            plot::set_next_axis_limits(plot::AxisY1, 0.0, max, cond);
            ASSERT_TRUE(plot::begin_plot("limits", ImVec2(600, 400)));
            plot::end_plot();
        });
        return plot::find_plot("limits")->limits[plot::AxisY1].max;
    };
    // First frame: the chart is new, so Once applies 10; second: Once is ignored for a known
    // chart; third: Always overrides with 30.
    EXPECT_EQ(draw(plot::Cond::Once, 10.0), 10.0);
    EXPECT_EQ(draw(plot::Cond::Once, 20.0), 10.0);
    EXPECT_EQ(draw(plot::Cond::Always, 30.0), 30.0);
}

TEST_F(PlotDraw, EmptyOrBrokenLimitsStayUsable) {
    frame([&] {
        // A zero-width range is widened to ±0.5 around its value; a NaN bound rejects the request
        // and leaves the default 0..1.
        plot::set_next_axis_limits(plot::AxisY1, 0.0, 0.0, plot::Cond::Always);
        plot::set_next_axis_limits(plot::AxisX, 0.0, std::nan(""), plot::Cond::Always);
        ASSERT_TRUE(plot::begin_plot("flat", ImVec2(600, 400)));
        plot::end_plot();
    });
    const plot::PlotInfo* info = plot::find_plot("flat");
    EXPECT_EQ(info->limits[plot::AxisY1].min, -0.5);
    EXPECT_EQ(info->limits[plot::AxisY1].max, 0.5);
    EXPECT_EQ(info->limits[plot::AxisX].min, 0.0);  // kept the default
    EXPECT_EQ(info->limits[plot::AxisX].max, 1.0);
}

TEST_F(PlotDraw, AxesWithoutLimitsFitTheFirstData) {
    const float xs[] = {0, 1, 2, 3};
    const float amp[] = {5, 7, 6, 9};
    const float deg[] = {-90, 0, 90, 180};
    plot::PlotSetup setup;
    setup.y2_enabled = true;
    setup.y2_label = "Degree";
    setup.y2_grid = false;
    setup.legend = plot::LegendPlace::OutsideBelowInRow;
    auto draw = [&] {
        frame([&] {
            ASSERT_TRUE(plot::begin_plot("fit", ImVec2(650, 400), setup));
            plot::plot_line("Amplitude", xs, amp, 4);
            plot::plot_line("Phase", xs, deg, 4, plot::AxisY2);
            plot::end_plot();
        });
        return plot::find_plot("fit");
    };
    // The limits are read after a second frame, once the data extents noted while drawing have
    // been applied.
    draw();
    const plot::PlotInfo* info = draw();
    EXPECT_EQ(info->limits[plot::AxisX].max, 3.0);
    EXPECT_EQ(info->limits[plot::AxisY1].min, 5.0);
    EXPECT_EQ(info->limits[plot::AxisY1].max, 9.0);
    EXPECT_EQ(info->limits[plot::AxisY2].min, -90.0);
    EXPECT_EQ(info->limits[plot::AxisY2].max, 180.0);
    // Y2 still gets ticks even though its grid is turned off.
    EXPECT_FALSE(info->ticks[plot::AxisY2].empty());
    EXPECT_EQ(info->legend, (std::vector<std::string>{"Amplitude", "Phase"}));
    // The legend row lies below the plot area, inside the chart.
    EXPECT_LT(info->area.max.y + 2 * ImGui::GetFontSize(), info->frame.max.y);
    // The phase line goes from the bottom to the top of the plot area.
    const auto phase = find_colour(dl_, plot::item_colour(1), 0, ImVec2(info->area.min.x - 4, info->area.min.y - 4),
                                   ImVec2(info->area.max.x + 4, info->area.max.y + 4));
    // Vertices of colour 1 are searched in the area grown by 4 px to allow for line width;
    // -90..180 fitted to Y2 should span the full height within 3 px.
    EXPECT_NEAR(phase.max.y, info->area.max.y, 3.0f);
    EXPECT_NEAR(phase.min.y, info->area.min.y, 3.0f);
}

TEST_F(PlotDraw, WheelZoomsAroundTheMouseAndDragPans) {
    auto draw = [&] {
        frame([&] {
            plot::set_next_axis_limits(plot::AxisX, 0.0, 10.0, plot::Cond::Once);
            plot::set_next_axis_limits(plot::AxisY1, 0.0, 10.0, plot::Cond::Once);
            ASSERT_TRUE(plot::begin_plot("mouse", ImVec2(600, 400)));
            plot::end_plot();
        });
        return *plot::find_plot("mouse");
    };
    // Once sets 0..10 on both axes when the chart first appears; later frames keep whatever zoom
    // and pan produce.
    plot::PlotInfo info = draw();
    ImGuiIO& io = ImGui::GetIO();
    // Mouse at x = 2, y = 5 of the chart.
    const float w = info.area.max.x - info.area.min.x;
    const float h = info.area.max.y - info.area.min.y;
    // 0.2 of the width on 0..10 is x = 2; half the height is y = 5.
    io.MousePos = ImVec2(info.area.min.x + 0.2f * w, info.area.min.y + 0.5f * h);
    // A frame with the mouse already in place lets the chart register the hover before the wheel
    // event arrives.
    draw();  // hover
    io.MouseWheel = 1.0f;
    draw();
    io.MouseWheel = 0.0f;
    info = draw();
    // One notch forward scales the span by 0.9 around the mouse: the distances 2 and 8 become 1.8
    // and 7.2, giving 0.2..9.2.
    EXPECT_NEAR(info.limits[plot::AxisX].min, 2.0 - 2.0 * 0.9, 1e-3);
    EXPECT_NEAR(info.limits[plot::AxisX].max, 2.0 + 8.0 * 0.9, 1e-3);
    // The Y span also scales, from 10 to 9.
    EXPECT_NEAR(info.limits[plot::AxisY1].max - info.limits[plot::AxisY1].min, 9.0, 1e-3);

    // Zooming in stops before the range gets too small to draw.
    io.MouseWheel = 1.0f;
    // Four hundred notches would shrink the span by 0.9^400; the checks require only a positive,
    // finite range.
    for (int i = 0; i < 400; ++i) info = draw();
    io.MouseWheel = 0.0f;
    info = draw();
    EXPECT_GT(info.limits[plot::AxisX].max - info.limits[plot::AxisX].min, 0.0);
    EXPECT_TRUE(std::isfinite(info.limits[plot::AxisX].max));

    // Drag 60 pixels to the right: the X range moves left by 60 pixels' worth.
    const plot::Range before = info.limits[plot::AxisX];
    const float width_now = info.area.max.x - info.area.min.x;
    // Press, move and release each happen in their own frame so the chart sees the drag begin,
    // move and end.
    io.MouseDown[0] = true;
    draw();
    io.MousePos.x += 60.0f;
    info = draw();
    io.MouseDown[0] = false;
    info = draw();
    // 60 px as a fraction of the area width, times the X span; dragging right moves the range
    // toward lower values.
    const double shift = 60.0 / width_now * (before.max - before.min);
    EXPECT_NEAR(info.limits[plot::AxisX].min, before.min - shift, 1e-3);
}

TEST_F(PlotDraw, WheelBackOverAnAxisVerticalDragAndDoubleClickRefit) {
    const float xs[] = {0, 1, 2, 3};
    const float ys[] = {5, 7, 6, 9};
    auto draw = [&] {
        frame([&] {
            ASSERT_TRUE(plot::begin_plot("nav", ImVec2(600, 400)));
            plot::plot_line("data", xs, ys, 4);
            plot::end_plot();
        });
        return *plot::find_plot("nav");
    };
    draw();
    plot::PlotInfo info = draw();  // fitted: X 0..3, Y 5..9
    ASSERT_DOUBLE_EQ(info.limits[plot::AxisY1].min, 5.0);
    const plot::Rect area = info.area;
    const ImVec2 centre((area.min.x + area.max.x) / 2, (area.min.y + area.max.y) / 2);
    ImGuiIO& io = ImGui::GetIO();
    auto wheel = [&](ImVec2 at, float notches) {
        io.MousePos = at;
        draw();  // hover
        io.MouseWheel = notches;
        draw();
        io.MouseWheel = 0.0f;
        return draw();
    };
    auto span = [](const plot::PlotInfo& i, plot::Axis a) { return i.limits[a].max - i.limits[a].min; };

    // Wheel back over the middle: every axis widens around the mouse.
    info = wheel(centre, -1.0f);
    EXPECT_NEAR(span(info, plot::AxisX), 3.0 / 0.9, 1e-3);
    EXPECT_NEAR(info.limits[plot::AxisX].min, 1.5 - 1.5 / 0.9, 1e-3);
    EXPECT_NEAR(span(info, plot::AxisY1), 4.0 / 0.9, 1e-3);

    // Over the X axis, below the plot area: only X zooms.
    info = wheel(ImVec2(centre.x, info.area.max.y + 5), 1.0f);
    EXPECT_NEAR(span(info, plot::AxisX), 3.0, 1e-3);
    EXPECT_NEAR(span(info, plot::AxisY1), 4.0 / 0.9, 1e-3);

    // Dragging 40 pixels down moves the Y range up by 40 pixels' worth.
    const plot::Range y = info.limits[plot::AxisY1];
    const float height = info.area.max.y - info.area.min.y;
    // A hover frame comes before the press so the drag starts over the plot area.
    io.MousePos = centre;
    draw();
    io.MouseDown[0] = true;
    draw();
    io.MousePos.y += 40.0f;
    draw();
    io.MouseDown[0] = false;
    info = draw();
    // Pixel Y grows downward, so a drag down adds to both Y limits.
    const double shift = 40.0 / height * (y.max - y.min);
    EXPECT_NEAR(info.limits[plot::AxisY1].min, y.min + shift, 1e-3);
    EXPECT_NEAR(info.limits[plot::AxisY1].max, y.max + shift, 1e-3);

    // A double click fits every axis to the data again.
    for (bool down : {true, false, true, false}) {
        io.MouseDown[0] = down;
        draw();
    }
    info = draw();
    EXPECT_DOUBLE_EQ(info.limits[plot::AxisX].min, 0.0);
    EXPECT_DOUBLE_EQ(info.limits[plot::AxisX].max, 3.0);
    EXPECT_DOUBLE_EQ(info.limits[plot::AxisY1].min, 5.0);
    EXPECT_DOUBLE_EQ(info.limits[plot::AxisY1].max, 9.0);
}

}  // namespace

namespace {

TEST_F(PlotDraw, LegendInsideListsLabelledItemsAtTheTopLeft) {
    const float xs[] = {0, 1};
    const float ys[] = {0, 1};
    const float bars[] = {1};
    int first = frame([&] {
        ASSERT_TRUE(plot::begin_plot("legend", ImVec2(600, 400)));
        plot::plot_line("first", xs, ys, 2);
        // "##hidden" adds no legend entry but is still item 1 and uses colour 1.
        plot::plot_line("##hidden", xs, ys, 2);
        // "bars##1" is shown as "bars"; the text after "##" is dropped.
        plot::plot_bars("bars##1", bars, 1, 0.5);
        plot::end_plot();
    });
    const plot::PlotInfo* info = plot::find_plot("legend");
    EXPECT_EQ(info->legend, (std::vector<std::string>{"first", "bars"}));
    // items counts every plotted item, listed in the legend or not.
    EXPECT_EQ(info->items, 3);
    // The swatch of the third item lies in the top-left corner of the area.
    const auto swatch = find_colour(dl_, plot::item_colour(2), first, ImVec2(info->area.min.x, info->area.min.y),
                                    ImVec2(info->area.min.x + 40, info->area.min.y + 60));
    // One filled swatch is 4 vertices in the searched corner.
    EXPECT_EQ(swatch.count, 4);
}

}  // namespace
