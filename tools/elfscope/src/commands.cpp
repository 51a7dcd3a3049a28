/*
 * Sends a command line to one of the sub-command handlers in a fixed table, or prints usage.
 * run_main looks up the first argument with find_command and hands the remaining words to that
 * handler. When a handler returns non-zero, run_main prints that command's help, if it has any. An
 * exception thrown by a handler is logged, followed by report_unconfirmed_results and a list of
 * possible causes, and the exit code becomes -1. Entries without a help printer are left out of
 * the usage list.
 */
#include "commands.h"

#include <cstring>
#include <exception>
#include <iostream>

#include "help_texts.h"
#include "log.h"
#include "read_audit.h"

namespace elfscope {

// A hidden command that ignores its arguments and returns 0.
int cmd_test(int, const char* const*) { return 0; }

// The size 13 must match the extern declaration in commands.h, so adding a command means changing
// both.
const Command command_table[13] = {
    {"test", "", cmd_test, nullptr},
    {"dump-funs", "", cmd_dump_funs, nullptr},
    {"convert-platform", "", cmd_convert_platform, nullptr},
    {"bt-isr-history", "", cmd_bt_isr_history, nullptr},
    {"stack-usage", "Statically analyze stack usage, and report call chains with top N maximum stack depth.",
     cmd_stack_usage, help_stack_usage},
    {"bt-api-thread-safety", "Audit the usage of Bluetooth API, and check thread confinement.",
     cmd_bt_api_thread_safety, help_bt_api_thread_safety},
    {"call-stack", "Try to recover call stack from memory dump.", cmd_call_stack, help_call_stack},
    {"history", "Give a brief history of BLE activities.", cmd_history, help_history},
    {"check-heap", "Try to check for errors in heaps.", cmd_check_heap, help_check_heap},
    {"check-task", "Runtime check of FreeRTOS tasks with the help of dump.", cmd_check_task, help_check_task},
    {"check-host-queue", "Runtime check of FreeRTOS Host task message queue.", cmd_check_host_queue,
     help_check_host_queue},
    {"check-os-timer", "Runtime check of FreeRTOS timers.", cmd_check_os_timer, help_check_os_timer},
    {"list-bundles", "List all known bundles.", cmd_list_bundles, help_list_bundles},
};

// Linear search by exact name. It returns null when nothing matches, which run_main reports as an
// unknown command.
const Command* find_command(const char* name) {
    for (const Command& c : command_table)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

int print_usage(int argc, const char* const* argv) {
    // Only "help NAME" with exactly three words prints one command's help. A hidden or unknown
    // name falls back to the general list.
    if (argc == 3) {
        const Command* c = find_command(argv[2]);
        if (c != nullptr && c->help != nullptr) {
            c->help();
            return 0;
        }
    }
    std::cout << "A tool for Alderxx/Birchxx executables analysis, which has\nmany functionalities.\n\n"
                 "To get help on a specific functionality:\n\n    "
              << (argc > 0 ? argv[0] : "elfscope") << " help `function`\n\nwhere `function` could be:" << std::endl;
    for (const Command& c : command_table) {
        if (c.help == nullptr) continue;
        std::cout << "* " << c.name << std::endl << "\t" << c.description << std::endl << std::endl;
    }
    return 0;
}

int run_main(int argc, const char* const* argv) {
    if (argc < 2) return print_usage(argc, argv);
    if (std::strcmp(argv[1], "help") == 0) return print_usage(argc, argv);
    const Command* c = find_command(argv[1]);
    if (c == nullptr) {
        LOG_ERR("unknown command `%s`", argv[1]);
        return print_usage(argc, argv);
    }
    try {
        // The handler receives argv without the program name and the command word, so its argv[0]
        // is the first option.
        int result = c->handler(argc - 2, argv + 2);
        if (result != 0 && c->help != nullptr) {
            std::cout << "Usage of " << c->name << ":" << std::endl;
            c->help();
        }
        return result;
    } catch (const std::exception& e) {
        LOG_ERR("Exception occurred: %s", e.what());
    } catch (...) {
        LOG_ERR("Unknown exception occurred");
    }
    // A read of what the dump lost may have led the check astray.
    report_unconfirmed_results();
    std::cout << "\nPossible causes:\n* Memory in SoC is corrupted;\n* Some files corrupted;\n* This tool has bugs.\n"
              << std::endl;
    return -1;
}

}  // namespace elfscope
