// The pinloom program with the Alder, Birch and Cedar families: whole
// designs that configure every peripheral of seven models against golden
// files, and the default design of each of the fifteen models through every
// family key, headless and in a window on Xvfb.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>

#include "golden_generation.h"
#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

// A design that configures every peripheral of its model; the family key
// that opens it.
struct Golden {
    const char* file;
    const char* key;
};

class WholeDesign : public ::testing::TestWithParam<Golden> {};

TEST_P(WholeDesign, GeneratesTheGoldenFiles)
{
    expect_golden_generation(PINLOOM_PROGRAM, std::string(PINLOOM_MODELS_TEST_DATA) + "/" + GetParam().file,
                             GetParam().key, GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Models, WholeDesign,
                         ::testing::Values(Golden{"birchk", "birche"}, Golden{"birchm", "birche"},
                                           Golden{"birchp", "birche"}, Golden{"alderk", "aldere"},
                                           Golden{"alderm", "aldere"}, Golden{"cedark", "cedare"},
                                           Golden{"cedarn", "cedarf"}),
                         [](const auto& info) { return std::string(info.param.file); });

// A model and the two keys that reach it: the key of its series, and the
// same key in other letters or the family's second key.
struct Model {
    const char* name;
    const char* key;
    const char* otherKey;
};

class DefaultDesign : public ::testing::TestWithParam<Model> {};

// A design file that names only the model: the program opens the model and
// writes its default design and code; loading that design writes the same
// files again, under either key, headless or in a window.
TEST_P(DefaultDesign, RoundTripsUnderEveryKey)
{
    const Model& m = GetParam();
    TestFolder w("pinloom-models");
    std::ofstream(w.dir / "design.ini") << "[Pinloom][" << m.name << "]\n";
    RunResult r = run_program({PINLOOM_PROGRAM, m.key, "design.ini", "-gen"}, w.dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("is not part of this program"), std::string::npos) << r.output;
    std::string design = w.Read("design.ini"), code = w.Read("setup_soc.cgen");
    EXPECT_EQ(own_sections(design).rfind(std::string("[Pinloom][") + m.name + "]\n", 0), 0u) << design;
    EXPECT_NE(design.find(std::string("[Pinloom state][") + m.name + "]\n"), std::string::npos);
    for (const char* f : {"void loom_soc_init(void)\n{\n", "void loom_setup_peripherals(void)\n{\n",
                          "void loom_on_lle_init(void)\n{\n"})
        EXPECT_NE(code.find(f), std::string::npos) << f;

    ASSERT_EQ(run_program({PINLOOM_PROGRAM, m.otherKey, "design.ini", "-gen"}, w.dir.string()).exitCode, 0);
    EXPECT_EQ(w.Read("design.ini"), design);
    EXPECT_EQ(w.Read("setup_soc.cgen"), code);

    fs::remove(w.dir / "setup_soc.cgen");
    r = run_program({XVFB_SHOT, "-k", "-w", "0", "--", PINLOOM_PROGRAM, m.key, "design.ini", "-gen"}, w.dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(w.Read("design.ini"), design);
    EXPECT_EQ(w.Read("setup_soc.cgen"), code);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DefaultDesign,
    ::testing::Values(Model{"AlderK", "aldere", "ALDERE"}, Model{"AlderL", "aldere", "Aldere"},
                      Model{"AlderM", "aldere", "ALDERE"}, Model{"AlderN", "aldere", "Aldere"},
                      Model{"AlderP", "alderf", "ALDERF"}, Model{"AlderQ", "alderf", "Alderf"},
                      Model{"BirchK", "birche", "BIRCHE"}, Model{"BirchL", "birche", "Birche"},
                      Model{"BirchM", "birche", "BIRCHE"}, Model{"BirchN", "birche", "Birche"},
                      Model{"BirchP", "birche", "BIRCHE"}, Model{"CedarL", "cedare", "cedarf"},
                      Model{"CedarM", "cedarf", "CEDARE"}, Model{"CedarN", "cedare", "CEDARF"},
                      Model{"CedarK", "cedarf", "cedare"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
