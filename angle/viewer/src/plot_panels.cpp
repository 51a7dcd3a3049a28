/*
 * Data side of the three global plot panels. The engine callbacks replace a panel's series and set
 * limits_dirty; the drawing code then reads the new ranges from effective_limits.
 */
#include "plot_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

BaseSNRPlotter snr_panel("SNR");
AmplitudePlotter iq_panel("IQ");
AmplitudePlotter iq_pp_panel("IQ-PP");

Plotter::Plotter(const char* text) {
    std::snprintf(title, sizeof title, "%s", text);
}

AxisLimits Plotter::effective_limits() const {
    // An axis counts as set only when max > min. The defaults (max -1, min 0) make both axes fall
    // back to plus or minus fallback_half_range.
    AxisLimits l{-fallback_half_range, fallback_half_range, -fallback_half_range, fallback_half_range};
    if (x_max > x_min) {
        l.x_min = x_min;
        l.x_max = x_max;
    }
    if (y_max > y_min) {
        l.y_min = y_min;
        l.y_max = y_max;
    }
    return l;
}

void AmplitudePlotter::update_samples(const std::complex<double>* samples, std::size_t n) {
    index.resize(n);
    amplitude.resize(n);
    phase.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double re = samples[k].real();
        const double im = samples[k].imag();
        index[k] = static_cast<float>(k);
        // Example: the sample 0.3+0.4i has magnitude 0.5, giving amplitude 63.5.
        amplitude[k] = static_cast<float>(std::hypot(127.0 * re, 127.0 * im));
        // atan2 gives radians in [-pi, pi]; times 180 over pi this is degrees in [-180, 180].
        const float degrees = static_cast<float>(std::atan2(im, re)) * 180.0f;
        phase[k] = static_cast<float>(degrees / std::numbers::pi);
    }
    // With n == 0 the resizes above have already emptied all three series.
    if (n == 0) return;  // no amplitudes: the ranges stay as they were
    const auto [lo, hi] = std::minmax_element(amplitude.begin(), amplitude.end());
    const double a = *lo;
    const double b = *hi;
    // A 10% margin on each side: amplitudes from 10 to 60 give a Y range of 5 to 65, and X spans
    // the indices 0 to n-1.
    const double d = (b - a) * 0.1;
    y_min = a - d;
    y_max = b + d;
    x_min = 0.0;
    x_max = static_cast<double>(n - 1);
    limits_dirty = true;
}

void on_antenna_values(int count, const float* values) {
    // The bars are rebuilt on every call, each labelled with its antenna index as text ("0", "1",
    // ...).
    snr_panel.values.clear();
    snr_panel.labels.clear();
    for (int i = 0; i < count; ++i) {
        snr_panel.values.push_back(values[i]);
        snr_panel.labels.push_back(std::to_string(i));
    }
    snr_panel.limits_dirty = true;
}

void on_iq_samples(bool preprocessed, const iq_report*, float,
                   const std::vector<std::complex<double>>* samples) {
    // The preprocessed flag chooses the panel; null samples clear its series but keep its ranges.
    AmplitudePlotter& panel = preprocessed ? iq_pp_panel : iq_panel;
    if (!samples) {
        panel.update_samples(nullptr, 0);
        return;
    }
    panel.update_samples(samples->data(), samples->size());
}
