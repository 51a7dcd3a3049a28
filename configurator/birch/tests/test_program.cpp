// The pinloom program with the Birch family, run on stored designs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "program_runner.h"

namespace fs = std::filesystem;

static const std::string kData = PINLOOM_BIRCH_TEST_DATA;

// The sections from the first "[Pinloom]" on: what the program itself writes.
static std::string own_sections(const std::string& design)
{
    size_t i = design.find("[Pinloom]");
    return i == std::string::npos ? std::string() : design.substr(i);
}

struct BirchProgram : ::testing::TestWithParam<const char*> {
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '-';
        dir = fs::temp_directory_path() / ("pinloom-birch-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Data(const std::string& suffix) const { return kData + "/" + GetParam() + suffix; }
    RunResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), PINLOOM_PROGRAM);
        return run_program(args, dir.string());
    }
    fs::path dir;
};

TEST_P(BirchProgram, GenerationMatchesTheGoldenFiles)
{
    fs::copy_file(Data("_design.ini"), dir / "design.ini");
    RunResult r = Run({"birche", "design.ini", "-gen"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(read_file((dir / "setup_soc.cgen").string()), read_file(Data("_expected.cgen")));
    std::string design = read_file((dir / "design.ini").string());
    EXPECT_EQ(own_sections(design), read_file(Data("_expected_sections.ini")));
    // The written design generates the same files again.
    ASSERT_EQ(Run({"BIRCHE", "design.ini", "-gen"}).exitCode, 0);
    EXPECT_EQ(read_file((dir / "design.ini").string()), design);
    EXPECT_EQ(read_file((dir / "setup_soc.cgen").string()), read_file(Data("_expected.cgen")));
}

INSTANTIATE_TEST_SUITE_P(Models, BirchProgram,
                         ::testing::Values("birchk", "birchm", "birchp", "birchp_peripherals"));
