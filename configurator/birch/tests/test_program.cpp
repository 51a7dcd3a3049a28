// The pinloom program with the Birch family, run on stored designs.
#include <gtest/gtest.h>

#include <fstream>

#include "golden_generation.h"
#include "program_runner.h"

class BirchProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(BirchProgram, GenerationMatchesTheGoldenFiles)
{
    expect_golden_generation(PINLOOM_PROGRAM, std::string(PINLOOM_BIRCH_TEST_DATA) + "/" + GetParam(), "birche",
                             "BIRCHE");
}

INSTANTIATE_TEST_SUITE_P(Models, BirchProgram,
                         ::testing::Values("birchk", "birchm", "birchp", "birchp_peripherals"));

// Design files a fuzzer made: records of no bytes and an empty file load as
// the defaults, and the program writes the default design (the records it
// read as empty kept as they were, before the chip's own lines).
TEST(BirchProgramInput, EmptyRecordsAndAnEmptyFileGiveTheDefaults)
{
    TestFolder w("pinloom-birch-empty");
    std::ofstream(w.dir / "design.ini") << "[Pinloom][BirchK]\n";
    ASSERT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string()).exitCode, 0);
    const std::string defaults = own_sections(w.Read("design.ini")), code = w.Read("setup_soc.cgen");

    std::ofstream(w.dir / "design.ini") << "[Pinloom][BirchK]\nKeyScan=cfg=.,cfg2=,\nI2S=cfg=.\nPWM=cfg=A,\n";
    RunResult r = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string saved = own_sections(w.Read("design.ini"));
    for (const std::string kept : {"KeyScan=cfg=.,cfg2=,\n", "I2S=cfg=.\n", "PWM=cfg=A,\n"}) {
        const size_t at = saved.find(kept);
        ASSERT_NE(at, std::string::npos) << saved;
        saved.erase(at, kept.size());
    }
    EXPECT_EQ(saved, defaults);
    EXPECT_EQ(w.Read("setup_soc.cgen"), code);

    std::ofstream(w.dir / "design.ini").close();
    r = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(own_sections(w.Read("design.ini")), defaults);
    EXPECT_EQ(w.Read("setup_soc.cgen"), code);
}
