// Loading a dump as large as the loader takes (64 MiB): ordinary Intel HEX
// records beside lines made to be slow to match as register or assertion
// lines, each timed in process with the output discarded; and beside lines
// of damaged records (":0", noise around and inside record heads, each line
// as long as an ordinary record), each loaded in a child process whose time
// and peak memory are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

// An Intel HEX data record of 16 bytes at the offset.
std::string data_record(uint16_t offset, uint8_t fill) {
    char line[64];
    unsigned sum = 16 + (offset >> 8) + (offset & 0xff) + 16u * fill;
    int n = std::snprintf(line, sizeof line, ":10%04X00", offset);
    for (int i = 0; i < 16; ++i) n += std::snprintf(line + n, sizeof line - n, "%02X", fill);
    std::snprintf(line + n, sizeof line - n, "%02X\n", (0x100 - (sum & 0xff)) & 0xff);
    return line;
}

// The dumps' size: the loader's bound, 1 MiB in the smoke run, or the MiB
// of ELFSCOPE_BENCH_DUMP_MIB (to see how the time grows with the size).
const uint64_t kDumpBytes = [] {
    const char* mib = std::getenv("ELFSCOPE_BENCH_DUMP_MIB");
    if (mib != nullptr && std::atoi(mib) > 0)
        return std::min<uint64_t>(uint64_t(std::atoi(mib)) << 20, kMaxInputTextBytes);
    return suite_bench::Smoke() ? uint64_t(1) << 20 : kMaxInputTextBytes;
}();

// A dump of the given lines, repeated up to kDumpBytes, after one record so
// that every file is a dump.
std::string write_dump(const std::string& path, const std::string& lines) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::string head = ":020000042000DA\n" + data_record(0, 0x5a);
    std::fwrite(head.data(), 1, head.size(), f);
    for (uint64_t size = head.size(); size + lines.size() <= kDumpBytes; size += lines.size())
        std::fwrite(lines.data(), 1, lines.size(), f);
    std::fclose(f);
    return path;
}

double load_seconds(const std::string& path) {
    mem().Reset();
    mem().SetupFamilyRegions("birche");
    RegisterSet regs;
    auto start = std::chrono::steady_clock::now();
    {
        Quiet quiet;
        load_dump_file(path, regs);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HostileLinesBesideOrdinaryRecords(benchmark::State& state) {
    char dir_template[] = "/tmp/elfscope_bench_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    std::string records;
    for (uint16_t offset = 0; offset < 0x4000; offset += 16) records += data_record(offset, offset >> 4);
    // A line of capitals and colons: every colon ends a name that is no register's.
    std::string capitals;
    for (int i = 0; i < 64; ++i) capitals += std::string(1022, 'A') + ":";
    capitals += "\n";
    // Assertion tags that all run to one colon with no line number after it.
    std::string tags;
    while (tags.size() < 1000) tags += "[ASSERTION] @ ";
    tags += ": x\n";
    const std::string ordinary = write_dump(dir + "/ordinary.txt", records);
    const std::string hostile_registers = write_dump(dir + "/capitals.txt", capitals);
    const std::string hostile_assertions = write_dump(dir + "/assertions.txt", tags);

    double plain = 0, registers = 0, assertions = 0;
    for (auto _ : state) {
        plain += load_seconds(ordinary);
        registers += load_seconds(hostile_registers);
        assertions += load_seconds(hostile_assertions);
    }
    for (const std::string& path : {ordinary, hostile_registers, hostile_assertions}) std::remove(path.c_str());
    rmdir(dir.c_str());
    mem().Reset();

    double n = static_cast<double>(state.iterations());
    state.counters["records_ms"] = plain * 1000 / n;
    state.counters["capitals_ms"] = registers * 1000 / n;
    state.counters["assertions_ms"] = assertions * 1000 / n;
    const int mib = int(kDumpBytes >> 20);
    std::printf("%d MiB dump of ordinary records: %.0f ms\n", mib, plain * 1000 / n);
    std::printf("%d MiB dump of capitals and colons: %.0f ms (%.2f times the records)\n", mib, registers * 1000 / n,
                registers / plain);
    std::printf("%d MiB dump of assertion tags without a line number: %.0f ms (%.2f times the records)\n", mib,
                assertions * 1000 / n, assertions / plain);
}

// A line of noise around a record's head, or inside it, as long as the
// ordinary record at the offset: "~10" offset "00~" data "~", ":~10" offset
// "~00" data.
std::string noisy_head(uint16_t offset, bool inside) {
    std::string line = data_record(offset, static_cast<uint8_t>(offset >> 4));
    line.pop_back();  // the line end
    if (inside) return ":~" + line.substr(1, 6) + "~" + line.substr(7, line.size() - 9) + "\n";
    return "~" + line.substr(1, 8) + "~" + line.substr(9, line.size() - 11) + "~\n";
}

struct ChildLoad {
    double seconds;
    long peak_kib;       // the child's peak resident memory
    double cpu_seconds;  // the child's processor time (user and system): on a busy machine steadier than the time
};

// Loads the dump (none: only the image's regions) in a child process.
ChildLoad load_in_child(const std::string& path) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        RegisterSet regs;
        Quiet quiet;
        if (!path.empty()) load_dump_file(path, regs);
        _exit(0);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss,
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

void BM_DamagedRecordLinesBesideOrdinaryRecords(benchmark::State& state) {
    char dir_template[] = "/tmp/elfscope_bench_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    std::string records, around, inside;
    for (uint16_t offset = 0; offset < 0x4000; offset += 16) {
        records += data_record(offset, offset >> 4);
        around += noisy_head(offset, false);
        inside += noisy_head(offset, true);
    }
    struct Kind {
        const char* what;
        std::string path;
        ChildLoad sum = {0, 0, 0};
    } kinds[] = {{"ordinary records", write_dump(dir + "/ordinary.txt", records)},
                 {"lines \":0\"", write_dump(dir + "/colon0.txt", ":0\n")},
                 {"noise around record heads", write_dump(dir + "/around.txt", around)},
                 {"noise inside record heads", write_dump(dir + "/inside.txt", inside)}};
    ChildLoad base = {0, 0, 0};
    for (auto _ : state) {
        ChildLoad b = load_in_child("");
        base.seconds += b.seconds;
        base.peak_kib = std::max(base.peak_kib, b.peak_kib);
        for (Kind& k : kinds) {
            ChildLoad c = load_in_child(k.path);
            k.sum.seconds += c.seconds;
            k.sum.cpu_seconds += c.cpu_seconds;
            k.sum.peak_kib = std::max(k.sum.peak_kib, c.peak_kib);
        }
    }
    for (const Kind& k : kinds) std::remove(k.path.c_str());
    rmdir(dir.c_str());

    const double n = static_cast<double>(state.iterations());
    const Kind& plain = kinds[0];
    const int mib = int(kDumpBytes >> 20);
    std::printf("(a process that loads no dump: %ld KiB at its peak)\n", base.peak_kib);
    for (const Kind& k : kinds) {
        const double ms = k.sum.seconds * 1000 / n;
        state.counters[std::string(k.what) + " ms"] = ms;
        state.counters[std::string(k.what) + " peak KiB"] = static_cast<double>(k.sum.peak_kib);
        std::printf(
            "%d MiB dump of %s: %.0f ms (%.2f times the records), processor %.0f ms (%.2f times the records), "
            "peak %ld KiB (%.2f times the records; %ld KiB above a process that loads none)\n",
            mib, k.what, ms, k.sum.seconds / plain.sum.seconds, k.sum.cpu_seconds * 1000 / n,
            k.sum.cpu_seconds / plain.sum.cpu_seconds, k.sum.peak_kib,
            static_cast<double>(k.sum.peak_kib) / static_cast<double>(plain.sum.peak_kib),
            k.sum.peak_kib - base.peak_kib);
    }
}

BENCHMARK(BM_DamagedRecordLinesBesideOrdinaryRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(suite_bench::Iterations(1))
    ->UseRealTime();

BENCHMARK(BM_HostileLinesBesideOrdinaryRecords)->Unit(benchmark::kMillisecond)->Iterations(suite_bench::Iterations(3))->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
