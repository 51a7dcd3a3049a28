#include "call_watch.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "channel.h"
#include "console.h"
#include "exit_codes.h"
#include "key_wait.h"
#include "rtt_session.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    std::mutex mutex;
    std::condition_variable wake;
    bool ending = false;         // end_call_watch was called
    bool gate_closed = false;    // no new probe call or step begins
    const char *call = nullptr;  // the call under way, if any
    Clock::time_point call_began;
    int steps = 0;                              // WholeSteps under way
    std::optional<Clock::time_point> key_stop;  // the key's stop, with the closing line out
    bool closed = false;                        // the closing lines are out in full
    RttSession *session = nullptr;
    std::thread thread;
};

Watch &watch() {
    static Watch w;
    return w;
}

// Steps a thread is inside: its probe calls go on after the gate has closed.
thread_local int t_steps = 0;

// A thread that the run ends without waits here until the process is gone.
[[noreturn]] void park() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::optional<Clock::time_point> stop_time(const Watch &w) {
    std::optional<Clock::time_point> signal = stop_signal_time();
    if (signal && w.key_stop) return std::min(*signal, *w.key_stop);
    return signal ? signal : w.key_stop;
}

std::string seconds(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(d).count());
    return text;
}

Clock::duration ticks(std::chrono::duration<double> d) { return std::chrono::duration_cast<Clock::duration>(d); }

// The end of the run where it stands; the lock is held, so that every other
// thread parks at its next probe call or step.
[[noreturn]] void end_here(Watch &w, Clock::time_point stop) {
    const Clock::time_point now = Clock::now();
    RttSession &s = *w.session;
    // The log was made for the run: it begins with its header even when the
    // first block never came. Nothing was handed back, so nothing is lost.
    // A header whose step was cut is not written twice.
    if (s.log && !s.log_begun && w.steps == 0) begin_empty_log(s);
    // As the run prints them: after the reader's line end once the closing
    // line is out, else right after it, as for a stop in the search.
    if (!w.closed) {
        if (w.key_stop)
            console_end_line();
        else
            console_closing("Shuting down ...");
        console_out("stopped\n");
    }
    if (w.call)
        console_error(std::string("ERROR: the probe did not answer: ") + w.call + " had not returned " +
                      seconds(now - stop) + " s after the stop (it ran for " + seconds(now - w.call_began) +
                      " s); the run ends without it.\n");
    else
        console_error("ERROR: the run had not ended " + seconds(now - stop) +
                      " s after the stop; it ends without the rest.\n");
    console_finish();
    std::_Exit(w.call ? kExitNoAnswer : kExitEndedLate);
}

void watch_loop() {
    Watch &w = watch();
    std::unique_lock<std::mutex> lock(w.mutex);
    while (!w.ending) {
        w.wake.wait_for(lock, std::chrono::milliseconds(10));
        const std::optional<Clock::time_point> stop = stop_time(w);
        if (!stop || w.ending) continue;
        const Clock::time_point now = Clock::now();
        if (now - *stop < ticks(kEndAfterStop)) continue;
        w.gate_closed = true;
        if (w.steps == 0 || now - *stop >= ticks(kEndAfterStop + kStepGrace)) end_here(w, *stop);
    }
}

}  // namespace

ProbeCall::ProbeCall(const char *name) {
    Watch &w = watch();
    std::unique_lock<std::mutex> lock(w.mutex);
    if (w.gate_closed && t_steps == 0) {
        lock.unlock();
        park();
    }
    w.call = name;
    w.call_began = Clock::now();
}

ProbeCall::~ProbeCall() {
    Watch &w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.call = nullptr;
    w.wake.notify_all();
}

WholeStep::WholeStep() {
    Watch &w = watch();
    std::unique_lock<std::mutex> lock(w.mutex);
    if (w.gate_closed && t_steps == 0) {
        lock.unlock();
        park();
    }
    ++w.steps;
    ++t_steps;
}

WholeStep::~WholeStep() {
    Watch &w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    --w.steps;
    --t_steps;
    w.wake.notify_all();
}

void start_call_watch(RttSession &session) {
    Watch &w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.session = &session;
    w.ending = false;
    w.thread = std::thread(watch_loop);
}

void end_call_watch() {
    Watch &w = watch();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!w.thread.joinable()) return;
        w.ending = true;
    }
    w.wake.notify_all();
    w.thread.join();
    w.session = nullptr;
}

void call_watch_closing(const std::string &text) {
    Watch &w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    console_closing(text);
    if (!w.key_stop) w.key_stop = Clock::now();
}

void call_watch_closed(const std::string &text) {
    Watch &w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    console_out(text);
    w.closed = true;
}
