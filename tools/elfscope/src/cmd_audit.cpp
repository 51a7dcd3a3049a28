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

// Functions whose whole caller graph was walked without meeting the path: a
// second walk from them adds nothing and cannot fail, so it is skipped.
struct WalkState {
    std::vector<FuncInfo*> path;
    std::set<FuncInfo*> settled;
};

bool on_path(const WalkState& s, const FuncInfo* f) {
    for (const FuncInfo* p : s.path)
        if (p == f) return true;
    return false;
}

// Returns the walk result; *touched tells whether the walk met a function on the path.
bool walk_roots(FuncInfo* f, FuncSet& entry_points, WalkState& s, bool* touched) {
    if (on_path(s, f)) {
        *touched = true;
        return f->IsAnonymous();
    }
    if (s.settled.count(f) != 0) return true;
    if (f->callers.empty()) {
        entry_points.insert(f);
        s.settled.insert(f);
        return true;
    }
    s.path.push_back(f);
    bool met_path = false;
    for (FuncInfo* c : f->callers) {
        bool t = false;
        bool ok = walk_roots(c, entry_points, s, &t);
        met_path = met_path || t;
        if (!ok) {
            s.path.pop_back();
            *touched = true;
            return false;
        }
    }
    s.path.pop_back();
    if (met_path)
        *touched = true;
    else
        s.settled.insert(f);
    return true;
}

}  // namespace

bool collect_roots(FuncInfo* f, FuncSet& entry_points, std::vector<FuncInfo*>& path) {
    WalkState s;
    s.path = path;
    bool touched = false;
    bool ok = walk_roots(f, entry_points, s, &touched);
    path = s.path;
    return ok;
}

void audit_api_callers(const FunctionDb& db, const std::string& api, FuncSet& entry_points) {
    FuncInfo* f = db.FindByName(api);
    if (f == nullptr || f->callers.empty()) return;
    WalkState s;
    for (FuncInfo* c : f->callers) {
        bool touched = false;
        if (!walk_roots(c, entry_points, s, &touched))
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
