// Wall time of "pinloom <key> <design> -gen" for a full design.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "program_runner.h"

namespace fs = std::filesystem;

static void BM_Generate(benchmark::State& state)
{
    // The folder name carries the process id, so benchmark processes running side by side do not
    // share a design file.
    fs::path dir = fs::temp_directory_path() / ("pinloom-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (auto _ : state) {
        // The copy is kept out of the measured time; each iteration restores the stored design
        // because -gen writes design.ini in place.
        state.PauseTiming();
        fs::copy_file(fs::path(PINLOOM_TEST_DATA) / "test_family_design.ini", dir / "design.ini",
                      fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        RunResult r = run_program({PINLOOM_TEST_APP, "birche", "design.ini", "-gen"}, dir.string());
        // A failing run marks the benchmark as failed, with the program's combined output as the
        // message.
        if (r.exitCode != 0) state.SkipWithError(r.output.c_str());
    }
    fs::remove_all(dir);
}
// UseRealTime reports wall time, because the work happens in a child process whose CPU time this
// process does not count.
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
