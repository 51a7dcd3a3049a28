// Kalman filters and tag records.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tags.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Reference filter with plain arrays: state (value, rate, acceleration),
// transition [[1,d,0],[0,1,d],[0,0,1]], measurement of the value.
struct ReferenceFilter {
    // x is value, rate and acceleration and P is its covariance; last, the time of the previous
    // update, is changed only by update and never by reset.
    double x[3] = {0, 0, 0};
    double P[3][3] = {};
    double last = 0;
    // arg turns the angle unwrapping on; last_value is the previous unwrapped reading and offset
    // the multiple of 2 pi added so far.
    bool arg = false;
    double last_value = 0, offset = 0;

    void reset(double v)
    {
        // The initial covariance and the process noise use the float values of 0.1 and 0.05,
        // widened to double.
        const double p = (double)0.1f;
        const double p0[3][3] = {{p, p, p}, {p, 10000, 10}, {p, 10, 100}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                P[i][j] = p0[i][j];
        x[0] = v, x[1] = 0, x[2] = 0;
        last_value = v;
        offset = 0;
    }
    void update(double v, double t)
    {
        // Each reading is shifted by offset, and by a further 2 pi whenever it would jump more
        // than pi from the previous one. From 3.0, a reading of -3.0 differs by -6.0, so offset
        // becomes 2 pi and the reading 3.283; -2.9 then becomes 3.383. Past 1000 pi of offset the
        // filter restarts at the raw reading.
        if (arg) {
            if (std::fabs(offset) > 1000 * kPi)
                reset(v);
            double u = v + offset;
            if (u - last_value > kPi)
                offset -= 2 * kPi, u -= 2 * kPi;
            else if (u - last_value < -kPi)
                offset += 2 * kPi, u += 2 * kPi;
            last_value = u;
            v = u;
        }
        // d is the time since the previous update; the first update after construction counts from
        // 0.
        const double d = t - last;
        const double A[3][3] = {{1, d, 0}, {0, 1, d}, {0, 0, 1}};
        const double q = (double)0.05f;
        // Process noise enters the value and the rate only.
        const double Q[3][3] = {{q, q, 0}, {q, q, 0}, {0, 0, 0}};
        double xp[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                xp[i] += A[i][j] * x[j];
        double AP[3][3] = {}, Pp[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    AP[i][j] += A[i][k] * P[k][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 3; ++k)
                    Pp[i][j] += AP[i][k] * A[j][k];
                Pp[i][j] += Q[i][j];
            }
        // The innovation variance is the predicted value variance plus a measurement variance of
        // 5; the gain K is the first column of Pp divided by it.
        const double s = Pp[0][0] + 5.0;
        const double K[3] = {Pp[0][0] / s, Pp[1][0] / s, Pp[2][0] / s};
        const double innovation = v - xp[0];
        for (int i = 0; i < 3; ++i)
            x[i] = xp[i] + K[i] * innovation;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                P[i][j] = Pp[i][j] - K[i] * Pp[0][j];
        last = t;
    }
};

void expect_close(double a, double b, const char* what, int step)
{
    // Relative tolerance of 1e-9, never tighter than 1e-9 absolute for values below 1.
    EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << what << " at step " << step;
}

}  // namespace

TEST(KalmanFilter, AgreesWithReference)
{
    KalmanFilter1D f;
    ReferenceFilter ref;
    f.Reset(2.0, 100.0);
    ref.reset(2.0);
    EXPECT_EQ(f.Value(), 2.0);
    // The first update measures its step from time 0 (a very large step).
    double t = 100.1;
    // Steps run 0.06, 0.07, 0.05 in turn, since k is incremented before t advances; the readings
    // follow a slope with a sine on top.
    for (int k = 0; k < 60; ++k, t += 0.05 + 0.01 * (k % 3)) {
        const double v = 2.0 + 0.1 * k + 0.3 * std::sin(k);
        f.Update(v, t);
        ref.update(v, t);
        expect_close(f.Value(), ref.x[0], "value", k);
    }
    // A reset keeps the time of the last update.
    f.Reset(-1.0, t);
    ref.reset(-1.0);
    // After a reset both filters must still agree on the next update.
    f.Update(-1.2, t + 0.07);
    ref.update(-1.2, t + 0.07);
    expect_close(f.Value(), ref.x[0], "value after reset", 0);
}

TEST(KalmanFilter, AngleFilterUnwrapsAcrossPi)
{
    KalmanFilter1DArg f;
    ReferenceFilter ref;
    ref.arg = true;
    f.Reset(3.0, 0.0);
    ref.reset(3.0);
    const double readings[] = {-3.0, -2.9};
    double t = 0.1;
    for (double r : readings) {
        f.Update(r, t);
        ref.update(r, t);
        t += 0.1;
    }
    // The step from 3.0 to -3.0 wraps once, so -2.9 is carried to -2.9 + 2 pi.
    EXPECT_NEAR(ref.last_value, -2.9 + 2 * kPi, 1e-12);
    expect_close(f.Value(), ref.x[0], "value", 0);
    EXPECT_GT(f.Value(), kPi);  // leaves +-pi instead of jumping
}

TEST(KalmanFilter, AngleFilterRestartsWhenOffsetGrowsTooLarge)
{
    KalmanFilter1DArg f;
    ReferenceFilter ref;
    ref.arg = true;
    f.Reset(0.0, 0.0);
    ref.reset(0.0);
    double angle = 0.0, t = 0.0;
    bool restarted = false;
    for (int k = 0; k < 2000; ++k) {
        // The true angle grows 2 rad per step, so the offset grows by about as much and passes
        // 1000 pi near step 1571, well within 2000.
        angle += 2.0;
        t += 1.0 / 15;
        const double raw = std::remainder(angle, 2 * kPi);
        // Judged before the update, because the restart resets the offset.
        const bool will_restart = std::fabs(ref.offset) > 1000 * kPi;
        f.Update(raw, t);
        ref.update(raw, t);
        expect_close(f.Value(), ref.x[0], "value", k);
        if (will_restart) {
            restarted = true;
            // After a restart the value begins again near the raw reading in [-pi, pi].
            EXPECT_LT(std::fabs(f.Value()), 2 * kPi);
        }
        // Stops at the first mismatch instead of reporting every later step.
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(restarted);
}

TEST(Tags, ColourIsDjb2OfAddress)
{
    EXPECT_EQ(tag_colour("<default>"), 0xc3a2e4u);
    EXPECT_EQ(tag_colour(""), 5381u);
    // characters count as signed bytes
    EXPECT_EQ(tag_colour("\xff"), (5381u * 33u - 1u) & 0xFFFFFFu);
}

TEST(Tags, UpdateTagCreatesThenResets)
{
    TagMap tags;
    // The arguments are time, address, azimuth, elevation and a power; a power of 40 gives
    // distance 100 and 0 gives 1, that is 10^(power / 20).
    update_tag(tags, 10.0, "R:00", 1.0, 0.5, 20.0);
    update_tag(tags, 11.0, "P:01", -1.0, 0.25, 40.0);
    ASSERT_EQ(tags.size(), 2u);
    tags["R:00"].azimuth->Update(3.0, 10.5);
    // Updating a known tag resets it to the new reading: the filter stepped toward 3.0 before, yet
    // the azimuth reads exactly 2.0.
    update_tag(tags, 12.0, "R:00", 2.0, 0.75, 0.0);
    std::vector<std::string> order;
    foreach_tag(tags, [&](const char* address, const direction_result& r) {
        order.push_back(address);
        if (order.size() == 1) {  // "P:01" sorts first
            EXPECT_EQ(r.azimuth, -1.0);
            EXPECT_NEAR(r.distance, 100.0, 1e-9);
            EXPECT_EQ(r.power, 40.0f);
            EXPECT_EQ(r.last_seen, 11.0);
        } else {
            EXPECT_EQ(r.azimuth, 2.0);
            EXPECT_EQ(r.elevation, 0.75);
            EXPECT_NEAR(r.distance, 1.0, 1e-12);
            EXPECT_EQ(r.last_seen, 12.0);
            EXPECT_EQ(r.colour, tag_colour("R:00"));
        }
    });
    EXPECT_EQ(order, (std::vector<std::string>{"P:01", "R:00"}));
}
