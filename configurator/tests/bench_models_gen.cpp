// Wall time of the whole "pinloom KEY design.ini -gen" process on the
// largest stored design of each family.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "program_runner.h"

namespace fs = std::filesystem;

// Each iteration times one -gen run in a folder that belongs to this process.
static void generate(benchmark::State& state, const char* design, const char* key)
{
    fs::path dir = fs::temp_directory_path() / ("pinloom-models-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (auto _ : state) {
        // The copy is made while the timer is paused, so only the program's run is measured.
        state.PauseTiming();
        // The copy is made again on every iteration because -gen rewrites design.ini;
        // overwrite_existing lets it replace the previous run's output.
        fs::copy_file(fs::path(PINLOOM_MODELS_TEST_DATA) / design, dir / "design.ini",
                      fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        RunResult r = run_program({PINLOOM_PROGRAM, key, "design.ini", "-gen"}, dir.string());
        // A non-zero exit fails the benchmark, with the program's output as the reason.
        if (r.exitCode != 0) state.SkipWithError(r.output.c_str());
    }
    fs::remove_all(dir);
}

// Real time in milliseconds, because the work runs in a child process and not in this thread.
BENCHMARK_CAPTURE(generate, BirchP, "birchp_design.ini", "birche")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(generate, AlderM, "alderm_design.ini", "aldere")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(generate, CedarN, "cedarn_design.ini", "cedare")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
