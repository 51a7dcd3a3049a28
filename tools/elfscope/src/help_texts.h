// Help printers, one per visible command.
#pragma once

#include <string>

namespace elfscope {

void help_stack_usage();
void help_bt_api_thread_safety();
void help_call_stack();
void help_history();
void help_check_heap();
void help_check_task();
void help_check_host_queue();
void help_check_os_timer();
void help_list_bundles();

// The help line of one register option of call-stack (-pc, -msp, -psp,
// -control or -lr) and the note on hex values.
void help_hex_option(const std::string& option);

}  // namespace elfscope
