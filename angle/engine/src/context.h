// Engine context and the library-wide state shared by all contexts.
#ifndef ANGLELIB_CONTEXT_H
#define ANGLELIB_CONTEXT_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "antenna_array.h"
#include "aox.h"
#include "preprocess.h"
#include "spectrum/angle_spectrum.h"
#include "tags.h"

struct Context {
    float ref_power = -50.0f;       // dBm at 1 m
    float step = 0.0349066f;        // estimator grid step, radians
    ArrayKind array_kind = ArrayKind::Debug;
    AntennaArray* array = nullptr;  // shared, never freed by a context
    std::unique_ptr<Spectrum::AngleSpectrum> estimator;
    AntennaSamples antenna_samples;
    std::vector<Sample> reference_samples;
    float azimuth_offset = 0;       // radians subtracted from every azimuth
    TagMap tags;
    char address_filter[50] = {};
    bool use_filter = true;
    bool post_processing = true;
    std::set<uint8_t> subarray;

    // The context's own working storage, so that contexts used from
    // different threads share nothing they write.
    std::unique_ptr<iq_report> raw_report;  // filled by aox_ctx_process
    std::vector<double> steering_phases;    // scratch of the steering function
};

struct LibraryState {
    const char* port = nullptr;  // the caller's own argv string
    bool show_plot = false;
    bool show_iq = false;
    bool show_dump = false;
    aox_antenna_values_cb antenna_values = nullptr;
    aox_iq_cb iq = nullptr;
    std::string algorithm;       // "", "alg2" or "alg3"; kept across parses
};

LibraryState& library();
Context& default_context();

#endif
