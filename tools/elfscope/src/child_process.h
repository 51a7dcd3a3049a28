// Outside programs run from an argument vector (no shell), their standard
// output read through a pipe or written to a file the caller holds.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace elfscope {

class ChildProcess {
public:
    enum class Stderr { Merge, Discard };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts argv[0] (searched on PATH) with the words as its arguments.
    // False when it cannot be started; error() says why.
    // A non-empty working_dir is where the child starts. An output_fd of 0 or
    // more receives the child's standard output in place of the pipe.
    bool Start(const std::vector<std::string>& argv, Stderr err, const std::string& working_dir = std::string(),
               int output_fd = -1);

    // True from a successful Start until Finish.
    bool running() const { return pid_ > 0; }

    // Read end of the child's standard output (null before a successful Start,
    // and when the output went to output_fd).
    FILE* output() const { return out_; }

    // Closes the pipe, waits for the child; true when it exited with status 0,
    // else error() says how it ended.
    bool Finish();

    const std::string& error() const { return error_; }

    // Exit status after Finish (-1 when the child did not exit normally).
    int exit_status() const { return exit_status_; }

private:
    FILE* out_ = nullptr;
    pid_t pid_ = -1;
    int exit_status_ = -1;
    std::string program_;
    std::string error_;
};

// Reads text in pieces of at most max_chars characters, each ending after a
// line end or at max_chars (a longer line arrives as several pieces).
class LineReader {
public:
    LineReader(FILE* in, size_t max_chars) : in_(in), buf_(max_chars + 1) {}
    // Next piece (line end kept); false at end of input.
    bool Next(std::string& line);

private:
    FILE* in_;
    std::vector<char> buf_;
};

}  // namespace elfscope
