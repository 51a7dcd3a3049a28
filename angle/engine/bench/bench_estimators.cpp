// Reports per second through the whole report path for each estimator, on
// one core. Reports hop over the 37 data channels and sweep the directions.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "aox.h"
#include "bench_smoke.h"
#include "context.h"
#include "options.h"
#include "plane_wave_synth.h"
#include "spectrum/estimators.h"

namespace {

// The array name handed to the synthesizer, the option words handed to parse_options without a
// program name, and the signal-to-noise ratio in dB of the synthesized reports; empty words leave
// every option at its default.
struct Setup {
    const char* array;
    std::vector<std::string> words;
    double snr_db;
};

void run(benchmark::State& state, const Setup& s, bool plain)
{
    // Library-wide state keeps the algorithm choice across parses, so it is reset here; without
    // this, an "-alg2" from an earlier benchmark would carry into a later one that passes no
    // algorithm.
    library() = LibraryState{};
    // parse_options takes writable char pointers, so the words are copied into strings that
    // outlive argv for the whole parse.
    std::vector<std::string> storage = s.words;
    std::vector<char*> argv;
    for (auto& w : storage)
        argv.push_back(w.data());
    Context ctx;
    if (parse_options(&ctx, (int)argv.size(), argv.data()) != 0) {
        state.SkipWithError("no estimator");
        return;
    }
    // Only these two estimator kinds take the plain-scan switch; for any other estimator the flag
    // is ignored.
    if (auto* e = dynamic_cast<Spectrum::TwoDimension*>(ctx.estimator.get()))
        e->SetPlainScan(plain);
    if (auto* e = dynamic_cast<Spectrum::OneDimension*>(ctx.estimator.get()))
        e->SetPlainScan(plain);

    std::vector<std::string> lines;
    // Outside smoke mode, 74 reports give each of the 37 channels two reports.
    for (int k = 0, reports = suite_bench::Smoke() ? 2 : 74; k < reports; ++k) {
        AngleSynth::SynthOptions o;
        o.array = s.array;
        o.snr_db = s.snr_db;
        // Two neighbouring reports share a channel: k = 5 gives (5 / 2) % 37 = 2, and so does k =
        // 4.
        o.channel = (k / 2) % 37;  // the dual-polarised history needs two reports per channel
        o.seed = 7 + k;
        AngleSynth::PlaneWaveSynth synth(o);
        // Each channel pair gets its own source: for k = 10 the first value is 5 * 9.7 = 48.5 and
        // the second is 20 + 5 % 50 = 25.
        lines.push_back(synth.Line(AngleSynth::Source{(k / 2) * 9.7, (double)(20 + (k / 2) % 50)}));
    }
    // Fill the kept steering vectors of every channel before timing.
    float az, el;
    // Untimed pass over every report, so the timed loop starts with each channel's state already
    // filled.
    for (const auto& l : lines)
        aox_ctx_process_base64(&ctx, l.c_str(), nullptr, &az, &el);

    size_t i = 0, ok = 0;
    // Reports are replayed round-robin, and ok counts only AOX_OK results.
    for (auto _ : state) {
        const int rc = aox_ctx_process_base64(&ctx, lines[i].c_str(), nullptr, &az, &el);
        ok += rc == 0;
        benchmark::DoNotOptimize(az);
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    // Share of timed reports that produced a direction; it helps tell a fast estimator from one
    // that fails early.
    state.counters["ok_share"] = (double)ok / (double)state.iterations();
}

// Shared by the default run and its plain-scan twin, which differ only in the flag passed to run.
const Setup kMusic4x4{"4x4", {}, 20};

}  // namespace

BENCHMARK_CAPTURE(run, music_4x4_default, kMusic4x4, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, music_4x4_default_plain_scan, kMusic4x4, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, fb_music_4x4, Setup{"4x4", {"-alg3"}, 20}, false)->Unit(benchmark::kMicrosecond);
// This run synthesizes at 30 dB, while every other benchmark uses 20 dB.
BENCHMARK_CAPTURE(run, spatial_4x4, Setup{"4x4", {"-alg2"}, 30}, false)->Unit(benchmark::kMicrosecond);
// The same array name goes to the synthesizer and, through "-array", to the parser, so the
// geometry of the synthesized reports matches the one the estimator uses.
BENCHMARK_CAPTURE(run, spatial_3x3, Setup{"3x3", {"-array", "3x3", "-alg2"}, 20}, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, spatial_dp4x4, Setup{"dp4x4", {"-array", "dp4x4", "-alg2"}, 20}, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, music_dp4x4, Setup{"dp4x4", {"-array", "dp4x4"}, 20}, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, music_lantong, Setup{"lantong_v1", {"-array", "lantong_v1"}, 20}, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, music_1d_1x4, Setup{"1x4", {"-array", "1x4"}, 20}, false)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
