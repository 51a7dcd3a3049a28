// One viewer frame: line hand-over and which windows are drawn.
#include "engine_results.h"
#include "fake_engine_api.h"
#include "line_server.h"
#include "notice_overlay.h"
#include "viewer_app.h"
#include "viewer_notices.h"
#include "viewer_state.h"

#include "headless_frame.h"

#include <plot/plot.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

namespace {

class ViewerFrame : public ::testing::Test {
protected:
    // FakeEngine::install provides the engine every frame calls. The constructor then resets the
    // global state shared by all tests: the line slot is released and the engine results, report
    // watch and server notice are cleared.
    ViewerFrame() : engine_(FakeEngine::install()) {
        charts_ = plot::create_context();
        line_slot.release();
        engine_results() = EngineResults();
        report_watch() = ReportWatch();
        server_notice.clear();
    }
    ~ViewerFrame() override { plot::destroy_context(charts_); }

    void frame() {
        gui_.new_frame();
        viewer_frame(ViewerLook{});
        gui_.end_frame();
    }
    // Notice text drawn in the last frame, in the bottom right corner.
    static int notice_vertices() {
        // Counts vertices drawn in kNoticeText colour in the foreground draw list, inside a box
        // from half the display width and 100 pixels above the bottom out to the corner. On this
        // 2000x1200 display that box is (1000,1100) to (2000,1200).
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        return plot_testing::find_colour(ImGui::GetForegroundDrawList(), kNoticeText, 0,
                                         ImVec2(display.x / 2, display.y - 100), display)
            .count;
    }
    static bool drawn(const char* window) {
        // Active is true only for a window that was submitted in the latest frame.
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        return w && w->Active;
    }

    plot_testing::HeadlessImGui gui_{ImVec2(2000, 1200)};
    FakeEngine& engine_;
    plot::Context* charts_;
};

TEST_F(ViewerFrame, OneWaitingLineIsProcessedPerFrame) {
    ASSERT_TRUE(line_slot.offer("EXT3:AAAA", 9));
    EXPECT_FALSE(line_slot.offer("EXT3:BBBB", 9));  // a second line is dropped
    frame();
    EXPECT_EQ(engine_.processed, std::vector<std::string>{"EXT3:AAAA"});
    // The frame hands the waiting line to the engine and empties the slot, so a later offer is
    // accepted.
    EXPECT_EQ(line_slot.peek(), nullptr);
    frame();
    // A frame with no waiting line makes no process call.
    EXPECT_EQ(engine_.processed.size(), 1u);
    ASSERT_TRUE(line_slot.offer("CMD:subarray 1,2", 16));
    frame();
    EXPECT_EQ(engine_.processed.back(), "CMD:subarray 1,2");
}

TEST_F(ViewerFrame, FailingEngineResultIsToldOnceNotOncePerLine) {
    engine_.result = 5;
    testing::internal::CaptureStdout();
    // Three failing lines in a row print a single message. The later lines are only counted, not
    // printed one by one.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(line_slot.offer("EXT3:AAAA", 9));
        frame();
    }
    engine_.result = 0;  // and lines that give a direction say nothing
    ASSERT_TRUE(line_slot.offer("EXT3:AAAA", 9));
    frame();
    // The captured output holds exactly one line, even though four lines were processed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "engine result 5 (algorithm error) for 1 report line\n");
    EXPECT_EQ(engine_.processed.size(), 4u);
}

TEST_F(ViewerFrame, WindowsFollowTheEngineFlags) {
    frame();
    EXPECT_FALSE(drawn("Plot"));
    EXPECT_TRUE(drawn("Direction Result"));
    // walks goes up once for each frame that walks the known tags.
    EXPECT_EQ(engine_.walks, 1);

    engine_.show_plot = true;
    frame();
    EXPECT_TRUE(drawn("Plot"));
    EXPECT_NE(plot::find_plot("SNR"), nullptr);
    EXPECT_EQ(plot::find_plot("IQ"), nullptr);
    EXPECT_TRUE(drawn("Direction Result"));

    engine_.show_iq = true;
    frame();
    EXPECT_TRUE(drawn("Plot"));
    EXPECT_NE(plot::find_plot("IQ"), nullptr);
    EXPECT_NE(plot::find_plot("IQ-PP"), nullptr);
    EXPECT_FALSE(drawn("Direction Result"));
    // The IQ frame does not walk the tags, so walks stays at 2.
    EXPECT_EQ(engine_.walks, 2);
}

TEST_F(ViewerFrame, EngineCallsInFrameOrder) {
    using Calls = std::vector<std::string>;
    struct Case {
        bool plot, iq;
        Calls calls;
    };
    // When both flags are set, the frame stops after get_show_iq, without asking for the time or
    // the tags.
    const Case cases[] = {
        {false,
         false,
         {"process_base64", "get_show_plot", "get_show_iq", "now", "forget_outdated_tags", "foreach_known_tag_c"}},
        {true,
         false,
         {"process_base64", "get_show_plot", "get_show_iq", "now", "forget_outdated_tags", "foreach_known_tag_c"}},
        {true, true, {"process_base64", "get_show_plot", "get_show_iq"}},
    };
    for (const Case& c : cases) {
        engine_.show_plot = c.plot;
        engine_.show_iq = c.iq;
        ASSERT_TRUE(line_slot.offer("EXT3:AAAA", 9));
        // The list is cleared after the offer, so only the calls made during the frame are
        // recorded.
        engine_.calls.clear();
        frame();
        EXPECT_EQ(engine_.calls, c.calls) << "plot " << c.plot << ", iq " << c.iq;
    }
}

TEST_F(ViewerFrame, ServerNoticeAndStoppedReportsAreShown) {
    frame();
    EXPECT_EQ(notice_vertices(), 0);  // before any report, with a listening server
    server_notice.set("port 28015 is in use by another program: trying again every 3 s");
    frame();
    EXPECT_GT(notice_vertices(), 0);
    server_notice.clear();

    // A report ten seconds ago.
    report_watch().arrived(viewer_clock() - 10);
    // The report is ten seconds old, so the stopped-reports notice is drawn.
    frame();
    EXPECT_GT(notice_vertices(), 0);
    // A command is no report; a report line ends the silence.
    ASSERT_TRUE(line_slot.offer("CMD:subarray 1,2", 16));
    frame();
    EXPECT_GT(notice_vertices(), 0);
    ASSERT_TRUE(line_slot.offer("EXT3:AAAA", 9));
    frame();
    EXPECT_EQ(notice_vertices(), 0);
}

// Binding fails for a library that lacks aox_init, and for a path that cannot be opened. In both
// cases the error names the library, and the engine binding installed before stays in place.
TEST(EngineBinding, LibraryWithoutTheExportsIsRefusedAndTheBindingKept) {
    FakeEngine::install();
    const aox_now_fn before = engine().now;
    std::string error;
    EXPECT_FALSE(bind_engine("libm.so.6", error));
    EXPECT_EQ(error, "missing export aox_init in libm.so.6");
    error.clear();
    EXPECT_FALSE(bind_engine("/nonexistent/libanglelib.so", error));
    EXPECT_NE(error.find("/nonexistent/libanglelib.so"), std::string::npos) << error;
    EXPECT_EQ(engine().now, before);
}

TEST(ViewerPort, PortNumbersAreDigitsFromOneTo65535) {
    // Leading zeros are accepted, so "000000080" (nine characters) is port 80.
    for (const char* text : {"1", "28015", "65535", "05000", "000000080"}) EXPECT_TRUE(is_port_number(text)) << text;
    // Signs, spaces, hexadecimal, trailing letters and values above 65535 are all refused.
    for (const char* text : {"", "0", "65536", "99999", "abc", "http", "-1", "+80", " 80", "80 ", "5000x", "0x50",
                             "123456789", "99999999999999999999999"})
        EXPECT_FALSE(is_port_number(text)) << "[" << text << "]";
    // A null pointer is refused as well.
    EXPECT_FALSE(is_port_number(nullptr));
}

TEST(ViewerPort, AtMostNineCharactersOfTheEnginePortText) {
    EXPECT_STREQ(port_text, "28015");
    // A null text leaves the current port text unchanged.
    set_port_text(nullptr);
    EXPECT_STREQ(port_text, "28015");
    set_port_text("123456789012");
    // A longer text keeps only its first nine characters.
    EXPECT_STREQ(port_text, "123456789");
    set_port_text("4000");
    EXPECT_STREQ(port_text, "4000");
}

}  // namespace
