/*
 * Holds the steps the design sweeps share: settings read from the environment, a -gen run in a
 * laid-out folder, and threads that hand out case indices. lay empties a folder before filling it,
 * so the one folder in_parallel gives a thread can serve every case it takes.
 */
#include "sweep_support.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace sweep {

const char* program()
{
    const char* other = std::getenv("PINLOOM_PROGRAM");
    return other ? other : PINLOOM_PROGRAM;
}

size_t env_number(const char* name, size_t otherwise)
{
    const char* v = std::getenv(name);
    // An unset or empty variable gives otherwise; text atoi cannot read gives 0, and a negative
    // clamps to 0, so "-3" gives 0.
    return v && *v ? (size_t)std::max(0, std::atoi(v)) : otherwise;
}

size_t every()
{
    const char* sweep = std::getenv("PINLOOM_SWEEP");
    if (!sweep) return 0;
    // Any value other than all counts as at least 1, so "0" or "x" gives 1.
    return std::string(sweep) == "all" ? 1 : std::max<size_t>(1, env_number("PINLOOM_SWEEP", 1));
}

edits::Run gen(const std::string& key, const fs::path& dir)
{
    const RunResult r = run_program({program(), key, "design.ini", "-gen"}, dir.string());
    return {r.exitCode, r.output, read_file((dir / "design.ini").string()),
            read_file((dir / "setup_soc.cgen").string())};
}

void lay(const fs::path& dir, const std::string& design, const std::string& code)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "design.ini", std::ios::binary) << design;
    if (!code.empty()) std::ofstream(dir / "setup_soc.cgen", std::ios::binary) << code;
}

void in_parallel(size_t n, const fs::path& dir, const std::function<void(size_t, const fs::path&)>& work)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    // There are never more threads than cases and always at least one; each thread takes the next
    // index from next until all n are given out.
    const size_t jobs = std::max<size_t>(1, std::min(env_number("PINLOOM_SWEEP_JOBS", 4), n));
    for (size_t j = 0; j < jobs; j++)
        threads.emplace_back([&, j] {
            for (size_t i; (i = next++) < n;) work(i, dir / ("job" + std::to_string(j)));
        });
    for (std::thread& t : threads) t.join();
}

}  // namespace sweep
