// IQ preprocessing: carrier frequency-offset removal, grouping by antenna,
// feed-phase compensation and per-antenna signal-to-noise ratio.
#ifndef ANGLELIB_PREPROCESS_H
#define ANGLELIB_PREPROCESS_H

#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "aox.h"
#include "line_fit.h"

class AntennaArray;

using Sample = std::complex<double>;
using AntennaSamples = std::map<int, std::vector<Sample>>;
using IqPoint = std::pair<double, Sample>;      // time (us), sample
using PhasePoint = std::pair<double, double>;  // time (us), phase (rad)

// Sample time in microseconds after the first reference sample.
int sample_time_1us(int i);
int sample_time_2us(int i);

// Antenna id of sample i for a switching pattern.
uint8_t antenna_of_sample(int i, const std::vector<uint8_t>& pattern);

// Fits a line through the reference antenna's phase and removes it from all
// samples. Captures shorter than the reference period are left unchanged.
void remove_frequency_offset(iq_report& report, const std::vector<uint8_t>& pattern);
// The same on samples taken with the report's slot duration.
void remove_frequency_offset(std::vector<Sample>& samples, int slot_duration,
                             const std::vector<uint8_t>& pattern);
void fit_phase_line(const std::vector<IqPoint>& points, std::vector<Sample>& samples,
                    const std::function<int(int)>& time);
std::vector<PhasePoint> unwrap_phases(const std::vector<IqPoint>& points);
// Least-squares line of phase on time; none without points, flat when all
// points share one time.
std::optional<linefit::Line> fit_line(const std::vector<PhasePoint>& points);

void group_by_antenna(const std::vector<Sample>& samples, const std::vector<uint8_t>& pattern,
                      AntennaSamples& out, std::vector<Sample>& reference);
void compensate_antenna_phases(AntennaSamples& map, AntennaArray* array, double frequency,
                               uint8_t reference_id);
double antenna_snr(const std::vector<Sample>& samples);

#endif
