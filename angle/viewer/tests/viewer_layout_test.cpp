// The windows of a first start (no saved layout) at the programs' default
// window sizes, drawn by the real frame code with the viewer's font: every
// window inside the main window and clear of the others, panels at their
// own size where they fit and never needing the scroll bar, and the whole
// direction view (circle, labels and signs) inside its window.
#include "viewer_layout.h"
#include "direction_geometry.h"
#include "direction_view.h"
#include "fake_engine_api.h"
#include "plot_panels.h"
#include "viewer_app.h"
#include "viewer_font.h"
#include "viewer_state.h"

#include "headless_frame.h"

#include <plot/plot.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

using plot_testing::ColourHits;
using plot_testing::find_colour;

struct Case {
    const char* what;
    ImVec2 display;
    float extra_width;  // 100 in the Direct3D 12 build
    bool plot, iq;
};

// The OpenGL build's window is 1280 x 720; the Direct3D 12 build's 1280 x 800
// window shown maximised (under Xvfb without a window manager Wine keeps it
// at 1280 x 800 with a client area of 1272 x 773), and a maximised one on a
// 1920 x 1080 screen.
const Case kCases[] = {
    {"OpenGL", ImVec2(1280, 720), 0, false, false},
    {"OpenGL -plot", ImVec2(1280, 720), 0, true, false},
    {"OpenGL -plot -iq", ImVec2(1280, 720), 0, true, true},
    {"Direct3D 12", ImVec2(1272, 773), 100, false, false},
    {"Direct3D 12 -plot", ImVec2(1272, 773), 100, true, false},
    {"Direct3D 12 -plot -iq", ImVec2(1272, 773), 100, true, true},
    {"Direct3D 12 full HD", ImVec2(1920, 1080), 100, false, false},
    {"Direct3D 12 full HD -plot", ImVec2(1920, 1080), 100, true, false},
    {"Direct3D 12 full HD -plot -iq", ImVec2(1920, 1080), 100, true, true},
};

// Test names and messages show the case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

bool inside(const ImRect& inner, const ImRect& outer) {
    return inner.Min.x >= outer.Min.x && inner.Min.y >= outer.Min.y && inner.Max.x <= outer.Max.x &&
           inner.Max.y <= outer.Max.y;
}

ImRect rect_of(const ColourHits& h) { return ImRect(h.min, h.max); }

ImGuiWindow* active(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
}

class FirstStart : public ::testing::TestWithParam<Case> {
protected:
    FirstStart() : gui_(GetParam().display) {
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        EXPECT_TRUE(load_viewer_font(kViewerFontFile, atlas->GetGlyphRangesDefault()));
        ImGui::GetIO().FontDefault = atlas->Fonts.back();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
        charts_ = plot::create_context();
        FakeEngine& e = FakeEngine::install();
        e.show_plot = GetParam().plot;
        e.show_iq = GetParam().iq;
        e.tags = {{"P:66:55:44:33:22:11", 0.05f, 0.0f, 1.8f, 1000.0, 0x0000FFu}};
        line_slot.release();
    }
    ~FirstStart() override { plot::destroy_context(charts_); }

    void frame() {
        ViewerLook look;
        look.plot_extra_width = GetParam().extra_width;
        gui_.new_frame();
        viewer_frame(look);
        gui_.end_frame();
    }

    plot_testing::HeadlessImGui gui_;
    plot::Context* charts_;
};

TEST_P(FirstStart, WindowsFitTheMainWindowAndTheirContent) {
    const Case& c = GetParam();
    // Dear ImGui fits a new window to its content over the first frames.
    for (int i = 0; i < 3; ++i) frame();
    const ImRect display(ImVec2(0, 0), c.display);

    ImGuiWindow* plot_window = active("Plot");
    ImGuiWindow* view = active("Direction Result");
    ASSERT_EQ(plot_window != nullptr, c.plot);
    ASSERT_EQ(view != nullptr, !c.iq);

    if (plot_window) {
        EXPECT_TRUE(inside(plot_window->Rect(), display));
        EXPECT_FALSE(plot_window->ScrollbarX);
        EXPECT_FALSE(plot_window->ScrollbarY);
        EXPECT_EQ(plot_window->Pos.x, 0.0f);
        EXPECT_EQ(plot_window->Pos.y, 0.0f);
        const ImRect inner = plot_window->InnerRect;
        std::vector<const char*> panels =
            c.iq ? std::vector<const char*>{"IQ", "IQ-PP"} : std::vector<const char*>{"SNR"};
        const float own_width = (c.iq ? kIqPanelWidth : kSnrPanelWidth) + c.extra_width;
        const bool room = 2 * kPanelHeight + 80 < c.display.y || !c.iq;
        for (const char* title : panels) {
            SCOPED_TRACE(title);
            const plot::PlotInfo* info = plot::find_plot(title);
            ASSERT_NE(info, nullptr);
            const ImRect frame(info->frame.min, info->frame.max);
            EXPECT_TRUE(inside(frame, inner)) << frame.Max.y << " " << inner.Max.y;
            EXPECT_FLOAT_EQ(frame.GetWidth(), own_width);
            if (room) {
                EXPECT_FLOAT_EQ(frame.GetHeight(), kPanelHeight);
            } else {
                EXPECT_GE(frame.GetHeight(), 0.8f * kPanelHeight);
            }
        }
    }

    if (view) {
        const ImRect r = view->Rect();
        EXPECT_TRUE(inside(r, display));
        if (plot_window) {
            EXPECT_FALSE(r.Overlaps(plot_window->Rect()));
        }
        // The view's own size where it fits.
        const bool fits = c.display.x - (plot_window ? plot_window->Size.x : 0) >= kDirectionViewSize.x;
        if (fits) {
            EXPECT_EQ(view->Size.y, kDirectionViewSize.y);
        }

        // Grid, angle and elevation labels, the signs and the tag label lie
        // inside the window.
        for (ImU32 colour : {IM_COL32(0, 50, 0, 255), IM_COL32(80, 100, 0, 255), IM_COL32(0, 100, 0, 255),
                             IM_COL32(150, 150, 150, 255)}) {
            const ColourHits hits = find_colour(view->DrawList, colour);
            ASSERT_GT(hits.count, 0) << std::hex << colour;
            EXPECT_TRUE(inside(rect_of(hits), r)) << std::hex << colour;
        }
        // The words "azimuth" and "elevation" right of the circle, apart.
        const DirectionFrame f = direction_frame(view->Pos, view->Size, angle_label_room());
        const ImVec2 right(f.centre.x + 1.2f * f.radius, -1e9f);
        const ColourHits azimuth = find_colour(view->DrawList, IM_COL32(80, 100, 0, 255), 0, right);
        const ColourHits elevation = find_colour(view->DrawList, IM_COL32(0, 100, 0, 255), 0, right);
        ASSERT_GT(azimuth.count, 0);
        ASSERT_GT(elevation.count, 0);
        EXPECT_FALSE(rect_of(azimuth).Overlaps(rect_of(elevation)));
        EXPECT_GE(f.radius, c.plot ? 130.0f : 300.0f);
    }
}

// Four tags, one of them near 0 degrees low over the horizon, whose label
// right of its dot would lie over the signs: every label keeps clear of the
// "azimuth" and "elevation" signs, and the arc clear of the word
// "elevation".
class DirectionSigns : public FirstStart {};

TEST_P(DirectionSigns, TagLabelsAndSignsKeepApart) {
    FakeEngine& e = FakeEngine::get();
    e.tags = {{"P:66:55:44:33:22:10", 0.02f, 0.15f, 1.8f, 1000.0, 0x00FF00u},
              {"P:66:55:44:33:22:11", -0.2f, 0.05f, 1.8f, 1000.0, 0x00FF00u},
              {"P:66:55:44:33:22:12", 0.25f, 0.3f, 1.8f, 1000.0, 0x00FF00u},
              {"P:66:55:44:33:22:13", 3.3f, 0.5f, 1.8f, 1000.0, 0x00FF00u}};
    for (int i = 0; i < 3; ++i) frame();
    ImGuiWindow* view = active("Direction Result");
    ASSERT_NE(view, nullptr);
    const DirectionFrame f = direction_frame(view->Pos, view->Size, angle_label_room());
    const ImVec2 centre = f.centre;
    const float r = f.radius;

    // The signs as drawn: the word "azimuth" right of the arc, the word
    // "elevation" right of the circle and its labels, the arc away from the
    // arrow (which lies within 5 pixels of the centre's height).
    const ImVec2 right(centre.x + 1.05f * r, -1e9f);
    const ImRect azimuth = rect_of(find_colour(view->DrawList, IM_COL32(80, 100, 0, 255), 0, right));
    const ImRect elevation = rect_of(find_colour(view->DrawList, IM_COL32(0, 100, 0, 255), 0, right));
    ASSERT_GT(elevation.GetWidth(), 0.0f);
    const ImU32 grid = IM_COL32(0, 50, 0, 255);
    int arc_points = 0;
    for (const ImDrawVert& v : view->DrawList->VtxBuffer) {
        if (v.col != grid || v.pos.x < centre.x + 1.4f * r || std::fabs(v.pos.y - centre.y) <= 6) continue;
        ++arc_points;
        EXPECT_FALSE(elevation.Contains(v.pos))
            << "the arc runs through \"elevation\" at " << v.pos.x << ", " << v.pos.y;
    }
    EXPECT_GT(arc_points, 10);
    EXPECT_FALSE(azimuth.Overlaps(elevation));

    // The tag labels: grey text, none of it on a sign: the words, the arc
    // (1.5 R from -0.2 to 0.2 radians, 2 pixels thick) and the arrow.
    const float arc_height = 1.5f * r * std::sin(0.2f) + 1;
    const ImRect signs[] = {
        azimuth,
        elevation,
        ImRect(ImVec2(centre.x + 1.5f * r * std::cos(0.2f) - 1, centre.y - arc_height),
               ImVec2(centre.x + 1.5f * r + 1, centre.y + arc_height)),
        ImRect(ImVec2(centre.x + 1.25f * r, centre.y - 5), ImVec2(centre.x + 1.5f * r - 10, centre.y + 5)),
    };
    const ColourHits labels = find_colour(view->DrawList, IM_COL32(150, 150, 150, 255));
    ASSERT_GT(labels.count, 0);
    for (const ImDrawVert& v : view->DrawList->VtxBuffer)
        if (v.col == IM_COL32(150, 150, 150, 255))
            for (const ImRect& sign : signs) {
                EXPECT_FALSE(sign.Contains(v.pos)) << "a tag label on a sign at " << v.pos.x << ", " << v.pos.y;
            }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(DefaultSizes, FirstStart, ::testing::ValuesIn(kCases), case_name);

// The cases with a direction view (outside IQ mode).
std::vector<Case> direction_view_cases() {
    std::vector<Case> cases;
    for (const Case& c : kCases)
        if (!c.iq) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DefaultSizes, DirectionSigns, ::testing::ValuesIn(direction_view_cases()), case_name);

TEST(PanelSize, OwnSizeWhereItFitsElseTheRoomSharedDownToAMinimum) {
    struct Row {
        ImVec2 own, avail;
        int panels;
        ImVec2 expected;
    };
    const Row rows[] = {
        {ImVec2(600, 400), ImVec2(1000, 1000), 1, ImVec2(600, 400)},
        {ImVec2(650, 400), ImVec2(650, 676), 2, ImVec2(650, 336)},  // (676 - 4) / 2
        {ImVec2(650, 400), ImVec2(624, 338.5f), 1, ImVec2(624, 338)},
        {ImVec2(650, 400), ImVec2(100, 100), 2, ImVec2(kMinPanelWidth, kMinPanelHeight)},
        {ImVec2(650, 400), ImVec2(650, 2000), 2, ImVec2(650, 400)},
    };
    for (const Row& r : rows) {
        const ImVec2 got = fitted_panel_size(r.own, r.avail, 4.0f, r.panels);
        EXPECT_EQ(got.x, r.expected.x) << r.avail.x << " x " << r.avail.y;
        EXPECT_EQ(got.y, r.expected.y) << r.avail.x << " x " << r.avail.y;
    }
}

}  // namespace
