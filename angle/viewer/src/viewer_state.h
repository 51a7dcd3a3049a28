// State the UI thread shares with the line-server thread.
#pragma once

#include "line_assembler.h"
#include "line_slot.h"
#include "server_notice.h"

// Port text of the server: "28015" unless the engine option "-p" gave one
// (at most 9 characters of it); always zero-terminated.
extern char port_text[16];
// The last complete report line and its ready flag.
extern LineSlot line_slot;
// The line being assembled; owned by the server thread.
extern LineAssembler line_assembler;
// What the server thread tells the window about its port.
extern ServerNotice server_notice;

// Takes at most 9 characters of `text` as the port text; null keeps it.
void set_port_text(const char* text);

// Server-thread entry: serves clients without end; a port it cannot serve
// is tried again every few seconds.
unsigned server_thread(void* unused);
