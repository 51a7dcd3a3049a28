// Whole-program checks of `pinloom KEY design.ini -gen` against stored
// golden files, shared by the family program tests.
#pragma once

#include <filesystem>
#include <string>

// A fresh folder for the running test (named after it and the process),
// removed again when the test ends.
struct TestFolder {
    explicit TestFolder(const std::string& prefix);
    ~TestFolder();
    std::string Read(const std::string& name) const;
    std::filesystem::path dir;
};

// The sections from the first "[Pinloom]" on: what the program itself writes.
std::string own_sections(const std::string& design);

// Copies STORED + "_design.ini" into a fresh folder as design.ini and runs
// PROGRAM with KEY and -gen there: setup_soc.cgen must equal STORED +
// "_expected.cgen" and the program's own sections of the written design
// STORED + "_expected_sections.ini". A second run under AGAIN_KEY on the
// written design must leave both files as they are.
void expect_golden_generation(const std::string& program, const std::string& stored, const std::string& key,
                              const std::string& againKey);
// The same in a given folder, whose design.ini it replaces.
void expect_golden_generation(const TestFolder& folder, const std::string& program, const std::string& stored,
                              const std::string& key, const std::string& againKey);
