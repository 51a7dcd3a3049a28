/*
 * The handler only stores the signal number in a sig_atomic_t flag, which stop_requested reads.
 * The frame loop, not the handler, decides when the program stops.
 */
#include "stop_signals.h"

#include <csignal>
#include <initializer_list>

namespace {

volatile sig_atomic_t stop_signal = 0;

void note_stop(int signal) { stop_signal = signal; }

}  // namespace

void catch_stop_signals()
{
    struct sigaction action = {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress go on.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool stop_requested() { return stop_signal != 0; }
