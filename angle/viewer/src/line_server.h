// TCP line server: one local client at a time, lines handed to the UI thread
// through a LineSlot.
//
// Listens on "localhost" (IPv4) at the port text, accepts one client and
// closes the listening socket while that client is connected, so further
// clients are refused. After the client leaves (orderly close or a failed
// receive) it listens again. A port it cannot serve (in use by another
// program, not to be resolved or bound) is told in words, on `log` and in
// `notice`, and tried again every `retry_seconds` until it can listen, which
// is told too. Messages go to `log` (standard output in the program).
// Nothing is ever sent to the client.
#pragma once

#include "line_assembler.h"
#include "line_slot.h"
#include "server_notice.h"

#include <cstdio>
#include <string>

// Seconds between two tries at a port that could not be served.
constexpr double kServerRetrySeconds = 3.0;

struct LineServer {
    const char* port_text;
    LineAssembler& assembler;
    LineSlot& slot;
    std::FILE* log;
    ServerNotice* notice = nullptr;  // for the window; none: only `log` is told
    double retry_seconds = kServerRetrySeconds;
    std::string failure = {};  // what was last told of a failing set-up; empty while it works
};

// True for a port text that names a port: decimal digits only, 1 to 65535.
bool is_port_number(const char* text);

// One cycle of listen, accept and receive. 0 when the server may listen
// again at once (client closed, or a receive failed), 1 when a set-up step
// or the shutdown of the connection failed.
int run_server(LineServer& server);

// Runs cycles, waiting retry_seconds after each one that returned 1, until
// `max_served` cycles returned 0 (< 0: without end). Returns 0.
unsigned serve(LineServer& server, int max_served = -1);
