// The pinloom program with the Alder family: -gen on stored AlderK, AlderM
// and AlderP designs against golden files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

// Directory of the stored designs and golden files, set at build time; each file name is a model
// prefix followed by a fixed suffix.
const std::string kData = PINLOOM_CEDAR_ALDER_TEST_DATA;

// One test row: the model prefix picks the stored design and golden files and names the test
// instance, and the key is the first argument on the command line.
struct Golden {
    const char* model;  // file prefix
    const char* key;    // family key of the command line
};

class AlderGeneration : public ::testing::TestWithParam<Golden> {
protected:
    void SetUp() override
    {
        // The process id and model in the name give each run and row its own directory, and any
        // directory left by an earlier run is removed first.
        work = fs::temp_directory_path() / ("pinloom-alder-" + std::to_string(getpid()) + "-" + GetParam().model);
        fs::remove_all(work);
        fs::create_directories(work);
    }
    void TearDown() override { fs::remove_all(work); }

    std::string Stored(const char* suffix) const { return read_file(kData + "/" + GetParam().model + suffix); }
    std::string Written(const char* name) const { return read_file((work / name).string()); }
    // The program runs in the work directory against design.ini. The exit code is returned so the
    // test can stop with ASSERT, while EXPECT attaches the program's output to any failure.
    int Generate(const std::string& key)
    {
        RunResult r = run_program({PINLOOM_PROGRAM, key, "design.ini", "-gen"}, work.string());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.exitCode;
    }

    fs::path work;
};

TEST_P(AlderGeneration, WritesTheGoldenFiles)
{
    fs::copy_file(kData + "/" + GetParam().model + "_design.ini", work / "design.ini");
    ASSERT_EQ(Generate(GetParam().key), 0);
    EXPECT_EQ(Written("setup_soc.cgen"), Stored("_expected.cgen"));
    std::string design = Written("design.ini");
    // Only the text from the "[Pinloom]" header to the end is compared; anything the stored design
    // holds before it is not compared.
    EXPECT_EQ(design.substr(design.find("[Pinloom]")), Stored("_expected_sections.ini"));
    // The written design gives the same files again.
    ASSERT_EQ(Generate(GetParam().key), 0);
    // The second run reads the design the first run wrote, and it must write that design back
    // unchanged.
    EXPECT_EQ(Written("design.ini"), design);
    EXPECT_EQ(Written("setup_soc.cgen"), Stored("_expected.cgen"));
}

// The alderm row passes its key in upper case, so the program must accept the key in that form
// too.
INSTANTIATE_TEST_SUITE_P(Models, AlderGeneration,
                         ::testing::Values(Golden{"alderk", "aldere"}, Golden{"alderm", "ALDERE"},
                                           Golden{"alderp", "alderf"}),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
