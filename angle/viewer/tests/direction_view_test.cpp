// The direction view drawn into a headless Dear ImGui frame.
#include "direction_view.h"
#include "direction_geometry.h"
#include "fake_engine_api.h"
#include "viewer_layout.h"

#include "headless_frame.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <numbers>

namespace {

using plot_testing::find_colour;

class DirectionView : public ::testing::Test {
protected:
    // Draws the view in a window at (0, 0) of the given size; returns the
    // window's draw list (valid until the next frame). The first frame only
    // creates the window and sizes it, so the fake's counters start after it.
    ImDrawList* draw(ImVec2 size) {
        const WindowPlace place{ImVec2(0, 0), size};
        gui_.new_frame();
        show_result(place);
        ImGui::SetWindowPos("Direction Result", ImVec2(0, 0));
        ImGui::SetWindowSize("Direction Result", size);
        gui_.end_frame();
        FakeEngine& e = FakeEngine::get();
        e.walks = 0;
        e.forget_calls.clear();

        gui_.new_frame();
        show_result(place);
        ImGuiWindow* w = ImGui::FindWindowByName("Direction Result");
        gui_.end_frame();
        return w->DrawList;
    }
    plot_testing::HeadlessImGui gui_{ImVec2(2000, 1200)};
};

TEST_F(DirectionView, TagsAtTheirDirectionFadingWithAge) {
    FakeEngine& e = FakeEngine::install();
    const float half_pi = std::numbers::pi_v<float> / 2;
    e.tags = {
        {"R:AA", half_pi, 0.0f, 1.5f, 990.0, 0x0000FFu},  // 10 s old, red, straight up
        {"R:BB", 0.0f, half_pi, 2.0f, 1000.0, 0x00FF00u},  // new, green, centre
        {"R:CC", 0.0f, 0.0f, 3.0f, 975.0, 0xFF0000u},     // 25 s old: not drawn
        {"R:DD", 0.0f, 0.0f, 3.0f, 960.0, 0xFF0000u},     // 40 s old: forgotten
    };
    ImDrawList* dl = draw(ImVec2(1500, 900));
    // Centre (750, 450), R = 415.
    const auto red = find_colour(dl, IM_COL32(255, 0, 0, 127));
    ASSERT_GT(red.count, 0);
    EXPECT_NEAR(red.centre.x, 750.0f, 0.5f);
    EXPECT_NEAR(red.centre.y, 450.0f - 415.0f, 0.5f);
    EXPECT_LE(red.max.x - red.min.x, 11.0f);  // radius 5
    const auto green = find_colour(dl, IM_COL32(0, 255, 0, 255));
    ASSERT_GT(green.count, 0);
    EXPECT_NEAR(green.centre.x, 750.0f, 0.5f);
    EXPECT_NEAR(green.centre.y, 450.0f, 0.5f);
    for (int alpha = 0; alpha < 256; ++alpha) EXPECT_EQ(find_colour(dl, IM_COL32(0, 0, 255, alpha)).count, 0);

    // The engine was told to forget tags older than 30 s.
    EXPECT_EQ(e.forget_calls, std::vector<double>{970.0});
    EXPECT_EQ(e.tags.size(), 3u);
    // Labels: text in grey beside the dots.
    const auto labels = find_colour(dl, IM_COL32(150, 150, 150, 255));
    EXPECT_GT(labels.count, 0);
    EXPECT_GE(labels.min.x, 750.0f + 8.0f - 0.5f);
}

TEST_F(DirectionView, GridCirclesAndLinesSpanTheRadius) {
    FakeEngine::install();
    ImDrawList* dl = draw(ImVec2(1500, 900));
    const auto grid = find_colour(dl, IM_COL32(0, 50, 0, 255));
    // The 0-degree diameter runs from x = 335 to 1165; the azimuth arc is at
    // 1.5 R to the right.
    EXPECT_NEAR(grid.min.x, 750.0f - 415.0f, 3.0f);
    EXPECT_NEAR(grid.max.x, 750.0f + 1.5f * 415.0f, 3.0f);
    EXPECT_NEAR(grid.min.y, 450.0f - 415.0f, 3.0f);
    EXPECT_GT(find_colour(dl, IM_COL32(80, 100, 0, 255)).count, 0);  // angle labels
}

TEST_F(DirectionView, LabelsStayInsideASquareView) {
    // A view narrower than high (so the width sets the radius): a tag near 0
    // degrees on the outer circle, one at 180 degrees and one at the bottom.
    FakeEngine& e = FakeEngine::install();
    const float pi = std::numbers::pi_v<float>;
    e.tags = {
        {"P:66:55:44:33:22:11", 0.05f, 0.0f, 1.8f, 1000.0, 0x0000FFu},
        {"P:66:55:44:33:22:12", pi, 0.0f, 12.3f, 1000.0, 0x00FF00u},
        {"P:66:55:44:33:22:13", -pi / 2, 0.0f, 2.0f, 1000.0, 0xFF0000u},
    };
    const ImVec2 size(600, 640);
    ImDrawList* dl = draw(size);
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    // Tag labels, angle labels and elevation labels; the signs right of the
    // circle are not meant to fit a square view.
    const float radius = direction_frame(ImVec2(0, 0), size, angle_label_room()).radius;
    const float signs = size.x / 2 + 1.25f * radius;
    for (ImU32 colour : {IM_COL32(150, 150, 150, 255), IM_COL32(80, 100, 0, 255), IM_COL32(0, 100, 0, 255)}) {
        const auto text = find_colour(dl, colour, 0, ImVec2(-1e9f, -1e9f), ImVec2(signs - 1, 1e9f));
        ASSERT_GT(text.count, 0);
        EXPECT_GE(text.min.x, padding.x) << std::hex << colour;
        EXPECT_LE(text.max.x, size.x - padding.x) << std::hex << colour;
        EXPECT_GE(text.min.y, padding.y) << std::hex << colour;
        EXPECT_LE(text.max.y, size.y - padding.y) << std::hex << colour;
    }
    // The label near 0 degrees went to the left of its dot.
    const auto dot = find_colour(dl, IM_COL32(255, 0, 0, 255));
    const auto label = find_colour(dl, IM_COL32(150, 150, 150, 255), 0, ImVec2(dot.centre.x - 300, dot.centre.y - 10),
                                   ImVec2(size.x, dot.centre.y + 40));
    ASSERT_GT(label.count, 0);
    EXPECT_LT(label.max.x, dot.centre.x);
}

TEST_F(DirectionView, SmallWindowDrawsNothingAndLeavesTagsAlone) {
    FakeEngine& e = FakeEngine::install();
    e.tags = {{"R:AA", 0.0f, 0.0f, 1.0f, 0.0, 0xFFFFFFu}};
    ImDrawList* dl = draw(ImVec2(269, 900));
    EXPECT_EQ(find_colour(dl, IM_COL32(0, 50, 0, 255)).count, 0);
    EXPECT_EQ(e.walks, 0);
    EXPECT_TRUE(e.forget_calls.empty());
}

}  // namespace
