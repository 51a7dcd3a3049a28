/*
 * Runs an external program through posix_spawnp, with its standard output sent either into a new
 * pipe read through a stdio stream or onto a descriptor the caller gives, and its standard error
 * merged into that output or discarded. Finish closes the stream, reaps the child and turns its
 * exit into error_. Ended polls without blocking and keeps the status in status_, so a later
 * Finish reuses it instead of waiting again. LineReader reads a stream in buffered chunks and
 * returns lines capped at max_chars_.
 */
#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace elfscope {

// A child still running here is one whose output nobody reads to its end.
ChildProcess::~ChildProcess() {
    // A child still running is killed before it is reaped, so destruction does not wait on a
    // process that nothing reads from.
    if (pid_ > 0 && !Ended())
        Stop();
    else if (out_ != nullptr || pid_ > 0)
        Finish();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, Stderr err, const std::string& working_dir,
                         int output_fd) {
    program_ = argv.empty() ? std::string() : argv[0];
    // A negative output_fd asks for a pipe, and fds[1] becomes its write end; otherwise the given
    // descriptor itself becomes the child's stdout.
    const bool piped = output_fd < 0;
    int fds[2] = {-1, output_fd};
    // With O_CLOEXEC the child keeps only its dup2 copies, so the read end sees end-of-file once
    // the child exits.
    if (piped && pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (err == Stderr::Merge)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int rc = posix_spawnp(&pid_, program_.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or reading the pipe would never reach
    // end-of-file.
    if (piped) close(fds[1]);
    if (rc != 0) {
        if (piped) close(fds[0]);
        pid_ = -1;
        error_ = "cannot run `" + program_ + "`: " + std::strerror(rc);
        return false;
    }
    if (!piped) return true;
    out_ = fdopen(fds[0], "r");
    if (out_ == nullptr) {
        close(fds[0]);
        error_ = std::string("cannot read from `") + program_ + "`";
        Finish();
        return false;
    }
    return true;
}

bool ChildProcess::Finish() {
    if (out_ != nullptr) {
        fclose(out_);
        out_ = nullptr;
    }
    // With no child to reap, success means no earlier error was recorded.
    if (pid_ <= 0) return error_.empty();
    int status = status_;
    if (!ended_) {
        pid_t r;
        do {
            r = waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            pid_ = -1;
            error_ = "`" + program_ + "` could not be waited for: " + std::strerror(errno);
            return false;
        }
    }
    pid_ = -1;
    ended_ = false;
    if (WIFEXITED(status)) {
        exit_status_ = WEXITSTATUS(status);
        if (WEXITSTATUS(status) == 0) return true;
        error_ = "`" + program_ + "` failed with exit status " + std::to_string(WEXITSTATUS(status));
        return false;
    }
    if (WIFSIGNALED(status)) {
        error_ = "`" + program_ + "` was ended by signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    error_ = "`" + program_ + "` ended abnormally";
    return false;
}

bool ChildProcess::Ended() {
    if (pid_ <= 0 || ended_) return true;
    pid_t r;
    do {
        r = waitpid(pid_, &status_, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return true;  // Finish reports why it cannot be waited for
    // With WNOHANG, waitpid returns 0 while the child is still running.
    ended_ = r == pid_;
    return ended_;
}

void ChildProcess::Stop() {
    if (pid_ > 0 && !ended_) kill(pid_, SIGKILL);
    Finish();
    // A killed child ends by signal, which Finish records as a failure; Stop discards that
    // message.
    error_.clear();
}

bool LineReader::Next(std::string& line) {
    line.clear();
    while (line.size() < max_chars_) {
        if (pos_ == end_) {
            pos_ = 0;
            end_ = std::fread(buf_.data(), 1, buf_.size(), in_);
            if (end_ == 0) break;
        }
        // For example, with max_chars_ 10, 8 characters already in line and 100 bytes buffered,
        // want is 2, so a longer line comes back across several calls.
        size_t want = std::min(max_chars_ - line.size(), end_ - pos_);
        const char* from = buf_.data() + pos_;
        const void* lf = std::memchr(from, '\n', want);
        size_t n = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - from) + 1 : want;
        line.append(from, n);
        pos_ += n;
        if (lf != nullptr) break;
    }
    bytes_read_ += line.size();
    // False only when the stream gave no bytes at all; a last line without a newline is still
    // returned.
    return !line.empty();
}

}  // namespace elfscope
