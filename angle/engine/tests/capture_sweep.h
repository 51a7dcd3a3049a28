// Runs a selection of the plan's captures (capture_plan.h) through one build
// of the engine: the option sets in their order, a context each, the cells
// in theirs.
#ifndef ANGLELIB_TESTS_CAPTURE_SWEEP_H
#define ANGLELIB_TESTS_CAPTURE_SWEEP_H

#include <functional>
#include <vector>

#include "capture_plan.h"
#include "engine_binding.h"

namespace CaptureSweep {

struct Selection {
    std::vector<CapturePlan::Group> groups;  // empty: every group
    // A sample: about one capture in this many of each cell of a group (0:
    // every capture), the same captures in every run; indexed by group.
    int one_in[4] = {0, 0, 0, 0};
    int shard = 0, shards = 1;  // cells whose place in their set's list is shard modulo shards
};

// The seeded sample of a few seconds that CI reads, of every group.
Selection Sample();

bool Selected(const Selection& s, const CapturePlan::OptionSet& set, const CapturePlan::Cell& cell,
              size_t cell_place, int index);

using Visit = std::function<void(const CapturePlan::OptionSet&, const CapturePlan::Cell&, int index,
                                 const CapturePlan::Drawn&, const EngineBinding::Reading&)>;
// Throws std::runtime_error when an option set's words give no context.
void Run(const EngineBinding::Library& library, const Selection& s, const Visit& visit);

}  // namespace CaptureSweep

#endif
