// Captures per second for an 82-sample capture on one core.
#include <benchmark/benchmark.h>

#include "freqtrim.h"
#include "synthetic_iq.h"

static void BM_CalcFreqOffset82(benchmark::State& state)
{
    freqtrim::test::Tone tone;
    tone.samples = 82;
    tone.offset_khz = 17;
    tone.snr_db = 25;
    // The capture is built once, outside the timed loop, so only calc_freq_offset is measured.
    const std::string text = freqtrim::test::make_capture(tone);
    double offset = 0, snr = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calc_freq_offset(text.c_str(), &offset, &snr));
    }
    // kIsRate divides the iteration count by the elapsed time, which gives captures per second.
    state.counters["captures_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CalcFreqOffset82);

BENCHMARK_MAIN();
