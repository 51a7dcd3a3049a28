// "check-task": every task list of the operating system, task by task.
#include "task_check.h"

#include <algorithm>
#include <set>

#include "call_stack.h"
#include "commands.h"
#include "dump_setup.h"
#include "heap_check.h"
#include "log.h"
#include "read_audit.h"
#include "target_struct.h"

namespace elfscope {

namespace {

// Offsets into the structures read here.
constexpr uint32_t kListItems = 0, kListFirst = 12, kListLast = 16;
constexpr uint32_t kItemNext = 4;
constexpr uint32_t kTcbTopOfStack = 0, kTcbPriority = 44, kTcbStack = 48, kTcbName = 52;
constexpr size_t kListSize = 20, kTcbSize = 68, kTcbNameSize = 16;
constexpr uint32_t kStateItemInTcb = 4, kEventItemInTcb = 24;
constexpr uint8_t kStackFill = 0xA5;

struct StateList {
    const char* variable;
    const char* label;
    uint32_t item_offset;
};

// The pending-ready list links its tasks through their event list items.
const StateList kLists[] = {
    {"pxReadyTasksLists", "Ready", kStateItemInTcb},
    {"xDelayedTaskList1", "Delayed 1", kStateItemInTcb},
    {"xDelayedTaskList2", "Delayed 2", kStateItemInTcb},
    {"xPendingReadyList", "Pending Ready", kEventItemInTcb},
    {"xTasksWaitingTermination", "Waiting Termination", kStateItemInTcb},
    {"xSuspendedTaskList", "Suspended", kStateItemInTcb},
};

}  // namespace

KnownTask make_known_task(const FunctionDb& db, const Options& opts, const std::string& variable,
                          const std::string& label) {
    KnownTask task;
    task.variable = find_os_variable(db, opts, variable);
    task.label = label;
    if (task.variable != nullptr) task.handle = TargetRef<uint32_t>(task.variable->address).get();
    return task;
}

std::string priority_label(uint32_t priority, int priorities) {
    if (priority == 0) return "<lowest>";
    if (priorities > 0 && priority == static_cast<uint32_t>(priorities - 1)) return "<highest>";
    return "";
}

namespace {

// A handle variable the dump does not hold reads as no task: a task named by
// its control block may be one of the known tasks whose handles are missing.
void mark_unknown_handles(const TaskCheck& check) {
    std::string labels;
    uint32_t first = UINT32_MAX;
    for (const KnownTask& k : check.known) {
        if (k.variable == nullptr) continue;
        uint32_t at = k.variable->address;
        if (mem().UnknownIn(at, 4).empty()) continue;
        labels += (labels.empty() ? "<" : ", <") + k.label + ">";
        first = std::min(first, at);
    }
    if (!labels.empty())
        dump_holds("\t\t", "the task's name (it may be " + labels + ", whose handles are missing)", first, 4);
}

// A field of a task control block, or of a list or list item: the task's
// figures stand only on the fields they take.
uint32_t tcb_field(uint32_t tcb, uint32_t offset) { return read_field<uint32_t, kTcbSize>(tcb, offset); }
uint32_t list_field(uint32_t list, uint32_t offset) { return read_field<uint32_t, kListSize>(list, offset); }

// The task's name: the control block's name bytes up to the first NUL (at
// most 16); only those bytes, and the NUL that ends them, are read.
std::string task_name(uint32_t tcb) {
    const uint8_t* block = mem().Translate(tcb, kTcbSize);
    if (block == nullptr) throw MemAccessException(tcb, kTcbSize);
    size_t length = 0;
    while (length < kTcbNameSize && block[kTcbName + length] != 0) ++length;
    mem().Read(tcb + kTcbName, std::min(length + 1, kTcbNameSize));
    return std::string(reinterpret_cast<const char*>(block + kTcbName), length);
}

}  // namespace

void print_task_info(const TaskCheck& check, int index, uint32_t tcb) {
    const char* marker = tcb == check.current_tcb ? YELLOW_TEXT(" <- current") : "";
    const KnownTask* known = nullptr;
    for (const KnownTask& k : check.known)
        if (k.variable != nullptr && k.handle == tcb) known = &k;
    uint32_t priority = tcb_field(tcb, kTcbPriority);
    if (known != nullptr) {
        LOG_INFO("\t#%d: <%s> %s", index, known->label.c_str(), marker);
    } else {
        LOG_INFO("\t#%d: %s %s", index, task_name(tcb).c_str(), marker);
        mark_unknown_handles(check);
        if (priority == 0) {
            LOG_WARN("\t\tpriority: lowest --- this %s if power saving is used.", RED_TEXT("not recommended"));
            LOG_INFO("\t\tstack   : bottom @%08x", tcb_field(tcb, kTcbStack));
            return;
        }
    }
    LOG_INFO("\t\tpriority: %u %s", priority, priority_label(priority, check.priorities).c_str());
    LOG_INFO("\t\tstack   : bottom @%08x", tcb_field(tcb, kTcbStack));
}

std::optional<uint32_t> task_stack_end(const FunctionDb& db, const Options& opts, uint32_t tcb) {
    std::optional<AddressRange> block = freertos_block_of(db, opts, read_u32(tcb + kTcbStack));
    if (!block) return std::nullopt;
    return static_cast<uint32_t>(block->end);
}

std::optional<uint32_t> task_stack_end_at(const FunctionDb& db, const Options& opts, uint32_t sp) {
    const VarInfo* current = find_os_variable(db, opts, "pxCurrentTCB");
    std::optional<AddressRange> running =
        current != nullptr ? freertos_block_of(db, opts, read_u32(read_u32(current->address) + kTcbStack))
                           : std::nullopt;
    if (running && sp > running->begin + 8 && sp <= running->end) return static_cast<uint32_t>(running->end);
    if (std::optional<AddressRange> holding = freertos_block_holding(db, opts, sp))
        return static_cast<uint32_t>(holding->end);
    if (running) return static_cast<uint32_t>(running->end);
    return std::nullopt;
}

int recover_task_stack(const TaskCheck& check, uint32_t tcb, uint32_t top) {
    // The saved context begins with R4-R11; the Birch port also keeps the
    // task's EXC_RETURN and, for a task with floating-point state, S16-S31.
    // The saved context is part of what the walk stands on and goes by.
    ReadAudit audit;
    uint32_t frame_at = top + 32;
    uint32_t control = 2;
    bool extended = false;
    if (check.opts.series.rfind("birch", 0) == 0) {
        uint32_t exc_return = read_u32(top + 32);
        log_printf("\t\tLR = %08x, ", exc_return);
        frame_at = top + 36;
        if ((exc_return & 0x10) == 0) {
            frame_at = top + 100;
            control = 6;
            extended = true;
        }
    }
    // The walk starts from the frame's PC and LR (or from its LR as the PC).
    ExceptionFrame frame = TargetRef<ExceptionFrame>(frame_at).get();
    RegisterSet regs;
    uint32_t lr = frame.lr;
    bool lr_search = false;
    bool pc_found = exception_frame_pc(check.db, frame, "\t\t", regs.pc);
    std::string start_cause;
    if (!pc_found) {
        lr = 0;
        lr_search = true;
        start_cause = format_text("no function holds pc = %08x", frame.pc);
    }
    // An exception entered with the stack pointer off its 8-byte alignment
    // pushed a word of padding above the frame (xPSR bit 9).
    regs.psp = frame_at + exception_frame_bytes(extended) + ((frame.xpsr & (1u << 9)) != 0 ? 4 : 0);
    regs.control = control;
    // What the walk starts from is built here from the saved context.
    for (Register r : {kRegPc, kRegPsp, kRegControl}) regs.state[r] = RegisterState::Given;
    WalkContext ctx{check.db, check.sources, check.opts.memory_wanted, "\t\t\t", &audit};
    // The running task's context dates from its last switch (its stack has
    // moved on since): its walk is a guess, said to be one before it runs.
    ctx.start = pc_found && tcb != check.current_tcb ? WalkStart::Frame : WalkStart::Guessed;
    ctx.flagged_guess = tcb == check.current_tcb;
    ctx.start_cause = start_cause;
    ctx.lr_from_frame = pc_found;
    ctx.task_stack_end = [&](uint32_t) { return task_stack_end(check.db, check.opts, tcb); };
    return walk_call_stack(ctx, regs, lr, lr_search);
}

void dump_task_list(const TaskCheck& check, uint32_t list_address, const std::string& state, uint32_t item_offset) {
    // A list the dump does not hold would read as an empty one. Its findings
    // stand on its header and links; each task's on its own reads.
    ReadAudit header;
    uint32_t count = list_field(list_address, kListItems);
    uint32_t first = 0, last = 0;
    if (count != 0) {
        first = list_field(list_address, kListFirst);
        last = list_field(list_address, kListLast);
    }
    if (!header.Confirms("\t", "tasks of state '" + state + "'")) return;
    if (count == 0) return;
    LOG_PROGRESS("dump %u task(s) of state '%s':", count, state.c_str());
    uint32_t end = list_field(last, kItemNext);
    uint32_t walked = 0;
    std::set<uint32_t> seen;
    for (uint32_t item = first; item != end; item = list_field(item, kItemNext)) {
        // A damaged list may never reach its end marker.
        if (walked > count || !seen.insert(item).second) {
            if (header.Confirms("\t\t", format_text("the list at item @%08x", item)))
                LOG_ERR("\t\ttask list broken at item @%08x: it does not lead back to its end", item);
            break;
        }
        uint32_t tcb = item - item_offset;
        // The task's figures stand on its control block and its stack.
        ReadAudit task_audit(true);
        print_task_info(check, static_cast<int>(walked), tcb);
        uint32_t top = tcb_field(tcb, kTcbTopOfStack);
        uint32_t stack = tcb_field(tcb, kTcbStack);
        // A control block the dump does not hold points nowhere to scan.
        bool tcb_sound = task_audit.Sound();
        int unused = 0;
        if (tcb_sound && top >= stack)
            for (uint32_t at = stack; at < top && TargetRef<uint8_t>(at).get() == kStackFill; ++at) ++unused;
        std::string figure = !tcb_sound    ? std::string("the task's stack")
                             : top < stack ? format_text("stack overflow %u bytes", stack - top)
                                           : format_text("stack minimum free: %d bytes", unused);
        if (!task_audit.Confirms("\t\t", figure)) {
        } else if (top < stack) {
            LOG_ERR("\t\tstack overflow %u bytes", stack - top);
        } else if (unused >= 4) {
            LOG_OK("\t\tstack minimum free: %d bytes", unused);
            LOG_OK("\t\tno error");
        } else {
            LOG_ERR("\t\tstack minimum free: %d bytes (<- " RED_TEXT("OVERFLOW?") ")", unused);
        }
        if (tcb_sound && top >= stack && unused >= 4 && check.opts.call_stack_wanted) {
            LOG_PROGRESS("\t\trecovering call stack:");
            if (tcb == check.current_tcb)
                LOG_WARN("\t\t>> this is probably wrong (" YELLOW_TEXT("use call-stack") ") <<");
            recover_task_stack(check, tcb, top);
        }
        ++walked;
    }
    if (walked != count && header.Confirms("\t", "the task number")) LOG_ERR("task number mismatch");
}

bool check_tasks(TaskCheck& check) {
    bool noos = is_noos(check.opts);
    const VarInfo* lists[std::size(kLists)];
    for (size_t i = 0; i < std::size(kLists); ++i) {
        lists[i] = find_os_variable(check.db, check.opts, kLists[i].variable);
        if (lists[i] == nullptr) {
            LOG_ERR("information is missing.%s", noos ? " Is FreeRTOS in use?" : "");
            return false;
        }
        if (i > 0 && lists[i]->size != 20) {
            LOG_ERR("%s", noos ? "FreeRTOS version/config not supported." : "internal error");
            return false;
        }
    }
    check.known = {make_known_task(check.db, check.opts, "xHandleTaskController", "Controller"),
                   make_known_task(check.db, check.opts, "xHandleTaskProfiles", "Host"),
                   make_known_task(check.db, check.opts, "xIdleTaskHandle", "FreeRTOS Idle"),
                   make_known_task(check.db, check.opts, "xTimerTaskHandle", "FreeRTOS Timer")};
    const VarInfo* current = find_os_variable(check.db, check.opts, "pxCurrentTCB");
    check.current_tcb = current != nullptr ? TargetRef<uint32_t>(current->address).get() : 0;

    check.priorities = static_cast<int>(lists[0]->size / 20);
    for (int p = 0; p < check.priorities; ++p) {
        char state[64];
        std::snprintf(state, sizeof state, "%s - Priority %d %s", kLists[0].label, p,
                      priority_label(p, check.priorities).c_str());
        dump_task_list(check, lists[0]->address + 20 * static_cast<uint32_t>(p), state, kLists[0].item_offset);
    }
    for (size_t i = 1; i < std::size(kLists); ++i)
        dump_task_list(check, lists[i]->address, kLists[i].label, kLists[i].item_offset);
    return true;
}

int cmd_check_task(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    if (!opts.Parse(argc, argv)) return 0;
    FunctionDb db;
    SourceIndex sources(db);
    if (opts.call_stack_wanted) sources.Prefetch(opts.app_path);
    int result = set_up_os_check(OsCheck::Tasks, opts, db);
    if (result != 0) return result;
    TaskCheck check{db, opts, sources, {}, 0, 0};
    check_tasks(check);
    return dump_command_result();
}

}  // namespace elfscope
