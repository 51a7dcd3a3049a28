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

// Where the return address a frame goes back by came from.
enum class LrSource {
    Stack,  // a word of the stack where the frame's state puts the saved LR
    Frame,  // the LR word of the exception frame, while the function had not saved LR
    Typed,  // given by the user
    Graph,  // a call site of the call graph (chosen or asked for)
};

// How a walk ends, and what it has found so far.
struct WalkState {
    // The first thing the dump contradicts of the application (the walk ends there).
    std::string misfit;
    // Why the walk could not be followed to its end, when it could not.
    std::string unended;
    bool done = false;  // it printed its frames to the bottom of a stack
    // The bottom frame is a task's (the port's planted start): its check is
    // the task's, made where the walk met it.
    bool task_bottom = false;
    // The walk goes on from a guess (typed registers, the LR of a frame whose
    // PC lies in no function, a stale context): nothing it meets names the
    // application.
    bool guessing = false;
    // A saved LR of 0 that the call graph gave a caller by a call: no call
    // leaves 0, so the chain past it is the call graph's, which the dump
    // contradicts. The walk goes on by that caller and prints its frames, but
    // never ends "(done)"; where nothing checks the start of the stack, this
    // ends it at once (no line says the end is unchecked).
    std::string zero_caller;
    // The frames printed, and exception returns, in order.
    std::vector<std::string> chain;
    bool contradicted = false;  // the dump contradicted the walk (under an assumption or not)
    bool start_met = false;     // the bottom frame met its stack's start
    bool unchecked = false;     // the chain's end could not be checked against its stack's start
    void End(const std::string& cause) {
        if (unended.empty()) unended = cause;
    }
    bool Ended() const { return !misfit.empty() || !unended.empty(); }
};

// What a contradiction of the dump stands on: certain when every word and
// depth that put the walk where it is came from the dump and the
// application's instructions; else the assumption it stands on (the frame of
// a function of the compact format, or a caller chosen from the call graph).
struct Footing {
    std::string assumption;  // empty: certain
    // The frame of a function of the compact format taken whole at an
    // address the bundle does not show (empty: none), and whether the walk
    // has read a word of the stack at a place that frame put: only the check
    // of the stack's start can confirm a walk that read one.
    std::string whole_frame;
    bool read_past_whole_frame = false;
    void Read() {
        if (!whole_frame.empty()) read_past_whole_frame = true;
    }
};

// Ends the walk on something the dump and the application do not agree on:
// a misfit when nothing but the dump and the application put the walk there,
// else not confirmed with the text and the assumption it met.
void contradiction(WalkState& state, const Footing& footing, const std::string& text) {
    state.contradicted = true;
    if (footing.assumption.empty() && !state.guessing) {
        if (state.misfit.empty()) state.misfit = text;
        return;
    }
    state.End(footing.assumption.empty() ? text : text + " (" + footing.assumption + ")");
}

// The values the core writes into LR when it takes an exception.
bool is_exc_return(uint32_t value) {
    switch (value) {
        case 0xFFFFFFE1u:
        case 0xFFFFFFE9u:
        case 0xFFFFFFEDu:
        case 0xFFFFFFF1u:
        case 0xFFFFFFF9u:
        case 0xFFFFFFFDu: return true;
        default: return false;
    }
}

// The address as the walk tells it: the return address bit 0 aside.
uint32_t code_address(uint32_t address) { return address & ~1u; }

enum class Reach { Yes, No, Maybe };

// Whether a call of the callee leads to the function f: f itself, or a
// function the callee enters by tail calls. Maybe where a function on the
// way may leave through a register, or the call's target is not known.
// unlisted_jumps: a function of the compact format, which does not tell,
// may leave through a register too.
Reach call_leads_to(const FuncInfo* callee, const FuncInfo* f, bool unlisted_jumps = true) {
    if (callee == nullptr) return Reach::Maybe;
    std::set<const FuncInfo*> seen = {callee};
    std::vector<const FuncInfo*> todo = {callee};
    bool maybe = false;
    while (!todo.empty()) {
        const FuncInfo* h = todo.back();
        todo.pop_back();
        if (h == f) return Reach::Yes;
        if (h->MayJumpIndirectly() && (unlisted_jumps || !h->instructions.empty())) maybe = true;
        // The compact format does not tell calls from branches: any site at
        // depth 0 may be a tail call.
        bool compact = h->instructions.empty();
        for (const CallSite& cs : h->call_sites) {
            if (!(cs.branch || (compact && cs.depth == 0))) continue;
            if (cs.callee == nullptr)
                maybe = true;
            else if (seen.insert(cs.callee).second)
                todo.push_back(cs.callee);
        }
    }
    return maybe ? Reach::Maybe : Reach::No;
}

// The return addresses a call graph offers for a function: the calls of it,
// and for a function a caller entered by a tail call, the calls of that
// caller (whose return address the tail call passed on). entered_with_zero:
// the dump holds 0 where the function's return address is (no call leaves
// 0 there); a site of the compact format at depth 0, which may be a branch,
// is then taken for one.
std::vector<std::pair<const FuncInfo*, const CallSite*>> return_sites_of(const FunctionDb& db, const FuncInfo* f,
                                                                         bool entered_with_zero) {
    std::vector<std::pair<const FuncInfo*, const CallSite*>> out;
    std::set<const FuncInfo*> seen = {f};
    std::vector<const FuncInfo*> todo = {f};
    while (!todo.empty()) {
        const FuncInfo* g = todo.front();
        todo.erase(todo.begin());
        for (const auto& [caller, site] : db.CallersOf(g)) {
            std::pair<const FuncInfo*, const CallSite*> entry(caller, site);
            bool may_branch = site->branch || (entered_with_zero && caller->instructions.empty() && site->depth == 0);
            if (!may_branch) {
                if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(entry);
            } else if (seen.insert(caller).second) {
                todo.push_back(caller);
            }
        }
    }
    return out;
}

}  // namespace

// The frame of a function at an address, as the walk goes by it: from its
// instructions, or, for the compact format, from what it lists (its frame
// whole past its first instruction, the depth of a call site), which is an
// assumption where the address lies inside its prologue or epilogue.
struct FrameAt {
    bool known = false;
    FrameState state;
    std::string assumption;  // for the compact format past its entry
    // The return address is the exception frame's LR word (a frame of the
    // compact format judged to have LR still in the register).
    bool lr_in_frame = false;
};

// A walk tried unseen from one state of the top frame at one exception-return
// level: how it went.
struct TrialWalk {
    int level = 0;
    FrameAt top;
    bool withheld = false;  // it met a question for a caller, or another frame it could not judge
};

namespace {

enum class Choice { Chosen, None, Unanswered };

// Sets lr to the return address of a call of the function, asking on
// standard input when several fit.
Choice choose_caller(const WalkContext& ctx, const FuncInfo* f, uint32_t& lr, bool entered_with_zero = false) {
    const char* p = ctx.prefix.c_str();
    auto callers = return_sites_of(ctx.db, f, entered_with_zero);
    if (callers.empty()) {
        LOG_DBG("%scould not found any caller for this function: `%s`", p, f->DisplayName().c_str());
        return Choice::None;
    }
    size_t choice = 0;
    if (callers.size() > 1 && ctx.trial != nullptr) {
        // A walk tried unseen asks nobody: it cannot tell where it goes.
        ctx.trial->withheld = true;
        return Choice::Unanswered;
    }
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
                return Choice::Unanswered;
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
    return Choice::Chosen;
}

// Asks the call graph for the return address of a function whose own gives
// none; false (the walk ended) when a question was left unanswered.
bool caller_from_graph(const WalkContext& ctx, const FuncInfo* f, uint32_t& lr, bool& chosen, WalkState& state,
                       bool entered_with_zero) {
    lr = 0;
    chosen = false;
    switch (choose_caller(ctx, f, lr, entered_with_zero)) {
        case Choice::Chosen: chosen = true; return true;
        case Choice::None: return true;
        case Choice::Unanswered:
            state.End(format_text("the question for a caller of `%s` was not answered", f->DisplayName().c_str()));
            return false;
    }
    return true;
}

FrameAt top_frame(const FuncInfo* f, uint32_t pc, bool within) {
    FrameAt at;
    if (!f->instructions.empty()) {
        std::optional<FrameState> s = f->FrameAt(pc, within);
        at.known = s.has_value();
        if (s) at.state = *s;
        return at;
    }
    at.known = true;
    // At its entry nothing is done yet; a function without a frame has none to take.
    if (code_address(pc) == f->address || (f->frame_size == 0 && f->lr_offset < 0)) return at;
    at.state.depth = f->frame_size;
    if (f->lr_offset >= 0) {
        at.state.lr = FrameState::Lr::Saved;
        at.state.lr_slot = f->lr_offset;
    }
    at.assumption = format_text("the frame of `%s` taken whole at pc = %08x, which the bundle does not show",
                                f->DisplayName().c_str(), pc);
    return at;
}

FrameAt call_frame(const FuncInfo* g, const CallSite* site, uint32_t return_address) {
    FrameAt at;
    if (!g->instructions.empty()) {
        std::optional<uint32_t> call =
            site != nullptr ? std::optional<uint32_t>(site->offset) : g->InstructionBefore(return_address);
        std::optional<FrameState> s = call ? g->FrameAt(g->address + *call, false) : std::nullopt;
        at.known = s.has_value();
        if (s) at.state = *s;
        return at;
    }
    at.known = true;
    at.state.depth = site != nullptr ? site->depth : g->frame_size;
    if (g->lr_offset >= 0) {
        at.state.lr = FrameState::Lr::Saved;
        at.state.lr_slot = g->lr_offset;
    }
    return at;
}

// True when the address is where a call of the function f returns.
bool follows_call_of(const FunctionDb& db, uint32_t address, const FuncInfo* f) {
    const CallSite* site = nullptr;
    return (address & 1u) != 0 && db.FindReturnSite(address, &site) != nullptr && site != nullptr && !site->branch &&
           site->callee == f;
}

// The value LR holds when the core leaves reset.
constexpr uint32_t kLrAtReset = 0xFFFFFFFFu;

// For a function the call graph names no caller of, true when the LR it was
// entered with (still in LR) tells how: the core's reset value (the function
// the reset vector enters, at the bottom of its stack), the start of a task's
// bottom function (the port's planted return address), or the address after
// a call through a register (anywhere in a function of the compact format,
// which lists none).
bool entered_without_listed_call(const FunctionDb& db, uint32_t lr, const FuncInfo* f) {
    if (!return_sites_of(db, f, false).empty()) return false;
    if (lr == kLrAtReset) return true;
    if (db.task_bottom != nullptr && code_address(lr) == db.task_bottom->address) return true;
    const CallSite* site = nullptr;
    const FuncInfo* g = (lr & 1u) != 0 ? db.FindReturnSite(lr, &site) : nullptr;
    return g != nullptr && site == nullptr && g->MayReturnIndirectly(lr);
}

// True for the function the application's reset vector enters where the
// call graph names no caller of it.
bool is_reset_entry(const FunctionDb& db, const FuncInfo* f) {
    return db.reset_entry && f->address == *db.reset_entry && return_sites_of(db, f, false).empty();
}

uint32_t saved_lr(const FrameState& s, uint32_t entry_sp) {
    return read_u32(entry_sp - static_cast<uint32_t>(s.lr_slot) - 4);
}

// A word of the stack as the dump gives it, read to judge a frame (no audit
// learns of it: only the word the walk then goes by is its result's): none
// where the dump does not give it.
std::optional<uint32_t> peek_u32(uint32_t address) {
    if (!mem().UnknownIn(address, 4).empty()) return std::nullopt;
    const uint8_t* b = mem().Translate(address, 4);
    if (b == nullptr) return std::nullopt;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// How strictly a word is taken for the return address of a function.
enum class ReturnTest {
    Call,  // after a call that leads to the function, or through a register in code whose instructions tell
    Any,   // also anywhere in a function of the compact format, which lists no calls through registers
};

// True when the word may be the return address the function f was entered
// with: a return site after a call (or branch with link) of f or of a
// function whose branches (as its instructions or the compact format list
// them) lead to f, or after a call through a register; an exception's
// return value; the start of a task's bottom function (the port plants it);
// 0 where no call of f is listed (only a branch enters f, and the stack's
// start, where the application gives it, must be there). An address after a
// call of a function that leads elsewhere is what LR kept of a call f made.
// A jump through a register that the compact format does not list is not
// counted. A call leaves its return address with bit 0 set (the core runs
// Thumb code only): a value without it is no return address.
bool may_be_return_of(const FunctionDb& db, uint32_t word, const FuncInfo* f, uint32_t entry_sp, bool on_psp,
                      ReturnTest test) {
    if (word == 0) {
        if (!return_sites_of(db, f, true).empty()) return false;
        const std::optional<uint32_t>& start = on_psp ? db.process_stack_start : db.initial_msp;
        return !start || entry_sp == *start;
    }
    if (is_exc_return(word)) return true;
    if (db.task_bottom != nullptr && code_address(word) == db.task_bottom->address) return true;
    if ((word & 1u) == 0) return false;
    const CallSite* site = nullptr;
    const FuncInfo* g = db.FindReturnSite(word, &site);
    if (g == nullptr) return false;
    if (site == nullptr)
        return g != f && g->MayReturnIndirectly(word) && (test == ReturnTest::Any || !g->instructions.empty());
    return !site->branch && call_leads_to(site->callee, f, false) != Reach::No;
}

// Whether the frames the return address leads to fit the stack above a
// frame entered at entry_sp: each frame, as its instructions or its listed
// call tell it, keeps where it saves LR a word that may be its own return
// address, up to the bottom of the stack (0 where no call of that function
// is listed), an exception's return (its frame, on this stack, holding the
// Thumb bit in xPSR) or a task's bottom. A frame that does not tell (no
// saved LR, instructions that do not tell, a word the dump does not give)
// fits, and so does what lies above it.
bool frames_above_fit(const WalkContext& ctx, uint32_t ret, uint32_t entry_sp, bool on_psp) {
    const FunctionDb& db = ctx.db;
    constexpr int kFramesJudged = 64;
    for (int frames = 0; frames < kFramesJudged; ++frames) {
        if (ret == 0) return true;
        if (is_exc_return(ret)) {
            bool frame_on_psp = (ret & 4) != 0;
            if (frame_on_psp != on_psp) return true;
            std::optional<uint32_t> xpsr = peek_u32(entry_sp + 28);
            return !xpsr || (*xpsr & (1u << 24)) != 0;
        }
        const CallSite* site = nullptr;
        const FuncInfo* g = db.FindReturnSite(ret, &site);
        if (g == nullptr) return false;
        if (g == db.stack_switcher || g == db.task_bottom) return true;
        if (site != nullptr && site->branch) site = nullptr;
        FrameAt at = call_frame(g, site, ret);
        if (!at.known || at.state.lr != FrameState::Lr::Saved) return true;
        uint32_t g_entry = entry_sp + static_cast<uint32_t>(at.state.depth);
        if (g_entry < entry_sp) return false;
        std::optional<uint32_t> word = peek_u32(g_entry - static_cast<uint32_t>(at.state.lr_slot) - 4);
        if (!word) return true;
        if (!may_be_return_of(db, *word, g, g_entry, on_psp, ReturnTest::Any)) return false;
        ret = *word;
        entry_sp = g_entry;
    }
    return true;
}

// The frame of a function of the compact format that an exception stopped
// past its entry, judged by what the stack and the exception frame's LR
// show: the bundle tells its whole frame and where it saves LR, not where
// its prologue ends or its epilogue begins, so at PC any part of it may be
// on the stack. Each state it may be in (LR still in the register with
// nothing pushed, or LR saved and the frame that deep: from where the push
// of LR ends to the whole frame) gives a return address, the word where
// that state keeps LR, or the LR word of the exception frame; the state is
// the one whose return address follows a call that leads to the function
// and whose frame above keeps, where it saves LR, a word that may be its own
// return address. An address anywhere in another function of the compact
// format counts only where no state fits otherwise, and the bottom of the
// stack (0) only where no other state fits, the deepest such state then.
// Where no state fits, or several with different depths or return
// addresses, the walk ends not confirmed, naming the function and PC.
// frame_lr: the LR the function may still hold (the exception frame's, or
// one the user typed); none: not known, so only the states that saved LR
// are judged, and where none fits the function is taken at its entry (its
// callers are then asked for).
FrameAt judge_compact_frame(const WalkContext& ctx, const FuncInfo* f, uint32_t pc, uint32_t sp,
                            std::optional<uint32_t> frame_lr, bool on_psp, std::string& cause,
                            std::vector<FrameAt>& tied) {
    struct Candidate {
        int64_t depth;
        bool saved;
        uint32_t ret;
    };
    std::vector<Candidate> all;
    int64_t whole = std::max<int64_t>(f->frame_size, 0);
    if (f->lr_offset >= 0) {
        if (frame_lr) all.push_back({0, false, *frame_lr});
        for (int64_t depth = f->lr_offset + 4; depth <= whole; depth += 4)
            if (std::optional<uint32_t> word = peek_u32(sp + static_cast<uint32_t>(depth - f->lr_offset - 4)))
                all.push_back({depth, true, *word});
    } else if (frame_lr) {
        // It never saves LR: the return address is in LR at any depth.
        for (int64_t depth = 0; depth <= whole; depth += 4) all.push_back({depth, false, *frame_lr});
    }
    // A return address after a call first; anywhere in a function of the
    // compact format next; the bottom of the stack (0) last, and of those the
    // deepest: words of 0 are common in a frame, below the saved LR too.
    std::vector<Candidate> fit;
    // The start of a task's bottom function lies at the top of every task's
    // stack, whatever function runs there: a state that reads it is weighed
    // with those that return anywhere in a function of the compact format.
    auto planted = [&](const Candidate& c) {
        return ctx.db.task_bottom != nullptr && c.ret != 0 && code_address(c.ret) == ctx.db.task_bottom->address;
    };
    for (int pass = 0; pass < 3; ++pass) {
        bool weighed = pass == 1 && std::any_of(fit.begin(), fit.end(), planted);
        if (!fit.empty() && !weighed) break;
        ReturnTest test = pass == 0 ? ReturnTest::Call : ReturnTest::Any;
        for (const Candidate& c : all) {
            uint32_t entry = sp + static_cast<uint32_t>(c.depth);
            if ((c.ret == 0) != (pass == 2) || !may_be_return_of(ctx.db, c.ret, f, entry, on_psp, test) ||
                !frames_above_fit(ctx, c.ret, entry, on_psp))
                continue;
            bool same = false;
            for (const Candidate& k : fit) same = same || (k.depth == c.depth && k.ret == c.ret);
            if (!same) fit.push_back(c);
        }
    }
    if (fit.size() > 1 && fit.front().ret == 0) fit.erase(fit.begin(), fit.end() - 1);
    FrameAt at;
    if (fit.empty() && !frame_lr) {
        at.known = true;
        at.assumption = format_text("the frame of `%s` taken at its entry at pc = %08x, which the bundle does not show",
                                    f->DisplayName().c_str(), pc);
        return at;
    }
    auto frame_of = [&](const Candidate& c) {
        FrameAt at;
        at.known = true;
        at.state.depth = c.depth;
        if (c.saved) {
            at.state.lr = FrameState::Lr::Saved;
            at.state.lr_slot = f->lr_offset;
        } else {
            at.lr_in_frame = true;
        }
        at.assumption = format_text(
            "the frame of `%s` at pc = %08x judged %lld bytes deep from the stack, which the bundle does not show",
            f->DisplayName().c_str(), pc, static_cast<long long>(c.depth));
        return at;
    };
    if (fit.size() > 1)
        for (const Candidate& c : fit) tied.push_back(frame_of(c));
    if (fit.size() != 1) {
        std::string depths;
        for (const Candidate& c : fit) depths += format_text("%s%lld", depths.empty() ? "" : ", ", static_cast<long long>(c.depth));
        cause = fit.empty() ? format_text("`%s` stopped at pc = %08x: no state of its frame fits the stack",
                                          f->DisplayName().c_str(), pc)
                            : format_text("`%s` stopped at pc = %08x: the stack fits its frame %s bytes deep, which "
                                          "the bundle does not tell apart",
                                          f->DisplayName().c_str(), pc, depths.c_str());
        return at;
    }
    return frame_of(fit.front());
}

// A call leaves its return address in LR, never 0: a caller the call graph
// offers by a call for a function whose return address the dump gives as 0
// is one the dump contradicts. A branch leaves no return address, so a
// function that only branches enter gets no caller, and the check of the
// stack's start decides the chain that ends at it.
void zero_with_caller(const FuncInfo* f, const Footing& footing, WalkState& state) {
    if (!state.zero_caller.empty()) return;
    std::string text = format_text("`%s` has a saved LR of 0, which no call leaves; its caller is the call graph's",
                                   f->DisplayName().c_str());
    state.zero_caller = footing.whole_frame.empty() ? text : text + " (" + footing.whole_frame + ")";
}

// Where nothing checks the start of the stack a saved LR of 0 was given a
// caller on, the chain past it is the call graph's, which nothing confirms.
bool zero_unchecked(WalkState& state) {
    if (state.zero_caller.empty()) return false;
    state.unchecked = true;
    state.End(state.zero_caller);
    return true;
}

// A chain whose end cannot be checked against the start of its stack ends
// "(done)" and says so on a line of its own; where it stands on a frame of
// the compact format whose state at PC the bundle does not show, the line
// names that frame. True when the walk read past such a frame and the line
// is printed.
bool unchecked_on_whole_frame(const WalkContext& ctx, uint32_t sp, const Footing& footing, WalkState& state) {
    if (!footing.read_past_whole_frame) return false;
    state.unchecked = true;
    LOG_WARN("%sthe chain's end (sp = %08x) could not be checked against the start of its stack (%s)",
             ctx.prefix.c_str(), sp, footing.whole_frame.c_str());
    return true;
}

// At a task's bottom frame the walk must have reached the end of the task's
// stack: the port starts a task there, on an 8-byte boundary, less 8 bytes of
// that alignment at most, in a heap block of 8-byte steps that may hold 16
// bytes more than asked for (heap_4 does not split off a rest of up to 16
// bytes). So the frame lies 0 to 24 bytes below the block's end, a multiple
// of 8. A port may keep a guard above a task's first frame, which the dump
// does not tell: a frame further below the end is not taken for a
// contradiction, but the walk says that its end could not be checked.
void check_task_bottom(const WalkContext& ctx, uint32_t sp, const Footing& footing, WalkState& state) {
    std::optional<uint32_t> end = ctx.task_stack_end ? ctx.task_stack_end(sp) : std::nullopt;
    if (!end) {
        if (!zero_unchecked(state)) unchecked_on_whole_frame(ctx, sp, footing, state);
        state.unchecked = true;
        return;
    }
    if (sp > *end || (*end - sp) % 8 != 0) {
        contradiction(
            state, footing,
            format_text("the task's bottom frame is at sp = %08x, not at the end of its stack (%08x)", sp, *end));
    } else if (*end - sp <= 24) {
        state.start_met = true;
    } else if (!zero_unchecked(state) && !unchecked_on_whole_frame(ctx, sp, footing, state)) {
        state.unchecked = true;
        LOG_WARN(
            "%sthe chain's end (sp = %08x) could not be checked against the start of the task's stack, %u bytes "
            "below its end (%08x)",
            ctx.prefix.c_str(), sp, *end - sp, *end);
    }
}

// A walk that reaches the bottom of a stack must end where that stack
// started: the main stack at the stack pointer the application's vector
// table gives, the process stack at the value its reset code writes into
// PSP. That check decides, also where a saved LR of 0 was read after an
// assumption (a bottom that meets it after a saved LR of 0 given a caller
// by the call graph is still not confirmed). Where nothing gives the start,
// the walk says so on a line of its own.
void check_stack_start(const WalkContext& ctx, bool on_psp, uint32_t sp, const Footing& footing, WalkState& state) {
    const std::optional<uint32_t>& start = on_psp ? ctx.db.process_stack_start : ctx.db.initial_msp;
    const char* stack = on_psp ? "process" : "main";
    if (start) {
        if (sp != *start)
            contradiction(state, footing,
                          format_text("the bottom frame is at sp = %08x, not at the start of the %s stack (%08x)", sp,
                                      stack, *start));
        else
            state.start_met = true;
        return;
    }
    state.unchecked = true;
    if (zero_unchecked(state) || unchecked_on_whole_frame(ctx, sp, footing, state)) return;
    LOG_WARN(
        "%sthe chain's end (sp = %08x) could not be checked against the start of the %s stack, which the "
        "application does not give",
        ctx.prefix.c_str(), sp, stack);
}

// Prints the frames from the top function outwards, from the stack pointer
// the top function was entered with. Returns the frames printed; lr holds
// the value at which the walk stopped (0 at the bottom of the stack or where
// the walk ended, an EXC_RETURN value, or an invalid return address),
// entry_sp the stack pointer the last frame printed was entered with.
int print_frames(const WalkContext& ctx, const FuncInfo* top, int64_t top_depth, uint32_t& entry_sp, uint32_t& lr,
                 LrSource source, Footing& footing, WalkState& state) {
    const char* p = ctx.prefix.c_str();
    const FuncInfo* f = top;
    const CallSite* site = nullptr;
    int64_t depth = top_depth;
    std::set<std::pair<const FuncInfo*, uint32_t>> seen;
    bool last = false;  // the walk ends after this frame's line
    for (int index = 0;;) {
        // A damaged stack can lead the walk back to a frame it has printed.
        if (!last && !seen.emplace(f, entry_sp).second) {
            LOG_ERR("%scall stack loops back to `%s` (sp = %08x). abort", p, f->DisplayName().c_str(),
                    entry_sp - static_cast<uint32_t>(depth));
            state.End(format_text("the call stack loops back to `%s`", f->DisplayName().c_str()));
            lr = 0;
            return index;
        }
        state.chain.push_back(frame_text(ctx, f, site));
        log_printf(LOG_TAG_PROGRESS "%s%2d. ├─ %-65s", p, index, state.chain.back().c_str());
        if (!f->note.empty()) log_printf("(" YELLOW_TEXT("%s") ")", f->note.c_str());
        log_printf("\n");
        uint32_t frame_sp = entry_sp - static_cast<uint32_t>(depth);
        // The top frame as deep as it is at PC; the others as the function lists them.
        if (ctx.memory) print_target_words(frame_sp, index == 0 ? depth : f->frame_size, frame_sp);
        ++index;
        // A word the dump did not give puts the next frame nowhere: the walk
        // ends here, and its audit tells what the dump lacked.
        if (last || !ctx.audit->Sound()) {
            lr = 0;
            return index;
        }
        if (lr == 0 || is_exc_return(lr)) return index;

        const CallSite* next_site;
        const FuncInfo* g = ctx.db.FindReturnSite(lr, &next_site);
        if (g == nullptr) {
            LOG_ERR("%sinvalid lr = 0x%08x", p, lr);
            std::string text = format_text("the return address %08x lies in no function", lr);
            if (source == LrSource::Stack && !ctx.db.app_path.empty())
                contradiction(state, footing, text + " read from the stack");
            else
                state.End(text);
            return index;
        }
        // A branch leaves no return address.
        if (next_site != nullptr && next_site->branch) next_site = nullptr;
        // The walk ends after the frame of g, printed as far as it is known.
        auto end_at_g = [&](const CallSite* shown) {
            f = g;
            site = shown;
            depth = 0;
            last = true;
        };
        // A task's bottom is no call: the port plants its start as the task's return address.
        bool planted = g == ctx.db.task_bottom && code_address(lr) == g->address;
        if (source != LrSource::Graph && !planted) {
            bool from_dump = source == LrSource::Stack || source == LrSource::Frame;
            if (next_site == nullptr && !g->MayReturnIndirectly(lr)) {
                std::string text =
                    format_text("the return address %08x follows no call in `%s`", lr, g->DisplayName().c_str());
                if (from_dump)
                    contradiction(state, footing, text);
                else
                    state.End(text);
                end_at_g(nullptr);
                continue;
            }
            Reach reach = next_site != nullptr ? call_leads_to(next_site->callee, f) : Reach::Yes;
            if (reach == Reach::No || (reach == Reach::Maybe && next_site->callee != nullptr)) {
                std::string text = format_text("`%s%+d` calls `%s`, which does not lead to `%s`",
                                               g->DisplayName().c_str(), static_cast<int>(next_site->offset),
                                               next_site->callee->DisplayName().c_str(), f->DisplayName().c_str());
                if (reach == Reach::No && from_dump)
                    contradiction(state, footing, text);
                else
                    state.End(text);
                end_at_g(next_site);
                continue;
            }
        }
        FrameAt at;
        if (planted) {
            at.known = true;
            at.state.depth = g->frame_size;
            at.state.lr = FrameState::Lr::Lost;
        } else {
            at = call_frame(g, next_site, lr);
        }
        if (!at.known) {
            state.End(format_text("the frame of `%s` at its call returning to %08x is not known from its instructions",
                                  g->DisplayName().c_str(), lr));
            end_at_g(next_site);
            continue;
        }
        if (g == ctx.db.task_bottom) {
            state.task_bottom = true;
            std::string misfit = state.misfit, unended = state.unended;
            check_task_bottom(ctx, entry_sp, footing, state);
            if (state.misfit != misfit || state.unended != unended) {
                end_at_g(next_site);
                continue;
            }
        }
        uint32_t caller_entry = entry_sp + static_cast<uint32_t>(at.state.depth);
        if (g == ctx.db.stack_switcher) {
            // The stack the walk leaves is not the one whose start it meets.
            zero_unchecked(state);
            // The switcher keeps the stack pointer of the stack it left where
            // the function it called begins.
            uint32_t sp = read_u32(entry_sp);
            caller_entry = sp + static_cast<uint32_t>(g->frame_size);
            at.state.depth = g->frame_size;
            lr = g->SavedLr(sp, g->frame_size);
            source = LrSource::Stack;
            footing.Read();
        } else if (at.state.lr == FrameState::Lr::Saved) {
            lr = saved_lr(at.state, caller_entry);
            source = LrSource::Stack;
            footing.Read();
        } else {
            lr = 0;
            source = LrSource::Graph;  // nothing read: what follows comes from the call graph
        }
        if (lr == 0) {
            // No return address on the stack: the bottom of the stack, unless
            // the call graph knows where the function returns. Where an
            // assumption put the walk, the check of the stack's start decides.
            const FuncInfo* invoke = g->name == "cb_assertion" ? ctx.db.FindByName("invoke_evt_cb") : nullptr;
            bool chosen = false;
            if (invoke != nullptr) {
                // The platform enters cb_assertion from a fixed place of invoke_evt_cb.
                lr = invoke->address + 32;
                source = LrSource::Graph;
            } else if (!caller_from_graph(ctx, g, lr, chosen, state, source == LrSource::Stack)) {
                last = true;
            }
            if (chosen && source == LrSource::Stack) zero_with_caller(g, footing, state);
            if (chosen) {
                source = LrSource::Graph;
                if (footing.assumption.empty())
                    footing.assumption =
                        format_text("the caller of `%s` taken from the call graph", g->DisplayName().c_str());
            }
        }
        f = g;
        site = next_site;
        depth = at.state.depth;
        entry_sp = caller_entry;
    }
}

int walk(const WalkContext& ctx, const RegisterSet& regs, uint32_t lr, WalkStart start, bool lr_from_frame,
         bool lr_search, int level, Footing footing, WalkState& state);

// Where the stack fits several states of an interrupted frame of the
// compact format one frame up, the walk is tried from each, unseen, to its
// end: a state whose walk the dump contradicts (a return address that
// follows no call leading to the frame below or lies in no function, a
// bottom frame away from its stack's start) is not the one. Where the others
// give one chain, that chain is the walk's (from the state whose bottom
// meets its stack's start, else the frame whole); where they give several,
// the one whose bottom meets its stack's start, when only one chain does;
// where none does, the frame whole, as the bundle lists it, when it is among
// them (its end is then told as unchecked). Nothing is taken where a tried
// walk met a question for a caller or another frame it could not judge, or
// a word the dump does not give. None: the tie stands.
std::optional<FrameAt> settle_tie(const WalkContext& ctx, const RegisterSet& regs, uint32_t lr, WalkStart start,
                                  bool lr_from_frame, bool lr_search, int level, const Footing& footing,
                                  const WalkState& state, const std::vector<FrameAt>& tied, int64_t whole) {
    struct Tried {
        const FrameAt* top;
        WalkState state;
    };
    std::vector<Tried> kept;
    for (const FrameAt& top : tied) {
        TrialWalk trial;
        trial.level = level;
        trial.top = top;
        WalkContext tried = ctx;
        tried.trial = &trial;
        tried.memory = false;
        LogMute mute;
        ReadAudit audit(true);
        tried.audit = &audit;
        Tried t{&top, state};
        try {
            walk(tried, regs, lr, start, lr_from_frame, lr_search, level, footing, t.state);
        } catch (const MemAccessException&) {
            continue;  // the state leads out of the dump's memory
        }
        if (trial.withheld || !audit.Sound()) return std::nullopt;
        if (!t.state.contradicted) kept.push_back(std::move(t));
    }
    if (kept.empty()) return std::nullopt;
    auto one_chain = [](const std::vector<const Tried*>& all) {
        for (const Tried* t : all)
            if (t->state.chain != all.front()->state.chain) return false;
        return true;
    };
    std::vector<const Tried*> all, met;
    for (const Tried& t : kept) {
        all.push_back(&t);
        if (t.state.done && t.state.start_met && !t.state.unchecked && !t.state.Ended()) met.push_back(&t);
    }
    const Tried* listed = nullptr;  // the frame whole, as the bundle lists it
    for (const Tried* t : all)
        if (t->top->state.depth == whole) listed = t;
    if (one_chain(all)) return *(!met.empty() ? met.front() : listed != nullptr ? listed : all.front())->top;
    if (!met.empty()) return one_chain(met) ? std::optional<FrameAt>(*met.front()->top) : std::nullopt;
    // No chain meets its stack's start: the frame whole, as the walk takes a
    // frame of the compact format elsewhere, where its walk ends "(done)"
    // (with the line that its end was not checked).
    if (listed != nullptr && listed->state.done && !listed->state.Ended()) return *listed->top;
    return std::nullopt;
}

// The walk from PC through one stack and, at an exception return, on into
// the next.
int walk(const WalkContext& ctx, const RegisterSet& regs, uint32_t lr, WalkStart start, bool lr_from_frame,
         bool lr_search, int level, Footing footing, WalkState& state) {
    const char* p = ctx.prefix.c_str();
    state.guessing = state.guessing || start == WalkStart::Guessed;
    bool on_psp = (regs.control & 2) != 0;
    Register sp_register = on_psp ? kRegPsp : kRegMsp;
    for (Register r : {kRegPc, kRegControl, sp_register}) {
        if (!regs.Known(r)) {
            state.End(regs.Cause(r));
            return -1;
        }
    }
    uint32_t sp = regs.value(sp_register);
    const FuncInfo* f = ctx.db.FindContaining(regs.pc);
    if (f == nullptr) {
        LOG_ERR("%scould not find a function for pc = 0x%08x", p, regs.pc);
        state.End(format_text("no function holds pc = %08x", regs.pc));
        return -1;
    }
    if (!f->IsAnonymous())
        LOG_PROGRESS("%stop function @pc is `%s` (%s@%08x)", p, f->name.c_str(), ctx.sources.At(regs.pc).c_str(),
                     regs.pc);
    bool within = start == WalkStart::Registers || (level == 0 && ctx.pc_read_by_code);
    if (!f->IsInstructionAt(regs.pc, within)) {
        contradiction(state, footing,
                      format_text("pc = %08x lies at no instruction of `%s`", regs.pc, f->DisplayName().c_str()));
        return 0;
    }
    FrameAt top = top_frame(f, regs.pc, within);
    // A function of the compact format an exception stopped past its entry
    // may be anywhere in its prologue or epilogue: the stack and the
    // exception frame's LR tell how deep its frame is.
    // So may one whose stopped registers the user typed (no exception frame
    // tells its LR then, unless LR was typed too).
    bool typed_stop = start == WalkStart::Guessed && level == 0 && !ctx.pc_read_by_code;
    if (ctx.trial != nullptr && ctx.trial->level == level) {
        top = ctx.trial->top;
    } else if (((start == WalkStart::Frame && lr_from_frame) || typed_stop) && !top.assumption.empty() &&
               (lr_from_frame || !lr_search || f->lr_offset >= 0)) {
        std::string cause;
        std::optional<uint32_t> frame_lr =
            lr_from_frame || !lr_search ? std::optional<uint32_t>(lr) : std::nullopt;
        std::vector<FrameAt> tied;
        top = judge_compact_frame(ctx, f, regs.pc, sp, frame_lr, on_psp, cause, tied);
        if (!tied.empty()) {
            if (ctx.trial != nullptr)
                ctx.trial->withheld = true;
            else if (std::optional<FrameAt> settled =
                         settle_tie(ctx, regs, lr, start, lr_from_frame, lr_search, level, footing, state, tied,
                                    std::max<int64_t>(f->frame_size, 0)))
                top = *settled;
        }
        if (!top.known) {
            state.End(cause);
            LOG_PROGRESS("%sCall stack:", p);
            log_printf(LOG_TAG_PROGRESS "%s%2d. ├─ %-65s\n", p, 0, frame_text(ctx, f, nullptr).c_str());
            return 0;
        }
    }
    if (!top.known) {
        state.End(format_text("the frame of `%s` at pc = %08x is not known from its instructions",
                              f->DisplayName().c_str(), regs.pc));
        return 0;
    }
    if (!top.assumption.empty() && footing.assumption.empty()) footing.assumption = top.assumption;
    // The line that names the frame a chain stands on names the one an
    // exception stopped, whose word the walk is likeliest to misread.
    if (!top.assumption.empty() && (footing.whole_frame.empty() || start == WalkStart::Frame))
        footing.whole_frame = top.assumption;
    uint32_t entry_sp = sp + static_cast<uint32_t>(top.state.depth);
    // The return address: the saved LR where the frame keeps it; else the
    // exception frame's LR word while the function has not saved LR; else
    // the LR given; else a caller from the call graph.
    LrSource source = LrSource::Typed;
    if (top.state.lr == FrameState::Lr::Saved) {
        uint32_t saved = saved_lr(top.state, entry_sp);
        // Until the function writes LR again, the exception frame's LR word
        // is the value it saved.
        if (lr_from_frame && top.state.lr_live && lr != saved) {
            contradiction(state, footing,
                          format_text("the exception frame's LR %08x is not the return address %08x `%s` saved", lr,
                                      saved, f->DisplayName().c_str()));
            LOG_PROGRESS("%sCall stack:", p);
            log_printf(LOG_TAG_PROGRESS "%s%2d. ├─ %-65s\n", p, 0, frame_text(ctx, f, nullptr).c_str());
            return 0;
        }
        if (lr_search) {
            const CallSite* site;
            if (ctx.db.FindReturnSite(saved, &site) != nullptr) LOG_DBG("%sLR detected as 0x%08x", p, saved);
        } else if (lr != saved) {
            LOG_WARN("%s`lr` (%08x) not equal to value in stack (%08x). ignored.", p, lr, saved);
        }
        lr = saved;
        source = LrSource::Stack;
        footing.Read();
    } else if (top.state.lr == FrameState::Lr::InRegister && lr_from_frame &&
               (top.lr_in_frame || lr == 0 || is_exc_return(lr) || follows_call_of(ctx.db, lr, f) ||
                entered_without_listed_call(ctx.db, lr, f))) {
        // The exception frame's LR where it is a return address following a
        // call of the function (or the bottom's 0, or an exception's return
        // value), or where the call graph names no caller and that LR tells
        // how the function was entered: the return address the function was
        // entered with. Else its callers are asked for, as for any
        // interrupted leaf.
        if (lr == kLrAtReset) lr = 0;
        source = LrSource::Frame;
    } else if ((lr_search || lr_from_frame) && is_reset_entry(ctx.db, f)) {
        // The function the reset vector enters, which nothing calls, is the
        // bottom of the stack it runs on: the check of that stack's start
        // decides.
        lr = 0;
        source = LrSource::Frame;
    } else if (top.state.lr == FrameState::Lr::Lost || lr_search) {
        bool chosen = false;
        uint32_t frame_lr = lr;
        switch (choose_caller(ctx, f, lr)) {
            case Choice::Chosen: chosen = true; break;
            case Choice::None:
                state.End(format_text("no caller of `%s` could be chosen", f->DisplayName().c_str()));
                return -2;
            case Choice::Unanswered:
                state.End(format_text("the question for a caller of `%s` was not answered", f->DisplayName().c_str()));
                return -2;
        }
        source = LrSource::Graph;
        if (chosen && footing.assumption.empty())
            footing.assumption = format_text("the caller of `%s` taken from the call graph", f->DisplayName().c_str());
        // An interrupted function whose instructions (or, in the compact
        // format, its want of a frame) show LR untouched since its entry returns where the exception frame's LR says: a
        // caller returning elsewhere is not the one that entered it (it came by a tail call or through a register).
        bool lr_intact = top.state.lr == FrameState::Lr::InRegister && top.assumption.empty();
        if (lr_from_frame && lr_intact && code_address(lr) != code_address(frame_lr))
            state.End(format_text("the caller chosen for `%s` returns to %08x, the exception frame's LR is %08x",
                                  f->DisplayName().c_str(), lr, frame_lr));
    }
    if (lr == 0 && source != LrSource::Graph) {
        // Entered with LR = 0, the bottom of a stack, unless the call graph
        // knows where the function returns.
        bool chosen = false;
        if (!caller_from_graph(ctx, f, lr, chosen, state, source == LrSource::Stack || source == LrSource::Frame))
            return -2;
        if (chosen && source != LrSource::Typed) zero_with_caller(f, footing, state);
        if (chosen) {
            source = LrSource::Graph;
            if (footing.assumption.empty())
                footing.assumption =
                    format_text("the caller of `%s` taken from the call graph", f->DisplayName().c_str());
        }
    }
    if (lr != 0 && !is_exc_return(lr) && ctx.db.FindContaining(lr) == nullptr) {
        LOG_WARN("%scould not determine where to return (lr = %08x). abort", p, lr);
        std::string text = format_text("the return address %08x lies in no function", lr);
        if (source == LrSource::Stack && !ctx.db.app_path.empty())
            contradiction(state, footing, text + " read from the stack");
        else
            state.End(text);
        return -3;
    }
    LOG_PROGRESS("%sCall stack:", p);
    int frames = print_frames(ctx, f, top.state.depth, entry_sp, lr, source, footing, state);
    if (!is_exc_return(lr)) {
        // A walk ended by a word the dump does not give has met no bottom.
        if (frames >= 1 && !state.Ended() && !state.task_bottom && ctx.audit->Sound())
            check_stack_start(ctx, on_psp, entry_sp, footing, state);
        state.done = frames >= 1;
        return 0;
    }
    if (level >= kMaxExceptionReturns) {
        LOG_ERR("%stoo many nested exception returns. abort", p);
        state.End("too many nested exception returns");
        return -3;
    }

    bool thread = (lr & 0xF) >= 8;
    bool psp = (lr & 4) != 0;
    bool extended = (lr & 0x10) == 0;
    LOG_INFO("%sEXC_RETURN to %s (%s). continue to recover the call stack.", p, thread ? "thread mode" : "handler mode",
             psp ? "psp" : "msp");
    state.chain.push_back(format_text("| %08x", lr));
    RegisterSet next = regs;
    next.control = (thread ? 1u : 0u) | (psp ? 2u : 0u) | (extended ? 4u : 0u);
    // On the stack the frames above were walked on, the exception frame
    // begins where the last of them (the handler) began; the other stack
    // pointer still holds the value it had at the exception.
    Register frame_register = psp ? kRegPsp : kRegMsp;
    uint32_t frame_at = entry_sp;
    if (psp != on_psp) {
        if (!regs.Known(frame_register)) {
            state.End(regs.Cause(frame_register));
            return -1;
        }
        frame_at = regs.value(frame_register);
        footing = Footing();
        zero_unchecked(state);
    }
    ExceptionFrame frame = TargetRef<ExceptionFrame>(frame_at).get();
    footing.Read();
    if (!ctx.audit->Sound()) return 0;
    // An exception entered with the stack pointer 4 bytes off its 8-byte
    // alignment pushed a word of padding above the frame (xPSR bit 9).
    uint32_t padding = (frame.xpsr & (1u << 9)) != 0 ? 4 : 0;
    next.value(frame_register) = frame_at + exception_frame_bytes(extended) + padding;
    for (Register r : {kRegPc, kRegControl, frame_register}) {
        next.state[r] = RegisterState::Given;
        next.why[r].clear();
    }
    // A frame whose PC lies in no function (a call through a bad pointer)
    // goes on from its LR as the PC, and ends as any other walk.
    bool pc_found = exception_frame_pc(ctx.db, frame, p, next.pc);
    return walk(ctx, next, frame.lr, pc_found ? WalkStart::Frame : WalkStart::Guessed, pc_found, true, level + 1,
                footing, state);
}

}  // namespace

int walk_call_stack(const WalkContext& given, const RegisterSet& regs, uint32_t lr, bool lr_search) {
    WalkContext ctx = given;
    std::optional<ReadAudit> own_audit;
    if (ctx.audit == nullptr) ctx.audit = &own_audit.emplace();
    WalkState state;
    state.unended = ctx.start_cause;
    state.guessing = ctx.flagged_guess;
    int result = walk(ctx, regs, lr, ctx.start, ctx.lr_from_frame, lr_search, 0, Footing(), state);
    // Whatever the stack's start says, a chain that went on past a saved LR
    // of 0 by a caller of the call graph is not the dump's.
    if (!state.zero_caller.empty()) state.End(state.zero_caller);
    const char* p = ctx.prefix.c_str();
    if (!ctx.audit->Confirms(p, "the call stack")) return result;
    if (!state.misfit.empty()) {
        std::string app = ctx.db.app_path.empty() ? std::string("the bundle") : ctx.db.app_path;
        LOG_ERR("%snot confirmed: the call stack; %s (is %s the application that ran?)", p, state.misfit.c_str(),
                app.c_str());
        mem().set_misfit();
    } else if (!state.unended.empty() || !state.done) {
        LOG_ERR("%snot confirmed: the call stack; %s", p,
                state.unended.empty() ? "the walk printed no frame" : state.unended.c_str());
        if (!ctx.flagged_guess) mem().set_unexplained();
    } else {
        LOG_OK("%s────┴───── (done)", p);
    }
    return result;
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
        if (name == "pc" || name == "sp") {
            Register r = name == "pc" ? kRegPc : (next.regs.control & 2) != 0 ? kRegPsp : kRegMsp;
            next.regs.value(r) = value;
            next.regs.state[r] = RegisterState::Given;
            next.regs.why[r].clear();
            next.typed = true;
            next.pc_typed = next.pc_typed || r == kRegPc;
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
    state.pc_typed = opts.pc != 0;
    WalkContext ctx{db, sources, opts.memory_wanted, ""};
    ctx.task_stack_end = [&](uint32_t sp) { return task_stack_end_at(db, opts, sp); };
    auto walk = [&] {
        ctx.start = state.typed ? WalkStart::Guessed : WalkStart::Registers;
        ctx.pc_read_by_code = !state.pc_typed;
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
