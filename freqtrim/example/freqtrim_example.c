/* Calls Freqtrim the way a receiver's software would: it makes one capture of
 * a constant-tone extension (the tone 250 kHz above the carrier, shifted by
 * the transmitter's frequency offset, with a little noise), encodes it as
 * base64 of little-endian 16-bit I/Q pairs, and prints what
 * calc_freq_offset finds.
 *
 *   freqtrim-example [OFFSET_KHZ]      (default 20)
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "freqtrim.h"

#define SAMPLES 82 /* 8 in the reference period, then 74 more, one every 2 us */

/* Microseconds after the first sample: every microsecond during the 8 us
 * reference period, every 2 us after it. */
static int sample_time_us(int k) { return k < 8 ? k : 2 * k - 7; }

static void put_le16(unsigned char* out, double value)
{
    int16_t v = (int16_t)lround(value);
    out[0] = (unsigned char)(v & 0xFF);
    out[1] = (unsigned char)((v >> 8) & 0xFF);
}

static void encode_base64(const unsigned char* in, size_t n, char* out)
{
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        unsigned v = (unsigned)in[i] << 16 | (unsigned)in[i + 1] << 8 | in[i + 2];
        *out++ = abc[v >> 18 & 63];
        *out++ = abc[v >> 12 & 63];
        *out++ = abc[v >> 6 & 63];
        *out++ = abc[v & 63];
    }
    if (i < n) {
        unsigned v = (unsigned)in[i] << 16 | (i + 1 < n ? (unsigned)in[i + 1] << 8 : 0);
        *out++ = abc[v >> 18 & 63];
        *out++ = abc[v >> 12 & 63];
        *out++ = i + 1 < n ? abc[v >> 6 & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
}

int main(int argc, char** argv)
{
    const double pi = 3.14159265358979323846;
    const double offset_khz = argc > 1 ? atof(argv[1]) : 20.0;
    const double cycles_per_us = (250.0 + offset_khz) / 1000.0;
    unsigned char bytes[SAMPLES * 4];
    char text[sizeof bytes / 3 * 4 + 8];
    unsigned seed = 1;

    for (int k = 0; k < SAMPLES; ++k) {
        const double phase = 0.3 + 2 * pi * cycles_per_us * sample_time_us(k);
        double noise[2];
        for (int n = 0; n < 2; ++n) {
            seed = seed * 1103515245u + 12345u;
            noise[n] = ((seed >> 16) % 200) - 100.0; /* -100 .. 99 in 16-bit units */
        }
        put_le16(bytes + 4 * k, 2000 * cos(phase) + noise[0]);
        put_le16(bytes + 4 * k + 2, 2000 * sin(phase) + noise[1]);
    }
    encode_base64(bytes, sizeof bytes, text);

    freqtrim_init();
    double freq_offset_khz = 0, snr_db = 0;
    if (calc_freq_offset(text, &freq_offset_khz, &snr_db) != 0) {
        fprintf(stderr, "freqtrim-example: calc_freq_offset found no estimate\n");
        return 1;
    }
    printf("transmitter offset %+g kHz: calc_freq_offset finds %.2f kHz, SNR %.1f dB\n", offset_khz, freq_offset_khz,
           snr_db);
    return 0;
}
