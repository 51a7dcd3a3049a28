// The dump-based commands: their options are parsed and checked here; their
// analyses are not part of this build yet and say so.
#include "commands.h"
#include "log.h"
#include "options.h"

namespace elfscope {

namespace {

// Logs that the named command is missing and returns -2. The options are passed in but not read,
// so each caller's Parse checks still run first. Because the result is non-zero, run_main prints
// the command's help afterwards.
int not_built(const char* name, const Options&) {
    LOG_ERR("`%s` is not available in this build yet", name);
    return -2;
}

}  // namespace

// A dump is required. A failed parse returns -1, which run_main follows with this command's help.
int cmd_bt_isr_history(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    if (!opts.Parse(argc, argv)) return -1;
    return not_built("bt-isr-history", opts);
}

int cmd_history(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    if (!opts.Parse(argc, argv)) return -1;
    return not_built("history", opts);
}

int cmd_call_stack(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    opts.app_required = true;
    // A failed parse returns 0 here, so run_main prints no help after Parse's own messages. The
    // check commands below do the same.
    if (!opts.Parse(argc, argv)) return 0;
    return not_built("call-stack", opts);
}

int cmd_check_heap(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    if (!opts.Parse(argc, argv)) return 0;
    return not_built("check-heap", opts);
}

int cmd_check_task(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    if (!opts.Parse(argc, argv)) return 0;
    return not_built("check-task", opts);
}

int cmd_check_host_queue(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    if (!opts.Parse(argc, argv)) return 0;
    return not_built("check-host-queue", opts);
}

int cmd_check_os_timer(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    opts.app_required = true;
    if (!opts.Parse(argc, argv)) return 0;
    return not_built("check-os-timer", opts);
}

}  // namespace elfscope
