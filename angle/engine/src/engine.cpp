// Per-report processing of an engine context.
#include "engine.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sys/time.h>

#include "antenna_array.h"
#include "context.h"
#include "tone.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The first 8 samples form the reference period that the mean removal and the minimum sample count
// rely on.
constexpr int kReferencePeriod = 8;
// Marks that no subarray antenna has been met yet while the pattern is scanned.
constexpr uint8_t kNoReference = 255;

// One SNR per grouped antenna, in map order; nothing is computed unless a callback is set.
void notify_data(Context* ctx)
{
    aox_antenna_values_cb cb = library().antenna_values;
    if (!cb)
        return;
    std::vector<float> values;
    values.reserve(ctx->antenna_samples.size());
    for (const auto& [id, list] : ctx->antenna_samples)
        values.push_back((float)antenna_snr(list));
    cb((int)values.size(), values.data());
}

// p is the dB loss below the 1 m reference power, turned into a distance by 10^(p/20): with ref
// -50 and rssi -70, p = 20 and the distance is 10. A known tag's filters are updated in place when
// filtering is on; otherwise, or for a new tag, update_tag takes the raw values and p.
void track_tag(Context* ctx, const iq_report& report, double azimuth, double elevation)
{
    const double p = ctx->ref_power - report.rssi;
    const double t = now_seconds();
    auto it = ctx->tags.find(report.address);
    if (ctx->use_filter && it != ctx->tags.end()) {
        TagRecord& tag = it->second;
        tag.azimuth->Update(azimuth, t);
        tag.elevation->Update(elevation, t);
        tag.distance->Update(std::pow(10.0, p / 20.0), t);
        tag.last_seen = t;
        return;
    }
    update_tag(ctx->tags, t, report.address, azimuth, elevation, p);
}

}  // namespace

// Local time is converted back through mktime with the DST flag left to the library. Microseconds
// are cut to whole milliseconds: 123456 µs adds 0.123 s.
double now_seconds()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    struct tm local;
    localtime_r(&secs, &local);
    local.tm_isdst = -1;
    return (double)mktime(&local) + (double)(tv.tv_usec / 1000) / 1000.0;
}

int aox_process_report(Context* ctx, iq_report* report, float* azimuth, float* elevation)
{
    if (!report)
        return AOX_PARSE_FAILED;
    LibraryState& lib = library();

    // IQ mode only reports samples: first raw, then after in-place offset removal referenced to
    // antenna 0. It then returns AOX_COMMAND without estimating.
    if (lib.show_iq && lib.iq) {
        lib.iq(false, report, (float)report->rssi, &report->samples);
        if (ctx->post_processing) {
            remove_frequency_offset(*report, std::vector<uint8_t>{0});
            lib.iq(true, report, (float)report->rssi, &report->samples);
        }
        return AOX_COMMAND;
    }

    // Prefix match on the address; an empty filter lets every report through.
    const size_t filter_len = std::strlen(ctx->address_filter);
    if (filter_len > 0 && std::strncmp(report->address, ctx->address_filter, filter_len) != 0)
        return AOX_FILTERED;

    // Without an array or an estimator (options not parsed, or an array kind
    // without geometry) there is nothing to estimate with.
    if (!ctx->array || !ctx->estimator)
        return AOX_ALGORITHM_ERROR;
    if (report->pattern_index < 0 || report->pattern_index >= (int)ctx->array->patterns.size())
        return AOX_PARSE_FAILED;
    const std::vector<uint8_t>& pattern = ctx->array->patterns[report->pattern_index];
    // At least the reference period plus one sample per pattern entry is needed: a 16-entry
    // pattern needs 24 samples.
    if (pattern.empty() || report->samples.size() < pattern.size() + kReferencePeriod)
        return AOX_PARSE_FAILED;

    // The antennas whose slots the estimate reads: those a "subarray"
    // command keeps (every one without it).
    std::bitset<256> used;
    // A subarray of fewer than two ids counts as no subarray, so every pattern antenna is used.
    for (uint8_t id : pattern)
        if (ctx->subarray.size() < 2 || ctx->subarray.count(id))
            used.set(id);
    // The tone is read from the samples before mean and offset removal change them in place.
    const ToneReading tone = read_tone(report->samples, report->slot_duration, pattern, used, ctx->array,
                                       report->frequency, ctx->post_processing);
    if (ctx->post_processing) {
        Sample mean{0.0, 0.0};
        double si = 0.0, sq = 0.0;
        // The mean of the reference period is subtracted from every sample; the division by 8
        // matches kReferencePeriod.
        for (int i = 0; i < kReferencePeriod; ++i) {
            si += report->samples[i].real();
            sq += report->samples[i].imag();
        }
        mean = {si / 8, sq / 8};
        for (auto& s : report->samples)
            s -= mean;
        // Power is measured on a grouping taken after mean removal but before the frequency offset
        // is removed in place.
        AntennaSamples raw;
        std::vector<Sample> raw_reference;
        group_by_antenna(report->samples, pattern, raw, raw_reference);
        ctx->estimator->MeasurePower(raw);
        remove_frequency_offset(*report, pattern);
    }

    // The grouping is kept in the context, where the data callback and aox_ctx_get_last_phase_info
    // read it after this call.
    group_by_antenna(report->samples, pattern, ctx->antenna_samples, ctx->reference_samples);

    // The debug array stops after grouping, so the phase info of the report is still available.
    if (ctx->array_kind == ArrayKind::Debug)
        return AOX_DEBUG_ARRAY;

    // Feed-length phases are compensated relative to the first antenna of the pattern.
    compensate_antenna_phases(ctx->antenna_samples, ctx->array, report->frequency, pattern[0]);

    uint8_t reference_id = pattern[0];
    // With a subarray, the reference becomes the first kept id in pattern order, and every other
    // antenna is dropped from the grouping.
    if (ctx->subarray.size() >= 2) {
        reference_id = kNoReference;
        for (uint8_t id : pattern) {
            if (ctx->subarray.count(id)) {
                if (reference_id == kNoReference)
                    reference_id = id;
            } else {
                ctx->antenna_samples.erase(id);
            }
        }
    }

    // The callback sees only the antennas left after the subarray selection.
    notify_data(ctx);

    Spectrum::AngleSpectrum* estimator = ctx->estimator.get();
    // A capture whose reference period or any antenna of the estimate holds
    // no tone at all carries no direction, whatever the options: no
    // eigenvalue ratio, no estimate.
    if (!tone.carries()) {
        estimator->quality = 0;
        return AOX_POOR_SIGNAL;
    }

    AntennaArray* array = ctx->array;
    std::vector<double>& phases = ctx->steering_phases;
    // The steering vector is a unit-magnitude phasor per id; the phases go through the context's
    // scratch vector, which is reused across reports.
    Spectrum::Steering steering = [array, &phases](double frequency, double az, double el,
                                                   const std::vector<uint8_t>& ids,
                                                   std::vector<Sample>& out) {
        array->Phases(frequency, (float)az, (float)el, phases, ids);
        out.resize(ids.size());
        for (size_t k = 0; k < ids.size(); ++k)
            out[k] = std::polar(1.0, phases[k]);
    };
    estimator->BindGeometry(array);
    estimator->Process(reference_id, steering, ctx->antenna_samples, report->frequency);
    if (estimator->failed)
        return AOX_POOR_SIGNAL;

    // Slot 0 receives the azimuth and slot 1 the elevation, both in radians.
    std::vector<double> angles(2, 0.0);
    estimator->Estimate(angles);
    if (estimator->failed)
        return AOX_POOR_SIGNAL;
    // A direction that is not a number is no estimate.
    if (!std::isfinite(angles[0]) || !std::isfinite(angles[1]))
        return AOX_POOR_SIGNAL;

    const double az = angles[0] - ctx->azimuth_offset;
    const double el = angles[1];

    // Reports without an address are not tracked. Tracking gets radians with the offset applied,
    // before wrapping.
    if (report->address[0] != '\0')
        track_tag(ctx, *report, az, el);

    // The offset can turn the estimate past either end of the circle.
    double a = az * 180 / kPi;
    // Brings the degrees into [-180, 180]: 200° becomes -160°.
    while (a > 180)
        a -= 360;
    while (a < -180)
        a += 360;
    *azimuth = (float)a;
    *elevation = (float)(el * 180 / kPi);
    return AOX_OK;
}

// Empty pieces are dropped: "1,,3," gives {"1", "3"}, and an empty text gives no pieces.
std::vector<std::string> split_commas(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Each piece is parsed as a decimal number; text that is not a number becomes 0, and values keep
// their low 8 bits, so "257" becomes 1. Duplicates merge in the set.
void set_subarray(Context* ctx, const char* argument)
{
    ctx->subarray.clear();
    for (const std::string& piece : split_commas(argument))
        ctx->subarray.insert((uint8_t)(std::strtol(piece.c_str(), nullptr, 10) & 0xFF));
}

// Leading blanks are skipped and the word ends at the first space. "subarray" with no argument
// clears the selection, and other words do nothing.
void handle_command(Context* ctx, const char* text)
{
    while (*text && std::isspace((unsigned char)*text))
        ++text;
    const char* space = std::strchr(text, ' ');
    std::string word = space ? std::string(text, space) : std::string(text);
    const char* argument = "";
    if (space) {
        argument = space + 1;
        while (*argument && std::isspace((unsigned char)*argument))
            ++argument;
    }
    if (word == "subarray")
        set_subarray(ctx, argument);
}
