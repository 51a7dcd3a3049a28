// The console lines about failing engine results: the first at once, then
// counts, at most one line per code and interval.
#include "engine_results.h"

#include <gtest/gtest.h>

namespace {

const char* text(int code) {
    switch (code) {
        case 2: return "signal quality is poor";
        case 3: return "device address is filtered";
        case 5: return "algorithm error";
        default: return "unknown error";
    }
}

TEST(EngineResults, FirstFailureAtOnceThenCountsPerInterval) {
    EngineResults r;
    using Lines = std::vector<std::string>;
    r.record(0);
    r.record(4);
    EXPECT_EQ(r.due(0.0, text), Lines{});  // "ok" and "command received" are no failures

    r.record(5);
    EXPECT_EQ(r.due(1.0, text), Lines{"engine result 5 (algorithm error) for 1 report line"});
    for (int i = 0; i < 299; ++i) r.record(5);
    EXPECT_EQ(r.due(2.0, text), Lines{});
    EXPECT_EQ(r.due(5.9, text), Lines{});
    // Another code is told at once, and does not hold back the first.
    r.record(2);
    r.record(0);
    EXPECT_EQ(r.due(6.0, text), (Lines{"engine result 2 (signal quality is poor) for 1 report line",
                                       "engine result 5 (algorithm error) for 299 more report lines"}));
    EXPECT_EQ(r.due(60.0, text), Lines{});  // nothing new, nothing to tell
    r.record(5);
    r.record(2);
    r.record(2);
    EXPECT_EQ(r.due(60.5, text), (Lines{"engine result 2 (signal quality is poor) for 2 more report lines",
                                        "engine result 5 (algorithm error) for 1 more report line"}));
    r.record(2);
    EXPECT_EQ(r.due(61.0, text), Lines{});
    EXPECT_EQ(r.due(65.5, text), Lines{"engine result 2 (signal quality is poor) for 1 more report line"});
}

}  // namespace
