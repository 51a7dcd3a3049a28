// The exported C interface of the engine.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "aox.h"
#include "context.h"
#include "engine.h"
#include "options.h"
#include "report.h"

namespace {

// Upper bound for the count given to aox_ctx_process; larger counts are refused before any
// allocation.
constexpr int kMaxSamples = 65535;  // the largest count any report layout carries

// Failures inside the engine (out of memory) become a result code instead
// of crossing the C boundary.
template <typename F>
int guarded(F&& body)
{
    try {
        return body();
    } catch (const std::exception&) {
        return AOX_ALGORITHM_ERROR;
    }
}

}  // namespace

// Function-local statics: built on first use and shared by every caller in the process.
LibraryState& library()
{
    static LibraryState state;
    return state;
}

Context& default_context()
{
    static Context ctx;
    return ctx;
}

extern "C" {

// The options go into the default context that the non-ctx calls use.
AOX_API int aox_init(int argc, char** argv)
{
    return guarded([&]() -> int { return parse_options(&default_context(), argc, argv); });
}

// The unique_ptr frees the context when parsing fails or throws, so the caller gets either a
// parsed context or null.
AOX_API Context* aox_ctx_init(unsigned argc, char** argv)
{
    try {
        auto ctx = std::make_unique<Context>();
        if (parse_options(ctx.get(), (int)argc, argv) != AOX_OK)
            return nullptr;
        return ctx.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Deleting null does nothing. The shared array is not owned by the context and survives.
AOX_API void aox_ctx_finalize(Context* ctx)
{
    delete ctx;
}

// A null context gets AOX_ALGORITHM_ERROR without any parsing.
AOX_API int aox_ctx_process_base64(Context* ctx, const char* report, char* addr_out, float* azimuth,
                                   float* elevation)
{
    if (!ctx)
        return AOX_ALGORITHM_ERROR;
    return guarded([&]() -> int {
        // Text starting with "CMD:" is a command, not a report; it never reaches the parser or the
        // estimator.
        if (report && std::strncmp(report, "CMD:", 4) == 0) {
            handle_command(ctx, report + 4);
            return AOX_COMMAND;
        }
        std::unique_ptr<iq_report> r(parse_report(report));
        float az = 0, el = 0;
        // A report that fails to parse arrives here as null, and aox_process_report turns it into
        // AOX_PARSE_FAILED.
        const int result = aox_process_report(ctx, r.get(), &az, &el);
        if (result == AOX_OK) {
            if (azimuth)
                *azimuth = az;
            if (elevation)
                *elevation = el;
            if (addr_out) {
                // At most 19 characters plus a terminator are written, which fits
                // AOX_ADDRESS_SIZE.
                const size_t n = strnlen(r->address, AOX_ADDRESS_SIZE - 1);
                std::memcpy(addr_out, r->address, n);
                addr_out[n] = '\0';
            }
        }
        return result;
    });
}

AOX_API int aox_process_base64(const char* report, char* addr_out, float* azimuth, float* elevation)
{
    return aox_ctx_process_base64(&default_context(), report, addr_out, azimuth, elevation);
}

AOX_API int aox_ctx_process_base64_qa(Context* ctx, const char* report, char* addr_out, float* azimuth,
                                      float* elevation, float* quality, float* quality2)
{
    const int result = aox_ctx_process_base64(ctx, report, addr_out, azimuth, elevation);
    // Quality is read only after a successful estimate; for any other result, both outputs are 0.
    const bool ok = result == AOX_OK && ctx && ctx->estimator;
    if (quality)
        *quality = ok ? (float)ctx->estimator->Quality() : 0.0f;
    if (quality2)
        *quality2 = ok ? (float)ctx->estimator->Quality2() : 0.0f;
    return result;
}

AOX_API int aox_ctx_process(Context* ctx, const char* address, int pattern_index, int channel,
                            int slot_duration, int rssi, int count, const int8_t* iq, float* azimuth,
                            float* elevation)
{
    // These checks come before guarded because they throw nothing, and the early codes leave the
    // context untouched.
    if (!ctx)
        return AOX_ALGORITHM_ERROR;
    // A negative or impossible count, or no sample buffer, is no report.
    if (count < 0 || count > kMaxSamples || (count > 0 && !iq))
        return AOX_PARSE_FAILED;
    // Nor is a capture on a channel index that names no frequency: it has
    // no wavelength to read a direction with.
    if (channel_frequency(channel) == 0)
        return AOX_PARSE_FAILED;
    return guarded([&]() -> int {
        // The context's own report, its sample vector reused from call to call.
        if (!ctx->raw_report)
            ctx->raw_report = std::make_unique<iq_report>();
        iq_report* report = ctx->raw_report.get();
        // Zeroing first, then copying at most 19 characters, leaves the address always terminated.
        std::memset(report->address, 0, sizeof report->address);
        if (address)
            std::strncpy(report->address, address, sizeof report->address - 1);
        report->pattern_index = pattern_index;
        report->slot_duration = slot_duration;
        report->rssi = (double)(float)rssi;
        report->frequency = channel_frequency(channel);
        report->samples.resize(count);
        // iq holds count interleaved I,Q byte pairs, so 2 × count bytes are read.
        for (int k = 0; k < count; ++k)
            report->samples[k] = {(double)iq[2 * k], (double)iq[2 * k + 1]};
        // All-zero IQ carries no signal: no report rather than a scale of 1/0.
        if (count > 0 && !scale_samples(report->samples))
            return AOX_PARSE_FAILED;
        float az = 0, el = 0;
        const int result = aox_process_report(ctx, report, &az, &el);
        if (result == AOX_OK) {
            if (azimuth)
                *azimuth = az;
            if (elevation)
                *elevation = el;
        }
        return result;
    });
}

AOX_API int aox_process(const char* address, int pattern_index, int channel, int slot_duration, int rssi,
                        int count, const int8_t* iq, float* azimuth, float* elevation)
{
    return aox_ctx_process(&default_context(), address, pattern_index, channel, slot_duration, rssi, count,
                           iq, azimuth, elevation);
}

// Codes without a text, including AOX_DEBUG_ARRAY, are formatted into one static buffer; the next
// such call overwrites it.
AOX_API const char* aox_get_error_info(int code)
{
    switch (code) {
    case AOX_OK: return "ok";
    case AOX_PARSE_FAILED: return "failed to parse report";
    case AOX_POOR_SIGNAL: return "signal quality is poor";
    case AOX_FILTERED: return "device address is filtered";
    case AOX_COMMAND: return "command received";
    case AOX_ALGORITHM_ERROR: return "algorithm error";
    case AOX_NEED_MORE_DATA: return "need more data";
    default: {
        static char text[64];
        std::snprintf(text, sizeof text, "unknown error %d", code);
        return text;
    }
    }
}

// The untyped pointer is cast to the callback type chosen by type; null clears that callback.
AOX_API void aox_set_on_data_cb(int type, void* fn)
{
    if (type == AOX_CB_ANTENNA_VALUES)
        library().antenna_values = reinterpret_cast<aox_antenna_values_cb>(fn);
    else if (type == AOX_CB_IQ)
        library().iq = reinterpret_cast<aox_iq_cb>(fn);
}

// The pointer stored by the last parse, which points into the caller's own argv.
AOX_API const char* aox_get_port(void)
{
    return library().port;
}

AOX_API bool aox_get_show_plot(void)
{
    return library().show_plot;
}

AOX_API bool aox_get_show_dump(void)
{
    return library().show_dump;
}

AOX_API bool aox_get_show_iq(void)
{
    return library().show_iq;
}

// Without a context or an estimator the result is 0.
AOX_API float aox_ctx_get_last_quality(Context* ctx)
{
    return ctx && ctx->estimator ? (float)ctx->estimator->Quality() : 0.0f;
}

AOX_API float aox_ctx_get_last_quality2(Context* ctx)
{
    return ctx && ctx->estimator ? (float)ctx->estimator->Quality2() : 0.0f;
}

AOX_API float aox_get_last_quality(void)
{
    return aox_ctx_get_last_quality(&default_context());
}

AOX_API float aox_get_last_quality2(void)
{
    return aox_ctx_get_last_quality2(&default_context());
}

// Each phase is the angle of the summed samples of one antenna, as atan2 of the summed Q over the
// summed I. Entries follow the grouping of the last report, after compensation and subarray
// removal when those ran. Either output may be null to only count the entries.
AOX_API int aox_ctx_get_last_phase_info(Context* ctx, int* ids, float* phases)
{
    if (!ctx)
        return 0;
    int n = 0;
    for (const auto& [id, list] : ctx->antenna_samples) {
        if (n == AOX_MAX_ANTENNAS)
            break;
        double si = 0.0, sq = 0.0;
        for (const auto& s : list) {
            si += s.real();
            sq += s.imag();
        }
        if (ids)
            ids[n] = id;
        if (phases)
            phases[n] = (float)std::atan2(sq, si);
        ++n;
    }
    return n;
}

AOX_API int aox_get_last_phase_info(int* ids, float* phases)
{
    return aox_ctx_get_last_phase_info(&default_context(), ids, phases);
}

AOX_API double aox_now(void)
{
    return now_seconds();
}

// Acts only on the default context and removes tags last seen strictly before t.
AOX_API void aox_forget_outdated_tags(double t)
{
    TagMap& tags = default_context().tags;
    for (auto it = tags.begin(); it != tags.end();) {
        if (it->second.last_seen < t)
            it = tags.erase(it);
        else
            ++it;
    }
}

AOX_API void aox_foreach_known_tag(
    const std::function<void(const char*, float, float, float, double, unsigned)>& fn)
{
    // An empty function object is skipped rather than called.
    if (!fn)
        return;
    foreach_tag(default_context().tags, [&](const char* address, const direction_result& r) {
        fn(address, (float)r.azimuth, (float)r.elevation, (float)r.distance, r.last_seen, r.colour);
    });
}

AOX_API void aox_foreach_known_tag_c(aox_known_tag_cb fn)
{
    // Walks only the default context's tags.
    if (!fn)
        return;
    foreach_tag(default_context().tags, [&](const char* address, const direction_result& r) {
        fn(address, (float)r.azimuth, (float)r.elevation, (float)r.distance, r.last_seen, r.colour);
    });
}

}  // extern "C"
