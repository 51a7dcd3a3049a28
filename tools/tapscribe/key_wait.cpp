#include "key_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

constexpr size_t kCount = 3;

// Signals that ask for the end of the session: the logging stops as after
// the key, and the log is closed whole.
const int kStopSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};

// Signals that still end the program by default during the wait (SIGPIPE:
// the rate line written to a closed pipe; SIGABRT: an abort); the terminal is
// put back first.
const int kFatalSignals[kCount] = {SIGQUIT, SIGPIPE, SIGABRT};

struct termios g_saved;
volatile sig_atomic_t g_raw = 0;

// A stop signal writes one byte here; the key wait watches the read end.
int g_stop_pipe[2] = {-1, -1};
struct sigaction g_stop_previous[kCount];

// The monotonic clock's reading, in ns, when the first stop signal came; 0
// before. Set in the handler.
std::atomic<int64_t> g_stop_at_ns{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "set in a signal handler");

void note_stop(int) {
    int saved = errno;
    timespec now;
    int64_t none = 0;
    if (g_stop_at_ns.load() == 0 && clock_gettime(CLOCK_MONOTONIC, &now) == 0)
        g_stop_at_ns.compare_exchange_strong(none,
                                             std::max<int64_t>(1, int64_t(now.tv_sec) * 1000000000 + now.tv_nsec));
    char c = 1;
    if (write(g_stop_pipe[1], &c, 1) < 0) {
        // the pipe is full: a stop is pending already
    }
    errno = saved;
}

// A signal during the wait: put the terminal back, then die of the signal.
void restore_and_reraise(int sig) {
    if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

bool is_ignored(const struct sigaction &a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN; }

// The terminal's own handling while it is in raw mode: for every signal in
// `signals` that ends the program, the terminal is put back first.
class TerminalGuard {
public:
    explicit TerminalGuard(const int (&signals)[kCount]) : signals_(signals) {
        struct sigaction action {};
        action.sa_handler = restore_and_reraise;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kCount; ++i) {
            sigaction(signals_[i], nullptr, &old_[i]);
            installed_[i] = old_[i].sa_handler == SIG_DFL && !(old_[i].sa_flags & SA_SIGINFO);
            if (installed_[i]) sigaction(signals_[i], &action, nullptr);
        }
    }
    ~TerminalGuard() {
        for (size_t i = 0; i < kCount; ++i)
            if (installed_[i]) sigaction(signals_[i], &old_[i], nullptr);
    }

private:
    const int (&signals_)[kCount];
    struct sigaction old_[kCount];
    bool installed_[kCount] = {};
};

// Waits for a byte (or the end) on standard input, or a stop signal.
void wait_for_input_or_stop() {
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_stop_pipe[0], POLLIN, 0}};
        nfds_t n = g_stop_pipe[0] >= 0 ? 2 : 1;
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (n == 2 && fds[1].revents) return;
        if (fds[0].revents & POLLNVAL) return;  // no standard input at all
        if (fds[0].revents) {
            char c;
            while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
            }
            return;
        }
    }
}

}  // namespace

bool above_standard_streams(int &fd) {
    if (fd > STDERR_FILENO) return true;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
    return moved >= 0;
}

void arm_stop_signals() {
    if (g_stop_pipe[0] >= 0) return;
    if (pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0 || !above_standard_streams(g_stop_pipe[0]) ||
        !above_standard_streams(g_stop_pipe[1])) {
        for (int fd : g_stop_pipe)
            if (fd >= 0) close(fd);
        g_stop_pipe[0] = g_stop_pipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kCount; ++i) {
        sigaction(kStopSignals[i], nullptr, &g_stop_previous[i]);
        if (!is_ignored(g_stop_previous[i])) sigaction(kStopSignals[i], &action, nullptr);
    }
}

void disarm_stop_signals() {
    if (g_stop_pipe[0] < 0) return;
    for (size_t i = 0; i < kCount; ++i) sigaction(kStopSignals[i], &g_stop_previous[i], nullptr);
    close(g_stop_pipe[0]);
    close(g_stop_pipe[1]);
    g_stop_pipe[0] = g_stop_pipe[1] = -1;
}

bool stop_requested() {
    if (g_stop_pipe[0] < 0) return false;
    pollfd fd{g_stop_pipe[0], POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

std::optional<std::chrono::steady_clock::time_point> stop_signal_time() {
    int64_t ns = g_stop_at_ns.load();
    if (ns == 0) return std::nullopt;
    // steady_clock is the monotonic clock.
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

bool wait_for_room(int fd, const std::atomic<bool> &stopping,
                   std::optional<std::chrono::steady_clock::time_point> &deadline) {
    using namespace std::chrono;
    for (;;) {
        if (!deadline && (stopping || stop_requested()))
            deadline = steady_clock::now() + duration_cast<steady_clock::duration>(kStopGrace);
        // Room is looked for once more when the time is up.
        auto wait = milliseconds(100);
        if (deadline) wait = std::clamp(duration_cast<milliseconds>(*deadline - steady_clock::now()), 0ms, wait);
        pollfd room{fd, POLLOUT, 0};
        if (poll(&room, 1, int(wait.count())) != 0) return true;  // room, or a state the write tells
        if (deadline && steady_clock::now() >= *deadline) return false;
    }
}

void wait_for_key() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) {
        wait_for_input_or_stop();
        return;
    }
    // Signals the caller chose to ignore stay ignored (nohup, a shell's
    // SIGPIPE setting); armed stop signals end the wait instead.
    TerminalGuard fatal(kFatalSignals), stop(kStopSignals);

    struct termios raw = g_saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);

    wait_for_input_or_stop();

    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_raw = 0;
}
