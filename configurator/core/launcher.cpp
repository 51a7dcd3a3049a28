#include "launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

// The process id of the started program, -1 when it could not be started.
static pid_t spawn_program(const std::vector<std::string>& argv)
{
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

bool run_command(const std::vector<std::string>& argv)
{
    pid_t pid = spawn_program(argv);
    if (pid < 0) return false;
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

struct RunningOpener {
    pid_t pid;
    std::function<void(const std::string&)> onFailure;
};

static std::vector<RunningOpener>& running_openers()
{
    static std::vector<RunningOpener> list;
    return list;
}

bool open_document(const std::string& target, std::function<void(const std::string& how)> onFailure)
{
    if (opener()) return opener()(target);
    // A path that starts with "-" must not be taken for an option.
    pid_t pid = spawn_program({"xdg-open", !target.empty() && target[0] == '-' ? "./" + target : target});
    if (pid < 0) return false;
    running_openers().push_back({pid, std::move(onFailure)});
    return true;
}

int check_document_openers()
{
    std::vector<RunningOpener>& list = running_openers();
    std::vector<std::pair<RunningOpener, std::string>> failed;
    for (size_t i = 0; i < list.size();) {
        int status = 0;
        pid_t r = waitpid(list[i].pid, &status, WNOHANG);
        if (r == 0) {
            i++;
            continue;
        }
        if (r == list[i].pid && WIFEXITED(status) && WEXITSTATUS(status) != 0)
            failed.push_back({list[i], "exit code " + std::to_string(WEXITSTATUS(status))});
        else if (r == list[i].pid && WIFSIGNALED(status))
            failed.push_back({list[i], "signal " + std::to_string(WTERMSIG(status))});
        list.erase(list.begin() + i);
    }
    // The actions run last: one of them may start another opener.
    for (auto& [o, how] : failed)
        if (o.onFailure) o.onFailure(how);
    return (int)list.size();
}
