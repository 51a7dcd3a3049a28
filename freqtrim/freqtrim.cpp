#include "freqtrim.h"

#include <exception>

#include "freqtrim_dsp.h"

// The C++ run time is set up by the loader when the library is loaded; this
// entry is for callers that initialise explicitly, and has nothing more to do.
extern "C" __attribute__((visibility("default"))) void freqtrim_init(void) {}
extern "C" __attribute__((visibility("default"))) int calc_freq_offset(const char* iq_base64,
                                                                       double* freq_offset_khz,
                                                                       double* snr_db)
{
    if (!iq_base64 || !freq_offset_khz || !snr_db) return 1;
    try {
        auto result = freqtrim::estimate(iq_base64);
        if (!result) return 1;
        *freq_offset_khz = result->freq_offset_khz;
        *snr_db = result->snr_db;
        return 0;
    } catch (const std::exception&) {
        return 1;  // allocation failure: the caller sees a failed estimate
    }
}
