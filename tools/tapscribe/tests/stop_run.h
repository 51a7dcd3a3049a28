// Runs one case of the stop-anywhere generator: starts the program on pipes,
// a pseudo-terminal, a FIFO or a file as the case lays them out, stalls them,
// stops the program at the case's moment and collects what came out, what
// the log holds and what the simulated target's record says.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "stop_case.h"

namespace stopgen {

// The simulated probe's record file (the scenario's `record`): the bytes the
// firmware released behind WrOff, those RdOff has not passed, and the calls
// begun. Not valid before the program has called dap_init.
struct RecordFigures {
    bool valid = false;
    std::map<std::string, uint64_t> values;
    uint64_t get(const std::string &name) const;
};
RecordFigures read_record(const std::string &path);

struct Outcome {
    bool stopped = false;            // the stop was sent
    StopKind sent = StopKind::Term;  // the stop sent: the case's, or SIGTERM for a key whose moment never came
    bool reached = false;            // at its moment; else once nothing moved any more (or after 20 s)
    bool ended_before_stop = false;  // the run ended on its own first
    bool ended = false;              // it ended by itself, not killed by the test
    double seconds = 0;              // from the first stop to the end (or the kill)
    int exit_code = 0;               // when it exited
    int signal = 0;                  // when a signal ended it
    std::string out, err;            // as read, filler taken out; a terminal's all in `out`
    bool log_made = false;
    std::string log;           // the log as its reader got it
    uint64_t log_at_stop = 0;  // bytes of the log seen at the stop
    bool log_seen = false;     // the log could be watched while running (not a stalled FIFO)
    size_t out_at_stop = 0, err_at_stop = 0;
    RecordFigures at_stop, at_end;
};

// The test kills a run still going this long after its stop: 6 s, and
// past the end of a slow probe call, so that a run that only ends when the
// call returns shows how late that is.
double kill_after_seconds(const Case &c);

Outcome run(const Case &c);

}  // namespace stopgen
