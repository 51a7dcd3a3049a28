// The tails of a ratio of two noise powers, against the closed forms of
// F(2, d2) (upper tail (1 + 2r/d2)^(-d2/2)) and F(d1, 2) (lower tail
// (d1 r / (2 + d1 r))^(d1/2)).
#include <gtest/gtest.h>

#include <cmath>

#include "noise_ratio.h"

TEST(NoiseRatio, TailsFlipAtTheirQuantiles)
{
    for (double chance : {1e-4, 1e-6, 1e-9}) {
        for (double d : {2.0, 6.0, 12.0, 100.0, 1000.0}) {
            SCOPED_TRACE("chance " + std::to_string(chance) + ", d " + std::to_string(d));
            const double high = d / 2 * (std::pow(chance, -2 / d) - 1);
            EXPECT_TRUE(ratio_too_high(high * 1.01, 2, d, chance));
            EXPECT_FALSE(ratio_too_high(high * 0.99, 2, d, chance));
            const double root = std::pow(chance, 2 / d);
            const double low = 2 * root / (d * (1 - root));
            EXPECT_TRUE(ratio_too_low(low * 0.99, d, 2, chance));
            EXPECT_FALSE(ratio_too_low(low * 1.01, d, 2, chance));
        }
    }
    // Nothing at all, or without bound.
    EXPECT_TRUE(ratio_too_low(0, 6, 12, 1e-6));
    EXPECT_TRUE(ratio_too_high(INFINITY, 6, 12, 1e-6));
    EXPECT_FALSE(ratio_too_high(1, 6, 12, 1e-6));
    EXPECT_FALSE(ratio_too_low(1, 6, 12, 1e-6));
}
