#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "child_process.h"

namespace elfscope_test {

int run_program(const std::vector<std::string>& argv, std::string* out, const std::string& working_dir) {
    elfscope::ChildProcess child;
    if (!child.Start(argv, elfscope::ChildProcess::Stderr::Merge, working_dir)) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, child.output())) > 0) text.append(buf, n);
    child.Finish();
    if (out != nullptr) *out = text;
    return child.exit_status();
}

RunResult run_elfscope(const std::vector<std::string>& args, const std::string& working_dir) {
    std::vector<std::string> argv = {ELFSCOPE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r;
    r.exit_code = run_program(argv, &r.out, working_dir);
    return r;
}

std::string fixture(const std::string& name) { return std::string(ELFSCOPE_FIXTURES) + "/" + name; }

std::string source_fixture(const std::string& name) { return std::string(ELFSCOPE_SOURCE_FIXTURES) + "/" + name; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string capture_stdout(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "elfscope-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace elfscope_test
