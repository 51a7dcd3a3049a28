// TCP line server: one local client at a time, lines handed to the UI thread
// through a LineSlot.
//
// Listens on "localhost" (IPv4) at the port text, accepts one client and
// closes the listening socket while that client is connected, so further
// clients are refused. After the client leaves (orderly close or a failed
// receive) it listens again. Messages go to `log` (standard output in the
// program). Nothing is ever sent to the client.
#pragma once

#include "line_assembler.h"
#include "line_slot.h"

#include <cstdio>

struct LineServer {
    const char* port_text;
    LineAssembler& assembler;
    LineSlot& slot;
    std::FILE* log;
};

// One cycle of listen, accept and receive. 0 when the server may listen
// again (client closed, or a receive failed), 1 when a set-up step or the
// shutdown of the connection failed.
int run_server(LineServer& server);

// Runs cycles while they return 0; `max_cycles` < 0 means without end.
// Returns 0 once a cycle failed (or the cycles are used up).
unsigned serve(LineServer& server, int max_cycles = -1);
