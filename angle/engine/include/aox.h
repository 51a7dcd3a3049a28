/*
 * aox.h - public interface of Anglelib, the direction-finding engine.
 *
 * Anglelib turns the IQ samples of constant-tone extensions captured through
 * a switched antenna array into azimuth and elevation, and tracks a filtered
 * direction and distance estimate per tag address.
 *
 * Every export has C linkage. The library starts no threads and takes no
 * locks: call it from one thread at a time. Callbacks run synchronously
 * inside the processing calls; the pointers they receive are valid only
 * during the call.
 *
 * Callers that bind the library by name (dlopen/dlsym) can use the
 * aox_*_fn pointer types below.
 */
#ifndef AOX_H
#define AOX_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
#include <complex>
#include <functional>
#include <vector>
#endif

#if defined(_WIN32)
#define AOX_API __declspec(dllexport)
#else
#define AOX_API __attribute__((visibility("default")))
#endif

/* Result codes; aox_get_error_info gives their texts. */
enum {
    AOX_OK = 0,               /* "ok" */
    AOX_PARSE_FAILED = 1,     /* "failed to parse report" */
    AOX_POOR_SIGNAL = 2,      /* "signal quality is poor" */
    AOX_FILTERED = 3,         /* "device address is filtered" */
    AOX_COMMAND = 4,          /* "command received" */
    AOX_ALGORITHM_ERROR = 5,  /* "algorithm error" */
    AOX_NEED_MORE_DATA = 6,   /* "need more data" (never returned) */
    AOX_DEBUG_ARRAY = 555     /* processing with the debug array */
};

/* Room for the address text of aox_*process_base64 (19 characters and zero). */
#define AOX_ADDRESS_SIZE 20
/* Antenna ids are 8-bit: aox_*get_last_phase_info never writes more entries. */
#define AOX_MAX_ANTENNAS 256

/* aox_set_on_data_cb types */
#define AOX_CB_ANTENNA_VALUES 2
#define AOX_CB_IQ 3

#ifdef __cplusplus
/* Engine context; opaque to callers. */
struct Context;

/* One decoded IQ capture, handed to the IQ callback. */
class iq_report {
public:
    char address[20];       /* "R:..."/"P:..." for address-carrying reports, else "<default>" */
    int pattern_index;      /* antenna switching pattern of the array */
    double frequency;       /* Hz; 0 for an unknown channel */
    int slot_duration;      /* 1: 1 us switching slots, other values: 2 us */
    double rssi;            /* dBm */
    std::vector<std::complex<double>> samples; /* I real, Q imaginary, largest |I| or |Q| is 1 */
};

extern "C" {
#else
typedef struct Context Context;
typedef struct iq_report iq_report;
#endif

/* Type 2: signal-to-noise ratio in dB per antenna, ascending antenna id. */
typedef void (*aox_antenna_values_cb)(int count, const float* values);
/* Known-tag walk: filtered angles in radians, distance estimate, last-seen
 * time (an aox_now value) and the tag's 24-bit display colour. */
typedef void (*aox_known_tag_cb)(const char* address, float azimuth, float elevation,
                                 float distance, double last_seen, unsigned colour);
#ifdef __cplusplus
/* Type 3: the samples of a report in IQ mode, first raw, then preprocessed. */
typedef void (*aox_iq_cb)(bool preprocessed, const iq_report* report, float rssi,
                          const std::vector<std::complex<double>>* samples);
#endif

/* Contexts and options. The words (no program name) are refused, with a
 * message naming the option on standard error and nothing changed, when an
 * option's value is missing, no number, an array name the engine does not
 * know, or lies outside the range where it means anything as the engine
 * stores it (a grid step is too coarse to locate a source when a scan axis
 * holds fewer than three directions in a half turn it covers: above 0.785398
 * for the elevation from the horizon to the zenith), or when the array,
 * dimension and algorithm could never give a direction; aox_init then
 * returns AOX_ALGORITHM_ERROR and aox_ctx_init null. */
AOX_API int aox_init(int argc, char** argv);
AOX_API Context* aox_ctx_init(unsigned argc, char** argv);
AOX_API void aox_ctx_finalize(Context* ctx);

/* Processing; angles out in degrees, written only on AOX_OK. */
AOX_API int aox_process_base64(const char* report, char* addr_out, float* azimuth, float* elevation);
AOX_API int aox_ctx_process_base64(Context* ctx, const char* report, char* addr_out, float* azimuth,
                                   float* elevation);
AOX_API int aox_ctx_process_base64_qa(Context* ctx, const char* report, char* addr_out, float* azimuth,
                                      float* elevation, float* quality, float* quality2);
AOX_API int aox_process(const char* address, int pattern_index, int channel, int slot_duration, int rssi,
                        int count, const int8_t* iq, float* azimuth, float* elevation);
AOX_API int aox_ctx_process(Context* ctx, const char* address, int pattern_index, int channel,
                            int slot_duration, int rssi, int count, const int8_t* iq, float* azimuth,
                            float* elevation);

/* Result code text; codes without a text share one static buffer. */
AOX_API const char* aox_get_error_info(int code);

/* Callbacks: type 2 takes an aox_antenna_values_cb, type 3 an aox_iq_cb;
 * other types are ignored; null clears. */
AOX_API void aox_set_on_data_cb(int type, void* fn);

/* Library-wide option read-back */
AOX_API const char* aox_get_port(void);
AOX_API bool aox_get_show_plot(void);
AOX_API bool aox_get_show_dump(void);
AOX_API bool aox_get_show_iq(void);

/* Quality values of the last estimate */
AOX_API float aox_ctx_get_last_quality(Context* ctx);
AOX_API float aox_ctx_get_last_quality2(Context* ctx);
AOX_API float aox_get_last_quality(void);
AOX_API float aox_get_last_quality2(void);

/* Per-antenna phase of the last report, ascending antenna id; returns the
 * number of entries written (at most AOX_MAX_ANTENNAS). */
AOX_API int aox_ctx_get_last_phase_info(Context* ctx, int* ids, float* phases);
AOX_API int aox_get_last_phase_info(int* ids, float* phases);

/* Clock and tags of the default context */
AOX_API double aox_now(void);
AOX_API void aox_forget_outdated_tags(double t);
AOX_API void aox_foreach_known_tag_c(aox_known_tag_cb fn);
#ifdef __cplusplus
AOX_API void aox_foreach_known_tag(
    const std::function<void(const char*, float, float, float, double, unsigned)>& fn);
#endif

/* Pointer types for binding by name */
typedef int (*aox_init_fn)(int, char**);
typedef Context* (*aox_ctx_init_fn)(unsigned, char**);
typedef void (*aox_ctx_finalize_fn)(Context*);
typedef int (*aox_process_base64_fn)(const char*, char*, float*, float*);
typedef int (*aox_ctx_process_base64_fn)(Context*, const char*, char*, float*, float*);
typedef int (*aox_ctx_process_base64_qa_fn)(Context*, const char*, char*, float*, float*, float*, float*);
typedef int (*aox_process_fn)(const char*, int, int, int, int, int, const int8_t*, float*, float*);
typedef int (*aox_ctx_process_fn)(Context*, const char*, int, int, int, int, int, const int8_t*, float*,
                                  float*);
typedef const char* (*aox_get_error_info_fn)(int);
typedef void (*aox_set_on_data_cb_fn)(int, void*);
typedef const char* (*aox_get_port_fn)(void);
typedef bool (*aox_get_flag_fn)(void);
typedef float (*aox_ctx_get_quality_fn)(Context*);
typedef float (*aox_get_quality_fn)(void);
typedef int (*aox_ctx_get_last_phase_info_fn)(Context*, int*, float*);
typedef int (*aox_get_last_phase_info_fn)(int*, float*);
typedef double (*aox_now_fn)(void);
typedef void (*aox_forget_outdated_tags_fn)(double);
typedef void (*aox_foreach_known_tag_c_fn)(aox_known_tag_cb);
#ifdef __cplusplus
typedef void (*aox_foreach_known_tag_fn)(
    const std::function<void(const char*, float, float, float, double, unsigned)>&);
#endif

#ifdef __cplusplus
}
#endif

#endif /* AOX_H */
