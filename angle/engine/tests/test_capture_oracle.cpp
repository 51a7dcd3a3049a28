// The library under test side by side with the landed version before the
// tone check, on a seeded sample of the captures of capture_plan.h; the
// reads of that version are kept in data/reads_7858e48.txt
// (capture_oracle_baseline.sh makes them again). The rules are those of
// capture_rules.h; capture_oracle_sweep.sh runs the whole sweep and prints
// the table per cell.
//
// ANGLELIB_ORACLE_LIBRARY names another build of the library to judge (the
// baseline judged against itself breaks rules 1 and 2 nowhere). The
// examples of a broken rule name the option set, the cell and the index:
// "capture_oracle line SET CELL INDEX" prints that capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "capture_reads.h"
#include "capture_rules.h"
#include "capture_sweep.h"

namespace {

std::string LibraryPath()
{
    const char* other = std::getenv("ANGLELIB_ORACLE_LIBRARY");
    return other && *other ? other : ANGLELIB_PATH;
}

void ExpectKept(const CaptureRules::Tally& t, int rule)
{
    EXPECT_EQ(t.Broken(rule), 0) << CaptureRules::Name(rule) << ", for example:\n" << t.Examples(rule);
}

}  // namespace

// One pass over the sample: the algorithm words of the option sets are
// library-wide and stay once parsed, so the sets are parsed once each, in
// their order, in one process.
TEST(CaptureOracle, SideBySideWithTheVersionBeforeTheToneCheck)
{
    const CaptureReads::Table baseline = CaptureReads::Load(ANGLELIB_BASELINE_READS);
    EngineBinding::Library library(LibraryPath());
    CaptureRules::Tally tally;
    long unknown = 0, sound = 0;
    CaptureSweep::Run(
        library, CaptureSweep::Sample(),
        [&](const CapturePlan::OptionSet& set, const CapturePlan::Cell& cell, int index,
            const CapturePlan::Drawn& d, const EngineBinding::Reading& now) {
            const auto base = CaptureReads::Find(baseline, CaptureReads::Key(set.name, cell.key), index);
            if (base.rc == -1) {
                ++unknown;
                return;
            }
            sound += cell.group == CapturePlan::Group::Sound;
            tally.Add(set, cell, index, d, base, now, CaptureRules::Judge(set, cell, d, base, now));
        });
    tally.Print(stdout, false);
    EXPECT_EQ(unknown, 0)
        << "captures the baseline's reads lack: make them again (capture_oracle_baseline.sh)";
    EXPECT_GT(sound, 200);
    // Sound captures keep their directions; nothing is newly far off.
    ExpectKept(tally, CaptureRules::kKeepsDirection);
    ExpectKept(tally, CaptureRules::kNoNewFar);
    ExpectKept(tally, CaptureRules::kDamagedNotOk);
    ExpectKept(tally, CaptureRules::kNoChannelIsBadInput);
}
