// Waiting for the key that ends the logging, and the signals that end it the
// same way.
#pragma once

// From arm_stop_signals() until disarm_stop_signals(), SIGINT, SIGTERM and
// SIGHUP no longer end the program at once: they end wait_for_key() as the
// key does, also when they arrive before it is called. A signal that the
// caller set to be ignored stays ignored. Called from the main thread only.
void arm_stop_signals();
void disarm_stop_signals();

// Whether an armed stop signal has arrived; it still ends wait_for_key().
bool stop_requested();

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
