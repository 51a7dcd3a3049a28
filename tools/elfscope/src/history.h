// "history" and "bt-isr-history": the link layer's activities and the ring of
// messages between its modules.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include "function_db.h"
#include "options.h"
#include "read_audit.h"

namespace elfscope {

// Where one of the three scheduler layouts keeps its fields.
struct SchedulerLayout {
    uint32_t size;
    uint32_t timer;     // current timer value T; 0 when it is kept in the timer state instead
    uint32_t current;   // current task
    uint32_t pool;      // head of the pool list
    uint32_t free;      // head of the free list
    uint32_t expected;  // expected number of active tasks (16 bits)
};

// The layout of a scheduler variable of that size, or null.
const SchedulerLayout* scheduler_layout(uint32_t size);

// Runs the history on a loaded database and image (after the set-up).
// print_activity_history takes T from the timer state for the 72-byte layout;
// the others read it from the scheduler. The audit holds what the report
// stands on, T's read included.
void run_history(const FunctionDb& db, const Options& opts);
void print_activity_history(const FunctionDb& db, const Options& opts, int64_t timer, uint32_t scheduler,
                            const SchedulerLayout& layout, const ReadAudit& audit);

bool collect_task_list(const char* list_name, uint32_t first_task, std::set<uint32_t>& tasks);
void check_task_times(const FunctionDb& db, uint32_t first_task, int64_t timer);
std::string task_kind_name(const FunctionDb& db, uint32_t exec_function);
void format_duration(std::ostream& out, int64_t microseconds);

// Runs bt-isr-history on a loaded database and image.
void run_bt_isr_history(const FunctionDb& db);

}  // namespace elfscope
