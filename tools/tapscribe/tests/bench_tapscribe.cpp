// Sustained logging rate of the reader against a simulated probe whose link
// has a fixed read bandwidth and per-access latency; the figure that matters
// is the ratio of the two (target: at least 0.9, with no byte lost).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench_smoke.h"
#include "channel.h"
#include "control_block.h"
#include "probe.h"

namespace {

// Bytes per second the simulated link can read; the reported rate is measured against this figure.
constexpr uint64_t kBandwidth = 8000000;  // bytes per second of the simulated probe
// Counter bytes the simulated target streams in total: 1 MiB when suite_bench::Smoke() returns
// true, else 8 MiB.
const uint64_t kTotal = suite_bench::Smoke() ? 1ull << 20 : 8ull << 20;

// Byte i of the counter stream is byte i%4, lowest first, of the 32-bit number i/4; e.g. i=4 gives
// 1 and i=5 gives 0.
uint8_t counter_byte(uint64_t i) { return uint8_t((uint32_t(i / 4) >> (8 * (i % 4))) & 0xFF); }

void BM_LoggingRate(benchmark::State &state) {
    // The ring size in bytes, taken from the 16384 or 65536 argument registered below.
    const uint32_t ring = uint32_t(state.range(0));
    char dir[] = "/tmp/tapscribe-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    std::string scenario = std::string(dir) + "/scenario.ini", log = std::string(dir) + "/bench.log";
    std::ofstream(scenario) << "[probe]\nram = 0x20000000 0x100000\nrtt = 0x20000000\nrtt_size = " << ring
                            << "\nstream = counter\nstream_rate = 0\nstream_bytes = " << kTotal
                            << "\nlatency_us = 20\nbandwidth = " << kBandwidth << "\n";
    // The simulated probe reads its setup from the file named here, so the variable is set before
    // dap_init and removed after all runs.
    setenv("DAPBRIDGE_SCENARIO", scenario.c_str(), 1);
    double ratio_sum = 0;
    uint64_t lost = 0;
    int runs = 0;
    for (auto _ : state) {
        RttSession s;
        s.probe = dap_init();
        uint32_t idcode;
        list_dap_devices(s.probe, &s.selected_device, "", nullptr, 0);
        dap_open(s.probe, &s.selected_device, 0, s.speed);
        dap_enable(s.probe, &idcode);
        // The control block is looked for only in the 24 bytes at the address that the scenario
        // gives as rtt.
        s.control_block = find_control_block(s.probe, {{0x20000000, 24}});
        if (open_channel(s, 0, log.c_str()) != 0) {
            state.SkipWithError("open_channel failed");
            close_session(s);
            break;
        }
        // The first block came before the clock starts; the reader does the rest.
        auto start = std::chrono::steady_clock::now();
        // The log is flushed so its size includes the first block; the 24 bytes before the stream
        // are not counted.
        uint64_t first_block = 0;
        {
            std::fflush(s.log);
            std::ifstream f(log, std::ios::binary | std::ios::ate);
            first_block = uint64_t(f.tellg()) - 24;
        }
        auto limit = start + std::chrono::seconds(60);
        // Polls every 0.5 ms until all kTotal bytes are logged or 60 seconds have passed; in a run
        // that times out, the missing bytes count as lost below.
        while (first_block + s.logged < kTotal && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        uint64_t reader_bytes = s.logged;
        // The reader is stopped and joined before close_session closes the log and frees the probe
        // the reader uses.
        s.stop = true;
        s.reader.join();
        close_session(s);
        // With UseManualTime, this measured time, not the loop's wall time, counts as the
        // iteration's time.
        state.SetIterationTime(seconds);

        std::ifstream f(log, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string data = ss.str().substr(std::min<size_t>(24, ss.str().size()));
        // good counts the bytes that match the counter from the start; everything from the first
        // mismatch onward counts as lost.
        uint64_t good = 0;
        while (good < data.size() && uint8_t(data[good]) == counter_byte(good)) ++good;
        lost += kTotal - good;
        // reader_bytes leaves out the first block, which arrived before the clock started.
        ratio_sum += double(reader_bytes) / seconds / double(kBandwidth);
        ++runs;
    }
    unsetenv("DAPBRIDGE_SCENARIO");
    std::remove(scenario.c_str());
    std::remove(log.c_str());
    rmdir(dir);
    // rate_to_bandwidth is averaged over the completed runs, while lost_bytes is the sum over all
    // of them.
    if (runs) {
        state.counters["rate_to_bandwidth"] = ratio_sum / runs;
        state.counters["lost_bytes"] = double(lost);
        state.counters["bandwidth_MBps"] = double(kBandwidth) / 1e6;
    }
}

}  // namespace

BENCHMARK(BM_LoggingRate)->Arg(16384)->Arg(65536)->UseManualTime()->Iterations(suite_bench::Iterations(3))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
