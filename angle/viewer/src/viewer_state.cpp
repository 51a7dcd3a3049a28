/*
 * Defines the globals both threads share; the server thread's entry builds its LineServer from
 * them.
 */
#include "viewer_state.h"

#include "line_server.h"

#include <cstdio>
#include <cstring>

char port_text[16] = "28015";
LineSlot line_slot;
LineAssembler line_assembler;
ServerNotice server_notice;

void set_port_text(const char* text) {
    if (!text) return;
    std::memset(port_text, 0, sizeof port_text);
    // Bytes 9 to 15 stay zero, so the text is always terminated.
    std::strncpy(port_text, text, 9);
}

unsigned server_thread(void*) {
    LineServer server{port_text, line_assembler, line_slot, stdout, &server_notice};
    return serve(server);
}
