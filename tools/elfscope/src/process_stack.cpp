/*
 * Works out the value an application's reset code writes into PSP by following core registers
 * r0-r12 through the reset instructions, which must be fed to ResetCodeScan::Instruction in text
 * order. Each register holds an immediate built by mov/movw/movt, the address of a pc-relative
 * literal, or nothing known. A PSP write copies what its source register holds, unless a branch
 * has already been seen. PspValue then gives that value, reading a literal through the caller's
 * word reader, but only when exactly one PSP write was seen.
 */
#include "process_stack.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "line_parse.h"

namespace elfscope {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The core register an operand names (r0-r15 and the aliases), or -1.
int register_number(std::string_view name) {
    // Spaces and tabs on either side are dropped, so " r3" taken after a comma still reads. "R12"
    // gives 12, while "r16" and a bare "r" give -1.
    std::string n = lower(name);
    while (!n.empty() && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
    while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.erase(n.begin());
    if (n == "sb") return 9;
    if (n == "sl") return 10;
    if (n == "fp") return 11;
    if (n == "ip") return 12;
    if (n == "sp") return 13;
    if (n == "lr") return 14;
    if (n == "pc") return 15;
    if (n.size() < 2 || n.size() > 3 || n[0] != 'r') return -1;
    int value = 0;
    for (size_t i = 1; i < n.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(n[i]))) return -1;
        value = value * 10 + (n[i] - '0');
    }
    return value <= 15 ? value : -1;
}

// "#N" in decimal or "#0xN", up to the end of the operand; none otherwise.
std::optional<uint32_t> immediate(std::string_view text) {
    size_t hash = text.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    std::string digits;
    for (size_t i = hash + 1; i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])); ++i)
        digits += text[i];
    if (digits.empty()) return std::nullopt;
    char* end = nullptr;
    // Base 0 reads a leading "0x" as hex: "#0x20" collects "0x20" and gives 32.
    unsigned long value = std::strtoul(digits.c_str(), &end, 0);
    // Letters that strtoul does not take, as in "#12k", leave end short of the string, so there is
    // no immediate.
    if (*end != '\0' || value > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// The operands before the comment ("@ ..."), cut at the first comma.
std::string_view first_operand(std::string_view operands, std::string_view& rest) {
    size_t at = operands.find('@');
    if (at != std::string_view::npos) operands = operands.substr(0, at);
    size_t comma = operands.find(',');
    // rest is empty when there is no comma, so a caller looking for a second operand finds none.
    rest = comma == std::string_view::npos ? std::string_view() : operands.substr(comma + 1);
    return operands.substr(0, comma);
}

}  // namespace

bool writes_psp(std::string_view mnemonic, std::string_view operands) {
    if (mnemonic != "msr") return false;
    std::string_view rest;
    return lower(first_operand(operands, rest)).find("psp") != std::string::npos;
}

void ResetCodeScan::Instruction(uint32_t address, std::string_view mnemonic, std::string_view operands) {
    std::string m = lower(mnemonic);
    std::string_view rest;
    std::string_view first = first_operand(operands, rest);
    if (writes_psp(m, operands)) {
        ++writes_;
        int r = register_number(rest);
        // The source register is the operand after the comma. Once a branch has been seen, the
        // registers may not match the path taken at run time, so the write counts as unknown.
        written_ = branched_ || r < 0 ? Held{} : regs_[static_cast<size_t>(r)];
        return;
    }
    std::string_view base = strip_condition(m);
    // Conditional branches, compare-and-branch, table branches, IT blocks and any register list
    // that ends in pc end straight-line tracking. branched_ is never cleared.
    if (base == "b" || base == "bl" || base == "blx" || base == "bx" || m == "cbz" || m == "cbnz" || m == "tbb" ||
        m == "tbh" || m.rfind("it", 0) == 0 || lower(operands).find("pc}") != std::string::npos) {
        branched_ = true;
        return;
    }
    int r = register_number(first);
    // sp, lr and pc are never followed, so writing them changes no tracked state.
    if (r < 0 || r > 12) return;  // writes no core register the scan follows (msr control, isb, ...)
    Held& held = regs_[static_cast<size_t>(r)];
    std::optional<uint32_t> imm = immediate(rest);
    if ((m == "mov" || m == "movs" || m == "movw") && imm) {
        // movw keeps only the low half. Then "movt r0, #0x2000" after "movw r0, #0x1234" gives
        // 0x20001234.
        held = {Held::Kind::Value, m == "movw" ? (*imm & 0xFFFFu) : *imm};
    } else if (m == "movt" && imm && held.kind == Held::Kind::Value) {
        held.value = (held.value & 0xFFFFu) | ((*imm & 0xFFFFu) << 16);
    } else if (m == "ldr" && lower(rest).find("[pc") != std::string::npos) {
        // A literal: the word at the instruction's address + 4, word-aligned, + the offset.
        std::optional<uint32_t> offset = immediate(rest);
        // The pc base is the instruction's address plus 4, rounded down to a word: at 0x1002 with
        // "#8" that is 0x1004 + 8 = 0x100C.
        held = {Held::Kind::WordAt, ((address + 4) & ~3u) + offset.value_or(0)};
        // A negative offset is not followed, so the register becomes unknown.
        if (rest.find('-') != std::string_view::npos) held = Held{};
    } else {
        held = Held{};  // any other instruction naming it first may write it
    }
}

std::optional<uint32_t> ResetCodeScan::PspValue(const std::function<std::optional<uint32_t>(uint32_t)>& word) const {
    // No PSP write, or two or more writes, gives no answer.
    if (writes_ != 1) return std::nullopt;
    switch (written_.kind) {
        case Held::Kind::Value: return written_.value;
        // The word reader may itself give no value, and that is passed on.
        case Held::Kind::WordAt: return word(written_.value);
        case Held::Kind::Unknown: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace elfscope
