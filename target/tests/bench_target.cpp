// Emulated programming of a whole 512 KiB image, page by page as a debugger
// drives the flash algorithm, with the controller never busy: the rate, and
// the flash-controller accesses per page against the fewest the programming
// sequence needs.
#include <benchmark/benchmark.h>

#include "algo_host.h"
#include "bench_smoke.h"
#include "eflash_sim.h"
#include "patterns.h"

using namespace target_test;

namespace {

constexpr uint32_t kWordsPerPage = PAGE_SIZE / 4;
// Program enable and disable, the erase command and one status read, and per
// word the program store and one status read; AlderZ also reads each word
// before it programs it.
constexpr uint32_t kMinimumPaged = 4 + 2 * kWordsPerPage;
constexpr uint32_t kMinimumBlankChecked = 4 + 3 * kWordsPerPage;

void program_image(benchmark::State& state, const char* file, AlgoHost::Layout layout, uint32_t minimum)
{
    const std::vector<uint8_t> image = pattern(EFLASH_SIZE, 11);
    uint64_t accesses = 0;
    uint64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Machine m{Machine::Core::CortexM3};
        AlderEflash flash;
        flash.busy_reads = 0;
        flash.attach(m);
        AlgoHost host(m, target_file(file), layout);
        host.call("Init", {0, 0, 0});
        state.ResumeTiming();

        for (uint32_t off = 0; off < EFLASH_SIZE; off += PAGE_SIZE) {
            m.clear_log();
            std::vector<uint8_t> page(image.begin() + off, image.begin() + off + PAGE_SIZE);
            if (host.program_page(EFLASH_BASE + off, page) != 0) state.SkipWithError("ProgramPage failed");
            accesses += m.log().size();
            pages++;
        }

        state.PauseTiming();
        if (flash.bytes(EFLASH_BASE, EFLASH_SIZE) != image) state.SkipWithError("read-back differs");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * EFLASH_SIZE);
    state.counters["accesses/page"] = pages ? static_cast<double>(accesses) / static_cast<double>(pages) : 0;
    state.counters["minimum/page"] = minimum;
}

void BM_AlderZProgramImage(benchmark::State& state)
{
    program_image(state, "AlderZ.FLM", AlgoHost::kPositionIndependent, kMinimumBlankChecked);
}
BENCHMARK(BM_AlderZProgramImage)->Unit(benchmark::kMillisecond)->Iterations(suite_bench::Iterations(3))->UseRealTime();

void BM_AlderloadProgramImage(benchmark::State& state)
{
    program_image(state, "Alderload.FLM", AlgoHost::kLinked, kMinimumPaged);
}
BENCHMARK(BM_AlderloadProgramImage)->Unit(benchmark::kMillisecond)->Iterations(suite_bench::Iterations(3))->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
