// Plot panels fed by the engine's data callbacks: per-antenna signal-to-noise
// bars ("SNR") and IQ amplitude and phase lines ("IQ", "IQ-PP").
//
// The data side (callbacks, sample preparation, axis ranges) lives in
// plot_panels.cpp; drawing in plot_panels_draw.cpp.
#pragma once

#include <aox.h>
#include <imgui.h>

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

struct AxisLimits {
    double x_min, x_max;
    double y_min, y_max;
};

class Plotter {
public:
    explicit Plotter(const char* title);
    virtual ~Plotter() = default;

    // Draws the panel at its size, `extra_width` wider (hosts differ), or
    // smaller where the window's content region has less room: `panels`
    // panels, this one and those drawn below it, share the height left.
    virtual void draw(float extra_width, int panels = 1) = 0;
    // Sets the next chart's X and first Y ranges from the stored limits.
    virtual void apply_limits();
    virtual void plot_series() {}

    // The ranges apply_limits() sets: the stored ones, or +-fallback_half_range
    // for an axis whose stored range is empty.
    AxisLimits effective_limits() const;

    double fallback_half_range = 0.0;
    double y_max = -1.0;
    double y_min = 0.0;
    double x_max = -1.0;
    double x_min = 0.0;
    bool limits_dirty = false;
    char title[100];
};

class BaseSNRPlotter : public Plotter {
public:
    using Plotter::Plotter;
    void draw(float extra_width, int panels = 1) override;

    // Number of bars that get a tick label: the tick tables hold 32.
    static constexpr std::size_t kMaxTicks = 32;

    std::vector<float> values;
    std::vector<std::string> labels;
};

class AmplitudePlotter : public Plotter {
public:
    using Plotter::Plotter;
    void draw(float extra_width, int panels = 1) override;
    void plot_series() override;

    // Amplitude (127 times the magnitude) and phase (degrees) of each sample;
    // the ranges follow the amplitudes. An empty capture keeps the old ranges.
    void update_samples(const std::complex<double>* samples, std::size_t count);

    std::vector<float> index;
    std::vector<float> amplitude;
    std::vector<float> phase;
};

// Panel widths of the OpenGL build; other hosts add their extra width.
constexpr float kSnrPanelWidth = 600.0f;
constexpr float kIqPanelWidth = 650.0f;
constexpr float kPanelHeight = 400.0f;
// A panel is never made smaller than this (the window scrolls instead).
constexpr float kMinPanelWidth = 200.0f;
constexpr float kMinPanelHeight = 150.0f;

// A panel's size: `own`, or less where the room `avail` is smaller, `panels`
// panels one below the other sharing its height with `spacing` between them.
ImVec2 fitted_panel_size(ImVec2 own, ImVec2 avail, float spacing, int panels);

extern BaseSNRPlotter snr_panel;
extern AmplitudePlotter iq_panel;
extern AmplitudePlotter iq_pp_panel;

// Engine callbacks, types 2 and 3.
void on_antenna_values(int count, const float* values);
void on_iq_samples(bool preprocessed, const iq_report* report, float rssi,
                   const std::vector<std::complex<double>>* samples);
