// Throughput of line assembly: report lines of typical length in 512-byte
// chunks, as the server receives them, with the UI taking every line.
#include "line_assembler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

static void BM_AssembleReportLines(benchmark::State& state) {
    const std::string line = "EXT3:" + std::string(static_cast<size_t>(state.range(0)), 'Q') + "\n";
    std::string stream;
    while (stream.size() < 64 * 1024) stream += line;
    LineSlot slot;
    LineAssembler assembler;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += 512) {
            const size_t n = std::min<size_t>(512, stream.size() - at);
            assembler.feed(stream.data() + at, n, slot);
            if (slot.peek()) slot.release();
        }
        benchmark::DoNotOptimize(slot.line);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_AssembleReportLines)->Arg(100)->Arg(1000)->Arg(9000);
BENCHMARK_MAIN();
