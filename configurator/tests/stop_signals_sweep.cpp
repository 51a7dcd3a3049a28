// The stop-signal sweep on the OpenGL build (window_sessions.h): CI runs
// SIGTERM after "Save & Generate" (the code file new, the design not yet
// saved); PINLOOM_SWEEP=all runs every case (sweep.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "golden_generation.h"
#include "program_runner.h"
#include "window_sessions.h"
#include "x_session.h"  // after gtest: Xlib's macros clash with its names

namespace {

TEST(StopSignals, EndAWindowSessionAsTheCloseButtonDoes)
{
    const char* sweep = std::getenv("PINLOOM_SWEEP");
    const char* other = std::getenv("PINLOOM_PROGRAM");
    const std::string program = other ? other : PINLOOM_PROGRAM;
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    // The GL driver keeps its allocations.
    const stops::Program p{
        {program, "birche"}, {"ASAN_OPTIONS=detect_leaks=0"}, std::chrono::seconds(60), "Pinloom (v0.9.33)"};
    TestFolder w("pinloom-stops");
    const stops::CodeOf codeOf = [&](const std::string& design) {
        std::ofstream(w.dir / "design.ini") << design;
        run_program({program, "birche", "design.ini", "-gen"}, w.dir.string());
        return w.Read("setup_soc.cgen");
    };
    const bool all = sweep && std::string(sweep) == "all";
    const stops::Figures f = stops::sweep(x, p, read_file(PINLOOM_MODELS_TEST_DATA "/birchk_design.ini"), codeOf, w.dir,
                                          all ? 0 : 7, all ? 1 : 12);
    std::cout << "stop signals: " << f.cases << " of " << f.of << " cases, " << f.failed << " failed, " << f.seconds
              << " s\n";
    for (const std::string& failure : f.failures) ADD_FAILURE() << failure;
}

}  // namespace
