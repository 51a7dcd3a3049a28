// The pinloom program with the Alder family: -gen on stored AlderK, AlderM
// and AlderP designs against golden files.
#include <gtest/gtest.h>

#include "golden_generation.h"

namespace {

struct Golden {
    const char* model;  // file prefix
    const char* key;    // family key of the command line
};

class AlderGeneration : public ::testing::TestWithParam<Golden> {};

TEST_P(AlderGeneration, WritesTheGoldenFiles)
{
    expect_golden_generation(PINLOOM_PROGRAM, std::string(PINLOOM_CEDAR_ALDER_TEST_DATA) + "/" + GetParam().model,
                             GetParam().key, GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Models, AlderGeneration,
                         ::testing::Values(Golden{"alderk", "aldere"}, Golden{"alderm", "ALDERE"},
                                           Golden{"alderp", "alderf"}),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
