/*
 * Runs external tools and the elfscope program as child processes and collects their output,
 * strips colour escapes, condenses stack-walk output, and provides fixture paths, file I/O and
 * scoped PATH and temporary-folder objects. run_elfscope goes through run_program, which reads the
 * merged output to its end before collecting the exit status. run_elfscope_input instead spawns
 * the program itself, with a file as standard input, and reads under a deadline. PathOverride and
 * TempDir restore or remove what they changed when they are destroyed.
 */
#include "test_support.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "text_util.h"

// Passed to posix_spawn, so the child inherits the current environment, including a PATH set by
// PathOverride.
extern char** environ;

namespace elfscope_test {

int run_program(const std::vector<std::string>& argv, std::string* out, const std::string& working_dir) {
    elfscope::ChildProcess child;
    // A failed start returns -1, which no exit status in 0..255 can be.
    if (!child.Start(argv, elfscope::ChildProcess::Stderr::Merge, working_dir)) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, child.output())) > 0) text.append(buf, n);
    child.Finish();
    if (out != nullptr) *out = text;
    return child.exit_status();
}

void write_bundle_archive(const std::string& dir, const std::string& archive, const std::vector<std::string>& members,
                          const std::string& password) {
    // 7-Zip's "a" adds the members to the archive, "-bd" turns off the progress display and "-p"
    // sets the password.
    std::vector<std::string> argv = {"7zz", "a", "-bd", "-p" + password, archive};
    argv.insert(argv.end(), members.begin(), members.end());
    std::string out;
    if (run_program(argv, &out, dir) != 0) throw std::runtime_error("7zz failed for " + archive + ":\n" + out);
}

RunResult run_elfscope(const std::vector<std::string>& args, const std::string& working_dir) {
    std::vector<std::string> argv = {ELFSCOPE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r;
    r.exit_code = run_program(argv, &r.out, working_dir);
    return r;
}

std::string swept_elfscope() {
    const char* bin = std::getenv("ELFSCOPE_SWEEP_BIN");
    // A set but empty ELFSCOPE_SWEEP_BIN counts as unset.
    return bin != nullptr && *bin != '\0' ? bin : ELFSCOPE_BIN;
}

pid_t start_elfscope(const std::vector<std::string>& args, int in_fd, int out_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    // Standard output and standard error share out_fd, so their texts arrive interleaved in one
    // stream.
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);
    std::string bin = swept_elfscope();
    std::vector<std::string> argv = {bin};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> words;
    // posix_spawn takes non-const char pointers; they point into argv, which stays alive until
    // after the last spawn attempt.
    for (std::string& a : argv) words.push_back(a.data());
    words.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, words.data(), environ);
    // A machine short of processes for a moment refuses a start; try again
    // for a while before giving up.
    for (int tries = 0; rc == EAGAIN && tries < 50; ++tries) {
        usleep(100 * 1000);
        rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, words.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + bin + ": " + std::strerror(rc));
    return pid;
}

RunResult run_elfscope_input(const std::vector<std::string>& args, const std::string& input, int timeout_seconds) {
    TempDir dir;
    write_file(dir / "input.txt", input);
    int in = open((dir / "input.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot open the input");
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = start_elfscope(args, in, out[1]);
    // The parent must drop its copy of the pipe's write end, or read would never see end of file
    // after the child exits.
    close(in);
    close(out[1]);

    RunResult r{-1, "", false};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Once the deadline passes the child is killed; waitpid below still reaps it, and
        // exit_code stays -1 because it did not exit normally.
        if (left.count() <= 0) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // A poll that times out or is interrupted just loops back to check the deadline.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = read(out[0], buf, sizeof buf);
        // Read returns 0 when every write end is closed, usually because the child has exited.
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

std::string plain(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only "ESC [ digits-and-semicolons m" sequences are removed, so "\033[31;1m8\033[0m"
        // becomes "8"; any other escape stays as it is.
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = text.find_first_not_of("0123456789;", i + 2);
            if (end != std::string::npos && text[end] == 'm') {
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string walk_summary(const std::string& out) {
    std::istringstream in(plain(out));
    std::string line, summary;
    bool first_frame = true;
    while (std::getline(in, line)) {
        size_t at = line.find("├─ ");
        if (at != std::string::npos) {
            std::string name = line.substr(at + std::string("├─ ").size());
            name = name.substr(0, name.find(' '));
            // A name like "`handler+0x4`" is cut at the first '+', '-' or backtick after the
            // opening one, giving "handler".
            if (name.size() > 1 && name[0] == '`') name = name.substr(1, name.find_first_of("+-`", 1) - 1);
            summary += (first_frame ? "" : " < ") + name;
            first_frame = false;
        } else if ((at = line.find("EXC_RETURN to ")) != std::string::npos) {
            // Keeps the text from "EXC_RETURN to " through the next ')', and resets first_frame so
            // the following walk starts without " < ".
            summary += " | " + line.substr(at, line.find(')', at) + 1 - at) + " | ";
            first_frame = true;
        } else if (line.find("(done)") != std::string::npos) {
            summary += " .";
        }
    }
    return summary;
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

std::string with_line_ends(const std::string& text, const std::string& end) {
    std::string out;
    for (char c : text) out += c == '\n' ? end : std::string(1, c);
    return out;
}

std::string without_zero_records(const std::string& text, const std::vector<std::string>& console) {
    std::string out;
    size_t next_text = 0;
    elfscope::for_each_line(text, 0, [&](std::string_view line) {
        // Intel HEX data records of 16 bytes start with ":10", and their data is the 32 hex digits
        // from offset 9; a record whose data is all zeros is dropped.
        if (line.rfind(":10", 0) == 0 && line.substr(9, 32) == std::string(32, '0')) return;
        out += line;
        // Each console text follows one kept data record, in order, until the list runs out.
        if (line.rfind(":10", 0) == 0 && next_text < console.size()) out += console[next_text++];
    });
    return out;
}

std::string capture_stdout(const std::function<void()>& fn) {
    // If fn throws, the capture is still ended so that a later capture can start, and the
    // exception is rethrown.
    testing::internal::CaptureStdout();
    try {
        fn();
    } catch (...) {
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        throw;
    }
    // Flushes first so that text still buffered by stdio is included in the captured output.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// An unset PATH is saved as an empty text, so the destructor sets PATH to empty rather than
// unsetting it.
PathOverride::PathOverride(const std::string& path) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
}

PathOverride::~PathOverride() { setenv("PATH", saved_.c_str(), 1); }

std::string find_on_path(const std::string& program) {
    std::stringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string path = folder + "/" + program;
        // The first executable match in PATH order wins; an empty entry gives "/program".
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "elfscope-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace elfscope_test
