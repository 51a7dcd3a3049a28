// The sub-command table, the help texts and the program entry.
#pragma once

namespace elfscope {

using CommandHandler = int (*)(int argc, const char* const* argv);
using HelpPrinter = void (*)();

struct Command {
    const char* name;
    const char* description;  // empty for hidden commands
    CommandHandler handler;
    HelpPrinter help;         // null for hidden commands
};

extern const Command command_table[13];

const Command* find_command(const char* name);
int print_usage(int argc, const char* const* argv);
void print_bundle_id_help();

// Runs one command line (argv[0] is the program name); returns the exit code.
int run_main(int argc, const char* const* argv);

// Command handlers.
int cmd_test(int argc, const char* const* argv);
int cmd_dump_funs(int argc, const char* const* argv);
int cmd_convert_platform(int argc, const char* const* argv);
int cmd_bt_isr_history(int argc, const char* const* argv);
int cmd_stack_usage(int argc, const char* const* argv);
int cmd_bt_api_thread_safety(int argc, const char* const* argv);
int cmd_call_stack(int argc, const char* const* argv);
int cmd_history(int argc, const char* const* argv);
int cmd_check_heap(int argc, const char* const* argv);
int cmd_check_task(int argc, const char* const* argv);
int cmd_check_host_queue(int argc, const char* const* argv);
int cmd_check_os_timer(int argc, const char* const* argv);
int cmd_list_bundles(int argc, const char* const* argv);

}  // namespace elfscope
