// Waiting for the key that ends the logging, and the signals that end it the
// same way.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

// From arm_stop_signals() until disarm_stop_signals(), SIGINT, SIGTERM and
// SIGHUP no longer end the program at once: they end wait_for_key() as the
// key does, also when they arrive before it is called. A signal that the
// caller set to be ignored stays ignored. Called from the main thread only.
void arm_stop_signals();
void disarm_stop_signals();

// Whether an armed stop signal has arrived; it still ends wait_for_key().
bool stop_requested();

// When the first armed stop signal arrived (taken by the signal handler
// itself); empty while none has.
std::optional<std::chrono::steady_clock::time_point> stop_signal_time();

// How long a write that waits for its reader goes on waiting once a stop
// has come.
constexpr std::chrono::duration<double> kStopGrace{0.5};

// Waits until `fd` takes bytes (a pipe or FIFO whose reader has stopped
// reading, a terminal held by its user), looking for a stop every 100 ms:
// `stopping`, or an armed stop signal. The first stop seen sets `deadline`
// kStopGrace later; false once it has passed and `fd` took nothing.
bool wait_for_room(int fd, const std::atomic<bool> &stopping,
                   std::optional<std::chrono::steady_clock::time_point> &deadline);

// Moves `fd` above the standard streams when it took the place of a closed
// one: a program started without one must still see none there, and what
// it prints there must not reach the file. False (and `fd` -1) when it
// cannot be moved.
bool above_standard_streams(int &fd);

// The stop signals armed for the object's lifetime.
struct ArmedStopSignals {
    ArmedStopSignals() { arm_stop_signals(); }
    ~ArmedStopSignals() { disarm_stop_signals(); }
    ArmedStopSignals(const ArmedStopSignals &) = delete;
    ArmedStopSignals &operator=(const ArmedStopSignals &) = delete;
};

// Returns on one key press, the end of input, or an armed stop signal.
// On a terminal the key is read in raw mode without echo; the terminal
// settings are restored on return and when a signal ends the program during
// the wait. Otherwise one byte, or the end of input, on standard input.
void wait_for_key();
