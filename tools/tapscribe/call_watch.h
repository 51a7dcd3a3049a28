// A stop is heard while a probe call does not return. Every call into the
// probe library runs inside a ProbeCall. Once a stop has come (an armed stop
// signal, or the key), the run ends as it always does, which takes well
// under a second when the probe answers (an early stop still begins the
// log); when a probe call is under way kCallGrace after the stop, a watch
// thread ends the run without it: the thread in the call never goes on past
// it (so it neither writes the log nor hands bytes back through RdOff), a
// log that was opened but holds no header yet is begun with an empty first
// block, the closing lines and an ERROR line that names the call are
// printed, and the program exits with kExitNoAnswer. The call may still
// finish in the background until the process is gone.
#pragma once

#include <chrono>
#include <utility>

struct RttSession;

constexpr std::chrono::duration<double> kCallGrace{1.2};

// Marks one probe call, from its start to its return.
class ProbeCall {
public:
    explicit ProbeCall(const char *name);
    ~ProbeCall();
    ProbeCall(const ProbeCall &) = delete;
    ProbeCall &operator=(const ProbeCall &) = delete;
};

template <typename Call>
auto probe_call(const char *name, Call &&call) {
    ProbeCall marked(name);
    return std::forward<Call>(call)();
}

// The watch over `session` from the start of the run until the session is
// torn down (its last probe call, dap_free, made).
void start_call_watch(RttSession &session);
void end_call_watch();

// The key ended the wait and the closing line "Shuting down ..." is out:
// the stop is heard, and the closing line is not printed again.
void call_watch_closing_printed();
