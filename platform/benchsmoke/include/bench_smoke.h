// CI's smoke run of a benchmark program (scripts/bench_smoke.sh sets
// SUITE_BENCH_SMOKE): every benchmark runs once, on as little work as still
// runs all of its code, so that one that fails or measures nothing is seen.
// Its figures are not judged.
#pragma once

#include <cstdlib>

namespace suite_bench {

inline bool Smoke() { return std::getenv("SUITE_BENCH_SMOKE") != nullptr; }

// The iterations a benchmark asks for; one in the smoke run.
inline int Iterations(int wanted) { return Smoke() ? 1 : wanted; }

}  // namespace suite_bench
