// Tails of the ratio of two noise powers (the F distribution).
#include "noise_ratio.h"

#include <math.h>

#include <cmath>

namespace {

// The log of the gamma function. std::lgamma writes its sign into one
// global of the C library, which two contexts on two threads would share.
double log_gamma(double x)
{
    int sign = 0;
    return lgamma_r(x, &sign);
}

// The regularised incomplete beta function I_x(a, b), by its continued
// fraction (modified Lentz).
double incomplete_beta(double a, double b, double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    if (x > (a + 1) / (a + b + 2))
        return 1 - incomplete_beta(b, a, 1 - x);
    const double front =
        std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) + b * std::log1p(-x));
    const double tiny = 1e-300;
    double f = 1, c = 1, d = 0;
    for (int i = 0; i <= 1000; ++i) {
        const double m = i / 2;
        double numerator = 1;
        if (i > 0 && i % 2 == 0)
            numerator = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m));
        else if (i > 0)
            numerator = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
        d = 1 + numerator * d;
        d = 1 / (std::fabs(d) < tiny ? tiny : d);
        c = 1 + numerator / c;
        c = std::fabs(c) < tiny ? tiny : c;
        f *= c * d;
        if (std::fabs(1 - c * d) < 1e-12)
            break;
    }
    return front * (f - 1) / a;
}

// The log of such a ratio spreads by about sqrt(2/d1 + 2/d2).
double log_spread(double d1, double d2) { return std::sqrt(2 / d1 + 2 / d2); }

}  // namespace

// Within twice the log's spread of 0 either tail holds more than 6e-4 for
// any degrees of freedom (the least at F(2, d2) and F(d1, 2) as d grows), so
// for the small chances these are asked about the tail itself is only worked
// out beyond.
bool ratio_too_high(double ratio, double d1, double d2, double chance)
{
    if (std::log(ratio) < 2 * log_spread(d1, d2))
        return false;
    return incomplete_beta(d2 / 2, d1 / 2, d2 / (d2 + d1 * ratio)) < chance;
}

bool ratio_too_low(double ratio, double d1, double d2, double chance)
{
    if (std::log(ratio) > -2 * log_spread(d1, d2))
        return false;
    return incomplete_beta(d1 / 2, d2 / 2, d1 * ratio / (d2 + d1 * ratio)) < chance;
}
