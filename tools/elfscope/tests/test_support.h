// Helpers shared by the tests: running the built program, fixtures, temp folders.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "settings.h"

namespace elfscope_test {

struct RunResult {
    int exit_code;  // 0..255 as the shell sees it
    std::string out;
    bool timed_out = false;
};

// Runs the elfscope program with the words (no shell), standard error merged.
RunResult run_elfscope(const std::vector<std::string>& args, const std::string& working_dir = std::string());

// Runs the program with the words, the text as its standard input, and a
// deadline after which it is killed (timed_out is then set).
RunResult run_elfscope_input(const std::vector<std::string>& args, const std::string& input, int timeout_seconds);

// Starts the program with the words, its standard input read from in_fd and
// its output and errors written to out_fd; its process id (throws when it
// cannot start).
pid_t start_elfscope(const std::vector<std::string>& args, int in_fd, int out_fd);

// The program those starts run: ELFSCOPE_SWEEP_BIN when set (a sweep that
// compares two versions side by side, or runs a copy while the build goes
// on), else the one the build made.
std::string swept_elfscope();

// The text without colour escape sequences.
std::string plain(const std::string& text);

// The frames of the call-stack walks in the output, as "a < b < c", with
// " | " and the EXC_RETURN line between walks and " ." after each "(done)".
std::string walk_summary(const std::string& out);

// A file built by the fixtures step, or one from the source fixtures folder.
std::string fixture(const std::string& name);
std::string source_fixture(const std::string& name);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// The text with each line feed replaced by the line end (CR, or CR LF).
std::string with_line_ends(const std::string& text, const std::string& end);

// The dump's text without its records of 16 zero bytes, as firmware that
// leaves them out writes it, with the console texts (each a line) after the
// first records that are left.
std::string without_zero_records(const std::string& text, const std::vector<std::string>& console = {});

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

// Sets PATH to the given folders for its lifetime (the programs it starts inherit it).
class PathOverride {
public:
    explicit PathOverride(const std::string& path);
    ~PathOverride();

private:
    std::string saved_;
};

// The program's path as found on PATH, or an empty text.
std::string find_on_path(const std::string& program);

// Runs a program with the words, returning its exit status (-1 when it cannot run).
int run_program(const std::vector<std::string>& argv, std::string* out = nullptr,
                const std::string& working_dir = std::string());

// Packs the files named by members (in folder dir) into the password-protected
// bundle archive (a path, or a name inside dir) with the archiver; throws when it fails.
void write_bundle_archive(const std::string& dir, const std::string& archive, const std::vector<std::string>& members,
                          const std::string& password = elfscope::settings().archive_password);

}  // namespace elfscope_test
