// The per-frame viewer code driving the real engine library, bound by name,
// with synthetic report lines: bars, tags and the IQ panels as a person
// would see them, checked on the draw lists of a headless frame.
#include "direction_geometry.h"
#include "direction_view.h"
#include "engine_binding.h"
#include "plot_panels.h"
#include "viewer_app.h"
#include "viewer_state.h"

#include "headless_frame.h"

#include <plane_wave_synth.h>
#include <plot/plot.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <numbers>

namespace {

struct SeenTag {
    std::string address;
    float azimuth, elevation;
    unsigned colour;
};
std::vector<SeenTag> seen;

void collect(const char* address, float azimuth, float elevation, float, double, unsigned colour) {
    seen.push_back({address, azimuth, elevation, colour});
}

class EngineIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(bind_engine(REAL_ENGINE_LIBRARY, error)) << error;
    }
    EngineIntegration() { charts_ = plot::create_context(); }
    ~EngineIntegration() override { plot::destroy_context(charts_); }

    // Hands one line over as the server thread does and runs a frame.
    // Returns the direction view's window, if it was ever drawn.
    ImGuiWindow* frame_with(const std::string& line) {
        EXPECT_TRUE(line_slot.offer(line.c_str(), line.size()));
        gui_.new_frame();
        viewer_frame(ViewerLook{});
        gui_.end_frame();
        EXPECT_EQ(line_slot.peek(), nullptr);
        return ImGui::FindWindowByName("Direction Result");
    }

    plot_testing::HeadlessImGui gui_{ImVec2(2000, 1200)};
    plot::Context* charts_;
};

TEST_F(EngineIntegration, TrackedTagIsDrawnInItsDirectionWithItsBars) {
    char word[] = "-plot";
    char* argv[] = {nullptr, word};
    ASSERT_EQ(viewer_start_engine(2, argv), 0);
    ASSERT_TRUE(engine().get_show_plot());

    AngleSynth::SynthOptions options;
    options.random_address = false;
    AngleSynth::PlaneWaveSynth synth(options);
    AngleSynth::Source source;
    source.azimuth_deg = 60.0;
    source.elevation_deg = 30.0;
    ImGuiWindow* view = nullptr;
    for (int i = 0; i < 20; ++i) view = frame_with(synth.Line(source));
    ASSERT_NE(view, nullptr);

    // One bar per antenna of the 4x4 array reached the "SNR" panel.
    EXPECT_GE(snr_panel.values.size(), 4u);
    EXPECT_EQ(snr_panel.labels.size(), snr_panel.values.size());
    ASSERT_NE(plot::find_plot("SNR"), nullptr);

    seen.clear();
    engine().foreach_known_tag_c(collect);
    ASSERT_EQ(seen.size(), 1u);
    const float deg = 180.0f / std::numbers::pi_v<float>;
    EXPECT_NEAR(seen[0].azimuth * deg, 60.0f, 5.0f);
    EXPECT_NEAR(seen[0].elevation * deg, 30.0f, 8.0f);

    // Its dot sits at the tag's direction in the view, which lies beside the
    // "Plot" window on a first start.
    ImGuiWindow* plot_window = ImGui::FindWindowByName("Plot");
    ASSERT_NE(plot_window, nullptr);
    EXPECT_EQ(view->Pos.x, plot_window->Pos.x + plot_window->Size.x);
    EXPECT_EQ(view->Size.y, 900.0f);
    const DirectionFrame f = direction_frame(view->Pos, view->Size, angle_label_room());
    const ImVec2 expected = tag_point(f.centre, f.radius, seen[0].azimuth, seen[0].elevation);
    // Seen in this frame: nearly opaque (the alpha drops by 1 every 78 ms).
    plot_testing::ColourHits dot;
    for (int alpha = 255; alpha > 200 && dot.count == 0; --alpha)
        dot = plot_testing::find_colour(view->DrawList, tag_colour(seen[0].colour, alpha));
    ASSERT_GT(dot.count, 0);
    EXPECT_NEAR(dot.centre.x, expected.x, 1.0f);
    EXPECT_NEAR(dot.centre.y, expected.y, 1.0f);
}

// A tag whose captures have their reference period zeroed is never drawn,
// with the peak check turned off too; the same tag's whole captures are.
TEST_F(EngineIntegration, TagOfCapturesWithoutTheToneIsNotDrawn) {
    char word[] = "-no_qa2";
    char* argv[] = {nullptr, word};
    ASSERT_EQ(viewer_start_engine(2, argv), 0);

    AngleSynth::SynthOptions options;
    options.random_address = false;
    options.address[0] = 0x77;  // "P:66:55:44:33:22:77", a tag of its own
    AngleSynth::PlaneWaveSynth synth(options);
    AngleSynth::Source source;
    source.azimuth_deg = -45.0;
    source.elevation_deg = 40.0;
    const auto drawn = [] {
        seen.clear();
        engine().foreach_known_tag_c(collect);
        for (const SeenTag& tag : seen)
            if (tag.address == "P:66:55:44:33:22:77") return true;
        return false;
    };
    for (int i = 0; i < 20; ++i) {
        const std::string line = synth.Line(source);
        // The reference period (samples 0 to 7) holds nothing.
        std::vector<uint8_t> payload = synth.LastPayload();
        for (int k = 0; k < 8; ++k) payload[16 + 2 * k] = payload[17 + 2 * k] = 0;
        frame_with(line.substr(0, line.find(':') + 1) + AngleSynth::EncodeBase64(payload));
    }
    EXPECT_FALSE(drawn());
    frame_with(synth.Line(source));
    EXPECT_TRUE(drawn());
}

}  // namespace

namespace {

// Runs after the tests above in the same process too: the engine's flags are
// library-wide, and "-iq" stays set once given.
TEST_F(EngineIntegration, IqModeFillsBothIqPanelsAndDrawsNoDirections) {
    char plot_word[] = "-plot";
    char iq_word[] = "-iq";
    char* argv[] = {nullptr, plot_word, iq_word};
    ASSERT_EQ(viewer_start_engine(3, argv), 0);

    AngleSynth::SynthOptions options;
    AngleSynth::PlaneWaveSynth synth(options);
    AngleSynth::Source source;
    frame_with(synth.Line(source));
    frame_with(synth.Line(source));
    const size_t n = static_cast<size_t>(synth.SampleCount());
    EXPECT_EQ(iq_panel.index.size(), n);
    EXPECT_EQ(iq_pp_panel.index.size(), n);
    ASSERT_NE(plot::find_plot("IQ"), nullptr);
    ASSERT_NE(plot::find_plot("IQ-PP"), nullptr);
    EXPECT_EQ(plot::find_plot("IQ")->limits[plot::AxisX].max, static_cast<double>(n - 1));
    ImGuiWindow* view = ImGui::FindWindowByName("Direction Result");
    EXPECT_TRUE(view == nullptr || !view->Active);
}

}  // namespace
