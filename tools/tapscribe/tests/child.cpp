/*
 * Starts the logger as a child process for tests and talks to it over pipes or a pseudo-terminal.
 * Child's constructor builds the arguments and an environment whose DAPBRIDGE_SCENARIO names the
 * given scenario. It wires standard input, output and error as the Mode asks, then spawns with
 * SIGPIPE and SIGXFSZ at their defaults and an optional file size limit. pump() moves what the
 * program prints into out and err; the wait functions call it until a text appears or time runs
 * out, and wait_exit() reaps the program and collects its last output. The free functions make
 * temporary directories, read logs and decode the counter stream, header words and progress lines
 * that tests check.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Any inherited DAPBRIDGE_SCENARIO is dropped (19 is the length of that prefix with its '='). One
// is added only for a nonempty scenario, so an empty one leaves the program with none.
std::vector<std::string> environment(const std::string &scenario) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "DAPBRIDGE_SCENARIO=", 19) != 0) env.push_back(*e);
    if (!scenario.empty()) env.push_back("DAPBRIDGE_SCENARIO=" + scenario);
    return env;
}

// A negative byte count means no limit.
rlim_t file_size(long long bytes) { return bytes < 0 ? RLIM_INFINITY : rlim_t(bytes); }

// The file size limit is inherited by a child started meanwhile: set in this
// process around the start, then restored. This process ignores SIGXFSZ
// meanwhile; the child starts with it at its default.
class InheritedFileSizeLimit {
public:
    // A negative size makes this object do nothing. The hard limit is kept. A failed setrlimit
    // restores SIGXFSZ before throwing, since no destructor runs for a constructor that throws.
    explicit InheritedFileSizeLimit(long long bytes) : active_(bytes >= 0) {
        if (!active_) return;
        getrlimit(RLIMIT_FSIZE, &saved_limit_);
        rlimit limit{file_size(bytes), saved_limit_.rlim_max};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &saved_action_);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            sigaction(SIGXFSZ, &saved_action_, nullptr);
            throw std::runtime_error("setrlimit");
        }
    }
    ~InheritedFileSizeLimit() {
        if (!active_) return;
        setrlimit(RLIMIT_FSIZE, &saved_limit_);
        sigaction(SIGXFSZ, &saved_action_, nullptr);
    }

private:
    bool active_;
    rlimit saved_limit_{};
    struct sigaction saved_action_ {};
};

// The pointers point into the strings of v, so v must outlive them and stay unchanged; the
// trailing null ends the list, as posix_spawn requires.
std::vector<char *> pointers(std::vector<std::string> &v) {
    std::vector<char *> p;
    for (auto &s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

Child::Child(const std::vector<std::string> &args, const std::string &scenario, Mode mode, long long file_size_limit) {
    std::vector<std::string> argv{TAPSCRIBE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environment(scenario);
    auto argp = pointers(argv), envp = pointers(env);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int child_in, child_out, child_err;
    // Every descriptor is opened close-on-exec, so the child keeps only those duplicated onto 0, 1
    // and 2. In Combined mode no error pipe is made, and standard error shares the output pipe.
    if (mode != Mode::Terminal) {
        int pin[2], pout[2], perr[2] = {-1, -1};
        if (pipe2(pin, O_CLOEXEC) || pipe2(pout, O_CLOEXEC) ||
            (mode != Mode::Combined && pipe2(perr, O_CLOEXEC)))
            throw std::runtime_error("pipe");
        in_ = pin[1], out_ = pout[0], err_ = perr[0];
        child_in = pin[0], child_out = pout[1], child_err = mode == Mode::Combined ? pout[1] : perr[1];
    } else {
        // In Terminal mode all three streams are the slave side, so the program's errors arrive
        // mixed with its output on the master, which serves as both in_ and out_.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) || unlockpt(master_)) throw std::runtime_error("pty");
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) throw std::runtime_error("pty slave");
        in_ = master_, out_ = master_;
        child_in = child_out = child_err = slave_;
    }
    // NoInput and NoOutput start the program with descriptor 0 or 1 closed rather than redirected.
    if (mode == Mode::NoInput)
        posix_spawn_file_actions_addclose(&fa, 0);
    else
        posix_spawn_file_actions_adddup2(&fa, child_in, 0);
    if (mode == Mode::NoOutput)
        posix_spawn_file_actions_addclose(&fa, 1);
    else
        posix_spawn_file_actions_adddup2(&fa, child_out, 1);
    posix_spawn_file_actions_adddup2(&fa, child_err, 2);
    // The program starts with default signal handling, as from a shell,
    // whatever this test process ignores.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    {
        // The limit is in force only while posix_spawn runs, so the child inherits it and this
        // process gets its own limit back when the scope ends.
        InheritedFileSizeLimit limit(file_size_limit);
        if (posix_spawn(&pid_, argp[0], &fa, &attr, argp.data(), envp.data()) != 0) throw std::runtime_error("spawn");
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its copies of the child's pipe ends. Reads then see end of file once the
    // program exits, and the program sees end of input once in_ is closed. A terminal's slave
    // stays open for the marker that wait_exit writes.
    if (mode != Mode::Terminal) {
        close(child_in);
        close(child_out);
        if (child_err != child_out) close(child_err);
    }
    ::signal(SIGPIPE, SIG_IGN);
}

Child::~Child() {
    // A program still running is killed and reaped so that no zombie is left. in_ and out_ are
    // skipped when they alias master_, so the master is closed only once.
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_ == master_ ? -1 : in_, out_ == master_ ? -1 : out_, err_, master_, slave_})
        if (fd >= 0) close(fd);
}

// Reads what is there within the time; false when every stream has ended.
bool Child::pump(int timeout_ms) {
    pollfd fds[2];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (n == 0) return false;
    // A timeout or a poll error returns true with nothing read, since the streams are still open.
    if (poll(fds, nfds_t(n), timeout_ms) <= 0) return true;
    for (int i = 0; i < n; ++i) {
        // POLLHUP and POLLERR also lead to a read, which then returns 0 or fails, and that stream
        // is ended.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[65536];
        ssize_t got = read(fds[i].fd, buf, sizeof buf);
        bool is_out = fds[i].fd == out_;
        if (got > 0) {
            (is_out ? out : err).append(buf, size_t(got));
        } else if (got == 0 || errno != EINTR) {
            if (is_out) {
                if (out_ != master_) close(out_);
                out_ = -1;
            } else {
                close(err_);
                err_ = -1;
            }
        }
    }
    return true;
}

bool Child::wait_for_output(const std::string &text, std::chrono::seconds timeout, size_t from) {
    auto limit = Clock::now() + timeout;
    while (out.find(text, from) == std::string::npos) {
        // A final search after the deadline, or after every stream has ended, catches text brought
        // in by the last pump. Matching starts at `from`, so output before that offset is ignored.
        if (Clock::now() >= limit || !pump(100)) return out.find(text, from) != std::string::npos;
    }
    return true;
}

bool Child::wait_for_error(const std::string &text, std::chrono::seconds timeout) {
    auto limit = Clock::now() + timeout;
    while (err.find(text) == std::string::npos) {
        if (Clock::now() >= limit || !pump(100)) return err.find(text) != std::string::npos;
    }
    return true;
}

void Child::send(const std::string &bytes) {
    // A failed write is ignored. SIGPIPE is ignored in this process, so writing to a pipe that has
    // no reader returns an error instead of ending the test.
    if (in_ >= 0 && write(in_, bytes.data(), bytes.size()) < 0) {
        // the program may have ended already
    }
}

void Child::close_input() {
    // On a terminal the master also carries output, so it stays open and in_ keeps it.
    if (in_ >= 0 && in_ != master_) close(in_);
    if (in_ != master_) in_ = -1;
}

void Child::signal(int sig) { kill(pid_, sig); }

void Child::set_file_size_limit(long long bytes) {
    rlimit limit{};
    // Only the running program's soft limit changes; the hard limit read first is written back
    // unchanged.
    if (prlimit(pid_, RLIMIT_FSIZE, nullptr, &limit) != 0) throw std::runtime_error("prlimit");
    limit.rlim_cur = file_size(bytes);
    if (prlimit(pid_, RLIMIT_FSIZE, &limit, nullptr) != 0) throw std::runtime_error("prlimit");
}

int Child::wait_exit(std::chrono::seconds timeout, bool read_along) {
    auto limit = Clock::now() + timeout;
    while (!exited_) {
        // WNOHANG lets the loop check the deadline. A program still running after the deadline is
        // killed and reaped, and kTimedOut is returned.
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            break;
        }
        if (Clock::now() >= limit) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exited_ = true;
            return kTimedOut;
        }
        // Reading along keeps a full pipe from blocking the program. When reading along is off, or
        // pump has no stream left, the loop sleeps 2 ms instead.
        if (!read_along || !pump(20)) usleep(2000);
    }
    // Collect what is left. Pipes end with the program. A pseudo-terminal
    // stays open (this process holds it) and the kernel hands the program's
    // last bytes to the master side in the background, possibly after the
    // program has ended: a marker written to the terminal now arrives behind
    // them, so reading up to the marker takes in everything.
    if (master_ >= 0 && out_ == master_) {
        // Written to the slave, the marker comes out of the master behind the program's last bytes
        // and is erased from out once found. A failed or short write skips this step.
        static const std::string kEnd = "\x01end of the program's output\x01";
        if (write(slave_, kEnd.data(), kEnd.size()) == ssize_t(kEnd.size())) {
            auto until = Clock::now() + std::chrono::seconds(60);
            while (out.find(kEnd) == std::string::npos && Clock::now() < until && pump(100)) {
            }
            size_t at = out.find(kEnd);
            if (at != std::string::npos) out.erase(at, kEnd.size());
        }
    } else {
        // Pipes are read until both have ended.
        while (pump(1000)) {
        }
    }
    if (WIFSIGNALED(status_)) {
        term_signal = WTERMSIG(status_);
        return kSignalled;
    }
    // The exit status goes through int8_t, so 255 is returned as -1 and 254 as -2.
    return int(int8_t(WEXITSTATUS(status_)));
}

RunResult run_tapscribe(const std::vector<std::string> &args, const std::string &scenario) {
    Child c(args, scenario);
    // Input is closed at once, so a program waiting for a key sees end of input.
    c.close_input();
    int code = c.wait_exit();
    return {code, c.out, c.err};
}

TempDir::TempDir() {
    char name[] = "/tmp/tapscribe-test-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
    path_ = name;
}

TempDir::~TempDir() {
    // Errors during removal are caught in ec and dropped, so the destructor does not throw.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &text) const {
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
}

std::string read_file(const std::string &path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Byte index%4, lowest first, of the 32-bit number index/4: indexes 0 to 3 give 0, and index 4
// gives 1.
uint8_t counter_byte(uint64_t index) { return uint8_t((uint32_t(index / 4) >> (8 * (index % 4))) & 0xFF); }

uint64_t counter_prefix(const std::string &log) {
    // Counts the counter bytes that match from offset 24 of the log up to the first mismatch or
    // the end; a log of 24 bytes or fewer gives 0.
    uint64_t i = 0;
    while (24 + i < log.size() && uint8_t(log[24 + i]) == counter_byte(i)) ++i;
    return i;
}

uint32_t header_word(const std::string &log, size_t at) {
    uint32_t v = 0;
    // Takes the bytes at at+1, at+3, at+5 and at+7 as a little-endian word and skips every other
    // byte; bytes past the end stay 0. E.g. 0x34 at at+1 and 0x12 at at+3 give 0x1234.
    for (size_t i = 0; i < 4 && at + 2 * i + 1 < log.size(); ++i)
        v |= uint32_t(uint8_t(log[at + 2 * i + 1])) << (8 * i);
    return v;
}

uint64_t last_written_at_least(const std::string &out) {
    // Takes the last "Data written: " figure before the last carriage return, or the last one
    // anywhere when out has no carriage return; no figure gives 0.
    size_t at = out.rfind("Data written: ", out.rfind('\r'));
    if (at == std::string::npos) return 0;
    char *end = nullptr;
    double value = std::strtod(out.c_str() + at + 14, &end);
    std::string unit(end, 3);
    // Plain byte counts are used as shown. For kB and MB, half of 0.01 of the unit is subtracted,
    // so a figure rounded to two decimals still gives a lower bound: "1.23 MB" gives 1225000.
    double scale = unit == " MB" ? 1e6 : unit == " kB" ? 1e3 : 1;
    return scale == 1 ? uint64_t(value) : uint64_t(value * scale - scale / 200);
}

std::string banner_and(const std::string &fault) {
    // The scenario text puts `fault` between a dap_read_memory delay entry and a [probe] section
    // that streams 800 counter bytes.
    return "delay = dap_read_memory us=300000 from=1 count=1\n" + fault +
           "\n[probe]\nstream = counter\nstream_bytes = 800\nstream_rate = 20000\n";
}
