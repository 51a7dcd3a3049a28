// The pinloom program with the Cedar family, run on stored designs.
#include <gtest/gtest.h>

#include "golden_generation.h"

class CedarProgram : public ::testing::TestWithParam<const char*> {};

// The written design generates the same files again, under either key.
TEST_P(CedarProgram, GenerationMatchesTheGoldenFiles)
{
    expect_golden_generation(PINLOOM_PROGRAM, std::string(PINLOOM_CEDAR_ALDER_TEST_DATA) + "/" + GetParam(),
                             "cedare", "CEDARF");
}

INSTANTIATE_TEST_SUITE_P(Models, CedarProgram, ::testing::Values("cedark", "cedarm", "cedarn"));
