// The frame of a function before each of its instructions, followed along
// the paths of its disassembly.
#include <gtest/gtest.h>

#include "dump_builder.h"
#include "function_db.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

// "depth:r" (LR in its register), "depth:sN" (saved at slot N), "depth:x"
// (lost), "?" (not known).
std::string state_text(const std::optional<FrameState>& s) {
    // Builds a function f at 0x20000 from each case's Thumb instructions, plus a one-instruction g
    // at 0x30000 as the call and branch target, loads the text into a FunctionDb and checks
    // FrameAt before every instruction of f. state_text prints each state, so expectations are
    // short strings. A second check asks FrameAt for the middle of the last wide instruction,
    // which has a state only when the within flag is set.
    if (!s) return "?";
    std::string lr = s->lr == FrameState::Lr::InRegister ? "r"
                     : s->lr == FrameState::Lr::Saved    ? "s" + std::to_string(s->lr_slot)
                                                         : "x";
    // Depth 8 with LR saved at slot 0 prints "8:s0".
    return std::to_string(s->depth) + ":" + lr;
}

}  // namespace

// push {r4, lr} saves two 4-byte registers, so the next instruction sees 8:s0, and sub sp, #8
// makes 16; stmdb of six registers gives 24, sub.w 256 makes 280 and vpush of two d registers adds
// 16, giving 296.
TEST(FrameState, DepthAndReturnAddressBeforeEachInstruction) {
    // Each function starts at 0x20000; g at 0x30000 is called or branched to.
    struct Case {
        const char* what;
        std::vector<std::string> code;
        // states[i] is the state before code[i], so no entry describes the state after the last
        // instruction.
        std::vector<std::string> states;  // before each instruction
    } cases[] = {
        {"prologue, call and epilogue",
         {"push {r4, lr}", "sub sp, #8", "bl 30000 <g>", "add sp, #8", "pop {r4, pc}"},
         {"0:r", "8:s0", "16:s0", "16:s0", "8:s0"}},
        {"wide forms and registers saved below LR",
         {"stmdb sp!, {r4, r5, r6, r7, r8, lr}", "sub.w sp, sp, #256", "vpush {d8-d9}", "vpop {d8-d9}",
          "add.w sp, sp, #256", "ldmia.w sp!, {r4, r5, r6, r7, r8, pc}"},
         {"0:r", "24:s0", "280:s0", "296:s0", "280:s0", "24:s0"}},
        {"LR saved above a register pushed after it",
         {"push {lr}", "push {r4}", "pop {r4}", "pop {pc}"},
         {"0:r", "4:s0", "8:s0", "4:s0"}},
        {"frame pointer of unoptimised code",
         {"push {r7, lr}", "sub sp, #16", "add r7, sp, #0", "str r0, [r7, #4]", "adds r7, #16", "mov sp, r7",
          "pop {r7, pc}"},
         {"0:r", "8:s0", "24:s0", "24:s0", "24:s0", "24:s0", "8:s0"}},
        {"one register saved and restored by a store and a load with writeback",
         {"str.w r7, [sp, #-4]!", "sub sp, #12", "add sp, #12", "ldr.w r7, [sp], #4", "bx lr"},
         {"0:r", "4:r", "16:r", "4:r", "0:r"}},
        {"LR saved and restored by a store and a load with writeback",
         {"str.w lr, [sp, #-4]!", "bl 30000 <g>", "ldr.w lr, [sp], #4", "b.w 30000 <g>"},
         {"0:r", "4:s0", "4:s0", "0:r"}},
        {"an early exit before the prologue, a return inside an IT block",
         {"cbz r0, 20012 <f+0x12>", "push {r4, lr}", "bl 30000 <g>", "cmp r0, #0", "it eq", "popeq {r4, pc}",
          "movs r0, #1", "pop {r4, pc}", "bx lr"},
         {"0:r", "0:r", "8:s0", "8:s0", "8:s0", "8:s0", "8:s0", "8:s0", "0:r"}},
        {"LR restored before a tail call", {"push {r4, lr}", "pop {r4, lr}", "b.w 30000 <g>"}, {"0:r", "8:s0", "0:r"}},
        {"LR overwritten without being saved", {"movs r0, #0", "mov lr, r0", "b.w 30000 <g>"}, {"0:r", "0:r", "0:x"}},
        {"a call that does not save LR first", {"bl 30000 <g>", "nop", "b.n 20004 <f+0x4>"}, {"0:r", "0:x", "0:x"}},
        {"the stack pointer from a register", {"push {lr}", "mov sp, r0", "pop {pc}"}, {"0:r", "4:s0", "?"}},
        {"a dynamic frame, back at its static size from the frame pointer",
         {"push {r7, lr}", "sub sp, #8", "add r7, sp, #0", "sub.w sp, sp, r0", "bl 30000 <g>", "mov sp, r7",
          "add sp, #8", "pop {r7, pc}"},
         {"0:r", "8:s0", "16:s0", "16:s0", "?", "?", "16:s0", "8:s0"}},
        {"paths that reach an instruction with different depths",
         {"cbz r0, 20004 <f+0x4>", "push {r4, lr}", "nop", "pop {r4, pc}"},
         {"0:r", "0:r", "?", "?"}},
        {"a jump table's targets",
         {"push {r4, lr}", "tbb [pc, r0]", "movs r0, #1", "pop {r4, pc}", "movs r0, #2", "pop {r4, pc}"},
         {"0:r", "8:s0", "8:s0", "8:s0", "8:s0", "8:s0"}},
    };
    for (const Case& c : cases) {
        AsmBuilder a;
        a.function("f", 0x20000, c.code).function("g", 0x30000, {"bx lr"});
        FunctionDb db;
        capture_stdout([&] { db.LoadDisassemblyText(a.Text(), false); });
        const FuncInfo* f = db.FindByName("f");
        ASSERT_NE(f, nullptr) << c.what;
        // Guards the loop below, which indexes states with the indices of code.
        ASSERT_EQ(c.states.size(), c.code.size()) << c.what;
        // a.at("f", i) is the address the builder gave f's i-th instruction.
        for (size_t i = 0; i < c.code.size(); ++i)
            EXPECT_EQ(state_text(f->FrameAt(a.at("f", i), false)), c.states[i]) << c.what << ", before " << c.code[i];
        // Inside an instruction only with `within`.
        uint32_t wide = 0;
        // The last instruction written with .w or starting with "bl " is four bytes, so wide + 2
        // falls inside it; rfind("bl ", 0) == 0 is a prefix test, which blx does not pass.
        for (size_t i = 0; i < c.code.size(); ++i)
            if (c.code[i].find(".w") != std::string::npos || c.code[i].rfind("bl ", 0) == 0) wide = a.at("f", i);
        // f starts at 0x20000, so wide stays 0 only when no such instruction exists, and then the
        // check is skipped.
        if (wide != 0) {
            // Without within, an address inside an instruction has no state; with it, the state is
            // that of the instruction it lies in.
            EXPECT_FALSE(f->FrameAt(wide + 2, false).has_value()) << c.what;
            EXPECT_EQ(state_text(f->FrameAt(wide + 2, true)), state_text(f->FrameAt(wide, false))) << c.what;
        }
    }
}
