// The azimuthview program on a private Xvfb display.
#include "loopback.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Child {
    pid_t pid = -1;
    int out = -1;  // the program's standard output
};

// Starts azimuthview through the screenshot helper, which stops it after
// `seconds` unless it ended before. `engine_dir` goes first on the library
// search path; standard error goes to the file `errors` when one is named.
Child start(const std::string& engine_dir, const std::vector<std::string>& args, int seconds,
            const std::string& log = "", const std::string& program = AZIMUTHVIEW, const std::string& errors = "") {
    std::vector<std::string> argv = {XVFB_SHOT, "-w", std::to_string(seconds), "--", program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("LD_LIBRARY_PATH=", 0) && kv.rfind("ASAN_OPTIONS=", 0)) env.push_back(kv);
    }
    env.push_back("LD_LIBRARY_PATH=" + engine_dir);
    env.push_back("ASAN_OPTIONS=detect_leaks=0");  // the GL driver keeps its allocations
    env.push_back("LP_NUM_THREADS=1");             // software rendering on one thread
    if (!log.empty()) env.push_back("FAKE_ANGLELIB_LOG=" + log);
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child run;
    EXPECT_EQ(posix_spawn(&run.pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    run.out = pipe_fds[0];
    return run;
}

// Reads the program's output to its end and returns it with the exit code.
std::pair<std::string, int> finish(Child& run) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(run.out, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(run.out);
    int status = 0;
    waitpid(run.pid, &status, 0);
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Stops the program that the screenshot helper `helper` started (its child
// running azimuthview), so the helper ends at once.
void stop_program(pid_t helper) {
    if (helper <= 0) return;
    std::ifstream children("/proc/" + std::to_string(helper) + "/task/" + std::to_string(helper) + "/children");
    pid_t child;
    while (children >> child) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec);
        if (!ec && exe.filename() == "azimuthview") kill(child, SIGTERM);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_for_file_text(const std::string& path, const std::string& text, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (read_file(path) == text) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(AzimuthviewProgram, MissingEngineLibraryEndsTheProgramBeforeAnyWindow) {
    // A copy of the program in a folder of its own, with no library beside it
    // and none on the search path.
    const std::string dir = testing::TempDir() + "azimuthview_alone_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string copy = dir + "/azimuthview";
    std::filesystem::copy_file(AZIMUTHVIEW, copy, std::filesystem::copy_options::overwrite_existing);

    std::vector<char*> argv = {const_cast<char*>(copy.c_str()), nullptr};
    std::vector<std::string> env = {"LD_LIBRARY_PATH=" + dir, "ASAN_OPTIONS=detect_leaks=0"};
    std::vector<char*> cenv = {env[0].data(), env[1].data(), nullptr};
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    Child child;
    ASSERT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(err_pipe[1]);
    child.out = err_pipe[0];
    auto [err, code] = finish(child);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err.rfind("cannot load libanglelib.so:", 0), 0u) << err;
    std::filesystem::remove_all(dir);
}

TEST(AzimuthviewProgram, EngineLibraryBesideTheProgramIsFound) {
    // The search path holds no library; the program's own folder does.
    const std::string dir = testing::TempDir() + "azimuthview_beside_" + std::to_string(getpid());
    const std::string empty = dir + "/empty";
    std::filesystem::create_directories(empty);
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(AZIMUTHVIEW, dir + "/azimuthview", overwrite);
    std::filesystem::copy_file(FAKE_ENGINE_DIR "/libanglelib.so", dir + "/libanglelib.so", overwrite);
    Child run = start(empty, {"-fail", "5"}, 60, "", dir + "/azimuthview");
    auto [out, code] = finish(run);
    EXPECT_EQ(out, "aox_init failed\xA3\xBA" "algorithm error\n");
    EXPECT_EQ(code, 5);
    std::filesystem::remove_all(dir);
}

TEST(AzimuthviewProgram, EngineStartFailureEndsWithTheEngineCode) {
    Child run = start(FAKE_ENGINE_DIR, {"-fail", "5"}, 60);
    auto [out, code] = finish(run);
    EXPECT_EQ(out, "aox_init failed\xA3\xBA" "algorithm error\n");
    EXPECT_EQ(code, 5);
}

TEST(AzimuthviewProgram, PortThatIsNoNumberIsRefusedAtStartNamingTheOption) {
    const std::string errors = testing::TempDir() + "azimuthview_port_" + std::to_string(getpid()) + ".txt";
    for (const std::string port : {"99999", "abc", "0", "", "123456789012", "5000x"}) {
        SCOPED_TRACE("[" + port + "]");
        Child run = start(FAKE_ENGINE_DIR, {"-plot", "-p", port}, 60, "", AZIMUTHVIEW, errors);
        auto [out, code] = finish(run);
        EXPECT_EQ(code, 2);
        EXPECT_EQ(out, "");  // never listened
        EXPECT_EQ(read_file(errors).rfind(
                      "azimuthview: -p " + port + ": the value must be a port number from 1 to 65535\n", 0),
                  0u)
            << read_file(errors);
    }
    std::remove(errors.c_str());
}

#ifdef REAL_ENGINE_DIR
TEST(AzimuthviewProgram, RealEngineRefusingItsOptionsEndsWithCodeFiveAndSaysWhy) {
    // Starts that could never show a direction: the engine names the option
    // on standard error, the viewer says that it failed and ends.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-alg2", "-array", "2x2"}, "Anglelib: -alg2 has no estimator for the array 2x2"},
        {{"-offset", "nan", "-ref_power", "nan"}, "Anglelib: -offset nan: the value must be"},
        {{"-plot", "-ref_power", "1e39"}, "Anglelib: -ref_power 1e39: the value must be"},
        {{"-step", "7"}, "Anglelib: -step 7: the value must be"},
        {{"-array", "dp3x3"}, "Anglelib: -array dp3x3: there is no antenna geometry"},
        {{"-alg2", "-array", "1x3"}, "Anglelib: -array 1x3: there is no antenna geometry"},
        {{"-array", "5x5"}, "Anglelib: -array 5x5: the value must be an array name: 2x2,"},
        {{"-plot", "-p"}, "Anglelib: -p: no value follows the option"},
        {{"-step", "1.2"}, "Anglelib: -step 1.2: the value must be"},
    };
    const std::string errors = testing::TempDir() + "azimuthview_refused_" + std::to_string(getpid()) + ".txt";
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args[0] + " " + args.back());
        Child run = start(REAL_ENGINE_DIR, args, 60, "", AZIMUTHVIEW, errors);
        auto [out, code] = finish(run);
        EXPECT_EQ(out,
                  "aox_init failed\xA3\xBA"
                  "algorithm error\n");
        EXPECT_EQ(code, 5);
        EXPECT_EQ(read_file(errors).rfind(message, 0), 0u) << read_file(errors);
    }
    std::remove(errors.c_str());
}
#endif

TEST(AzimuthviewProgram, LinesFromTheClientReachTheEngineOnePerFrame) {
    const std::string port = free_port();
    const std::string log = testing::TempDir() + "azimuthview_lines_" + port + ".txt";
    std::remove(log.c_str());
    std::remove((log + ".released").c_str());
    // The helper's own limit stays above the waits below together: the test
    // stops the program itself when it is done.
    Child run = start(FAKE_ENGINE_DIR, {"-plot", "-p", port}, 300, log);
    // Stops the program however the test ends.
    const std::unique_ptr<Child, void (*)(Child*)> stopper(&run, [](Child* c) { stop_program(c->pid); });
    const int fd = connect_when_listening(port, 60s);
    ASSERT_GE(fd, 0);
    const std::string first = "EXT3:AAAA\r\n";
    ASSERT_EQ(send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    EXPECT_TRUE(wait_for_file_text(log, "EXT3:AAAA\n", 30s));
    // While this client is connected, further ones are refused or closed
    // at once, and none of their lines reaches the engine.
    EXPECT_EQ(connections_left_open(port, 300), 0);
    // A line that arrives before the viewer has handed the slot back is
    // dropped by design: send the next one only after that.
    EXPECT_TRUE(wait_for_file_text(log + ".released", "released\n", 30s));
    const std::string second = std::string("CMD:subarray 1,2") + '\0';
    ASSERT_EQ(send(fd, second.data(), second.size(), MSG_NOSIGNAL), static_cast<ssize_t>(second.size()));
    EXPECT_TRUE(wait_for_file_text(log, "EXT3:AAAA\nCMD:subarray 1,2\n", 30s));
    close(fd);
    stop_program(run.pid);
    auto [out, code] = finish(run);
    run.pid = -1;
    EXPECT_EQ(out.rfind("listening on " + port + "\nconnected\n", 0), 0u) << out;
    std::remove(log.c_str());
    std::remove((log + ".released").c_str());
}

TEST(AzimuthviewProgram, FailingEngineResultIsToldWithItsCountNotOncePerLine) {
    const std::string port = free_port();
    const std::string log = testing::TempDir() + "azimuthview_results_" + port + ".txt";
    std::remove(log.c_str());
    std::remove((log + ".released").c_str());
    Child run = start(FAKE_ENGINE_DIR, {"-p", port, "-plot", "-result", "5"}, 300, log);
    const std::unique_ptr<Child, void (*)(Child*)> stopper(&run, [](Child* c) { stop_program(c->pid); });
    const int fd = connect_when_listening(port, 60s);
    ASSERT_GE(fd, 0);
    const auto first_sent = std::chrono::steady_clock::now();
    std::string expected;
    for (const char* line : {"EXT3:AAAA", "EXT3:BBBB", "EXT3:CCCC"}) {
        std::remove((log + ".released").c_str());
        const std::string text = std::string(line) + "\n";
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        expected += std::string(line) + "\n";
        ASSERT_TRUE(wait_for_file_text(log, expected, 30s));
        ASSERT_TRUE(wait_for_file_text(log + ".released", "released\n", 30s));
    }
    close(fd);
    stop_program(run.pid);
    auto [out, code] = finish(run);
    run.pid = -1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first_sent).count();
    // The first line is told at once; the other two are counted into later
    // lines, at most one every five seconds, each line counted once.
    const std::string prefix = "engine result 5 (algorithm error) for ";
    std::vector<std::string> told;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) told.push_back(line.substr(prefix.size()));
    ASSERT_FALSE(told.empty()) << out;
    EXPECT_EQ(told[0], "1 report line");
    long counted = 0;
    for (size_t i = 0; i < told.size(); ++i) {
        counted += std::strtol(told[i].c_str(), nullptr, 10);
        if (i > 0) {
            EXPECT_NE(told[i].find(" more report line"), std::string::npos) << out;
        }
    }
    EXPECT_LE(counted, 3) << out;
    EXPECT_LE(told.size(), 1 + static_cast<size_t>(seconds / 5)) << out;
    std::remove(log.c_str());
    std::remove((log + ".released").c_str());
}

}  // namespace
