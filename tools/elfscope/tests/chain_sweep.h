// The sweep over the generator's builds: dumps at many stops of each build,
// each walked with its own application (rule 1) and with nearby builds
// (rule 2), some of them also in a session (-i) that runs the walk again from
// the stopped code's registers; counted by start-up, level, core, stack and
// stop kind.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chain_oracle.h"
#include "chain_report.h"

namespace elfscope_test {

struct SweepPlan {
    std::vector<std::string> bases;  // build names; empty: every build of the manifest
    // Stops per build: for the builds named here, every instruction of these
    // functions (the first run of each address); for the others up to
    // stops_per_build picked over the whole run (the first run of each
    // address first).
    std::map<std::string, std::vector<std::string>> every_instruction_of;
    size_t stops_per_build = 40;
    size_t nearby_per_stop = 1;             // wrong applications per dump
    size_t timer_every = 10;                // check-os-timer on every n-th RTOS dump (and the last)
    size_t rerun_every = 4;                 // a session with -i for every n-th dump (and the last); 0: none
    std::vector<std::string> nearby_forms;  // form prefixes used ("pad", "edit"...); empty: all
    uint32_t seed = 67;
    int parallel = 4;
    // Of the builds chosen, only every shards-th from the shard-th on.
    size_t shard = 0, shards = 1;
    std::string out_dir;  // where the dumps are kept; empty: a temporary folder
};

struct SweepResult {
    ChainReport report;
    size_t dumps = 0, walks = 0;
    std::vector<std::string> failures;   // every break, one text each
    std::vector<std::string> justified;  // every justified "not confirmed", with the record's causes
};

SweepResult sweep_chains(const std::vector<Build>& builds, const SweepPlan& plan);

// The re-run of a session for a stop: on the main stack, with a single
// exception return, the stopped code's registers typed at the prompt;
// elsewhere an empty line (the same registers again), since a typed sp goes
// to the stack CONTROL selects, which in the handler is the main stack.
void plan_rerun(Walk& w, const Stop& stop);

}  // namespace elfscope_test
