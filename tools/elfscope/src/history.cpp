// "history": the link layer's activities, checked and listed latest first;
// "bt-isr-history": its message ring.
#include "history.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <vector>

#include "commands.h"
#include "dump_setup.h"
#include "log.h"
#include "name_key.h"
#include "read_audit.h"
#include "target_struct.h"

namespace elfscope {

namespace {

// Link-layer task record (48 bytes).
constexpr uint32_t kTaskNext = 0, kTaskId = 4, kTaskTime = 8, kTaskDuration = 24, kTaskParam1 = 32,
                   kTaskParam2 = 36, kTaskExec = 40;
// Every scheduler layout keeps the head of the active list at offset 0 and the current 64-bit time
// at offset 16, so read_scheduler takes these two from here and not from SchedulerLayout.
constexpr uint32_t kSchedulerActive = 0, kSchedulerNow = 16;

// Fields in order: size, timer, current, pool, free, expected. The layout is picked by the
// variable's size (72, 80 or 88 bytes). Only the 72-byte one has timer 0, which makes run_history
// read T from lldUsTimerState.
const SchedulerLayout kLayouts[] = {
    {72, 0, 56, 60, 64, 68},
    {80, 48, 60, 64, 68, 72},
    {88, 56, 68, 72, 76, 80},
};

// One record for sorting. has_exec is false when the record's exec pointer is 0. Such records sort
// before all others and are never printed, because printing runs from the back and stops at the
// first of them.
struct Task {
    uint32_t address;
    bool has_exec;
    int64_t time;
};

// Built once, on the first call. The keys are the name_key forms of the exec functions, and
// several functions may share a label (both initiate functions give "INIT"). task_kind_name looks
// up the raw name first and then its name_key form.
const std::map<std::string, std::string>& kind_table() {
    static const std::map<std::string, std::string> table = [] {
        const std::pair<const char*, const char*> kinds[] = {
            {"llcTemporalTaskExec", "CONN"},       {"llcomTaskExecScan", "SCAN"},
            {"llmTaskExecInitiate", "INIT"},       {"llmTaskExecInitiateAuxAdv", "INIT"},
            {"llmTaskExecLegacyAdv", "Legacy_ADV"}, {"llmTaskExec_ADV_EXT_IND", "ADV_EXT"},
            {"llmTaskExecSync", "PA_TxSync"},      {"llmTaskExecAux", "ADV_AUX"},
            {"llpTaskExecAuxSync", "PA_RxSync"},   {"llmTaskExecTest", "TEST"},
            {"llmTaskExecRxRspSlot", "PAwR_RxRsp"}, {"llpTaskExecRxSubevent", "PAwR_RxSub"},
            {"llpTaskExecTxRsp", "PAwR_TxRsp"},
        };
        std::map<std::string, std::string> t;
        for (const auto& [function, kind] : kinds) t[name_key(function)] = kind;
        return t;
    }();
    return table;
}

// One horizontal rule of the activity table: the left corner, then each column's width in "─",
// with middle between columns and right after the last. For example, border("┌", "┬", "┐") gives
// ┌, four dashes, ┬, 22 dashes and so on, ending in ┐.
std::string border(const char* left, const char* middle, const char* right) {
    static const int kWidths[] = {4, 22, 14, 12, 12, 17, 12};
    std::string line = left;
    for (size_t i = 0; i < std::size(kWidths); ++i) {
        for (int k = 0; k < kWidths[i]; ++k) line += "─";
        line += i + 1 < std::size(kWidths) ? middle : right;
    }
    return line;
}

// Ids 0 to 8 index kNames and 255 gives "NONE". Any other id is formatted into keep and keep's
// buffer is returned, so the pointer lives only as long as keep does and stays unchanged.
// run_bt_isr_history passes a separate string for each name it puts in the same snprintf.
const char* module_name(uint32_t id, std::string& keep) {
    static const char* const kNames[] = {"LLM", "LLC", "LLD", "LLCOM", "LLP", "HCI", "HOST", "LLT", "LLR"};
    if (id < std::size(kNames)) return kNames[id];
    if (id == 255) return "NONE";
    keep = "Unknown(" + std::to_string(id) + ")";
    return keep.c_str();
}

// The fields of the scheduler the report takes, each read by itself (the
// scheduler must lie in the image as a whole, at its layout's size).
struct Scheduler {
    // timer stays 0 for a layout that keeps T elsewhere; expected is read as 16 bits and widened.
    int64_t timer = 0, now = 0;
    uint32_t current = 0, active = 0, pool = 0, free = 0;
    int expected = 0;
};

// Before each single field is read, the whole scheduler (size bytes at address) must translate. A
// scheduler only partly present in the dump throws MemAccessException even for a field that lies
// in the present part.
template <typename T>
T scheduler_field(uint32_t address, uint32_t size, uint32_t at) {
    if (mem().Translate(address, size) == nullptr) throw MemAccessException(address, size);
    return TargetRef<T>(address + at).get();
}

// Each field is read separately, so the first field outside the image throws and the rest are not
// read. run_history calls this once only to have its reads audited, and print_activity_history
// reads the fields again for the report.
Scheduler read_scheduler(uint32_t address, const SchedulerLayout& layout) {
    Scheduler s;
    if (layout.timer != 0) s.timer = scheduler_field<int64_t>(address, layout.size, layout.timer);
    s.current = scheduler_field<uint32_t>(address, layout.size, layout.current);
    s.now = scheduler_field<int64_t>(address, layout.size, kSchedulerNow);
    s.active = scheduler_field<uint32_t>(address, layout.size, kSchedulerActive);
    s.expected = scheduler_field<uint16_t>(address, layout.size, layout.expected);
    s.pool = scheduler_field<uint32_t>(address, layout.size, layout.pool);
    s.free = scheduler_field<uint32_t>(address, layout.size, layout.free);
    return s;
}

// A field of a link-layer task record.
template <typename T>
T task_field(uint32_t task, uint32_t at) {
    return read_field<T, 48>(task, at);
}

}  // namespace

// Linear search of the three static layouts. The pointer stays valid for the program's life, and
// any size other than 72, 80 or 88 gives null.
const SchedulerLayout* scheduler_layout(uint32_t size) {
    for (const SchedulerLayout& layout : kLayouts)
        if (layout.size == size) return &layout;
    return nullptr;
}

std::string task_kind_name(const FunctionDb& db, uint32_t exec) {
    const FuncInfo* f = db.FindByAddress(exec);
    if (f == nullptr) {
        char text[48];
        std::snprintf(text, sizeof text, RED_TEXT(" ??") "@%08x", exec);
        return text;
    }
    const auto& table = kind_table();
    auto hit = table.find(f->name);
    if (hit == table.end()) hit = table.find(name_key(f->name));
    if (hit != table.end()) return hit->second;
    if (!f->name.empty() && f->name[0] == '#') return "ADV?";
    return f->name;
}

// Milliseconds are added above 1000 µs; seconds and h:m:s are added above 1000000 µs. For example,
// 2500000 gives "2500000us (~2500.000000ms) (~2.500s) (~0:0:2.500)". The stream keeps std::fixed
// and precision 3 after the call, so later output on it uses them.
void format_duration(std::ostream& out, int64_t us) {
    out << us << "us";
    if (us > 1000) out << " (~" << std::fixed << static_cast<double>(us) / 1000 << "ms)";
    if (us > 1000000) {
        double seconds = static_cast<double>(us) / 1000000;
        out.precision(3);
        out << " (~" << std::fixed << seconds << "s)";
        int64_t hours = static_cast<int64_t>(seconds / 3600);
        double rest = seconds - static_cast<double>(hours) * 3600;
        int64_t minutes = static_cast<int64_t>(rest / 60);
        rest -= static_cast<double>(minutes) * 60;
        out << " (~" << hours << ":" << minutes << ":" << rest << ")";
    }
}

// Follows next pointers from first until a null link. Every task goes into the caller's set, which
// is shared across the active, pool and free lists. A task already in the set (a loop, or a record
// on two lists) stops the walk with false, and the error is logged only when links confirms the
// reads.
bool collect_task_list(const char* list_name, uint32_t first, std::set<uint32_t>& tasks) {
    ReadAudit links;
    for (uint32_t task = first; task != 0; task = task_field<uint32_t>(task, kTaskNext)) {
        if (!tasks.insert(task).second) {
            if (links.Confirms("", format_text("the `%s` list", list_name)))
                LOG_ERR("error detected in `%s`: task @%08x occurred more than once", list_name, task);
            return false;
        }
    }
    return true;
}

// Times must not decrease along the list, starting from T. A smaller time is logged but does not
// replace previous, so later tasks are still compared with the last good time: with T = 100 and
// times 120, 90, 130, only 90 is reported. The walk needs no loop guard because collect_task_list
// has already walked this list without meeting a repeat.
void check_task_times(const FunctionDb& db, uint32_t first, int64_t timer) {
    int64_t previous = timer;
    for (uint32_t task = first; task != 0;) {
        int64_t time = task_field<int64_t>(task, kTaskTime);
        if (time >= previous)
            previous = time;
        else
            LOG_ERR("task @%08x (%s) time error: %lld (previous %lld)", task,
                    task_kind_name(db, task_field<uint32_t>(task, kTaskExec)).c_str(), static_cast<long long>(time),
                    static_cast<long long>(previous));
        task = task_field<uint32_t>(task, kTaskNext);
    }
}

// Reads the scheduler, collects the active list and checks its count against expected. It then
// adds the pool and free lists to the same set, checks the total, prints the header lines and
// lists every task with an exec function, latest time first.
void print_activity_history(const FunctionDb& db, const Options& opts, int64_t timer, uint32_t scheduler,
                            const SchedulerLayout& layout, const ReadAudit& audit) {
    const Scheduler s = read_scheduler(scheduler, layout);
    if (layout.timer != 0) timer = s.timer;
    const uint32_t current = s.current, active = s.active;
    const int64_t now = s.now;

    std::set<uint32_t> tasks;
    ReadAudit active_list;
    // A repeated task in any list ends the report here, before anything is printed.
    if (!collect_task_list("active", active, tasks)) return;
    const int expected = s.expected;
    std::string mismatch =
        format_text("task number mismatch: %d found, but %d is expected", static_cast<int>(tasks.size()), expected);
    // The count, and the times of the same tasks, stand on the active list.
    if (static_cast<int>(tasks.size()) != expected && active_list.Confirms("", mismatch)) {
        LOG_ERR("%s", mismatch.c_str());
        check_task_times(db, active, timer);
    }
    if (!collect_task_list("pool", s.pool, tasks) || !collect_task_list("free", s.free, tasks)) return;
    // Expected total of the three lists: for example, counts 2 and 5 give (5 + 3) * 3 = 24
    // records.
    size_t pool_size = static_cast<size_t>(std::max(opts.ll_count_a, opts.ll_count_b) + 3) * 3;
    // When the reads are not confirmed, neither the pass nor the size warning is printed.
    if (!audit.Confirms("", "integrity check")) {
    } else if (tasks.size() == pool_size) {
        LOG_OK("integrity check");
    } else {
        LOG_WARN("task pool size: %d", static_cast<int>(tasks.size()));
    }

    std::string current_kind = current != 0 ? task_kind_name(db, task_field<uint32_t>(current, kTaskExec)) : "NULL";
    log_printf("current task     : @%08x (%s)\n", current, current_kind.c_str());
    std::cout << "current timer (T): ";
    format_duration(std::cout, timer);
    std::cout << std::endl << "current time     : ";
    format_duration(std::cout, now);
    std::cout << std::endl;

    std::vector<Task> sorted;
    for (uint32_t address : tasks) {
        sorted.push_back(
            Task{address, task_field<uint32_t>(address, kTaskExec) != 0, task_field<int64_t>(address, kTaskTime)});
    }
    // Records without an exec function come first; the others follow in ascending time. Ties keep
    // the set's ascending address order because the sort is stable.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Task& a, const Task& b) {
        if (a.has_exec != b.has_exec) return !a.has_exec;
        return a.has_exec && a.time < b.time;
    });

    LOG_PROGRESS("BLE activities (history & future) in descending order:");
    log_printf("%s\n", border("┌", "┬", "┐").c_str());
    log_printf("│  # │ Task                 │ Tid          │    Param 1 │    Param 2 │            Time │  Duration  │\n");
    int row = 0;
    // Row 0 is the task with the latest time; the loop ends at the first record without an exec
    // function.
    for (auto it = sorted.rbegin(); it != sorted.rend() && it->has_exec; ++it, ++row) {
        const TargetFields<48> record{it->address};
        char time_text[32];
        // The record's time is printed with its sign after T, for example 1500 as "T+1500" and -20
        // as "T-20".
        std::snprintf(time_text, sizeof time_text, "T%+lld", static_cast<long long>(record.i64(kTaskTime)));
        log_printf("%s\n", border("├", "┼", "┤").c_str());
        log_printf("│%3d │ %-20s │ %12u │   %08x │   %08x │ %15s │ %10u │ %08x %s\n", row,
                   task_kind_name(db, record.u32(kTaskExec)).c_str(), record.u32(kTaskId), record.u32(kTaskParam1),
                   record.u32(kTaskParam2), time_text, record.u32(kTaskDuration), it->address,
                   it->address == current ? YELLOW_TEXT("<- current") : "");
    }
    log_printf("%s\n", border("└", "┴", "┘").c_str());
    if (!audit.Confirms("", "the activities above")) return;
    // The tasks' kinds are named by the functions their records point to.
    std::vector<uint32_t> execs;
    if (current != 0) execs.push_back(task_field<uint32_t>(current, kTaskExec));
    for (auto it = sorted.rbegin(); it != sorted.rend() && it->has_exec; ++it)
        execs.push_back(task_field<uint32_t>(it->address, kTaskExec));
    for (uint32_t exec : execs)
        if (db.FindByAddress(exec) == nullptr) {
            function_named_by(db, exec, "", "the activities above");
            return;
        }
    LOG_OK("done");
}

void run_history(const FunctionDb& db, const Options& opts) {
    const VarInfo* scheduler = find_platform_variable(db, "lldTaskSchler");
    if (scheduler == nullptr) {
        LOG_ERR("could not find an internal variable.");
        return;
    }
    const SchedulerLayout* layout = scheduler_layout(scheduler->size);
    if (layout == nullptr) {
        LOG_ERR("variable size (%u) unrecognized.", scheduler->size);
        return;
    }
    // The report stands on the scheduler's fields it takes.
    {
        // The returned fields are discarded: only whether the audit confirms the reads decides
        // whether the report goes on.
        ReadAudit fields(true);
        read_scheduler(scheduler->address, *layout);
        if (!fields.Confirms("", "the link layer's scheduler")) return;
    }
    // What the report stands on: T, the scheduler and every task record read.
    ReadAudit audit;
    int64_t timer = 0;
    if (layout->timer == 0) {
        const VarInfo* timer_state = find_platform_variable(db, "lldUsTimerState");
        if (timer_state == nullptr) {
            LOG_ERR("could not find an internal variable.");
            return;
        }
        // For the 72-byte layout, T is the 64-bit value at offset 16 of the 128-byte timer state.
        timer = TargetFields<128>{timer_state->address}.i64(16);
    }
    print_activity_history(db, opts, timer, scheduler->address, *layout, audit);
}

void run_bt_isr_history(const FunctionDb& db) {
    const VarInfo* env = find_platform_variable(db, "lldEnv");
    if (env == nullptr) {
        LOG_ERR("could not find an internal variable.");
        return;
    }
    // Every entry is printed: the whole ring is read.
    if (!dump_holds("", "the link layer's message ring", env->address, env->size)) return;
    // The ring holds (size - 8) / 24 entries of 24 bytes, starting 4 bytes into the variable,
    // followed by the 16-bit write and read indices. For example, a 200-byte variable gives 8
    // entries at offsets 4 to 195 and the indices at 196 and 198.
    uint32_t count = env->size >= 8 ? (env->size - 8) / 24 : 0;
    uint32_t indices = env->address + 4 + 24 * count;
    LOG_INFO("write = %d, read = %d", TargetRef<uint16_t>(indices).get(), TargetRef<uint16_t>(indices + 2).get());
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = env->address + 4 + 24 * i;
        auto entry = read_struct<24>(at);
        // The source's module id is in the top 16 bits and its number in the low 16. The
        // destination's module is in the low 8 bits and its number in the 12 bits above:
        // 0x00000301 gives LLC(#3).
        uint32_t source = entry.u32(0);
        uint32_t destination = entry.u32(4);
        std::string keep_from, keep_to;
        char text[256];
        // After the route come the word at offset 8 in hex, the word at 12, the bytes at 16 and 17
        // and the 16-bit values at 18 and 20.
        std::snprintf(text, sizeof text, "%s(#%u)->%s(#%u)\n%x, %u, %u, %u, %u, %u",
                      module_name(source >> 16, keep_from), source & 0xFFFF, module_name(destination & 0xFF, keep_to),
                      (destination >> 8) & 0xFFF, entry.u32(8), entry.u32(12), entry.u8(16), entry.u8(17),
                      entry.u16(18), entry.u16(20));
        log_printf("%2d: @%08x %s\n", static_cast<int>(i), at, text);
        log_printf("\n");
    }
}

// Returns -1 on bad options, -3 when the bundle does not load, kAppUnreadable or kDumpUnreadable
// on those failures, and otherwise the result of the dump checks. The application is loaded only
// when a path was given.
int cmd_history(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    if (!opts.Parse(argc, argv)) return -1;
    FunctionDb db;
    if (!load_command_bundle(db, opts)) return -3;
    if (!opts.app_path.empty() && !db.LoadApp(opts.app_path, false, true)) return kAppUnreadable;
    RegisterSet regs;
    if (!load_command_dumps(opts, regs)) return kDumpUnreadable;
    run_history(db, opts);
    return dump_command_result();
}

// Same set-up and return codes as history, without the optional application.
int cmd_bt_isr_history(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    if (!opts.Parse(argc, argv)) return -1;
    FunctionDb db;
    if (!load_command_bundle(db, opts)) return -3;
    RegisterSet regs;
    if (!load_command_dumps(opts, regs)) return kDumpUnreadable;
    run_bt_isr_history(db);
    return dump_command_result();
}

}  // namespace elfscope
