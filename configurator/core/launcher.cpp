#include "launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

bool run_command(const std::vector<std::string>& argv)
{
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    // Nobody waits for the program; reap it when it ends.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

static std::function<bool(const std::string&)>& opener()
{
    static std::function<bool(const std::string&)> f;
    return f;
}

void set_document_opener(std::function<bool(const std::string&)> f) { opener() = std::move(f); }

bool open_document(const std::string& target)
{
    if (opener()) return opener()(target);
    // A path that starts with "-" must not be taken for an option.
    return run_command({"xdg-open", !target.empty() && target[0] == '-' ? "./" + target : target});
}
