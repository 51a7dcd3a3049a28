// Recognisers for the lines of disassembler text. Each follows one fixed
// pattern (described beside it) by hand, for speed on large programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elfscope {

struct FuncHeader {
    uint32_t address;
    std::string name;
};

// "(^[0-9a-fA-F$]+)\s+<(.+)\>:" ; names starting with ".L.str" are no header.
std::optional<FuncHeader> match_func_header(std::string_view line);

struct InsnLine {
    std::string_view address;   // hex text
    std::string_view mnemonic;  // letters only, suffix dropped
    std::string_view operands;  // to the end of the line (line end excluded)
    int size;                   // 4 or 2
};

// The four instruction-line forms (32-bit, 32-bit with suffix, 16-bit,
// 16-bit with suffix), first match wins.
std::optional<InsnLine> parse_insn_line(std::string_view line);

// Where an instruction line stands, whatever its mnemonic's form (those the
// four forms do not read, such as vcvt.f32.s32 or sxtb16, included): its
// address, its size and the letters that begin its mnemonic.
std::optional<InsnLine> place_insn_line(std::string_view line);

// Mnemonic with a trailing condition code removed (beq -> b, addne -> add).
std::string_view strip_condition(std::string_view mnemonic);

// "^push\s+\{(.+)\}", "^vpush\s+\{(.+)\}", "^stmdb\s+sp!,\s*\{(.+)\}" or
// "^vstmdb\s+sp!,\s*\{(.+)\}" : the register list text.
std::optional<std::string_view> match_push(std::string_view text);

// "^sub\s+sp,\s*sp,\s*#([0-9]+)", "^subw\s+sp,\s*sp,\s*#([0-9]+)", "^sub\s+sp,\s*#([0-9]+)".
std::optional<long> match_stack_sub(std::string_view text);

struct BranchTarget {
    std::string_view address;  // hex text
    std::string_view name;     // between "<" and the last ">"
};

// "^<op>\s+([0-9A-Fa-f]+)\s*<(.+)>" for op in {bl, blx} (calls) or {b, bx} (branches).
std::optional<BranchTarget> match_direct(std::string_view text, std::string_view op);

// "^bl\s+r[0-9]+" or "^blx\s+r[0-9]+".
bool match_indirect_call(std::string_view text);

// A call through a core register, named r0-r15 or by its alias (blx ip,
// blx sl): the calls match_indirect_call knows and those it does not.
bool match_register_call(std::string_view text);

// Register names of a push list ("r4, r5, lr", "s16-s31", "d8-d15"), ranges
// expanded into names of their own kind. A range that runs past the core's
// registers of its kind is not expanded: it stays one name.
std::vector<std::string> expand_reg_list(std::string_view text);

// A register of the core as the disassembler names it: r0-r15 and their
// aliases (sb, sl, fp, ip, sp, lr, pc), s0-s31, d0-d31.
bool is_core_register(std::string_view name);

// Bytes one saved register takes on the stack: 8 for d registers, else 4.
int saved_register_bytes(std::string_view name);

}  // namespace elfscope
