// Arithmetic of the direction view.
#include "direction_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

TEST(DirectionGeometry, RadiusAndCentreFollowTheWindow) {
    const DirectionFrame f = direction_frame(ImVec2(10, 20), ImVec2(1500, 900));
    EXPECT_FLOAT_EQ(f.radius, 415.0f);
    EXPECT_FLOAT_EQ(f.centre.x, 760.0f);
    EXPECT_FLOAT_EQ(f.centre.y, 470.0f);
    EXPECT_TRUE(f.drawn);
    EXPECT_TRUE(direction_frame(ImVec2(0, 0), ImVec2(270, 1000)).drawn);
    EXPECT_FALSE(direction_frame(ImVec2(0, 0), ImVec2(269, 1000)).drawn);
    EXPECT_FALSE(direction_frame(ImVec2(0, 0), ImVec2(1000, 269)).drawn);
    // Labels that need more than 35 pixels beside the circle get them; a wide
    // window has them anyway.
    EXPECT_FLOAT_EQ(direction_frame(ImVec2(0, 0), ImVec2(640, 600), ImVec2(63, 26)).radius, 320.0f - 63.0f);
    EXPECT_FLOAT_EQ(direction_frame(ImVec2(0, 0), ImVec2(1500, 900), ImVec2(63, 26)).radius, 415.0f);
    EXPECT_FLOAT_EQ(direction_frame(ImVec2(0, 0), ImVec2(640, 600), ImVec2(20, 50)).radius, 250.0f);
}

TEST(DirectionGeometry, TagLabelRightOfItsDotOrWhereItStaysInsideTheView) {
    struct Case {
        ImVec2 dot;
        ImVec2 expected;
    };
    const ImVec2 text(150, 30), lo(8, 8), hi(632, 592);
    const Case cases[] = {
        {ImVec2(300, 300), ImVec2(308, 295)},  // room to the right: as always
        {ImVec2(580, 300), ImVec2(422, 295)},  // near 0 degrees: left of the dot
        {ImVec2(300, 10), ImVec2(308, 8)},     // at the top edge
        {ImVec2(300, 590), ImVec2(308, 562)},  // at the bottom edge
        {ImVec2(100, 300), ImVec2(108, 295)},
    };
    for (const Case& c : cases) {
        const ImVec2 p = tag_label_pos(c.dot, text, lo, hi);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.dot.x << ", " << c.dot.y;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.dot.x << ", " << c.dot.y;
    }
    // Wider than the view: from its left edge.
    EXPECT_FLOAT_EQ(tag_label_pos(ImVec2(300, 300), ImVec2(700, 30), lo, hi).x, 8.0f);
}

TEST(DirectionGeometry, ElevationWordKeepsClearOfTheArcAndTheZeroLabel) {
    // Word sizes of the viewer's font; the "0" label is 11 pixels wide.
    const ImVec2 azimuth(62, 21), elevation(72, 21), c(500, 400);
    struct Case {
        float radius;
        const char* where;  // "under the arrow", "moved left" or "below the arc"
    };
    const Case cases[] = {{415, "under the arrow"}, {315, "under the arrow"}, {300, "moved left"},
                          {200, "moved left"},      {170, "below the arc"},   {100, "below the arc"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.radius);
        const float r = k.radius;
        const float zero_right = c.x + r + 11;
        const SignPlace s = sign_place(c, r, azimuth, elevation, zero_right);
        const Box word{s.elevation_word, ImVec2(s.elevation_word.x + elevation.x, s.elevation_word.y + elevation.y)};
        // No point of the arc (2 pixels thick) near the word.
        for (float a = -0.2f; a <= 0.2f; a += 0.001f)
            for (float d : {-1.0f, 1.0f}) {
                const ImVec2 p(c.x + (1.5f * r + d) * std::cos(a), c.y + (1.5f * r + d) * std::sin(a));
                EXPECT_FALSE(word.near(Box{p, p}, 1.0f)) << a;
            }
        const Box azimuth_word{s.azimuth_word, ImVec2(s.azimuth_word.x + azimuth.x, s.azimuth_word.y + azimuth.y)};
        const Box zero{ImVec2(c.x + r, c.y - 10.5f), ImVec2(zero_right, c.y + 10.5f)};
        EXPECT_FALSE(word.near(azimuth_word));
        EXPECT_FALSE(word.near(zero));
        EXPECT_GE(word.min.y, c.y + 5);  // below the arrow
        EXPECT_FLOAT_EQ(s.azimuth_word.x, c.x + 1.5f * r);
        const std::string where = word.min.y > c.y + 5            ? "below the arc"
                                  : word.min.x == c.x + 1.25f * r ? "under the arrow"
                                                                  : "moved left";
        EXPECT_EQ(where, k.where);
    }
    // Where it fits, as the picture always had it.
    const SignPlace wide = sign_place(c, 415, azimuth, elevation, c.x + 426);
    EXPECT_FLOAT_EQ(wide.elevation_word.x, c.x + 1.25f * 415);
    EXPECT_FLOAT_EQ(wide.elevation_word.y, c.y + 5);
}

TEST(DirectionGeometry, TagLabelsKeepClearOfTheSigns) {
    // Dots all round the outer circles near 0 degrees, where a label right
    // of its dot would reach the signs.
    const ImVec2 c(640, 360), text(146, 29), lo(8, 8), hi(1272, 712);
    for (float r : {170.0f, 315.0f}) {
        const SignPlace s = sign_place(c, r, ImVec2(62, 21), ImVec2(72, 21), c.x + r + 11);
        for (float a = -0.8f; a <= 0.8f; a += 0.01f)
            for (float e : {0.0f, 0.2f, 0.4f}) {
                const ImVec2 dot = tag_point(c, r, a, e);
                const ImVec2 p = tag_label_pos(dot, text, lo, hi, &s);
                const Box label{p, ImVec2(p.x + text.x, p.y + text.y)};
                EXPECT_FALSE(label.near(s.azimuth_sign)) << r << " " << a << " " << e;
                EXPECT_FALSE(label.near(s.elevation_sign)) << r << " " << a << " " << e;
            }
        // Away from the signs labels stay right of their dots.
        const ImVec2 up = tag_point(c, r, 1.5f, 0.0f);
        EXPECT_FLOAT_EQ(tag_label_pos(up, text, lo, hi, &s).x, up.x + 8);
    }
}

TEST(DirectionGeometry, TagPointFromAzimuthAndElevation) {
    const ImVec2 c(500, 400);
    const float half_pi = std::numbers::pi_v<float> / 2;
    const ImVec2 up = tag_point(c, 415, half_pi, 0);
    EXPECT_NEAR(up.x, 500, 1e-3);
    EXPECT_NEAR(up.y, 400 - 415, 1e-3);
    const ImVec2 centre = tag_point(c, 415, half_pi, half_pi);
    EXPECT_NEAR(centre.x, 500, 1e-3);
    EXPECT_NEAR(centre.y, 400, 1e-3);
    const ImVec2 right = tag_point(c, 100, 0, std::numbers::pi_v<float> / 3);  // cos 60 = 0.5
    EXPECT_NEAR(right.x, 550, 1e-3);
    EXPECT_NEAR(right.y, 400, 1e-3);
}

TEST(DirectionGeometry, TagsFadeOverTwentySecondsAndAreForgottenAfterThirty) {
    struct Case { double age; int alpha; };
    const Case cases[] = {{0, 255}, {10, 127}, {19.9, 1}, {19.95, 0}, {20, -1}, {25, -1}, {-5, 255}};
    for (const Case& c : cases) EXPECT_EQ(tag_alpha(c.age), c.alpha) << c.age;
    EXPECT_EQ(tag_alpha(std::nan("")), -1);
    EXPECT_EQ(forget_before(1000.0), 970.0);
    EXPECT_EQ(tag_colour(0x123456u, 127), IM_COL32(0x56, 0x34, 0x12, 127));
    EXPECT_EQ(tag_colour(0xFF123456u, 0), IM_COL32(0x56, 0x34, 0x12, 0));
}

TEST(DirectionGeometry, TagLabelIsCutToItsBuffer) {
    char buffer[kTagLabelSize];
    format_tag_label(buffer, sizeof buffer, "R:112233445566", 2.345f);
    EXPECT_STREQ(buffer, "R:112233445566\n2.3m");
    const std::string long_address(300, 'x');
    format_tag_label(buffer, sizeof buffer, long_address.c_str(), 1.0f);
    EXPECT_EQ(std::string(buffer), std::string(kTagLabelSize - 1, 'x'));
}

TEST(DirectionGeometry, AngleLabelsRunBothWays) {
    const char* expected[] = {"0", "30", "60", "90", "120", "150", "+/-180", "-150", "-120", "-90", "-60", "-30"};
    char text[16];
    for (int i = 0; i < 12; ++i) {
        format_angle_label(text, sizeof text, i * 30);
        EXPECT_STREQ(text, expected[i]);
    }
    // 0 degrees: right of the circle, centred vertically on the centre.
    const ImVec2 p0 = angle_label_pos(ImVec2(500, 400), 100, 0, ImVec2(9.5f, 16));
    EXPECT_NEAR(p0.x, 500 + 100, 1e-3);
    EXPECT_NEAR(p0.y, 400 - 8, 1e-3);
    // 90 degrees: above the circle, centred horizontally.
    const ImVec2 p90 = angle_label_pos(ImVec2(500, 400), 100, 90, ImVec2(20, 16));
    EXPECT_NEAR(p90.x, 490, 1e-3);
    EXPECT_NEAR(p90.y, 400 - 108 - 8, 1e-3);
}

}  // namespace
