// The rule that every run of the stop-anywhere generator is judged by, from
// the outside: when the run ended, what the log holds against the simulated
// target's record of what it released, and what the console said. It reads
// the log by the file format alone and the output as text.
#pragma once

#include <string>
#include <vector>

#include "stop_case.h"
#include "stop_run.h"

namespace stopgen {

// A stop is heard within 2 s, also while a probe call takes 10 s: a run
// that has heard its stop ends in well under a second (a write may wait half
// a second after the stop, then the teardown and the sanitizers' exit), one
// that has not heard it ends only when the call returns, or not at all.
constexpr double kWithinSeconds = 2.0;

struct Verdict {
    std::string phase;                // where the run was when the stop came
    std::string streams;              // what stalled: "none", "stdout", "stderr+log", "terminal", ...
    std::string form;                 // the layout's name without its byte counts
    std::vector<std::string> broken;  // what the run broke of the rule; empty: it held
    std::vector<std::string> kinds;   // a short name of each broken part, for counting
    std::string slow;                 // the slow probe call of the run, or "-"
    bool held() const { return broken.empty(); }
};

Verdict judge(const Case &c, const Outcome &o);

// Where the run stood at the stop, by the record and the log: "start", "probe
// lines", "search", "channel description", "first block", "logging", and
// for runs ending on their own or stopped twice, "closing lines".
std::string phase_of(const Case &c, const Outcome &o);

}  // namespace stopgen
