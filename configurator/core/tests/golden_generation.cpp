/*
 * Runs the program on a stored design in a per-test temporary folder and compares what it writes
 * against golden files. TestFolder makes the folder on construction and removes it on destruction.
 * expect_golden_generation copies the design in, runs -gen once under one key, and checks
 * setup_soc.cgen and the program's own sections of design.ini. It then runs again under a second
 * key on the written design and requires both files unchanged. The overload without a folder
 * builds a TestFolder and passes it to the other.
 */
#include "golden_generation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "program_runner.h"

namespace fs = std::filesystem;

TestFolder::TestFolder(const std::string& prefix)
{
    // Parameterized test names contain '/', which would turn into nested folders; each one becomes
    // '-'.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test)
        if (c == '/') c = '-';
    dir = fs::temp_directory_path() / (prefix + "-" + std::to_string(getpid()) + "-" + test);
    // Removing first clears anything left by an earlier run with the same process id and test
    // name.
    fs::remove_all(dir);
    fs::create_directories(dir);
}

TestFolder::~TestFolder() { fs::remove_all(dir); }

std::string TestFolder::Read(const std::string& name) const { return read_file((dir / name).string()); }

std::string own_sections(const std::string& design)
{
    size_t i = design.find("[Pinloom]");
    // With no [Pinloom] marker the result is empty, so a design lacking it differs from any
    // non-empty expected file.
    return i == std::string::npos ? std::string() : design.substr(i);
}

void expect_golden_generation(const std::string& program, const std::string& stored, const std::string& key,
                              const std::string& againKey)
{
    expect_golden_generation(TestFolder("pinloom-golden"), program, stored, key, againKey);
}

void expect_golden_generation(const TestFolder& w, const std::string& program, const std::string& stored,
                              const std::string& key, const std::string& againKey)
{
    fs::copy_file(stored + "_design.ini", w.dir / "design.ini", fs::copy_options::overwrite_existing);
    RunResult r = run_program({program, key, "design.ini", "-gen"}, w.dir.string());
    // ASSERT_EQ returns from this void function on failure, so the file checks never read a
    // half-written folder.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string code = read_file(stored + "_expected.cgen");
    EXPECT_EQ(w.Read("setup_soc.cgen"), code);
    const std::string design = w.Read("design.ini");
    EXPECT_EQ(own_sections(design), read_file(stored + "_expected_sections.ini"));

    // The second run reads the design the first run wrote, so a match shows that generating again
    // under againKey changes neither file.
    r = run_program({program, againKey, "design.ini", "-gen"}, w.dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(w.Read("design.ini"), design);
    EXPECT_EQ(w.Read("setup_soc.cgen"), code);
}
