// The process-wide text and progress callbacks.
#pragma once

#include <string>

#include "dapbridge.h"

namespace dapsim {

void set_puts_callback(dap_puts_cb cb, void *user);
void set_progress_callback(dap_progress_cb cb, void *user);

// Hand a message or a progress value to the registered callback, if any.
void emit_text(const std::string &text);
void emit_progress(dap_link *link, int progress);

}  // namespace dapsim
