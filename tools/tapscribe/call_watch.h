// A stop is heard at every moment. Once a stop has come (an armed stop
// signal, or the key), the run ends as it always does, which takes well
// under a second when the probe answers (an early stop still begins the
// log). A run still going kEndAfterStop after the stop ends then, whatever
// it is doing: a watch thread closes the gate, so that no thread starts
// another probe call or step, lets a step under way (a WholeStep) finish
// for kStepGrace at most, and ends the run: the threads never go on past
// it, a log that was opened but holds no header yet is begun with an empty
// first block, the closing lines that are not out yet and an ERROR line
// are printed, and the program exits with kExitNoAnswer when a probe call
// was under way (the line names it), else with kExitEndedLate. A call under
// way may still finish in the background until the process is gone.
#pragma once

#include <chrono>
#include <string>
#include <utility>

struct RttSession;

constexpr std::chrono::duration<double> kEndAfterStop{1.0};
constexpr std::chrono::duration<double> kStepGrace{0.2};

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

// Marks a step that the end after a stop does not cut in two unless it
// outlasts kStepGrace: the log's making, its header, a block's write into
// it with the RdOff write that hands the block back, the log's closing.
// The probe calls inside it go on after the gate has closed.
class WholeStep {
public:
    WholeStep();
    ~WholeStep();
    WholeStep(const WholeStep &) = delete;
    WholeStep &operator=(const WholeStep &) = delete;
};

// The watch over `session` from the start of the run until the session is
// torn down (its last probe call, dap_free, made).
void start_call_watch(RttSession &session);
void end_call_watch();

// The closing line after the key: printed (console_closing) while the end
// cannot come, which then does not print it again.
void call_watch_closing(const std::string &text);

// The rest of the closing lines: printed (console_out) while the end cannot
// come, which then prints only its ERROR line.
void call_watch_closed(const std::string &text);
