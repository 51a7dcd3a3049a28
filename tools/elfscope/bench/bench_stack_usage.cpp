// Wall time of "elfscope stack-usage" on a generated program of thousands of
// functions, as a ratio to the time the disassembler alone takes on it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "child_process.h"

namespace {

// Times one child from its start to its exit, reading its merged output to the end and discarding
// it, so the child is never left waiting on a full pipe. Returns -1 when the child cannot be
// started or does not finish successfully.
double run_seconds(const std::vector<std::string>& argv) {
    auto start = std::chrono::steady_clock::now();
    elfscope::ChildProcess child;
    if (!child.Start(argv, elfscope::ChildProcess::Stderr::Merge)) return -1;
    char buf[1 << 16];
    while (std::fread(buf, 1, sizeof buf, child.output()) > 0) {
    }
    if (!child.Finish()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StackUsageVsDisassembler(benchmark::State& state) {
    double objdump = 0, elfscope = 0;
    for (auto _ : state) {
        double a = run_seconds({"arm-none-eabi-objdump", "-d", BIG_ELF});
        double b = run_seconds({ELFSCOPE_BIN, "stack-usage", "-app", BIG_ELF, "-top", "5"});
        // One failed child skips the whole benchmark, so no counters or ratio come from partial
        // sums.
        if (a < 0 || b < 0) {
            state.SkipWithError("a child program failed");
            return;
        }
        objdump += a;
        elfscope += b;
    }
    state.counters["functions"] = BIG_FUNCTIONS;
    state.counters["objdump_ms"] = objdump * 1000 / static_cast<double>(state.iterations());
    state.counters["stack_usage_ms"] = elfscope * 1000 / static_cast<double>(state.iterations());
    // The ratio divides the summed times; for example 3.0 s for stack-usage against 1.5 s for
    // objdump gives 2.00.
    state.counters["ratio"] = elfscope / objdump;
    std::printf("stack-usage / objdump -d wall time ratio: %.2f (target <= 2)\n", elfscope / objdump);
}

BENCHMARK(BM_StackUsageVsDisassembler)->Unit(benchmark::kMillisecond)->Iterations(suite_bench::Iterations(5))->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
