// The dump walks beside the database load they follow: call-stack and
// check-task (with every task's call stack) on the largest test dump, the RTOS
// firmware's, timed in process with their output discarded.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "bench_smoke.h"
#include "call_stack.h"
#include "dump_file.h"
#include "function_db.h"
#include "mem.h"
#include "options.h"
#include "quiet_stdout.h"
#include "source_index.h"
#include "task_check.h"

using namespace elfscope;

namespace {

// Root of every fixture path below, taken from the ELFSCOPE_FIXTURES compile definition.
const std::string kFirmware = std::string(ELFSCOPE_FIXTURES) + "/firmware";

// Wall time since start in seconds, from the monotonic steady clock; for example 12.5 ms elapsed
// gives 0.0125.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Running sums in seconds over every benchmark iteration, divided by the iteration count only when
// the counters are reported. call_stack_late_index is filled only by the pass without a prefetched
// source index; the others only by the pass with one.
struct Figures {
    double load = 0, dump = 0, call_stack = 0, check_task = 0, call_stack_late_index = 0;
};

// Each call runs the whole load, dump and walk twice on fresh objects. The first pass prefetches
// the source index and records every figure but the late-index one. The second pass skips the
// prefetch and records only its call-stack walk, so the two walk times differ only in when the
// index started.
void run_once(Figures& f) {
    Options opts;
    opts.series = "birche";
    opts.variant = "typical";
    opts.call_stack_wanted = true;
    const std::string app = kFirmware + "/birche/app_birche.elf";
    for (bool early_index : {true, false}) {
        // Each pass resets the shared mem() object first, so the second pass does not start from
        // the memory state the first one left.
        mem().Reset();
        FunctionDb db;
        SourceIndex sources(db);
        auto start = std::chrono::steady_clock::now();
        // Started before the database loads, the index works while they run. Without it the index
        // starts at its first use inside the walk, which is the cost call_stack_late_index shows.
        if (early_index) sources.Prefetch(app);
        db.LoadBundle("v3.0.0_typical_birche", kFirmware + "/rtos.db", kFirmware + "/bundle/names_birche.txt");
        db.LoadApp(app, false, true);
        // The load figure covers the prefetch call (first pass), the bundle extraction and the
        // application load, in that order.
        double load = seconds_since(start);
        start = std::chrono::steady_clock::now();
        // The dump figure covers setting up the family's memory regions and parsing the dump's
        // registers into regs.
        mem().SetupFamilyRegions("birche");
        RegisterSet regs;
        load_dump_file(kFirmware + "/birche/dump.txt", regs);
        double dump = seconds_since(start);

        start = std::chrono::steady_clock::now();
        WalkContext ctx{db, sources, false, ""};
        // An lr of 0 with lr_search true leaves the walk to find the return address itself, as the
        // command does when no LR is typed.
        walk_call_stack(ctx, regs, 0, true);
        double walk = seconds_since(start);
        // The late-index pass records its walk and stops there; check-task is timed only once per
        // iteration.
        if (!early_index) {
            f.call_stack_late_index += walk;
            continue;
        }
        f.load += load;
        f.dump += dump;
        f.call_stack += walk;
        start = std::chrono::steady_clock::now();
        // Check-task reuses the database, the source index and the memory the first pass loaded,
        // after the call-stack walk.
        TaskCheck check{db, opts, sources, {}, 0, 0};
        check_tasks(check);
        f.check_task += seconds_since(start);
    }
}

void BM_DumpWalksBesideTheLoad(benchmark::State& state) {
    Figures f;
    for (auto _ : state) {
        // A new Quiet each iteration sends standard output to /dev/null for that iteration only.
        // Its destructor restores it, so the summary printed after the loop reaches the real
        // output.
        Quiet quiet;
        run_once(f);
    }
    // Per-iteration milliseconds are sum × 1000 / n; for example 2.5 s of loads over 10 iterations
    // reports 250 ms.
    double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = f.load * 1000 / n;
    state.counters["dump_ms"] = f.dump * 1000 / n;
    state.counters["call_stack_ms"] = f.call_stack * 1000 / n;
    state.counters["check_task_ms"] = f.check_task * 1000 / n;
    std::printf("database load %.1f ms, dump load %.1f ms\n", f.load * 1000 / n, f.dump * 1000 / n);
    // The percentages divide two sums, so n cancels; for example 0.1 s of walks against 2.5 s of
    // loads prints 4.0%.
    std::printf("call-stack walk %.2f ms: %.1f%% of the load (target < 10%%)\n", f.call_stack * 1000 / n,
                100 * f.call_stack / f.load);
    std::printf("check-task with every task's call stack %.2f ms: %.1f%% of the load (target < 10%%)\n",
                f.check_task * 1000 / n, 100 * f.check_task / f.load);
    std::printf("call-stack walk with the source index started at its first use %.2f ms: %.1f%% of the load\n",
                f.call_stack_late_index * 1000 / n, 100 * f.call_stack_late_index / f.load);
}

// Wall time, not CPU time, is reported: the work includes a child archiver process. The iteration
// count comes from suite_bench::Iterations given 10.
BENCHMARK(BM_DumpWalksBesideTheLoad)->Unit(benchmark::kMillisecond)->Iterations(suite_bench::Iterations(10))->UseRealTime();

}  // namespace

// PATH is changed before any benchmark runs, so every child process LoadBundle starts inherits it.
int main(int argc, char** argv) {
    // The bundle archiver `db` lives beside the sources.
    std::string path = std::string(ELFSCOPE_TOOL_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    // The tool directory goes first, so its `db` is found before any other program of that name on
    // PATH; the 1 overwrites the existing value.
    setenv("PATH", path.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
