/*
 * Hand-written matchers read lines of an ARM disassembly listing, each working like a fixed
 * regular expression. match_func_header takes "address <name>:" lines. parse_insn_line and
 * place_insn_line split instruction lines ("addr: hhhh [hhhh] mnemonic operands") into address,
 * mnemonic, operands and size. The operand matchers recognise register saves, stack subtractions,
 * direct branches and calls through a register, and expand_reg_list and saved_register_bytes turn
 * a saved list into names and sizes. Returned string_views point into the given line, so the line
 * must outlive them.
 */
#include "line_parse.h"

#include <cstdlib>

#include "text_util.h"

namespace elfscope {

namespace {

// Space, tab, newline, vertical tab, form feed and carriage return: the set "\s" stands for.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
// ASCII letters, digits and '_', as "\w".
bool is_word(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// "." matches every character but the line terminators.
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// First index at or after i whose character fails pred, or the string's size.
size_t skip(std::string_view s, size_t i, bool (*pred)(char)) {
    while (i < s.size() && pred(s[i])) ++i;
    return i;
}

// Position after "\s+" at i, or npos when there is no blank.
size_t blanks1(std::string_view s, size_t i) {
    size_t j = skip(s, i, is_space);
    return j == i ? std::string_view::npos : j;
}

// Position of the end of "(.*)" starting at i.
size_t rest_of_line(std::string_view s, size_t i) {
    while (i < s.size() && !is_line_end(s[i])) ++i;
    return i;
}

// Tries "([a-z]+)" + tail at i, where tail is one of the four mnemonic endings.
// Returns the mnemonic length and the operand start.
enum class Tail { Blank, DotWord, AnyWord, Anything };

// Blank takes the letters and exactly one blank, so further blanks stay in the operands. DotWord
// needs ".", at least one word character and a blank: "ldr.w\tr1" gives letters 3 and operands
// after the tab. Anything accepts the letters with the operands right after them. AnyWord lets any
// non-terminator stand for ".": "b.n 8004" gives mnemonic "b".
bool match_mnemonic(std::string_view s, size_t i, Tail tail, size_t& letters, size_t& operands) {
    size_t end = skip(s, i, is_lower);
    if (end == i) return false;
    if (tail == Tail::Anything) {
        letters = end - i;
        operands = end;
        return true;
    }
    if (tail == Tail::Blank) {
        if (end < s.size() && is_space(s[end])) {
            letters = end - i;
            operands = end + 1;
            return true;
        }
        return false;
    }
    if (tail == Tail::DotWord) {
        if (end < s.size() && s[end] == '.') {
            size_t w = skip(s, end + 1, is_word);
            if (w > end + 1 && w < s.size() && is_space(s[w])) {
                letters = end - i;
                operands = w + 1;
                return true;
            }
        }
        return false;
    }
    // "([a-z]+).\w+\s": the letters give way one at a time from the longest.
    // Once two have given way, "." and "\w+" start among letters and run to
    // the same place as before: a shorter name fits no better.
    for (size_t e = end; e > i && e + 2 >= end; --e) {
        if (e >= s.size() || is_line_end(s[e])) continue;
        size_t w = skip(s, e + 1, is_word);
        if (w > e + 1 && w < s.size() && is_space(s[w])) {
            letters = e - i;
            operands = w + 1;
            return true;
        }
    }
    return false;
}

// Leading blanks, a hex address and ':', then one group (narrow) or two (wide) of blanks followed
// by four hex digits, then blanks and the mnemonic. A fifth hex digit fails the next blanks1. For
// example, "  8004:\tf8d0 1004 \tldr.w\tr1, [r0, #4]" gives address "8004", mnemonic "ldr",
// operands "r1, [r0, #4]" and size 4.
bool match_insn_form(std::string_view s, bool wide, Tail tail, InsnLine& out) {
    size_t i = skip(s, 0, is_space);
    size_t a = i;
    i = skip(s, i, is_hex);
    if (i == a || i >= s.size() || s[i] != ':') return false;
    std::string_view address = s.substr(a, i - a);
    ++i;
    for (int half = 0; half < (wide ? 2 : 1); ++half) {
        i = blanks1(s, i);
        if (i == std::string_view::npos || i + 4 > s.size()) return false;
        for (int k = 0; k < 4; ++k)
            if (!is_hex(s[i + k])) return false;
        i += 4;
    }
    i = blanks1(s, i);
    if (i == std::string_view::npos) return false;
    size_t letters = 0, operands = 0;
    if (!match_mnemonic(s, i, tail, letters, operands)) return false;
    out.address = address;
    out.mnemonic = s.substr(i, letters);
    out.operands = s.substr(operands, rest_of_line(s, operands) - operands);
    out.size = wide ? 4 : 2;
    return true;
}

}  // namespace

// The address may hold hex digits and '$'; the name runs from '<' to the last ">:" and must not be
// empty. For example, "08000100 <main>:" gives 0x08000100 and "main". Names starting ".L.str" are
// refused.
std::optional<FuncHeader> match_func_header(std::string_view s) {
    size_t i = skip(s, 0, [](char c) { return is_hex(c) || c == '$'; });
    if (i == 0) return std::nullopt;
    std::string_view address = s.substr(0, i);
    i = blanks1(s, i);
    if (i == std::string_view::npos || i >= s.size() || s[i] != '<') return std::nullopt;
    size_t name_start = i + 1;
    size_t line_end = rest_of_line(s, name_start);
    // ".+" is greedy: the name runs to the last ">:" before the line end.
    std::string_view body = s.substr(name_start, line_end - name_start);
    size_t close = body.rfind(">:");
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    std::string_view name = body.substr(0, close);
    if (name.rfind(".L.str", 0) == 0) return std::nullopt;
    return FuncHeader{read_hex_u32(address), std::string(name)};
}

// Wide forms come first. On a wide line the narrow AnyWord form would take the second halfword
// "f8d0" as mnemonic "f", since 'f' is a lower-case letter and "d0" word characters. Within each
// width, the Blank tail is tried before the looser one.
std::optional<InsnLine> parse_insn_line(std::string_view line) {
    InsnLine out;
    if (match_insn_form(line, true, Tail::Blank, out)) return out;
    if (match_insn_form(line, true, Tail::DotWord, out)) return out;
    if (match_insn_form(line, false, Tail::Blank, out)) return out;
    if (match_insn_form(line, false, Tail::AnyWord, out)) return out;
    return std::nullopt;
}

// Accepts any lower-case mnemonic whatever follows it, wide before narrow.
std::optional<InsnLine> place_insn_line(std::string_view line) {
    InsnLine out;
    if (match_insn_form(line, true, Tail::Anything, out)) return out;
    if (match_insn_form(line, false, Tail::Anything, out)) return out;
    return std::nullopt;
}

// A mnemonic ending in one of these codes loses the last two letters, for example "bne" gives "b"
// and "moveq" gives "mov". One letter or none comes back whole.
std::string_view strip_condition(std::string_view m) {
    // Every line of a disassembly passes here: the last two letters are
    // compared as they are, without a search.
    static constexpr std::string_view kConditions[] = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs",
                                                       "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"};
    if (m.size() < 2) return m;
    std::string_view last = m.substr(m.size() - 2);
    for (std::string_view c : kConditions)
        if (last == c) return m.substr(0, m.size() - 2);
    return m;
}

namespace {

// The text must start with op and have at least one blank right after it, so "sub" does not match
// "subw ..." and "bl" does not match "blx ...". i is left past the blanks.
bool starts_with_word(std::string_view text, std::string_view op, size_t& i) {
    if (text.substr(0, op.size()) != op) return false;
    i = blanks1(text, op.size());
    return i != std::string_view::npos;
}

// "\{(.+)\}" at i: from after "{" to the last "}" (at least one character).
std::optional<std::string_view> braces(std::string_view text, size_t i) {
    if (i >= text.size() || text[i] != '{') return std::nullopt;
    std::string_view body = text.substr(i + 1, rest_of_line(text, i + 1) - (i + 1));
    size_t close = body.rfind('}');
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    return body.substr(0, close);
}

// "sp,\s*" at i; npos when absent.
size_t sp_comma(std::string_view text, size_t i, bool bang) {
    std::string_view lit = bang ? "sp!," : "sp,";
    if (text.substr(i, lit.size()) != lit) return std::string_view::npos;
    return skip(text, i + lit.size(), is_space);
}

}  // namespace

// Gives the text inside the braces: "push {r4, r5, lr}" gives "r4, r5, lr", "stmdb sp!, {r4-r7,
// lr}" gives "r4-r7, lr", and "vpush {d8-d9}" gives "d8-d9".
std::optional<std::string_view> match_push(std::string_view text) {
    size_t i;
    if (starts_with_word(text, "push", i)) {
        if (auto r = braces(text, i)) return r;
    }
    // Floating-point saves: the disassembler prints them as vpush.
    if (starts_with_word(text, "vpush", i)) {
        if (auto r = braces(text, i)) return r;
    }
    for (std::string_view op : {std::string_view("stmdb"), std::string_view("vstmdb")}) {
        if (starts_with_word(text, op, i)) {
            size_t j = sp_comma(text, i, true);
            if (j != std::string_view::npos)
                if (auto r = braces(text, j)) return r;
        }
    }
    return std::nullopt;
}

// The three-operand forms "sub sp, sp, #16" and "subw sp, sp, #1024" are tried first, then the
// two-operand "sub sp, #8". The immediate is read as decimal digits after '#'.
std::optional<long> match_stack_sub(std::string_view text) {
    auto number = [&](size_t i) -> std::optional<long> {
        if (i >= text.size() || text[i] != '#') return std::nullopt;
        size_t d = skip(text, i + 1, is_digit);
        if (d == i + 1) return std::nullopt;
        return std::strtol(std::string(text.substr(i + 1, d - i - 1)).c_str(), nullptr, 10);
    };
    size_t i;
    for (std::string_view op : {std::string_view("sub"), std::string_view("subw")}) {
        if (starts_with_word(text, op, i)) {
            size_t j = sp_comma(text, i, false);
            if (j != std::string_view::npos) {
                size_t k = sp_comma(text, j, false);
                if (k != std::string_view::npos)
                    if (auto n = number(k)) return n;
            }
        }
    }
    if (starts_with_word(text, "sub", i)) {
        size_t j = sp_comma(text, i, false);
        if (j != std::string_view::npos)
            if (auto n = number(j)) return n;
    }
    return std::nullopt;
}

// The op, a hex target, optional blanks and a name up to the last '>' on the line: "bl 8000120
// <memcpy>" gives {"8000120", "memcpy"}, and "<f+0x4>" gives "f+0x4".
std::optional<BranchTarget> match_direct(std::string_view text, std::string_view op) {
    size_t i;
    if (!starts_with_word(text, op, i)) return std::nullopt;
    size_t a = i;
    i = skip(text, i, is_hex);
    if (i == a) return std::nullopt;
    std::string_view address = text.substr(a, i - a);
    i = skip(text, i, is_space);
    if (i >= text.size() || text[i] != '<') return std::nullopt;
    std::string_view body = text.substr(i + 1, rest_of_line(text, i + 1) - (i + 1));
    size_t close = body.rfind('>');
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    return BranchTarget{address, body.substr(0, close)};
}

// True for "bl" or "blx" followed by 'r' and a digit, for example "blx r3"; an alias such as "blx
// ip" is not matched here.
bool match_indirect_call(std::string_view text) {
    for (std::string_view op : {std::string_view("bl"), std::string_view("blx")}) {
        size_t i;
        if (starts_with_word(text, op, i) && i + 1 < text.size() && text[i] == 'r' && is_digit(text[i + 1]))
            return true;
    }
    return false;
}

// The first word after the op must name a register, aliases included, so "blx ip" and "blx r3"
// match.
bool match_register_call(std::string_view text) {
    for (std::string_view op : {std::string_view("bl"), std::string_view("blx")}) {
        size_t i;
        if (!starts_with_word(text, op, i)) continue;
        std::string_view name = text.substr(i, rest_of_line(text, i) - i);
        name = name.substr(0, name.find_first_of(" \t"));
        // Not a floating-point register (s0-s31, d0-d31).
        bool fp = name.size() > 1 && (name[0] == 's' || name[0] == 'd') && is_digit(name[1]);
        if (!fp && is_core_register(name)) return true;
    }
    return false;
}

namespace {

// Highest number of a register of the kind: r0-r15, s0-s31, d0-d31.
long highest_register(char kind) { return kind == 'r' ? 15 : 31; }

}  // namespace

// Accepts the aliases and r, s or d followed by one or two digits with no leading zero, up to the
// kind's highest number: "r12" and "d31" pass, while "r16", "r05" and "s32" fail. s and d names
// pass too, so match_register_call filters them out itself.
bool is_core_register(std::string_view name) {
    for (std::string_view alias : {"sb", "sl", "fp", "ip", "sp", "lr", "pc"})
        if (name == alias) return true;
    if (name.size() < 2 || name.size() > 3 || (name[0] != 'r' && name[0] != 's' && name[0] != 'd')) return false;
    std::string_view number = name.substr(1);
    if (!is_digit(number[0]) || (number.size() == 2 && (number[0] == '0' || !is_digit(number[1])))) return false;
    long n = number.size() == 1 ? number[0] - '0' : (number[0] - '0') * 10 + (number[1] - '0');
    return n <= highest_register(name[0]);
}

// Items are split at commas and trimmed of spaces only. A range such as "r4-r7" becomes r4, r5,
// r6, r7, and "d8-d10" becomes d8, d9, d10; any other item is kept as it stands.
std::vector<std::string> expand_reg_list(std::string_view text) {
    std::vector<std::string> names;
    for (std::string item : split(text, ',')) {
        size_t b = item.find_first_not_of(' ');
        size_t e = item.find_last_not_of(' ');
        item = b == std::string::npos ? std::string() : item.substr(b, e - b + 1);
        // "([rsd])([0-9]+)-\1([0-9]+)" anywhere in the item: a range of one register kind.
        bool range = false;
        for (size_t p = 0; p < item.size() && !range; ++p) {
            char kind = item[p];
            if (kind != 'r' && kind != 's' && kind != 'd') continue;
            size_t d1 = skip(item, p + 1, is_digit);
            if (d1 == p + 1 || d1 + 1 >= item.size() || item[d1] != '-') continue;
            if (item[d1 + 1] != kind) continue;
            size_t d2 = skip(item, d1 + 2, is_digit);
            if (d2 == d1 + 2) continue;
            long first = std::strtol(item.substr(p + 1, d1 - p - 1).c_str(), nullptr, 10);
            long last = std::strtol(item.substr(d1 + 2, d2 - d1 - 2).c_str(), nullptr, 10);
            // A range past the core's registers stays one name, which no register has.
            if (first > highest_register(kind) || last > highest_register(kind)) break;
            for (long n = first; n <= last; ++n) names.push_back(kind + std::to_string(n));
            range = true;
        }
        if (!range) names.push_back(item);
    }
    return names;
}

// "d8" gives 8 bytes; "r4", "s16" and aliases such as "lr" give 4.
int saved_register_bytes(std::string_view name) {
    // A double-precision register (d0-d31) holds 8 bytes; core and single registers 4.
    return name.size() >= 2 && name[0] == 'd' && is_digit(name[1]) ? 8 : 4;
}

}  // namespace elfscope
