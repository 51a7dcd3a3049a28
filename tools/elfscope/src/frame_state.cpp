#include "frame_state.h"

#include <algorithm>
#include <array>
#include <string>

#include "line_parse.h"
#include "text_util.h"

namespace elfscope {

namespace {

std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// The operands, comment ("@ ...") cut off, split at the commas outside
// braces and brackets. An instruction has a few; anything past the last
// kept one stays in it. No allocation: every line of a disassembly passes.
class Operands {
public:
    explicit Operands(std::string_view text) {
        text = trim(text.substr(0, text.find('@')));
        int nesting = 0;
        size_t from = 0;
        for (size_t i = 0; i < text.size() && count_ + 1 < kMax; ++i) {
            char c = text[i];
            if (c == '{' || c == '[') ++nesting;
            if ((c == '}' || c == ']') && nesting > 0) --nesting;
            if (c == ',' && nesting == 0) {
                items_[count_++] = trim(text.substr(from, i - from));
                from = i + 1;
            }
        }
        if (!text.empty()) items_[count_++] = trim(text.substr(from));
    }
    size_t size() const { return count_; }
    std::string_view operator[](size_t i) const { return i < count_ ? items_[i] : std::string_view(); }

private:
    static constexpr size_t kMax = 8;
    std::array<std::string_view, kMax> items_{};
    size_t count_ = 0;
};

// True when the operands (comment aside) may name SP, r7, LR or PC: only
// then can an instruction outside the branches and the register-list
// transfers change what the frame state follows. A name that merely
// contains those letters only costs the full reading.
bool may_name_frame_register(std::string_view operands) {
    operands = operands.substr(0, operands.find('@'));
    for (size_t i = 0; i + 1 < operands.size(); ++i) {
        char a = operands[i], b = operands[i + 1];
        if ((a == 's' && b == 'p') || (a == 'r' && b == '7') || (a == 'l' && b == 'r') || (a == 'p' && b == 'c'))
            return true;
    }
    return false;
}

// "#12", "#-4", "#0x1c".
std::optional<int64_t> immediate(std::string_view token) {
    token = trim(token);
    if (token.empty() || token[0] != '#') return std::nullopt;
    token.remove_prefix(1);
    bool negative = !token.empty() && token[0] == '-';
    if (negative) token.remove_prefix(1);
    int64_t value = 0;
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        token.remove_prefix(2);
        if (token.empty() || token.size() > 8) return std::nullopt;
        for (char c : token) {
            if (!is_hex(c)) return std::nullopt;
            value = value * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
    } else {
        if (token.empty() || token.size() > 10) return std::nullopt;
        for (char c : token) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
    }
    return negative ? -value : value;
}

// The register names of "{...}".
std::vector<std::string> register_list(std::string_view token) {
    size_t open = token.find('{'), close = token.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return {};
    return expand_reg_list(token.substr(open + 1, close - open - 1));
}

struct ListBytes {
    int64_t total = 0;
    int64_t below_lr = -1;  // bytes of the registers before lr in the list; -1 without lr
    bool pc = false, r7 = false;
};

ListBytes list_bytes(const std::vector<std::string>& names) {
    ListBytes b;
    for (const std::string& n : names) {
        if (n == "lr" || n == "r14") b.below_lr = b.total;
        if (n == "pc" || n == "r15") b.pc = true;
        if (n == "r7") b.r7 = true;
        b.total += saved_register_bytes(n);
    }
    return b;
}

bool one_of(std::string_view m, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), m) != names.end();
}

bool starts(std::string_view m, std::string_view prefix) { return m.substr(0, prefix.size()) == prefix; }

// Instructions that write no register named as their first operand.
bool writes_no_first_operand(std::string_view m) {
    return starts(m, "str") || starts(m, "stm") || starts(m, "vst") || starts(m, "push") || starts(m, "vpush") ||
           starts(m, "it") ||
           one_of(m, {"b",   "bl",    "blx",   "bx",  "cbz", "cbnz", "tbb", "tbh", "cmp",  "cmn", "tst",
                      "teq", "vcmp",  "vcmpe", "nop", "msr", "vmsr", "dsb", "dmb", "isb",  "svc", "bkpt",
                      "udf", "cpsid", "cpsie", "wfi", "wfe", "sev",  "pld", "pli", "yield"});
}

// Instructions whose first two operands are both written.
bool writes_two(std::string_view m) { return one_of(m, {"ldrd", "ldrexd", "umull", "smull", "umlal", "smlal"}); }

// The memory operand "[base...]" and its base register.
std::string_view memory_base(std::string_view token) {
    if (token.empty() || token[0] != '[') return {};
    size_t end = token.find_first_of(",]");
    return end == std::string_view::npos ? std::string_view() : trim(token.substr(1, end - 1));
}

// How a load or store moves SP when SP is its base: "[sp, #-4]!" (before)
// or "[sp], #4" (after). Bytes the depth grows by; the offset of the word
// accessed from the stack pointer before the instruction is `at`.
std::optional<int64_t> sp_writeback(const Operands& tokens, size_t mem, int64_t& at) {
    std::string_view t = tokens[mem];
    if (memory_base(t) != "sp") return std::nullopt;
    if (!t.empty() && t.back() == '!') {
        size_t comma = t.find(',');
        std::optional<int64_t> n = comma == std::string_view::npos
                                       ? std::optional<int64_t>(0)
                                       : immediate(t.substr(comma + 1, t.rfind(']') - comma - 1));
        if (!n) return std::nullopt;
        at = *n;
        return -*n;
    }
    if (t == "[sp]" && mem + 1 < tokens.size()) {
        std::optional<int64_t> n = immediate(tokens[mem + 1]);
        if (!n) return std::nullopt;
        at = 0;
        return -*n;
    }
    return std::nullopt;
}

bool is_it(std::string_view raw) {
    if (raw.size() < 2 || raw.size() > 5 || raw.substr(0, 2) != "it") return false;
    return std::all_of(raw.begin() + 2, raw.end(), [](char c) { return c == 't' || c == 'e'; });
}

}  // namespace

std::optional<StackOp> decode_stack_op(uint32_t offset, std::string_view raw, std::string_view operands,
                                       uint32_t function_address) {
    StackOp op;
    op.offset = offset;
    if (is_it(raw)) {
        op.flow = StackOp::Flow::It;
        op.it_count = static_cast<uint8_t>(raw.size() - 1);
        op.it_then = 1;
        for (size_t k = 2; k < raw.size(); ++k)
            if (raw[k] == 't') op.it_then |= static_cast<uint8_t>(1u << (k - 1));
        return op;
    }
    std::string_view m = strip_condition(raw);
    // Calls need no operands; most other instructions touch none of the
    // registers followed and are passed by before their operands are split.
    if (m == "bl" || m == "blx") {
        op.lr_effect = StackOp::Lr::Clobber;
        return op;
    }
    bool list_transfer = starts(m, "push") || starts(m, "vpush") || starts(m, "pop") || starts(m, "vpop") ||
                         starts(m, "ldm") || starts(m, "stm") || starts(m, "vldm") || starts(m, "vstm");
    bool flow = m == "b" || m == "cbz" || m == "cbnz" || m == "bx" || m == "tbb" || m == "tbh";
    if (!list_transfer && !flow && !may_name_frame_register(operands)) return std::nullopt;
    const Operands t(operands);
    auto first = [&](size_t i) { return t[i]; };

    // Branches.
    if (m == "b" || m == "cbz" || m == "cbnz") {
        std::string_view target = m == "b" ? first(0) : first(1);
        size_t end = 0;
        while (end < target.size() && is_hex(target[end])) ++end;
        if (end == 0) return std::nullopt;
        op.flow = StackOp::Flow::Branch;
        op.target = read_hex_u32(target.substr(0, end)) - function_address;
        op.conditional = m != "b" || raw != "b";
        return op;
    }
    if (m == "bx") {
        op.flow = first(0) == "lr" ? StackOp::Flow::Return : StackOp::Flow::Jump;
        return op;
    }
    if (m == "tbb" || m == "tbh") {
        op.flow = StackOp::Flow::Table;
        return op;
    }

    // Saves and restores of a register list on the stack.
    bool push = m == "push" || m == "vpush";
    bool pop = m == "pop" || m == "vpop";
    bool store_multiple = one_of(m, {"stmdb", "stmfd", "vstmdb"});
    bool load_multiple = one_of(m, {"ldm", "ldmia", "ldmfd", "vldmia", "vldm"});
    if (push || pop || ((store_multiple || load_multiple) && first(0) == "sp!")) {
        ListBytes b = list_bytes(register_list(push || pop ? first(0) : first(1)));
        if (push || store_multiple) {
            op.sp_effect = StackOp::Sp::Add;
            op.sp = static_cast<int32_t>(b.total);
            if (b.below_lr >= 0) {
                op.lr_effect = StackOp::Lr::Save;
                op.lr = static_cast<int32_t>(b.total - b.below_lr - 4);
            }
            return op;
        }
        op.sp_effect = StackOp::Sp::Add;
        op.sp = static_cast<int32_t>(-b.total);
        if (b.below_lr >= 0) {
            op.lr_effect = StackOp::Lr::Restore;
            op.lr = static_cast<int32_t>(-(b.below_lr + 4));
        }
        if (b.r7) op.r7_effect = StackOp::R7::Unknown;
        if (b.pc) op.flow = StackOp::Flow::Return;
        return op;
    }
    if (load_multiple) {  // another base: the list is written
        ListBytes b = list_bytes(register_list(first(1)));
        if (b.below_lr >= 0) op.lr_effect = StackOp::Lr::Clobber;
        if (b.r7) op.r7_effect = StackOp::R7::Unknown;
        if (b.pc) op.flow = StackOp::Flow::Jump;
        if (first(0) == "sp" || first(0) == "sp!") op.sp_effect = StackOp::Sp::Unknown;
        if (b.below_lr < 0 && !b.r7 && !b.pc && op.sp_effect == StackOp::Sp::Keep) return std::nullopt;
        return op;
    }

    // Single loads and stores that move SP (a push or pop of one register).
    bool store = starts(m, "str") || starts(m, "vstr");
    bool load = starts(m, "ldr") || starts(m, "vldr");
    if (store || load) {
        size_t mem = 0;
        while (mem < t.size() && (t[mem].empty() || t[mem][0] != '[')) ++mem;
        int64_t at = 0;
        std::optional<int64_t> grows = mem < t.size() ? sp_writeback(t, mem, at) : std::nullopt;
        if (grows) {
            op.sp_effect = StackOp::Sp::Add;
            op.sp = static_cast<int32_t>(*grows);
        }
        if (store) {
            if (!grows) return std::nullopt;
            // "str lr, [sp, #-4]!": LR at the new top of the stack.
            if (first(0) == "lr" && mem == 1) {
                op.lr_effect = StackOp::Lr::Save;
                op.lr = static_cast<int32_t>(-at - 4);
            }
            return op;
        }
        // Loads write their first operand (ldrd its first two).
        for (size_t i = 0; i < (m == "ldrd" ? 2u : 1u) && i < mem; ++i) {
            std::string_view r = t[i];
            if (r == "pc") {
                op.flow = grows && at == 0                  ? StackOp::Flow::Return
                          : memory_base(first(mem)) == "pc" ? StackOp::Flow::Table
                                                            : StackOp::Flow::Jump;
            } else if (r == "lr") {
                if (grows && mem == 1) {
                    op.lr_effect = StackOp::Lr::Restore;
                    op.lr = static_cast<int32_t>(-at - 4);
                } else {
                    op.lr_effect = StackOp::Lr::Clobber;
                }
            } else if (r == "r7") {
                op.r7_effect = StackOp::R7::Unknown;
            } else if (r == "sp") {
                op.sp_effect = StackOp::Sp::Unknown;
            }
        }
        if (op.sp_effect == StackOp::Sp::Keep && op.lr_effect == StackOp::Lr::Keep &&
            op.r7_effect == StackOp::R7::Keep && op.flow == StackOp::Flow::Next)
            return std::nullopt;
        return op;
    }

    // Arithmetic on SP and on r7, the frame pointer of unoptimised code.
    bool add = one_of(m, {"add", "adds", "addw"});
    bool sub = one_of(m, {"sub", "subs", "subw"});
    bool mov = m == "mov" || m == "movs";
    std::string_view dest = first(0);
    if ((add || sub) && (dest == "sp" || dest == "r7")) {
        // "d, #n" or "d, s, #n".
        std::string_view source = t.size() == 2 ? dest : first(1);
        std::optional<int64_t> n = immediate(t.size() == 2 ? first(1) : first(2));
        int64_t signed_n = n ? (add ? *n : -*n) : 0;
        if (dest == "sp") {
            if (n && source == "sp") {
                op.sp_effect = StackOp::Sp::Add;
                op.sp = static_cast<int32_t>(-signed_n);
            } else if (n && source == "r7") {
                op.sp_effect = StackOp::Sp::FromR7;
                op.sp = static_cast<int32_t>(-signed_n);
            } else {
                op.sp_effect = StackOp::Sp::Unknown;
            }
        } else if (n && source == "r7") {
            op.r7_effect = StackOp::R7::Add;
            op.r7 = static_cast<int32_t>(signed_n);
        } else if (n && source == "sp") {
            op.r7_effect = StackOp::R7::FromSp;
            op.r7 = static_cast<int32_t>(signed_n);
        } else {
            op.r7_effect = StackOp::R7::Unknown;
        }
        return op;
    }
    if (mov && dest == "sp") {
        if (first(1) == "r7") {
            op.sp_effect = StackOp::Sp::FromR7;
        } else {
            op.sp_effect = StackOp::Sp::Unknown;
        }
        return op;
    }
    if (mov && dest == "r7" && first(1) == "sp") {
        op.r7_effect = StackOp::R7::FromSp;
        return op;
    }
    if (mov && dest == "pc") {
        op.flow = first(1) == "lr" ? StackOp::Flow::Return : StackOp::Flow::Jump;
        return op;
    }
    if ((add || m == "addw") && dest == "pc") {
        op.flow = StackOp::Flow::Table;
        return op;
    }

    // Any other instruction that writes SP, r7, LR or PC.
    if (writes_no_first_operand(m)) return std::nullopt;
    for (size_t i = 0; i < (writes_two(m) ? 2u : 1u) && i < t.size(); ++i) {
        if (t[i] == "sp") op.sp_effect = StackOp::Sp::Unknown;
        if (t[i] == "r7") op.r7_effect = StackOp::R7::Unknown;
        if (t[i] == "lr") op.lr_effect = StackOp::Lr::Clobber;
        if (t[i] == "pc") op.flow = StackOp::Flow::Jump;
    }
    if (op.sp_effect == StackOp::Sp::Keep && op.r7_effect == StackOp::R7::Keep && op.lr_effect == StackOp::Lr::Keep &&
        op.flow == StackOp::Flow::Next)
        return std::nullopt;
    return op;
}

namespace {

// What the walk through a function knows before an instruction.
struct PathState {
    bool reached = false;
    bool known = true;  // false: paths disagree, or SP came from an untold value
    FrameState frame;
    bool r7_known = false;
    int64_t r7 = 0;  // r7 = entry stack pointer - r7 (unoptimised code's frame pointer)
};

class FlowAnalysis {
public:
    FlowAnalysis(const std::vector<uint32_t>& instructions, const std::vector<StackOp>& ops)
        : insns_(instructions),
          states_(instructions.size()),
          op_of_(instructions.size(), nullptr),
          inner_(instructions.size(), false) {
        size_t k = 0;
        for (size_t i = 0; i < insns_.size(); ++i) {
            uint32_t at = insns_[i] & ~1u;
            while (k < ops.size() && ops[k].offset < at) ++k;
            if (k < ops.size() && ops[k].offset == at) op_of_[i] = &ops[k];
        }
        for (size_t i = 0; i < insns_.size(); ++i)
            if (op_of_[i] != nullptr && op_of_[i]->flow == StackOp::Flow::It)
                for (size_t j = 1; j <= op_of_[i]->it_count && i + j < insns_.size(); ++j) inner_[i + j] = true;
    }

    void Run() {
        if (insns_.empty() || (insns_[0] & ~1u) != 0) return;
        PathState entry;
        entry.reached = true;
        Merge(0, entry);
        Drain();
        // A jump table's targets lie inside the function, with the frame the
        // table jump had: instructions no path reached after one take its state.
        for (size_t i = 0; i < insns_.size(); ++i) {
            if (!states_[i].reached || op_of_[i] == nullptr || op_of_[i]->flow != StackOp::Flow::Table) continue;
            for (size_t j = i + 1; j < insns_.size(); ++j)
                if (!states_[j].reached && !inner_[j]) Merge(j, states_[i]);
        }
        Drain();
    }

    const PathState& State(size_t i) const { return states_[i]; }

private:
    void Merge(size_t i, PathState s) {
        if (i >= states_.size()) return;
        PathState& cur = states_[i];
        if (!cur.reached) {
            cur = s;
            cur.reached = true;
            todo_.push_back(i);
            return;
        }
        bool changed = false;
        if (cur.known && (!s.known || !(cur.frame == s.frame))) {
            // Where paths disagree about LR alone, LR is lost; about the depth, nothing is known.
            if (s.known && cur.frame.depth == s.frame.depth) {
                if (cur.frame.lr != FrameState::Lr::Lost) {
                    cur.frame.lr = FrameState::Lr::Lost;
                    changed = true;
                }
            } else {
                cur.known = false;
                changed = true;
            }
        }
        if (cur.r7_known && (!s.r7_known || s.r7 != cur.r7)) {
            cur.r7_known = false;
            changed = true;
        }
        if (cur.frame.lr_live && !s.frame.lr_live) {
            cur.frame.lr_live = false;
            changed = true;
        }
        if (changed && !inner_[i]) todo_.push_back(i);
    }

    size_t IndexOf(uint32_t offset) const {
        auto it = std::lower_bound(insns_.begin(), insns_.end(), offset,
                                   [](uint32_t insn, uint32_t at) { return (insn & ~1u) < at; });
        if (it == insns_.end() || (*it & ~1u) != offset) return SIZE_MAX;
        return static_cast<size_t>(it - insns_.begin());
    }

    // The state after the instruction's effects on the frame (its flow aside).
    // Where the depth is not known (SP lowered by a register value, or paths
    // that disagree), LR and r7 are still followed: setting SP back from r7
    // (mov sp, r7) makes the depth known again where r7's is.
    static PathState Apply(PathState s, const StackOp* op) {
        if (op == nullptr) return s;
        FrameState& f = s.frame;
        bool depth_known = s.known;
        int64_t before = f.depth;
        switch (op->lr_effect) {
            case StackOp::Lr::Save:
                if (f.lr == FrameState::Lr::InRegister) {
                    f.lr = depth_known ? FrameState::Lr::Saved : FrameState::Lr::Lost;
                    f.lr_slot = before + op->lr;
                    f.lr_live = depth_known;
                }
                break;
            case StackOp::Lr::Restore:
                f.lr = depth_known && f.lr == FrameState::Lr::Saved && f.lr_slot == before + op->lr
                           ? FrameState::Lr::InRegister
                           : FrameState::Lr::Lost;
                break;
            case StackOp::Lr::Clobber:
                if (f.lr == FrameState::Lr::InRegister) f.lr = FrameState::Lr::Lost;
                f.lr_live = false;
                break;
            case StackOp::Lr::Keep: break;
        }
        switch (op->sp_effect) {
            case StackOp::Sp::Add: f.depth += op->sp; break;
            case StackOp::Sp::FromR7:
                if (s.r7_known) {
                    f.depth = s.r7 + op->sp;
                    s.known = true;
                } else {
                    s.known = false;
                }
                break;
            case StackOp::Sp::Unknown: s.known = false; break;
            case StackOp::Sp::Keep: break;
        }
        switch (op->r7_effect) {
            case StackOp::R7::FromSp:
                s.r7_known = depth_known;
                s.r7 = before - op->r7;
                break;
            case StackOp::R7::Add:
                if (s.r7_known) s.r7 -= op->r7;
                break;
            case StackOp::R7::Unknown: s.r7_known = false; break;
            case StackOp::R7::Keep: break;
        }
        // A frame below its entry, or one no stack holds, is no frame: the
        // text was misread.
        if (s.known && (f.depth < 0 || f.depth > (int64_t(1) << 32))) s.known = false;
        return s;
    }

    // Sends the state after an instruction on its ways; false when the
    // instruction ends the path (returns, leaves the function, or jumps to
    // places not told).
    bool Flow(const StackOp* op, const PathState& after, bool in_block) {
        if (op == nullptr) return true;
        switch (op->flow) {
            case StackOp::Flow::Branch: {
                size_t target = IndexOf(op->target);
                // Back to the function's own start it enters the function anew.
                if (target != SIZE_MAX && target != 0) Merge(target, after);
                return in_block ? false : op->conditional;
            }
            case StackOp::Flow::Return:
            case StackOp::Flow::Jump:
            case StackOp::Flow::Table: return false;
            default: return true;
        }
    }

    void Drain() {
        while (!todo_.empty()) {
            size_t i = todo_.back();
            todo_.pop_back();
            const StackOp* op = op_of_[i];
            PathState s = states_[i];
            if (op != nullptr && op->flow == StackOp::Flow::It) {
                Block(i, s);
                continue;
            }
            PathState after = Apply(s, op);
            if (Flow(op, after, false)) Merge(i + 1, after);
        }
    }

    // An IT block: the instructions run on the path of their condition (then
    // or else); the other path passes them by.
    void Block(size_t it, const PathState& s) {
        const StackOp* op = op_of_[it];
        PathState path[2] = {s, s};  // [1]: condition true, [0]: false
        bool alive[2] = {true, true};
        size_t end = it + 1;
        for (size_t k = 0; k < op->it_count && it + 1 + k < insns_.size(); ++k) {
            size_t i = it + 1 + k;
            end = i + 1;
            PathState before = alive[1] ? path[1] : path[0];
            if (alive[0] && alive[1]) {
                // Both paths pass here: where they differ, nothing is known.
                if (!(path[0].frame == path[1].frame) || !path[0].known || !path[1].known) before.known = false;
                if (path[0].r7_known != path[1].r7_known || path[0].r7 != path[1].r7) before.r7_known = false;
                before.frame.lr_live = path[0].frame.lr_live && path[1].frame.lr_live;
            }
            if (alive[0] || alive[1]) Merge(i, before);
            int p = (op->it_then >> k) & 1;
            if (!alive[p]) continue;
            const StackOp* inner = op_of_[i];
            path[p] = Apply(path[p], inner);
            alive[p] = Flow(inner, path[p], true);
        }
        if (alive[0]) Merge(end, path[0]);
        if (alive[1]) Merge(end, path[1]);
    }

    const std::vector<uint32_t>& insns_;
    std::vector<PathState> states_;
    std::vector<const StackOp*> op_of_;
    std::vector<bool> inner_;  // inside an IT block: reached through its head
    std::vector<size_t> todo_;
};

}  // namespace

std::optional<FrameState> frame_state_at(const std::vector<uint32_t>& instructions, const std::vector<StackOp>& ops,
                                         uint32_t offset, bool within) {
    size_t index = SIZE_MAX;
    for (size_t i = 0; i < instructions.size(); ++i) {
        uint32_t start = instructions[i] & ~1u;
        uint32_t size = (instructions[i] & 1u) != 0 ? 4 : 2;
        if (offset == start || (within && offset - start < size)) {
            index = i;
            break;
        }
    }
    if (index == SIZE_MAX) return std::nullopt;
    FlowAnalysis flow(instructions, ops);
    flow.Run();
    const PathState& s = flow.State(index);
    if (!s.reached || !s.known) return std::nullopt;
    return s.frame;
}

}  // namespace elfscope
