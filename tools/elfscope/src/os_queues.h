// "check-host-queue" and "check-os-timer": the Bluetooth host's message queue
// and the operating system's timer command queue and timer lists.
#pragma once

#include <cstdint>
#include <string>

#include "function_db.h"
#include "options.h"

namespace elfscope {

// 0; -1 when the queue variable is missing; -2 when its header looks broken.
int check_host_queue(const FunctionDb& db, const Options& opts);
void decode_host_message(const FunctionDb& db, uint32_t slot);

void check_timer_queue(const FunctionDb& db, const Options& opts);
// 0, or -1 for a message id that names no command.
int print_timer_command(const FunctionDb& db, uint32_t slot);
void dump_timer_list(const FunctionDb& db, uint32_t list_variable);
// With check_handler, a callback at which no function starts leaves the
// handler not confirmed (a timer the heap check only guesses at does not).
void print_timer(const FunctionDb& db, uint32_t timer, const std::string& prefix, bool check_handler = true);

}  // namespace elfscope
