// Help printers, one per visible command.
#pragma once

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

}  // namespace elfscope
