// The runs of the stop-anywhere generator: a simulated target, where each of
// standard output, standard error and the log stalls, when the stop comes and
// of which kind. The cases are made here; stop_run.h runs one, stop_rule.h
// judges it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stopgen {

// A simulated probe and target for a run, as a scenario text (the runner adds
// its record line) and the words given before the log file.
struct Setup {
    std::string name;
    std::string scenario;
    std::vector<std::string> args;
    unsigned search_reads = 0;  // reads of the search up to the one that finds the block; 0: none finds it
    uint64_t rate = 0;          // bytes per second of the counter stream; 0: as fast as drained, or none
    // One probe call that takes long (none when `slow_ms` is 0): the
    // `slow_nth` call of `slow_call`.
    std::string slow_call;
    unsigned slow_nth = 0;
    unsigned slow_ms = 0;
    std::string slow_text() const;  // "dap_open #1 takes 10 s", or "-"
};

// The setups: `quick` stretches each call a little (the stop lands inside the
// call that follows the line or call it waits for), `slow` makes every phase
// last long enough for a sweep of times, `direct` has no delays, `silent` is
// a channel that sends nothing (the first block waits about a second),
// `big_first_block` fills a ring of 512 KiB before the first drain,
// `no_block` searches where no control block is and `no_probe` has none.
// `chatty` has a library that talks at the reader's every call (2 MB of
// text on standard output from the reader thread, and one text of 200 kB
// from the main thread's first read); `many_ranges` searches 9000 ranges
// where no memory is before the one that holds the block (a line on
// standard error for each, about 300 kB): far more console text than any
// console holds back.
const Setup &quick();
const Setup &slow();
const Setup &direct();
const Setup &silent();
const Setup &big_first_block();
const Setup &no_block();
const Setup &no_probe();
const Setup &chatty();
const Setup &many_ranges();
// `direct` with the `nth` call of `call` taking `ms` milliseconds.
const Setup &slow_call(const std::string &call, unsigned nth, unsigned ms);

// How one stream stalls. Free: read all along. Room: before the start, the
// pipe is filled so that only `room` more bytes fit, and nobody reads it
// (room 0: full from the start, as `{ ...; tapscribe log; } | less` gives;
// a terminal is filled, then its reader takes `room` bytes and stops; a
// socket takes room 0 only).
// AtMoment: read until the case's stall moment, then filled (a FIFO log's
// reader just stops; its pipe holds one page) and read no more.
enum class StallKind { Free, Room, AtMoment };
struct Stall {
    StallKind kind = StallKind::Free;
    size_t room = 0;
    bool stalled() const { return kind != StallKind::Free; }
};

// Pipes: standard output and standard error on pipes of their own;
// Sockets: on stream sockets of their own (as a service manager's log
// stream gives; they cannot be opened again); Combined: both on one pipe
// (`>out 2>&1`); Terminal: all three on a pseudo-terminal. The stall of the
// one console of the last two is `out`.
enum class ConsoleForm { Pipes, Sockets, Combined, Terminal };

// Standard output and standard error lead to streams of their own.
inline bool separate_streams(ConsoleForm f) { return f == ConsoleForm::Pipes || f == ConsoleForm::Sockets; }
// File: a regular file that takes everything; Fifo: a FIFO the test reads.
enum class LogForm { File, Fifo };

// With `other_user` the run is started as the user nobody (the test runs as
// root): its console is a pipe or terminal of another user, which it cannot
// open again for a way of its own (as under `sudo -u`).
struct Layout {
    std::string name;
    ConsoleForm console = ConsoleForm::Pipes;
    Stall out, err;
    LogForm log = LogForm::File;
    Stall log_stall;
    bool other_user = false;
};

// A moment of the run: `text` seen on standard output (Line); the record's
// count of the call `text` reaching `count` (Call); the log file holding
// `count` bytes (LogBytes); `count` ms after the start (Time); or nothing
// moving in the record for `count` ms, or the first block handed back
// (Settled). Then `after_ms` more.
struct Trigger {
    enum Kind { Line, Call, LogBytes, Time, Settled } kind = Time;
    std::string text;
    uint64_t count = 0;
    unsigned after_ms = 0;
    std::string describe() const;
};

enum class StopKind { Int, Term, Hup, Key };
const char *stop_name(StopKind k);

struct Case {
    const Setup *setup = nullptr;
    Layout layout;
    Trigger stall_at;  // when the AtMoment streams stall
    Trigger stop_at;
    StopKind stop = StopKind::Term;
    bool second = false;  // a second stop, `second_after_ms` after the first
    StopKind second_stop = StopKind::Term;
    unsigned second_after_ms = 0;
    // The stop moment must be reached: the log has to go on while the
    // console takes nothing.
    bool must_reach = false;
    // The stop waits for its moment however long nothing moves (up to the
    // runner's limit), instead of coming once the run seems stuck.
    bool patient = false;
    std::string describe() const;
};

// Every stream read all along, the log a file.
Layout free_layout();

// The CI sample: every phase and every stalled stream at least once, the
// moments chosen by lines and calls seen, not by times; and a seeded few of
// the stops during a slow probe call.
std::vector<Case> sample();

// Stops while one probe call takes long, from 0.3 s to 10 s: a call of each
// phase (connecting, the search, the channel, the first block, logging), the
// stop 0.1 s into the call and, in a call longer than a second, 1 s into it.
std::vector<Case> slow_calls();

// The whole sweep. `reference_out` is standard output of a run of `direct`
// with nothing stalled: the room sweep leaves room for its every line end,
// one byte before and after.
std::vector<Case> sweep(const std::string &reference_out);

}  // namespace stopgen
