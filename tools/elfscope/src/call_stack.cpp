// "call-stack": the walk, its frame printer and caller question, and the command.
#include "call_stack.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "commands.h"
#include "console_input.h"
#include "dump_setup.h"
#include "log.h"
#include "options.h"
#include "task_check.h"
#include "text_util.h"

namespace elfscope {

namespace {

// Exception returns nest no deeper than the core's priority levels; a dump
// that claims more is damaged.
constexpr int kMaxExceptionReturns = 32;

bool is_exc_return(uint32_t value) { return (value & 0xFFFFFFE0u) == 0xFFFFFFE0u; }

std::string frame_text(const WalkContext& ctx, const FuncInfo* f, const CallSite* site) {
    if (f->IsAnonymous()) return "...";
    if (site == nullptr) return "`" + f->name + "`";
    char name[512];
    std::snprintf(name, sizeof name, "`%s%+d`", f->name.c_str(), static_cast<int>(site->offset));
    uint32_t at = f->address + site->offset;
    std::string location = ctx.sources.At(at);
    char text[1024];
    std::snprintf(text, sizeof text, "%-50s (%s@%08x)", name, location.c_str(), at);
    return text;
}

// What a walk goes on with after one stack.
struct WalkState {
    WalkFit fit;
    bool done = false;  // it printed its frames to a stack's bottom
};

// A return address read from the stack that lies in no function does not fit
// the application; without one loaded, it may lie in the application's code
// (then nothing is noted: an empty text).
std::string outside_every_function(const WalkContext& ctx, uint32_t lr) {
    if (ctx.db.app_path.empty()) return std::string();
    return format_text("the return address %08x read from the stack lies in no function", lr);
}

// The address as the walk tells it: the return address bit 0 aside.
uint32_t code_address(uint32_t address) { return address & ~1u; }

// Whether the word the stack holds where a frame's return address lies
// agrees with the return address chosen from the call graph: the same, or,
// when the chosen caller entered the function by a tail call (its frame is
// gone), a return from a call of that caller or of a function that reaches
// it by tail calls.
bool agrees_with_caller(const FunctionDb& db, uint32_t word, uint32_t chosen) {
    if (code_address(word) == chosen) return true;
    const CallSite* tail;
    const FuncInfo* caller = db.FindReturnSite(chosen, &tail);
    const CallSite* call;
    if (caller == nullptr || tail == nullptr || tail->depth != 0 || db.FindReturnSite(word, &call) == nullptr ||
        call == nullptr)
        return false;
    std::set<const FuncInfo*> reach = {caller};
    std::vector<const FuncInfo*> todo = {caller};
    while (!todo.empty()) {
        const FuncInfo* h = todo.back();
        todo.pop_back();
        for (const auto& [c, site] : db.CallersOf(h))
            if (site->depth == 0 && reach.insert(c).second) todo.push_back(c);
    }
    return reach.count(call->callee) != 0;
}

// The walk from PC through one stack and, at an exception return, on into
// the next.
int walk(const WalkContext& ctx, const RegisterSet& regs, uint32_t lr, WalkStart start, bool lr_from_frame,
         bool lr_search, int level, WalkState& state) {
    const char* p = ctx.prefix.c_str();
    bool on_psp = (regs.control & 2) != 0;
    uint32_t sp = on_psp ? regs.psp : regs.msp;
    const FuncInfo* f = ctx.db.FindContaining(regs.pc);
    if (f == nullptr) {
        LOG_ERR("%scould not find a function for pc = 0x%08x", p, regs.pc);
        return -1;
    }
    if (!f->IsAnonymous())
        LOG_PROGRESS("%stop function @pc is `%s` (%s@%08x)", p, f->name.c_str(), ctx.sources.At(regs.pc).c_str(),
                     regs.pc);
    state.fit.guessing = state.fit.guessing || start == WalkStart::Guessed;
    if (!f->IsInstructionAt(regs.pc, start == WalkStart::Registers))
        state.fit.Note(format_text("pc = %08x lies at no instruction of `%s`", regs.pc, f->DisplayName().c_str()));
    // The word the stack gave where the top frame's return address lies: the
    // frame's saved LR, or the LR of the exception frame the PC came from.
    std::optional<uint32_t> stack_word;
    if (lr_from_frame) stack_word = lr;
    if (f->lr_offset >= 0 && regs.pc > f->address) {
        uint32_t saved = f->SavedLr(sp, f->frame_size);
        if (lr_search) {
            const CallSite* site;
            if (ctx.db.FindReturnSite(saved, &site) != nullptr) {
                lr_search = false;
                LOG_DBG("%sLR detected as 0x%08x", p, saved);
            }
        } else if (lr != saved) {
            LOG_WARN("%s`lr` (%08x) not equal to value in stack (%08x). ignored.", p, lr, saved);
        }
        lr = saved;
        stack_word = saved;
    }
    if (lr_search) {
        if (!choose_caller(ctx, f, lr)) return -2;
        if (stack_word && !agrees_with_caller(ctx.db, *stack_word, lr))
            state.fit.Note(format_text("`%s` returns to %08x by the stack, not to the caller %08x of the call graph",
                                       f->DisplayName().c_str(), *stack_word, lr));
    }
    bool lr_from_stack = stack_word.has_value() && !lr_search;
    if (ctx.db.FindContaining(lr) == nullptr) {
        LOG_WARN("%scould not determine where to return (lr = %08x). abort", p, lr);
        if (lr_from_stack) state.fit.Note(outside_every_function(ctx, lr));
        return -3;
    }
    LOG_PROGRESS("%sCall stack:", p);
    uint32_t entry_sp = 0;
    int frames = print_frames(ctx, f, sp, lr, lr_from_stack, entry_sp, state.fit);
    if (!is_exc_return(lr)) {
        state.done = frames >= 1;
        return 0;
    }
    if (level >= kMaxExceptionReturns) {
        LOG_ERR("%stoo many nested exception returns. abort", p);
        return -3;
    }

    bool thread = (lr & 0xF) >= 8;
    bool psp = (lr & 4) != 0;
    bool extended = (lr & 0x10) == 0;
    LOG_INFO("%sEXC_RETURN to %s (%s). continue to recover the call stack.", p, thread ? "thread mode" : "handler mode",
             psp ? "psp" : "msp");
    RegisterSet next = regs;
    next.control = (thread ? 1u : 0u) | (psp ? 2u : 0u) | (extended ? 4u : 0u);
    // The other stack pointer still holds the value it had at the exception;
    // on the stack the frames above were walked on, the exception frame begins
    // where the last of them (the handler) began.
    uint32_t frame_at = psp == on_psp ? entry_sp : psp ? regs.psp : regs.msp;
    (psp ? next.psp : next.msp) = frame_at + exception_frame_bytes(extended);
    ExceptionFrame frame = TargetRef<ExceptionFrame>(frame_at).get();
    // A frame whose PC lies in no function goes on from its LR as the PC.
    bool pc_found = exception_frame_pc(ctx.db, frame, p, next.pc);
    return walk(ctx, next, frame.lr, pc_found ? WalkStart::Frame : WalkStart::Guessed, pc_found, true, level + 1,
                state);
}

// At a task's bottom frame the walk must have reached the end of the task's
// stack: the port starts a task there, less 8 bytes of alignment at most, in
// a heap block that may hold 16 bytes more than asked for (heap_4 does not
// split off a rest of up to 16 bytes).
void check_task_bottom(const WalkContext& ctx, uint32_t sp, WalkFit& fit) {
    std::optional<uint32_t> end = ctx.task_stack_end ? ctx.task_stack_end() : std::nullopt;
    if (end && (sp > *end || uint64_t{sp} + 24 < *end))
        fit.Note(format_text("the task's bottom frame is at sp = %08x, not at the end of its stack (%08x)", sp, *end));
}

}  // namespace

int walk_call_stack(const WalkContext& given, const RegisterSet& regs, uint32_t lr, bool lr_search) {
    WalkContext ctx = given;
    std::optional<ReadAudit> own_audit;
    if (ctx.audit == nullptr) ctx.audit = &own_audit.emplace();
    WalkState state;
    int result = walk(ctx, regs, lr, ctx.start, ctx.lr_from_frame, lr_search, 0, state);
    const char* p = ctx.prefix.c_str();
    if (!ctx.audit->Confirms(p, "the call stack")) return result;
    if (!state.fit.misfit.empty()) {
        std::string app = ctx.db.app_path.empty() ? std::string("the bundle") : ctx.db.app_path;
        LOG_ERR("%snot confirmed: the call stack; %s (is %s the application that ran?)", p, state.fit.misfit.c_str(),
                app.c_str());
        mem().set_misfit();
    } else if (state.done) {
        LOG_OK("%s────┴───── (done)", p);
    }
    return result;
}

int print_frames(const WalkContext& ctx, const FuncInfo* top, uint32_t sp, uint32_t& lr, bool lr_from_stack,
                 uint32_t& entry_sp, WalkFit& fit) {
    const char* p = ctx.prefix.c_str();
    const FuncInfo* f = top;
    const CallSite* site = nullptr;
    std::set<std::pair<const FuncInfo*, uint32_t>> seen;
    for (int index = 0;; ) {
        // A damaged stack can lead the walk back to a frame it has printed.
        if (!seen.emplace(f, sp).second) {
            LOG_ERR("%scall stack loops back to `%s` (sp = %08x). abort", p, f->DisplayName().c_str(), sp);
            return -1;
        }
        log_printf(LOG_TAG_PROGRESS "%s%2d. ├─ %-65s", p, index, frame_text(ctx, f, site).c_str());
        if (!f->note.empty()) log_printf("(" YELLOW_TEXT("%s") ")", f->note.c_str());
        log_printf("\n");
        if (ctx.memory) print_target_words(sp, f->frame_size, sp);
        ++index;
        entry_sp = sp + static_cast<uint32_t>(site != nullptr ? site->depth : f->frame_size);
        if (lr == 0 || is_exc_return(lr)) return index;

        const CallSite* next_site;
        const FuncInfo* g = ctx.db.FindReturnSite(lr, &next_site);
        if (g == nullptr) {
            LOG_ERR("%sinvalid lr = 0x%08x", p, lr);
            if (lr_from_stack) fit.Note(outside_every_function(ctx, lr));
            return -1;
        }
        // A task's bottom is no call: the port plants its start as the task's return address.
        bool planted = g == ctx.db.task_bottom && code_address(lr) == g->address;
        if (next_site == nullptr && lr_from_stack && !planted && !g->MayReturnIndirectly(lr))
            fit.Note(format_text("the return address %08x read from the stack follows no call in `%s`", lr,
                                 g->DisplayName().c_str()));
        sp += static_cast<uint32_t>(f->frame_size);
        if (g == ctx.db.task_bottom) check_task_bottom(ctx, sp, fit);
        // A tail call left no frame of g: no return address lies where the
        // walk reads g's.
        bool slot = g->lr_offset >= 0 && (next_site == nullptr || next_site->depth != 0);
        lr_from_stack = slot;
        if (g == ctx.db.stack_switcher) {
            sp = read_u32(sp);
            lr = g->SavedLr(sp, g->frame_size);
        } else {
            lr = g->SavedLr(sp, next_site != nullptr ? next_site->depth : -1);
            if (lr == 0) {
                const FuncInfo* invoke = g->name == "cb_assertion" ? ctx.db.FindByName("invoke_evt_cb") : nullptr;
                lr_from_stack = false;
                if (invoke != nullptr) {
                    lr = invoke->address + 32;
                } else if (!choose_caller(ctx, g, lr)) {
                    lr = 0;
                } else if (slot) {
                    fit.Note(
                        format_text("`%s` returns to 00000000 by the stack, not to the caller %08x of the call graph",
                                    g->DisplayName().c_str(), lr));
                }
            }
        }
        f = g;
        site = next_site;
    }
}

bool choose_caller(const WalkContext& ctx, const FuncInfo* f, uint32_t& lr) {
    const char* p = ctx.prefix.c_str();
    auto callers = ctx.db.CallersOf(f);
    if (callers.empty()) {
        LOG_DBG("%scould not found any caller for this function: `%s`", p, f->DisplayName().c_str());
        return false;
    }
    size_t choice = 0;
    if (callers.size() > 1) {
        LOG_PROGRESS("%smultiple callers are found:", p);
        for (size_t i = 0; i < callers.size(); ++i)
            LOG_PROGRESS("%s\t%d: `%s%+d`", p, static_cast<int>(i), callers[i].first->DisplayName().c_str(),
                         static_cast<int>(callers[i].second->offset));
        for (;;) {
            log_printf("%sinput your choice (0..%d): ", p, static_cast<int>(callers.size()) - 1);
            std::string answer;
            if (!read_input_line(answer, 1023)) {
                log_printf("\n");
                return false;
            }
            long value = std::strtol(answer.c_str(), nullptr, 10);
            if (value >= 0 && static_cast<size_t>(value) < callers.size()) {
                choice = static_cast<size_t>(value);
                break;
            }
        }
    }
    const FuncInfo* caller = callers[choice].first;
    const CallSite* site = callers[choice].second;
    lr = caller->address + site->offset + static_cast<uint32_t>(site->size);
    return true;
}

void print_exception_frame(const ExceptionFrame& frame) {
    const std::pair<const char*, uint32_t> words[] = {
        {"R0  ", frame.r0}, {"R1  ", frame.r1}, {"R2  ", frame.r2}, {"R3  ", frame.r3},
        {"R12 ", frame.r12}, {"LR  ", frame.lr}, {"PC  ", frame.pc}, {"xPSR", frame.xpsr},
    };
    for (const auto& [name, value] : words) log_printf("%s= 0x%08X\n", name, value);
}

bool exception_frame_pc(const FunctionDb& db, const ExceptionFrame& frame, const char* prefix, uint32_t& pc) {
    pc = frame.pc;
    if (db.FindContaining(frame.pc) != nullptr) return true;
    LOG_ERR("%scould not find a function for pc = 0x%08x. current frame:", prefix, frame.pc);
    print_exception_frame(frame);
    LOG_WARN("%stry to continue with lr = 0x%08x (may not work)", prefix, frame.lr);
    pc = frame.lr;
    return false;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_value_char(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == 'x'; }

}  // namespace

// Every "name = value" in the line, left to right: a run of lower-case
// letters, "=" between optional blanks, a run of hex digits and "x". The
// values of pc, sp and lr run to the next character that is no letter or
// digit, and must be 32-bit values in hex.
bool parse_rerun_line(const std::string& text, RerunState& state) {
    RerunState next = state;
    next.lr_search = true;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] < 'a' || text[i] > 'z') {
            ++i;
            continue;
        }
        size_t name_end = i;
        while (name_end < text.size() && text[name_end] >= 'a' && text[name_end] <= 'z') ++name_end;
        size_t at = name_end;
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at == text.size() || text[at] != '=') {
            i = name_end;
            continue;
        }
        ++at;
        while (at < text.size() && is_blank(text[at])) ++at;
        std::string name = text.substr(i, name_end - i);
        bool named = name == "pc" || name == "sp" || name == "lr";
        size_t value_end = at;
        while (value_end < text.size() &&
               (named ? std::isalnum(static_cast<unsigned char>(text[value_end])) != 0 : is_value_char(text[value_end])))
            ++value_end;
        if (value_end == at) {
            i = name_end;
            continue;
        }
        i = value_end;
        if (!named) continue;
        std::string word = text.substr(at, value_end - at);
        uint32_t value = 0;
        if (!parse_hex_u32(word, value)) {
            LOG_ERR("%s `%s`: not a 32-bit value in hex format", name.c_str(), word.c_str());
            return false;
        }
        if (name == "pc") {
            next.regs.pc = value;
            next.typed = true;
        } else if (name == "sp") {
            ((next.regs.control & 2) != 0 ? next.regs.psp : next.regs.msp) = value;
            next.typed = true;
        } else {
            next.lr = value;
            next.lr_search = false;
        }
    }
    state = next;
    return true;
}

RegisterSet walk_registers(const Options& opts, const RegisterSet& dump) {
    RegisterSet regs;
    regs.pc = opts.pc;
    regs.msp = opts.msp;
    regs.psp = opts.psp;
    regs.control = opts.control;
    merge_registers(dump, regs);
    return regs;
}

int cmd_call_stack(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    opts.app_required = true;
    if (!opts.Parse(argc, argv)) return 0;
    FunctionDb db;
    SourceIndex sources(db);
    sources.Prefetch(opts.app_path);
    if (!load_command_bundle(db, opts)) return -3;
    if (!db.LoadApp(opts.app_path, false, false)) return kAppUnreadable;
    RegisterSet dump_regs;
    if (!load_command_dumps(opts, dump_regs)) return kDumpUnreadable;

    RerunState state;
    state.regs = walk_registers(opts, dump_regs);
    state.lr = opts.lr;
    state.lr_search = opts.lr_automatic;
    state.typed = opts.pc != 0 || opts.msp != 0 || opts.psp != 0 || opts.control != 0;
    WalkContext ctx{db, sources, opts.memory_wanted, ""};
    ctx.task_stack_end = [&] { return current_task_stack_end(db, opts); };
    auto walk = [&] {
        ctx.start = state.typed ? WalkStart::Guessed : WalkStart::Registers;
        walk_call_stack(ctx, state.regs, state.lr, state.lr_search);
    };
    if (!opts.interactive) {
        walk();
        return dump_command_result();
    }
    // In the session a walk that leaves the dump ends with its error, and a
    // refused line runs no walk; the next registers may be typed at once.
    for (bool run = true;;) {
        if (run) run_prompt_step(walk);
        log_printf("input pc/sp/lr to run again (e.g. pc=0x1234 sp=0xabcd):\n");
        std::string line;
        if (!read_input_line(line, 1023)) return dump_command_result();
        run = parse_rerun_line(line, state);
    }
}

}  // namespace elfscope
