/*
 * Spawns a program with posix_spawnp in a given folder, with its standard output and standard
 * error both sent into one temporary file. It waits for the child and returns the exit code
 * together with the file's text. read_file reads a whole file in binary and gives an empty string
 * when the file cannot be opened.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd)
{
    RunResult r;
    char log[] = "/tmp/pinloom-run-XXXXXX";
    int fd = mkstemp(log);
    // If no temporary file can be made, the result keeps exitCode -1 and an empty output.
    if (fd < 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    // The child changes into cwd before exec, so relative arguments such as design.ini resolve
    // there.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal reports 128 plus the signal number; if spawning fails,
        // exitCode stays -1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    // The log is read only after the child has exited and the descriptor is closed, and it is then
    // unlinked.
    r.output = read_file(log);
    unlink(log);
    return r;
}
