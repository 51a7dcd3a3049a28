// "bt-api-thread-safety": entry points that reach host-task-only API functions.
#include <cstdio>
#include <map>
#include <set>

#include "audit.h"
#include "commands.h"
#include "function_db.h"
#include "log.h"
#include "options.h"

namespace elfscope {

namespace {

// The walk upwards from a function to the entry points above it. Functions
// whose whole caller graph was walked without meeting the path are "settled":
// a second walk from them adds nothing and cannot fail, so it is skipped.
struct WalkState {
    std::vector<FuncInfo*> path;
    std::set<FuncInfo*> on_path;
    std::set<FuncInfo*> settled;
};

struct WalkFrame {
    FuncInfo* f;
    FuncSet::const_iterator next;
    bool met_path = false;
};

enum class Visit { Done, Failed, Descend };

// First steps for one function: a cycle, a settled function or an entry point
// end here; otherwise the function goes on the path and its callers are walked.
Visit visit(FuncInfo* f, FuncSet& entry_points, WalkState& s, bool* met_path) {
    if (s.on_path.count(f) != 0) {
        *met_path = true;
        return f->IsAnonymous() ? Visit::Done : Visit::Failed;
    }
    if (s.settled.count(f) != 0) return Visit::Done;
    if (f->callers.empty()) {
        entry_points.insert(f);
        s.settled.insert(f);
        return Visit::Done;
    }
    s.path.push_back(f);
    s.on_path.insert(f);
    return Visit::Descend;
}

// Walks with an explicit stack, so caller chains of any length fit. False when
// a call cycle through a named function was met; the path is restored either way.
bool walk_roots(FuncInfo* start, FuncSet& entry_points, WalkState& s) {
    bool met = false;
    Visit v = visit(start, entry_points, s, &met);
    if (v != Visit::Descend) return v == Visit::Done;
    size_t base = s.path.size() - 1;
    std::vector<WalkFrame> stack;
    stack.push_back(WalkFrame{start, start->callers.begin()});
    while (!stack.empty()) {
        WalkFrame& top = stack.back();
        if (top.next == top.f->callers.end()) {
            bool met_path = top.met_path;
            if (!met_path) s.settled.insert(top.f);
            s.on_path.erase(top.f);
            s.path.pop_back();
            stack.pop_back();
            if (!stack.empty()) stack.back().met_path = stack.back().met_path || met_path;
            continue;
        }
        FuncInfo* caller = *top.next++;
        bool met_path = false;
        v = visit(caller, entry_points, s, &met_path);
        top.met_path = top.met_path || met_path;
        if (v == Visit::Descend) {
            stack.push_back(WalkFrame{caller, caller->callers.begin()});
        } else if (v == Visit::Failed) {
            while (s.path.size() > base) {
                s.on_path.erase(s.path.back());
                s.path.pop_back();
            }
            return false;
        }
    }
    return true;
}

}  // namespace

bool collect_roots(FuncInfo* f, FuncSet& entry_points, std::vector<FuncInfo*>& path) {
    WalkState s;
    s.path = path;
    s.on_path.insert(path.begin(), path.end());
    bool ok = walk_roots(f, entry_points, s);
    path = s.path;
    return ok;
}

void audit_api_callers(const FunctionDb& db, const std::string& api, FuncSet& entry_points) {
    FuncInfo* f = db.FindByName(api);
    if (f == nullptr || f->callers.empty()) return;
    WalkState s;
    for (FuncInfo* c : f->callers) {
        if (!walk_roots(c, entry_points, s))
            LOG_ERR("recursion usage of `%s` detected, `%s", api.c_str(), c->name.c_str());
    }
}

int cmd_bt_api_thread_safety(int argc, const char* const* argv) {
    Options opts;
    opts.app_required = true;
    opts.bundle_required = true;
    if (!opts.Parse(argc, argv)) return -1;
    if (opts.callback_names.empty()) {
        LOG_ERR("-bt_cb must provide at least 1 function name");
        return -1;
    }
    FunctionDb db;
    db.KeepCode(false);  // no stack is walked
    LOG_PROGRESS("try to load %s", opts.bundle_id.c_str());
    if (!db.LoadBundle(opts.bundle_id, opts.database_path, opts.name_file)) {
        LOG_ERR("bundle `%s` is unrecognized", opts.bundle_id.c_str());
        return -3;
    }
    if (!db.LoadApp(opts.app_path, false, false)) return -1;
    if (db.unresolved_platform_calls > 0)
        LOG_WARN("APIs defined in platform bundle link fails for \033[31;1m%d\033[0m times. Is `bundle_id` correct?",
                 db.unresolved_platform_calls);

    std::set<FuncInfo*> callbacks;
    for (const std::string& name : opts.callback_names) {
        FuncInfo* f = db.FindByName(name);
        if (f == nullptr) {
            LOG_WARN("can't find callback function `%s`, ignore", name.c_str());
            continue;
        }
        callbacks.insert(f);
    }

    std::map<std::string, std::set<std::string>> report;
    for (const std::string& api : db.thread_confined_api_names()) {
        FuncSet entry_points;
        audit_api_callers(db, api, entry_points);
        for (FuncInfo* e : entry_points) {
            if (e->IsAnonymous() || callbacks.count(e) != 0 || db.platform_api_names().count(e->name) != 0) continue;
            report[e->name].insert(api);
        }
    }

    auto app_main = report.find("app_main");
    if (app_main != report.end()) {
        for (auto it = app_main->second.begin(); it != app_main->second.end();)
            it = it->rfind("kv_", 0) == 0 ? app_main->second.erase(it) : std::next(it);
        if (app_main->second.empty()) report.erase(app_main);
    }

    for (const auto& [entry, apis] : report) {
        LOG_WARN("`%s` is calling Bluetooth stack API, check if it is in ISR or other threads:", entry.c_str());
        for (const std::string& api : apis) std::printf("\t* %s\n", api.c_str());
        std::printf("\n");
    }
    if (report.empty())
        std::printf("[\033[32;1m OK \033[0m] no violation of Bluetooth thread confinement has been found.\n");
    return 0;
}

}  // namespace elfscope
