// Helpers shared by the tests: running the built program, fixtures, temp folders.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace elfscope_test {

struct RunResult {
    int exit_code;  // 0..255 as the shell sees it
    std::string out;
};

// Runs the elfscope program with the words (no shell), standard error merged.
RunResult run_elfscope(const std::vector<std::string>& args, const std::string& working_dir = std::string());

// A file built by the fixtures step, or one from the source fixtures folder.
std::string fixture(const std::string& name);
std::string source_fixture(const std::string& name);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// Output printed to standard output while fn runs.
std::string capture_stdout(const std::function<void()>& fn);

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a program with the words, returning its exit status (-1 when it cannot run).
int run_program(const std::vector<std::string>& argv, std::string* out = nullptr,
                const std::string& working_dir = std::string());

}  // namespace elfscope_test
