// "stack-usage": deepest call chains of an application, with its platform bundle.
#include "commands.h"
#include "function_db.h"
#include "log.h"
#include "options.h"

namespace elfscope {

// A named bundle is loaded before the application, and a bundle that cannot be loaded ends the
// command with -3. Without a bundle, only a warning is given and the analysis goes on.
int cmd_stack_usage(int argc, const char* const* argv) {
    Options opts;
    opts.app_required = true;
    opts.bundle_required = false;
    if (!opts.Parse(argc, argv)) return -1;

    FunctionDb db;
    db.KeepCode(false);  // no stack is walked
    if (!opts.bundle_id.empty()) {
        LOG_PROGRESS("try to load %s", opts.bundle_id.c_str());
        if (!db.LoadBundle(opts.bundle_id, opts.database_path, opts.name_file)) {
            LOG_ERR("bundle `%s` is unrecognized", opts.bundle_id.c_str());
            return -3;
        }
    } else {
        LOG_WARN("without platform bundle, stack used by platform is not taken into account");
    }
    if (!db.LoadApp(opts.app_path, false, false)) return -1;
    // The count of platform calls that failed to link is reported only when a bundle was given.
    if (!opts.bundle_id.empty() && db.unresolved_platform_calls > 0)
        LOG_WARN("APIs defined in platform bundle link fails for \033[31;1m%d\033[0m times. Is `bundle_id` correct?",
                 db.unresolved_platform_calls);
    db.AnalyzeStack();
    // opts.top sets how many of the deepest chains are reported; a named function gets its own
    // report after them.
    db.ReportTop(opts.top);
    if (!opts.function_name.empty()) db.ReportFunction(opts.function_name);
    return 0;
}

}  // namespace elfscope
