// Outside programs run from an argument vector (no shell), their standard
// output read through a pipe or written to a file the caller holds.
#pragma once

#include <cstdint>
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

    // True once the child has ended (Finish then waits no more); never waits.
    bool Ended();

    // Ends a child whose output is no longer wanted, and waits for it; its
    // status is not reported.
    void Stop();

    const std::string& error() const { return error_; }

    // Exit status after Finish (-1 when the child did not exit normally).
    int exit_status() const { return exit_status_; }

private:
    FILE* out_ = nullptr;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int exit_status_ = -1;
    std::string program_;
    std::string error_;
};

// Reads a program's output in pieces of at most max_chars characters, each
// ending after a line feed or at max_chars (a longer line arrives as several
// pieces, as fgets reads it; a NUL byte is a character).
class LineReader {
public:
    LineReader(FILE* in, size_t max_chars) : in_(in), max_chars_(max_chars), buf_(64 * 1024) {}
    // Next piece (line end kept); false at end of input.
    bool Next(std::string& line);
    // Bytes of the pieces read so far.
    uint64_t bytes_read() const { return bytes_read_; }

private:
    FILE* in_;
    size_t max_chars_;
    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
    uint64_t bytes_read_ = 0;
};

}  // namespace elfscope
