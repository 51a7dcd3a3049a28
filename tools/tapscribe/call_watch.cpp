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
    bool abandoned = false;      // the run ends without the call under way
    const char *call = nullptr;  // the call under way, if any
    Clock::time_point call_began;
    std::optional<Clock::time_point> key_stop;  // the key's stop, with the closing line out
    RttSession *session = nullptr;
    std::thread thread;
};

Watch &watch() {
    static Watch w;
    return w;
}

// A thread whose call the run has ended without waits here until the
// process is gone.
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

// The end of the run without the call under way; the lock is held, so that
// the call, should it return now, waits and parks.
[[noreturn]] void end_without_call(Watch &w, Clock::time_point stop) {
    w.abandoned = true;
    const Clock::time_point now = Clock::now();
    RttSession &s = *w.session;
    // The log was made for the run: it begins with its header even when the
    // first block never came. Nothing was handed back, so nothing is lost.
    if (s.log && !s.log_begun) begin_empty_log(s);
    // As the run prints them: after the reader's line end once the closing
    // line is out, else right after it, as for a stop in the search.
    if (w.key_stop)
        console_end_line();
    else
        console_closing("Shuting down ...");
    console_out("stopped\n");
    console_error(std::string("ERROR: the probe did not answer: ") + w.call + " had not returned " +
                  seconds(now - stop) + " s after the stop (it ran for " + seconds(now - w.call_began) +
                  " s); the run ends without it.\n");
    console_finish();
    std::_Exit(kExitNoAnswer);
}

void watch_loop() {
    Watch &w = watch();
    std::unique_lock<std::mutex> lock(w.mutex);
    while (!w.ending) {
        w.wake.wait_for(lock, std::chrono::milliseconds(25));
        const std::optional<Clock::time_point> stop = stop_time(w);
        if (stop && w.call && Clock::now() - *stop >= kCallGrace) end_without_call(w, *stop);
    }
}

}  // namespace

ProbeCall::ProbeCall(const char *name) {
    Watch &w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.abandoned) park();
    w.call = name;
    w.call_began = Clock::now();
}

ProbeCall::~ProbeCall() {
    Watch &w = watch();
    std::unique_lock<std::mutex> lock(w.mutex);
    if (w.abandoned) {
        lock.unlock();
        park();
    }
    w.call = nullptr;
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

void call_watch_closing_printed() {
    Watch &w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.key_stop) w.key_stop = Clock::now();
}
