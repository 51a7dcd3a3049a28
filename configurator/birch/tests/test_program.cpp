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

INSTANTIATE_TEST_SUITE_P(Models, BirchProgram, ::testing::Values("birchk", "birchm", "birchp", "birchp_peripherals"));

TEST(BirchWindow, ShowsTheBirchPDesign)
{
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    fs::path dir = fs::temp_directory_path() / ("pinloom-birch-window-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(kData + "/birchp_design.ini", dir / "design.ini");
    RunResult r = run_program({XVFB_SHOT, "-w", "2", "-o", "shot.png", "--", PINLOOM_PROGRAM, "birche", "design.ini"},
                              dir.string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::error_code ec;
    EXPECT_GT(fs::file_size(dir / "shot.png", ec), 20000u) << ec.message();
    fs::remove_all(dir);
}
