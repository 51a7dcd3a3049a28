// Loading dumps as large as the loader takes (64 MiB) whose records are all
// damaged: lines of ":0", and noise around records' heads. Each is timed, and
// its peak memory taken, beside ordinary records of the same size; each load
// runs in a child process of its own, so that its memory is its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_smoke.h"
#include "dump_file.h"
#include "mem.h"
#include "quiet_stdout.h"
#include "text_util.h"

using namespace elfscope;

namespace {

const uint64_t kBytes = suite_bench::Smoke() ? uint64_t(1) << 20 : kMaxInputTextBytes;

// An extended address and then the lines, repeated up to kBytes.
std::string write_lines(const std::string& path, const std::string& lines) {
    FILE* f = std::fopen(path.c_str(), "wb");
    const std::string head = ":020000042000DA\n";
    std::fwrite(head.data(), 1, head.size(), f);
    for (uint64_t size = head.size(); size + lines.size() <= kBytes; size += lines.size())
        std::fwrite(lines.data(), 1, lines.size(), f);
    std::fclose(f);
    return path;
}

// Resident memory of this process, in KiB.
long resident_kib() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Load {
    double seconds = 0;
    long peak_kib = 0;  // the peak resident memory the load added
};

// Loads the dump in a child process: its time, and its peak memory above
// what the child had when it began.
Load load_in_child(const std::string& path) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::abort();
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        long before = resident_kib();
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        RegisterSet regs;
        auto start = std::chrono::steady_clock::now();
        {
            Quiet quiet;
            load_dump_file(path, regs);
        }
        Load load;
        load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        load.peak_kib = usage.ru_maxrss - before;
        if (write(pipe_fds[1], &load, sizeof load) != sizeof load) _exit(1);
        _exit(0);
    }
    close(pipe_fds[1]);
    Load load;
    if (read(pipe_fds[0], &load, sizeof load) != sizeof load) std::abort();
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    return load;
}

// An Intel HEX data record of 16 bytes at the offset.
std::string data_record(uint16_t offset, uint8_t fill) {
    char line[64];
    unsigned sum = 16 + (offset >> 8) + (offset & 0xff) + 16u * fill;
    int n = std::snprintf(line, sizeof line, ":10%04X00", offset);
    for (int i = 0; i < 16; ++i) n += std::snprintf(line + n, sizeof line - n, "%02X", fill);
    std::snprintf(line + n, sizeof line - n, "%02X\n", (0x100 - (sum & 0xff)) & 0xff);
    return line;
}

void BM_DamagedRecordsBesideOrdinaryRecords(benchmark::State& state) {
    char dir_template[] = "/tmp/elfscope_bench_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    std::string records;
    for (uint16_t offset = 0; offset < 0x4000; offset += 16) records += data_record(offset, offset >> 4);
    // Heads with noise around them and inside them, as a noisy line leaves records.
    std::string heads;
    for (uint16_t offset = 0; offset < 0x4000; offset += 16) {
        std::string line = data_record(offset, 0xA5);
        heads += "~" + line.substr(0, 9) + "~\n";
        heads += ":~" + line.substr(1, 2) + "~" + line.substr(3, 6) + "A5A5\n";
        heads += "\xEF\xBF\xBD" + line.substr(1);
    }
    struct Dump {
        const char* what;
        std::string path;
        Load sum;
    } dumps[] = {
        {"ordinary records", write_lines(dir + "/records.txt", records), {}},
        {"lines of \":0\"", write_lines(dir + "/colon0.txt", ":0\n"), {}},
        {"noise around heads", write_lines(dir + "/heads.txt", heads), {}},
    };
    for (auto _ : state) {
        for (Dump& d : dumps) {
            Load load = load_in_child(d.path);
            d.sum.seconds += load.seconds;
            d.sum.peak_kib = std::max(d.sum.peak_kib, load.peak_kib);
        }
    }
    for (const Dump& d : dumps) std::remove(d.path.c_str());
    rmdir(dir.c_str());

    const double n = static_cast<double>(state.iterations());
    const Dump& base = dumps[0];
    const int mib = int(kBytes >> 20);
    for (const Dump& d : dumps) {
        std::printf(
            "%d MiB dump of %s: %.0f ms, peak %.1f MiB (%.2f times the time, %.2f times the memory of the "
            "records)\n",
            mib, d.what, d.sum.seconds * 1000 / n, d.sum.peak_kib / 1024.0, d.sum.seconds / base.sum.seconds,
            base.sum.peak_kib > 0 ? double(d.sum.peak_kib) / double(base.sum.peak_kib) : 0.0);
    }
    state.counters["records_ms"] = dumps[0].sum.seconds * 1000 / n;
    state.counters["colon0_ms"] = dumps[1].sum.seconds * 1000 / n;
    state.counters["heads_ms"] = dumps[2].sum.seconds * 1000 / n;
    state.counters["records_peak_kib"] = static_cast<double>(dumps[0].sum.peak_kib);
    state.counters["colon0_peak_kib"] = static_cast<double>(dumps[1].sum.peak_kib);
    state.counters["heads_peak_kib"] = static_cast<double>(dumps[2].sum.peak_kib);
}

BENCHMARK(BM_DamagedRecordsBesideOrdinaryRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(suite_bench::Iterations(3))
    ->UseRealTime();

}  // namespace
