#include "key_wait.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// Signals that end the program by default and can arrive during the wait
// (SIGPIPE: the rate line written to a closed pipe; SIGABRT: an abort).
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};

struct termios g_saved;
volatile sig_atomic_t g_raw = 0;

// A signal during the wait: put the terminal back, then die of the signal.
void restore_and_reraise(int sig) {
    if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void read_one_byte() {
    char c;
    while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

void wait_for_key() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) {
        read_one_byte();
        return;
    }
    struct sigaction old_actions[sizeof kSignals / sizeof kSignals[0]];
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    // Signals the caller chose to ignore stay ignored (nohup, a shell's
    // SIGPIPE setting).
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        sigaction(kSignals[i], nullptr, &old_actions[i]);
        if (old_actions[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }

    struct termios raw = g_saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);

    read_one_byte();

    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_raw = 0;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &old_actions[i], nullptr);
}
