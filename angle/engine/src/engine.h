// Per-report processing and "CMD:" commands of an engine context.
#ifndef ANGLELIB_ENGINE_H
#define ANGLELIB_ENGINE_H

#include <string>
#include <vector>

#include "aox.h"

struct Context;

// Runs one report through preprocessing, the estimator and tag tracking.
// Angles (degrees) are written only on result 0.
int aox_process_report(Context* ctx, iq_report* report, float* azimuth, float* elevation);

// The text after "CMD:"; only "subarray" does something.
void handle_command(Context* ctx, const char* text);
void set_subarray(Context* ctx, const char* argument);
std::vector<std::string> split_commas(const std::string& text);

// Local wall-clock time in seconds.
double now_seconds();

#endif
