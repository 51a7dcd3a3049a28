// "check-task": the operating system's task lists, each task's stack use and,
// when asked, its call stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "function_db.h"
#include "options.h"
#include "source_index.h"

namespace elfscope {

// A task the platform keeps a handle of.
struct KnownTask {
    const VarInfo* variable = nullptr;
    std::string label;
    uint32_t handle = 0;  // the TCB address held in the variable, 0 without one
};

struct TaskCheck {
    const FunctionDb& db;
    const Options& opts;
    SourceIndex& sources;
    std::vector<KnownTask> known;
    uint32_t current_tcb = 0;
    int priorities = 0;
};

KnownTask make_known_task(const FunctionDb& db, const Options& opts, const std::string& variable,
                          const std::string& label);

// "<lowest>" for 0, "<highest>" for the top priority, else empty.
std::string priority_label(uint32_t priority, int priorities);

void print_task_info(const TaskCheck& check, int index, uint32_t tcb);

// The call-stack walk from a switched-out task's saved context.
int recover_task_stack(const TaskCheck& check, uint32_t tcb, uint32_t top_of_stack);

// The end of a task's stack: the end of the operating system's heap block
// that holds it; none when the stack lies in no heap block.
std::optional<uint32_t> task_stack_end(const FunctionDb& db, const Options& opts, uint32_t tcb);
// The end of the task stack a walk's frame at sp lies on: the running task's
// when its stack holds sp, else the heap block's that does (at a task switch
// the walk may be on the task switched out), else the running task's.
std::optional<uint32_t> task_stack_end_at(const FunctionDb& db, const Options& opts, uint32_t sp);

// One state list; its items sit item_offset bytes into their TCBs.
void dump_task_list(const TaskCheck& check, uint32_t list, const std::string& state, uint32_t item_offset);

// The whole check after the set-up; false when a list variable is missing or
// has an unexpected size.
bool check_tasks(TaskCheck& check);

}  // namespace elfscope
