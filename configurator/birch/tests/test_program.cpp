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

// Design files a fuzzer made: records of no bytes are not read (each is
// told, and -gen ends with exit code 2): the program writes the default
// design, the lines it could not read kept as they were before the chip's
// own lines; an empty file loads as the defaults.
TEST(BirchProgramInput, EmptyRecordsAreToldAndAnEmptyFileGivesTheDefaults)
{
    TestFolder w("pinloom-birch-empty");
    std::ofstream(w.dir / "design.ini") << "[Pinloom][BirchK]\n";
    ASSERT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string()).exitCode, 0);
    const std::string defaults = own_sections(w.Read("design.ini")), code = w.Read("setup_soc.cgen");

    const std::string fuzzed = "[Pinloom][BirchK]\nKeyScan=cfg=.,cfg2=,\nI2S=cfg=.\nPWM=cfg=A,\n";
    std::ofstream(w.dir / "design.ini") << fuzzed;
    RunResult r = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
    EXPECT_EQ(r.exitCode, 2) << r.output;
    for (const char* told :
         {"line 2, KeyScan: cfg=. was not read", "line 3, I2S: cfg=. was not read", "line 4, PWM: cfg=A was not read"})
        EXPECT_NE(r.output.find(told), std::string::npos) << told << "\n" << r.output;
    std::string saved = own_sections(w.Read("design.ini"));
    for (const std::string kept : {"KeyScan=cfg=.,cfg2=,\nKeyScan=", "I2S=cfg=.\nI2S=", "PWM=cfg=A,\nPWM="}) {
        const size_t at = saved.find(kept);
        ASSERT_NE(at, std::string::npos) << kept << "\n" << saved;
        saved.erase(at, kept.find('\n') + 1);
    }
    EXPECT_EQ(saved, defaults);
    EXPECT_EQ(w.Read("setup_soc.cgen"), code);

    std::ofstream(w.dir / "design.ini").close();
    r = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(own_sections(w.Read("design.ini")), defaults);
    EXPECT_EQ(w.Read("setup_soc.cgen"), code);
}
