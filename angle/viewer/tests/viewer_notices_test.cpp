// The notices over the viewer's windows: when reports count as stopped, the
// lines shown, and where they are drawn.
#include "viewer_notices.h"
#include "notice_overlay.h"

#include "headless_frame.h"

#include <gtest/gtest.h>

namespace {

// The watch answers -1 until three whole seconds have passed since the last arrival, then the
// seconds since it rounded down: 141.7 - 100.0 = 41.7 gives 41.
TEST(ReportWatch, SilenceIsToldFromThreeSecondsAfterTheLastReport) {
    ReportWatch watch;
    EXPECT_EQ(watch.silent_seconds(100.0), -1);  // no report yet
    watch.arrived(100.0);
    EXPECT_EQ(watch.silent_seconds(100.0), -1);
    EXPECT_EQ(watch.silent_seconds(102.9), -1);
    EXPECT_EQ(watch.silent_seconds(103.0), 3);
    EXPECT_EQ(watch.silent_seconds(141.7), 41);
    // A new arrival restarts the count, so 142.0, only 0.3 s later, is silent again.
    watch.arrived(141.7);
    EXPECT_EQ(watch.silent_seconds(142.0), -1);
    EXPECT_EQ(watch.silent_seconds(141.0), -1);  // a clock step back says nothing
}

// An empty server text with -1 gives no lines at all; when both are present, the server text comes
// first.
TEST(NoticeLines, ServerNoticeFirstThenTheSilence) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(notice_lines("", -1), Lines{});
    EXPECT_EQ(notice_lines("", 12), Lines{"no reports have arrived for 12 s"});
    EXPECT_EQ(
        notice_lines("port 5000 is in use by another program: trying again every 3 s", 4),
        (Lines{"port 5000 is in use by another program: trying again every 3 s", "no reports have arrived for 4 s"}));
}

TEST(NoticeOverlay, LinesStandAtTheBottomRightOverEveryWindow) {
    plot_testing::HeadlessImGui gui(ImVec2(1280, 720));
    gui.new_frame();
    draw_notices({"first line", "second line"});
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // The foreground list is searched after draw_notices and before end_frame, inside the same
    // frame.
    const plot_testing::ColourHits text = plot_testing::find_colour(dl, kNoticeText);
    gui.end_frame();
    ASSERT_GT(text.count, 0);
    // The text keeps an 8-pixel margin from the bottom right corner yet ends within 20 pixels of
    // it.
    EXPECT_LE(text.max.x, 1280.0f - 8.0f);
    EXPECT_LE(text.max.y, 720.0f - 8.0f);
    EXPECT_GT(text.max.x, 1280.0f - 20.0f);  // right-aligned
    EXPECT_GT(text.max.y, 720.0f - 20.0f);
    EXPECT_LT(text.min.y, 720.0f - 2 * ImGui::GetFontSize());  // two lines

    // A frame with no lines leaves no pixel of the notice colour.
    gui.new_frame();
    draw_notices({});
    EXPECT_EQ(plot_testing::find_colour(ImGui::GetForegroundDrawList(), kNoticeText).count, 0);
    gui.end_frame();
}

}  // namespace
