// Antenna array geometries.
#include <gtest/gtest.h>

#include <cmath>

#include "antenna_array.h"
#include "plane_wave_synth.h"

namespace {
// Pi and the speed of light in m/s, for wavelength = kLight / frequency.
constexpr double kPi = 3.14159265358979323846;
constexpr double kLight = 299792458.0;
}  // namespace

TEST(AntennaArray, PhasesOfLinearArray)
{
    AntennaArray* a = array_for_kind(ArrayKind::Row1x4);
    std::vector<double> out;
    // The first id is the reference, so out[0] is 0 and the other entries are relative to it.
    a->Phases(2440e6, 0.0f, 0.0f, out, {0, 3});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], 2 * kPi * 0.12 / (kLight / 2.44e9), 1e-12);
    // With the ids reversed antenna 3 is the reference, so the same path difference gives the
    // opposite sign.
    a->Phases1D(2440e6, 0.0f, out, {3, 0});
    EXPECT_NEAR(out[1], -2 * kPi * 0.12 / (kLight / 2.44e9), 1e-12);
}

TEST(AntennaArray, PhasesFollowAzimuthAndElevation)
{
    // Azimuth 90 degrees points along +y: antenna 4 sits 0.04 m below antenna 0.
    AntennaArray* a = array_for_kind(ArrayKind::Grid4x4);
    std::vector<double> out;
    const float az = (float)(kPi / 2), el = (float)(kPi / 3);
    // Phase is k times (x cos el cos az + y cos el sin az); antenna 1 sits 0.04 m along +x, so its
    // term uses cos az, which is near 0 here.
    a->Phases(2.44e9, az, el, out, {0, 4, 1});
    const double k = 2 * kPi * 2.44e9 / kLight;
    const double ce = std::cos(el), ca = std::cos(az), sa = std::sin(az);
    EXPECT_NEAR(out[1], k * (-0.04) * ce * sa, 1e-12);
    EXPECT_NEAR(out[2], k * 0.04 * ce * ca, 1e-12);
}

TEST(AntennaArray, PairPhaseOnlyWithFeeds)
{
    // These kinds have no feed lengths, so any pair gives phase 0.
    for (int kind : {0, 3, 4, 6, 7, 8, 9, 10, 11, 13}) {
        AntennaArray* a = array_for_kind(ArrayKind(kind));
        ASSERT_TRUE(a) << kind;
        EXPECT_EQ(a->PairPhase(2402e6, 0, 1), 0.0) << kind;
    }
    // LantongV1 antennas 0 and 5 differ in feed by 0.130088 m, which gives the expected phase at
    // 2.402 GHz.
    EXPECT_NEAR(array_for_kind(ArrayKind::LantongV1)->PairPhase(2402e6, 0, 5),
                2 * kPi * (0.133465 - 0.003377) * 2.402e9 / kLight, 1e-12);
    // Kinds without a geometry, including the negative one, give no array.
    for (int kind : {1, 5, 12, 14, -1})
        EXPECT_EQ(array_for_kind(ArrayKind(kind)), nullptr) << kind;
    // Repeated calls return the same object, so arrays are shared, not built per call.
    EXPECT_EQ(array_for_kind(ArrayKind::Grid4x4), array_for_kind(ArrayKind::Grid4x4));
}

TEST(AntennaArray, Patterns)
{
    const auto& p4x4 = array_for_kind(ArrayKind::Grid4x4)->patterns;
    ASSERT_EQ(p4x4.size(), 2u);
    // The second 4x4 pattern is the first without antenna 4.
    EXPECT_EQ(p4x4[0].size(), 16u);
    EXPECT_EQ(p4x4[1], (std::vector<uint8_t>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    const auto& dp = array_for_kind(ArrayKind::DualPol4x4)->patterns;
    ASSERT_EQ(dp.size(), 1u);
    ASSERT_EQ(dp[0].size(), 33u);
    EXPECT_EQ(dp[0][0], 32);
    EXPECT_EQ(dp[0][1], 0);
    EXPECT_EQ(dp[0][16], 30);
    EXPECT_EQ(dp[0][17], 1);
    EXPECT_EQ(dp[0][32], 31);
    // DbgArray starts with four antennas; a count of 1 still yields two, and 100000 is cut to 256
    // because ids are 8-bit.
    DbgArray dbg;
    EXPECT_EQ(dbg.patterns[0].size(), 4u);
    dbg.SetAntennaCount(1);
    EXPECT_EQ(dbg.patterns[0].size(), 2u);
    dbg.SetAntennaCount(7);
    EXPECT_EQ(dbg.patterns[0], (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6}));
    dbg.SetAntennaCount(100000);
    EXPECT_EQ(dbg.patterns[0].size(), 256u);  // ids are 8-bit
}

// The engine's tables against the synthesiser's independently written ones.
TEST(AntennaArray, ElementsMatchIndependentTables)
{
    // Each synthesiser array name is paired with the engine kind it must match.
    const std::pair<const char*, int> arrays[] = {{"4x4", 3},  {"1x4", 4},  {"2x2", 6},         {"3x3", 7},
                                                  {"1100", 8}, {"1010", 9}, {"1001", 10},       {"dp4x4", 11},
                                                  {"o3x3", 13}, {"lantong_v1", 2}};
    for (auto [name, kind] : arrays) {
        SCOPED_TRACE(name);
        AngleSynth::SynthOptions o;
        o.array = name;
        AngleSynth::PlaneWaveSynth synth(o);
        const AntennaArray* a = array_for_kind(ArrayKind(kind));
        ASSERT_EQ(a->elements.size(), synth.Elements().size());
        for (size_t i = 0; i < a->elements.size(); ++i) {
            EXPECT_NEAR(a->elements[i].x, synth.Elements()[i].x, 1e-12) << i;
            EXPECT_NEAR(a->elements[i].y, synth.Elements()[i].y, 1e-12) << i;
            EXPECT_EQ(a->elements[i].feed, synth.Elements()[i].feed) << i;
        }
        EXPECT_EQ(a->patterns[0], synth.Pattern());
    }
    // 3x3 has no pair above, so only its element count and one coordinate of the open 3x3 are
    // checked.
    EXPECT_EQ(array_for_kind(ArrayKind::Grid3x3)->elements.size(), 9u);
    EXPECT_NEAR(array_for_kind(ArrayKind::Open3x3)->elements[8].x, 0.018, 1e-15);
}

TEST(AntennaArray, UnknownIdsHaveNoPosition)
{
    std::vector<double> out;
    // Id 255 names no antenna of the 4x4 grid.
    array_for_kind(ArrayKind::Grid4x4)->Phases(2.44e9, 0.3f, 0.2f, out, {0, 255, 15});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], 0.0);  // placed on the reference antenna
    EXPECT_NE(out[2], 0.0);
}
