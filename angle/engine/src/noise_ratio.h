// Whether the ratio of two noise powers is beyond what noise gives by chance.
#ifndef ANGLELIB_NOISE_RATIO_H
#define ANGLELIB_NOISE_RATIO_H

// The ratio of two powers of the same Gaussian noise, measured over d1 and
// d2 degrees of freedom (F(d1, d2)): whether it is this high (too_high) or
// this low (too_low) with a chance below `chance`, which must be 1e-4 or
// less.
bool ratio_too_high(double ratio, double d1, double d2, double chance);
bool ratio_too_low(double ratio, double d1, double d2, double chance);

#endif
