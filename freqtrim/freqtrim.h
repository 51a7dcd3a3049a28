/* Freqtrim: carrier frequency offset and SNR of one constant-tone extension. */
#ifndef FREQTRIM_H
#define FREQTRIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Estimates the transmitter's carrier frequency offset (kHz) and the tone's
 * signal-to-noise ratio (dB) from base64 text of little-endian 16-bit I/Q pairs.
 * Returns 0 with both outputs written, or 1 on any failure with both outputs
 * untouched. Holds no state; safe to call from several threads at once. */
int calc_freq_offset(const char* iq_base64, double* freq_offset_khz, double* snr_db);

/* Run-time initialisation; loading the library performs it too. Callers may
 * call it, any number of times, before the first calc_freq_offset. */
void freqtrim_init(void);

#ifdef __cplusplus
}
#endif

#endif
