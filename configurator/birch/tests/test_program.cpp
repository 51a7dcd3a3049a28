// The pinloom program with the Birch family, run on stored designs.
#include <gtest/gtest.h>

#include "golden_generation.h"

class BirchProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(BirchProgram, GenerationMatchesTheGoldenFiles)
{
    expect_golden_generation(PINLOOM_PROGRAM, std::string(PINLOOM_BIRCH_TEST_DATA) + "/" + GetParam(), "birche",
                             "BIRCHE");
}

INSTANTIATE_TEST_SUITE_P(Models, BirchProgram,
                         ::testing::Values("birchk", "birchm", "birchp", "birchp_peripherals"));
