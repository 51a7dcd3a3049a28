// Wall time of "pinloom birche design.ini -gen" on the BirchP design that
// configures every peripheral built so far (the whole process).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "program_runner.h"

namespace fs = std::filesystem;

static void BM_GenerateBirchP(benchmark::State& state)
{
    fs::path dir = fs::temp_directory_path() / ("pinloom-birch-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(fs::path(PINLOOM_BIRCH_TEST_DATA) / "birchp_design.ini", dir / "design.ini",
                      fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        RunResult r = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, dir.string());
        if (r.exitCode != 0) state.SkipWithError(r.output.c_str());
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_GenerateBirchP)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
