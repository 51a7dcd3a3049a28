/*
 * Runs ARM binutils tools as child processes, without a shell, and collects what they print.
 * run_tool spawns the program from an argument vector with its standard output on a pipe, reads to
 * end of file, then waits and throws on a nonzero exit. readelf and section_bytes are thin callers
 * of it; section_bytes goes through a temporary file that objcopy writes and that is removed on
 * success and on failure alike.
 */
#include "binutils.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace target_test {

std::string run_tool(const std::vector<std::string>& argv)
{
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // posix_spawn takes args[0] as a path and does no PATH search.
    int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed here, or read would never see end of file while this
    // process still holds it.
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        throw std::runtime_error("cannot run " + argv[0]);
    }
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed on " + argv.back());
    return text;
}

std::string readelf(const std::string& option, const std::string& file)
{
    return run_tool({ARM_READELF, "-W", option, file});
}

std::vector<unsigned char> section_bytes(const std::string& file, const std::string& section)
{
    char name[] = "/tmp/target-section-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    close(fd);
    std::vector<unsigned char> bytes;
    try {
        run_tool({ARM_OBJCOPY, "-O", "binary", "--only-section=" + section, file, name});
        std::ifstream in(name, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (...) {
        std::remove(name);
        throw;
    }
    std::remove(name);
    return bytes;
}

}  // namespace target_test
