// The process stack's start read from an application's reset code.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "line_parse.h"
#include "process_stack.h"

using namespace elfscope;

namespace {

// Feeds instruction lines as the disassembler prints them (from address
// 0x100, each 4 bytes on); a literal pool at 0x200 holds 0x20006000.
std::optional<uint32_t> psp_of(const std::vector<std::string>& code) {
    // The scan is fed every parsed line in address order and asked for the PSP value only once, at
    // the end; the lambda answers its reads of words from the image.
    ResetCodeScan scan;
    uint32_t at = 0x100;
    for (const std::string& text : code) {
        char line[256];
        // Only the mnemonic and operands reach the scan; the address field is printed from at, so
        // the parsed line agrees with the address passed to Instruction.
        std::snprintf(line, sizeof line, "     %3x:\tf000 f000 \t%s", at, text.c_str());
        auto insn = parse_insn_line(line);
        // A line that fails to parse is reported with its text and then skipped, not fed to the
        // scan.
        EXPECT_TRUE(insn.has_value()) << line;
        if (insn) scan.Instruction(at, insn->mnemonic, insn->operands);
        // Each line advances 4 bytes, so the second instruction sits at 0x104, which the
        // pc-relative literal in the first case depends on.
        at += 4;
    }
    std::map<uint32_t, uint32_t> image = {{0x200, 0x20006000}};
    // Only the word at 0x200 exists, so for "ldr r0, [pc, #8]" at 0x100 the read at (0x104 & ~3) +
    // 8 = 0x10c gets nullopt.
    return scan.PspValue([&](uint32_t a) -> std::optional<uint32_t> {
        auto it = image.find(a);
        if (it == image.end()) return std::nullopt;
        return it->second;
    });
}

}  // namespace

// The table pairs each instruction sequence with the PSP value expected from it; none marks the
// cases where the scan must give up rather than guess.
TEST(ResetCodeScan, TakesWhatTheCodeWritesStraightIntoPsp) {
    const std::optional<uint32_t> none;
    struct Case {
        const char* what;
        std::vector<std::string> code;
        std::optional<uint32_t> psp;
    } cases[] = {
        // ldr at 0x104: the word at (0x108 & ~3) + 0xf8 = 0x200.
        {"a symbol from the literal pool",
         {"nop", "ldr\tr0, [pc, #248]\t@ (200 <x+0x100>)", "msr\tPSP, r0"},
         0x20006000u},
        {"a literal in movw and movt",
         {"movw\tr2, #28672\t@ 0x7000", "movt\tr2, #8192\t@ 0x2000", "msr\tPSP, r2"},
         0x20007000u},
        {"a small literal in mov", {"mov.w\tr1, #536870912\t@ 0x20000000", "msr\tpsp, r1"}, 0x20000000u},
        {"a value the code computes", {"ldr\tr0, [r1, #0]", "msr\tPSP, r0"}, none},
        {"a value a function returns", {"bl\t150 <process_stack_start>", "msr\tPSP, r0"}, none},
        {"a value past a branch", {"movw\tr0, #28672", "b.n\t10c <x+0xc>", "msr\tPSP, r0"}, none},
        {"a register written again after its literal", {"movw\tr0, #28672", "adds\tr0, #8", "msr\tPSP, r0"}, none},
        {"a literal outside the image", {"ldr\tr0, [pc, #8]", "msr\tPSP, r0"}, none},
        {"two writes", {"movw\tr0, #28672", "msr\tPSP, r0", "msr\tPSP, r0"}, none},
        {"no write", {"movw\tr0, #28672", "msr\tMSP, r0"}, none},
        {"another register's literal", {"movw\tr0, #28672", "ldr\tr1, [pc, #248]", "msr\tPSP, r0"}, 0x7000u},
    };
    // In the last case the ldr into r1 leaves r0 alone, so movw's 0x7000 stands; for movw/movt,
    // 0x7000 | (8192 << 16) gives 0x20007000.
    for (const Case& c : cases) EXPECT_EQ(psp_of(c.code), c.psp) << c.what;
}
