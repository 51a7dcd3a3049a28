// Line recognisers against lines cut from real disassembler output, and
// against the reference regular expressions on every line the disassembler
// prints for the fixture programs.
#include <gtest/gtest.h>

#include <regex>

#include "line_parse.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

// An instruction as the reference patterns split it. Size is 4 when two 4-digit encoding groups
// precede the mnemonic and 2 when there is one.
struct RefInsn {
    std::string address, mnemonic, operands;
    int size;
};

// The two-group forms are tried first, so a second group made only of the letters a–f is not taken
// as the mnemonic. Forms 1 and 3 accept a suffix such as ".w" and leave it out of the mnemonic.
std::optional<RefInsn> ref_insn(const std::string& line) {
    static const std::regex forms[] = {
        std::regex(R"(^\s*([0-9A-Fa-f]+):\s+[0-9A-Fa-f]{4}\s+[0-9A-Fa-f]{4}\s+([a-z]+)\s(.*))"),
        std::regex(R"(^\s*([0-9A-Fa-f]+):\s+[0-9A-Fa-f]{4}\s+[0-9A-Fa-f]{4}\s+([a-z]+)\.\w+\s(.*))"),
        std::regex(R"(^\s*([0-9A-Fa-f]+):\s+[0-9A-Fa-f]{4}\s+([a-z]+)\s(.*))"),
        std::regex(R"(^\s*([0-9A-Fa-f]+):\s+[0-9A-Fa-f]{4}\s+([a-z]+).\w+\s(.*))"),
    };
    for (int i = 0; i < 4; ++i) {
        std::smatch m;
        if (std::regex_search(line, m, forms[i]) && m.size() == 4) return RefInsn{m[1], m[2], m[3], i < 2 ? 4 : 2};
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> ref_header(const std::string& line) {
    // The greedy (.+) runs to the last ">:", so "a>:b" is a valid name. The address may be hex
    // digits or '$'.
    static const std::regex header(R"((^[0-9a-fA-F$]+)\s+<(.+)\>:)");
    std::smatch m;
    if (!std::regex_search(line, m, header) || m.size() != 3) return std::nullopt;
    // Labels of string literals (".L.str...") are not function headers.
    if (m.str(2).rfind(".L.str", 0) == 0) return std::nullopt;
    return std::make_pair(m.str(1), m.str(2));
}

std::optional<std::string> ref_push(const std::string& text) {
    // The four forms are the register saves onto the stack. The captured list runs to the last
    // '}'.
    static const std::regex forms[] = {std::regex(R"(^push\s+\{(.+)\})"), std::regex(R"(^vpush\s+\{(.+)\})"),
                                       std::regex(R"(^stmdb\s+sp!,\s*\{(.+)\})"),
                                       std::regex(R"(^vstmdb\s+sp!,\s*\{(.+)\})")};
    for (const auto& f : forms) {
        std::smatch m;
        if (std::regex_search(text, m, f)) return m.str(1);
    }
    return std::nullopt;
}

std::optional<long> ref_sub(const std::string& text) {
    // Only the immediate is captured, and in decimal, so a trailing "@ 0x3ec" comment does not
    // matter.
    static const std::regex forms[] = {std::regex(R"(^sub\s+sp,\s*sp,\s*#([0-9]+))"),
                                       std::regex(R"(^subw\s+sp,\s*sp,\s*#([0-9]+))"),
                                       std::regex(R"(^sub\s+sp,\s*#([0-9]+))")};
    for (const auto& f : forms) {
        std::smatch m;
        if (std::regex_search(text, m, f)) return std::stol(m.str(1));
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> ref_direct(const std::string& text, const std::string& op) {
    // The pattern is built per call because op varies. Requiring whitespace after op keeps "bl"
    // from matching "blx ...".
    std::regex f("^" + op + R"(\s+([0-9A-Fa-f]+)\s*<(.+)>)");
    std::smatch m;
    if (!std::regex_search(text, m, f)) return std::nullopt;
    return std::make_pair(m.str(1), m.str(2));
}

bool ref_indirect(const std::string& text) {
    // Only calls through a register count as indirect.
    static const std::regex a(R"(^bl\s+r[0-9]+)"), b(R"(^blx\s+r[0-9]+)");
    return std::regex_search(text, a) || std::regex_search(text, b);
}

// Header and instruction recognition must agree with the reference on presence as well as content.
// After that, the push, sub, branch and indirect-call recognisers all get the same
// condition-stripped text, e.g. "beq" becomes "b".
void expect_same_as_reference(const std::string& line) {
    auto h = match_func_header(line);
    auto rh = ref_header(line);
    ASSERT_EQ(h.has_value(), rh.has_value()) << line;
    if (h) {
        EXPECT_EQ(h->name, rh->second) << line;
    }

    auto insn = parse_insn_line(line);
    auto ri = ref_insn(line);
    ASSERT_EQ(insn.has_value(), ri.has_value()) << line;
    if (!insn) return;
    EXPECT_EQ(std::string(insn->address), ri->address) << line;
    EXPECT_EQ(std::string(insn->mnemonic), ri->mnemonic) << line;
    EXPECT_EQ(std::string(insn->operands), ri->operands) << line;
    EXPECT_EQ(insn->size, ri->size) << line;

    std::string text = std::string(strip_condition(insn->mnemonic)) + " " + std::string(insn->operands);
    auto p = match_push(text);
    auto rp = ref_push(text);
    ASSERT_EQ(p.has_value(), rp.has_value()) << text;
    if (p) {
        EXPECT_EQ(std::string(*p), *rp) << text;
    }
    EXPECT_EQ(match_stack_sub(text), ref_sub(text)) << text;
    for (const char* op : {"bl", "blx", "b", "bx"}) {
        auto d = match_direct(text, op);
        auto rd = ref_direct(text, op);
        ASSERT_EQ(d.has_value(), rd.has_value()) << op << ": " << text;
        if (d) {
            EXPECT_EQ(std::string(d->address), rd->first);
            EXPECT_EQ(std::string(d->name), rd->second);
        }
    }
    EXPECT_EQ(match_indirect_call(text), ref_indirect(text)) << text;
}

// Each line keeps its newline, and a final line without one is still returned, so the recognisers
// see lines exactly as the disassembler printed them. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

}  // namespace

// In these cases, suffixes ".w" and ".n" are dropped, a tab-led comment stays in the operands,
// ".word" and raw data lines are not instructions, and lines separated by spaces parse too. A
// trailing "\r\n" is removed while a trailing space before "\n" is kept.
TEST(LineParse, LinesCutFromFixtureDisassembly) {
    struct Case {
        const char* line;
        const char* address;  // null: no instruction line
        const char* mnemonic;
        const char* operands;
        int size;
    } cases[] = {
        {" 2040010:\tb500      \tpush\t{lr}\n", "2040010", "push", "{lr}", 2},
        {" 2040018:\tf7c0 f810 \tbl\t200003c <att_server_notify>\n", "2040018", "bl", "200003c <att_server_notify>", 4},
        {" 204004c:\tf5ad 7d7b \tsub.w\tsp, sp, #1004\t@ 0x3ec\n", "204004c", "sub", "sp, sp, #1004\t@ 0x3ec", 4},
        {" 2040096:\tf7ff bfc7 \tb.w\t2040028 <leaf_frame>\n", "2040096", "b", "2040028 <leaf_frame>", 4},
        {" 20400a8:\tdd05      \tble.n\t20400b6 <walk_down+0x1a>\n", "20400a8", "ble", "20400b6 <walk_down+0x1a>", 2},
        {" 20400d0:\t4798      \tblx\tr3\n", "20400d0", "blx", "r3", 2},
        {" 204000a:\t4770      \tbx\tlr\n", "204000a", "bx", "lr", 2},
        {" 204015c:\t02040011 \t.word\t0x02040011\n", nullptr, nullptr, nullptr, 0},
        {" 2000008:\t0002 0001                                   ....\n", nullptr, nullptr, nullptr, 0},
        {"02040000 <leaf_small>:\n", nullptr, nullptr, nullptr, 0},
        {"Disassembly of section .text:\n", nullptr, nullptr, nullptr, 0},
        {"    1234: 0000 tool info 0 -1 24 1 \n", "1234", "tool", "info 0 -1 24 1 ", 2},
        {"    1240: 0000 0000 tool call 4660 24 foo\r\n", "1240", "tool", "call 4660 24 foo", 4},
    };
    for (const Case& c : cases) {
        auto insn = parse_insn_line(c.line);
        ASSERT_EQ(insn.has_value(), c.address != nullptr) << c.line;
        if (!insn) continue;
        EXPECT_EQ(insn->address, c.address);
        EXPECT_EQ(insn->mnemonic, c.mnemonic);
        EXPECT_EQ(insn->operands, c.operands);
        EXPECT_EQ(insn->size, c.size);
    }
}

TEST(LineParse, HeadersAndConditionSuffixes) {
    auto h = match_func_header("02040000 <leaf_small>:\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->address, 0x02040000u);
    EXPECT_EQ(h->name, "leaf_small");
    // The name runs to the last ">:", matching ref_header.
    EXPECT_EQ(match_func_header("0204 <a>:b>:\n")->name, "a>:b");
    EXPECT_FALSE(match_func_header("0000 <.L.str.1>:\n"));
    EXPECT_FALSE(match_func_header("0000 <>:\n"));
    EXPECT_FALSE(match_func_header(" 2040000:\tb500 \tpush\t{lr}\n"));
    // A "$d" address parses as 0.
    EXPECT_EQ(match_func_header("$d <x>:\n")->address, 0u);

    EXPECT_EQ(strip_condition("beq"), "b");
    EXPECT_EQ(strip_condition("addne"), "add");
    EXPECT_EQ(strip_condition("bl"), "bl");
    // "bls" becomes "b": "ls" counts as a condition, while plain "bl" is kept whole.
    EXPECT_EQ(strip_condition("bls"), "b");
    EXPECT_EQ(strip_condition("push"), "push");
}

TEST(LineParse, RegisterLists) {
    EXPECT_EQ(expand_reg_list("r4, r5, lr"), (std::vector<std::string>{"r4", "r5", "lr"}));
    EXPECT_EQ(expand_reg_list("s16-s31").size(), 16u);
    EXPECT_EQ(expand_reg_list("s16-s31").front(), "s16");
    EXPECT_EQ(expand_reg_list("d8-d12"), (std::vector<std::string>{"d8", "d9", "d10", "d11", "d12"}));
    // Ranges expand only between registers of one kind. A reversed range gives nothing, and a
    // mixed one is kept as written.
    EXPECT_EQ(expand_reg_list("r4-s6"), std::vector<std::string>{"r4-s6"});  // no range of one kind
    EXPECT_EQ(expand_reg_list("r7-r4"), std::vector<std::string>{});
    EXPECT_EQ(expand_reg_list("r4-r6, lr"), (std::vector<std::string>{"r4", "r5", "r6", "lr"}));
    // A range past the core's registers is not expanded, however far it reaches.
    EXPECT_EQ(expand_reg_list("r4-r16"), std::vector<std::string>{"r4-r16"});
    EXPECT_EQ(expand_reg_list("r4-r99999999"), std::vector<std::string>{"r4-r99999999"});
    EXPECT_EQ(expand_reg_list("s0-s99999999999999999999999"), std::vector<std::string>{"s0-s99999999999999999999999"});
    EXPECT_EQ(expand_reg_list("d32-d4"), std::vector<std::string>{"d32-d4"});
    EXPECT_EQ(expand_reg_list("r0-r15").size(), 16u);
    EXPECT_EQ(expand_reg_list("d0-d31").size(), 32u);
    for (const char* reg : {"r0", "r9", "r15", "sb", "sl", "fp", "ip", "sp", "lr", "pc", "s0", "s31", "d0", "d31"})
        EXPECT_TRUE(is_core_register(reg)) << reg;
    // A leading zero ("r01"), a trailing space and q registers are all rejected.
    for (const char* reg : {"r16", "r99999999", "s32", "d32", "r01", "r", "x1", "", "r4-r16", "r4-s6", "lr ", "q0"})
        EXPECT_FALSE(is_core_register(reg)) << reg;
    // Among these, only d registers save 8 bytes; the others save 4.
    for (auto [reg, bytes] : {std::pair{"r4", 4}, {"lr", 4}, {"s16", 4}, {"d8", 8}, {"d15", 8}})
        EXPECT_EQ(saved_register_bytes(reg), bytes) << reg;
}

TEST(LineParse, MatchesReferencePatternsOnEveryFixtureLine) {
    std::vector<std::string> all;
    for (const char* elf : {"app_O0.elf", "app_O2.elf", "typical_birche.elf"}) {
        std::string out;
        // Needs arm-none-eabi-objdump on PATH. Every line of the three fixture disassemblies is
        // checked.
        ASSERT_EQ(run_program({"arm-none-eabi-objdump", "-d", fixture(elf)}, &out), 0);
        for (const std::string& l : lines_of(out)) all.push_back(l);
    }
    // The lower bound makes an empty or failed disassembly fail the test instead of passing
    // vacuously.
    ASSERT_GT(all.size(), 200u);
    // Forms the fixtures do not produce, including the odd corners of the patterns.
    const char* extra[] = {
        " 20:\tba00      \trev16\tr0, r0\n",
        " 24:\teeb8 0ac0 \tvcvt.f32.s32\ts0, s0\n",
        " 28:\tf3af 8000 \tnop.w\n",
        " 2c:\tecbd 8b10 \tvpop\t{d8-d15}\n",
        " 30:\ted2d 8b02 \tvpush\t{d8}\n",
        " 34:\te92d 4ff0 \tstmdb\tsp!, {r4, r5, r6, r7, r8, r9, sl, fp, lr}\n",
        " 38:\ted2d 8a10 \tvstmdb\tsp!, {s16-s31}\n",
        " 3c:\tf2ad 4d04 \tsubw\tsp, sp, #1028\t@ 0x404\n",
        " 40:\tb082      \tsub\tsp, #8\n",
        " 44:\tf000 f801 \tblx\t48 <foo>\r\n",
        " 48:\t4798      \tblxne\tr3\n",
        " 4c:\td1fe      \tbne.n\t4c <foo>\n",
        " 50:\tfbcd 1234 \tabc\n",
        "   54:\tabcd      \tfaded\n",
        "   56:\tabcd      \tabcdefg.xy_z1 r0\n",
        "   56:\tabcd      \tabcdeA1_z r0\n",
        "   56:\tabcd      \tabcde.A\n",
        "   56:\tabcd      \tabcdeA\n",
        "   56:\tabcd      \tab \n",
        "   56:\tabcd      \tabcdef",
        "   56:\tabcd      \tabcd\t.w\n",
        "00000058 <x y>:\r\n",
        "0000005c\t<tabbed>:\n",
        ":\n",
        "\n",
    };
    // The extra lines cover forms the fixtures do not produce.
    for (const char* l : extra) all.push_back(l);
    for (const std::string& l : all) expect_same_as_reference(l);
}
