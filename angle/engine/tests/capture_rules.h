// The side-by-side rules over the plan's captures (capture_plan.h), between
// the reads of the landed version before the tone check (the baseline) and
// those of the library under test.
//
//   1. A sound capture (of the sound cells) that the baseline read "ok"
//      within kFarDeg of the truth stays "ok" at the same direction: azimuth
//      and elevation each within kSameDeg of the baseline's. The engine reads
//      directions off a grid of 2 degrees, so two reads are the same grid
//      point (equal but for the rounding of the kept figures) or at least a
//      step apart; half a step tells the two without hanging on that
//      rounding.
//   2. No capture is newly "ok" beyond kFarDeg of the truth (of either
//      transmitter where two transmit): the baseline did not read it "ok"
//      that far off.
//   3. No damaged capture is "ok".
//   4. A CTE, ACTE or EXT report or an aox_process call whose channel index
//      names no frequency is bad input: result 1.
#ifndef ANGLELIB_TESTS_CAPTURE_RULES_H
#define ANGLELIB_TESTS_CAPTURE_RULES_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "capture_plan.h"
#include "engine_binding.h"

namespace CaptureRules {

using EngineBinding::Reading;

constexpr double kFarDeg = 15.0;
constexpr double kSameDeg = 1.0;

enum Rule { kKeepsDirection, kNoNewFar, kDamagedNotOk, kNoChannelIsBadInput, kRules };
const char* Name(int rule);

struct Judgement {
    bool broken[kRules] = {};
    double base_error = -1, now_error = -1;  // against the truth; -1 where not "ok"
};
Judgement Judge(const CapturePlan::OptionSet& set, const CapturePlan::Cell& cell, const CapturePlan::Drawn& d,
                const Reading& base, const Reading& now);

// Counts per cell and examples of broken rules.
class Tally {
public:
    void Add(const CapturePlan::OptionSet& set, const CapturePlan::Cell& cell, int index,
             const CapturePlan::Drawn& d, const Reading& base, const Reading& now, const Judgement& j);
    long Broken(int rule) const { return broken_[rule]; }
    long Captures() const { return captures_; }
    // The examples of one rule, one per line.
    std::string Examples(int rule) const;
    // One line per cell (with per_cell): captures, the baseline's and
    // today's "ok" count with the error of those reads (median, 95th
    // percentile, worst; how many lie beyond kFarDeg), and the broken rules;
    // then the same per option set and group, and the broken rules.
    void Print(std::FILE* out, bool per_cell) const;

private:
    struct Side {
        long ok = 0;
        std::vector<double> errors;
    };
    struct Row {
        std::string set, cell;
        CapturePlan::Group group = CapturePlan::Group::Sound;
        long n = 0;
        Side base, now;
        long broken[kRules] = {};
    };
    Row& RowOf(const std::string& set, const CapturePlan::Cell& cell);
    std::vector<Row> rows_;
    std::map<std::string, size_t> index_;
    long broken_[kRules] = {};
    long captures_ = 0;
    std::vector<std::string> examples_[kRules];
};

}  // namespace CaptureRules

#endif
