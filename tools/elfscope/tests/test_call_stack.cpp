// Call-stack recovery: faults of firmware run in QEMU, the caller question
// answered through a pipe, and hand-built frames for the rarer paths.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "call_stack.h"
#include "dump_builder.h"
#include "function_db.h"
#include "mem.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

std::vector<std::string> call_stack_args(const std::string& variant) {
    return {"call-stack", "-bundle", "BirchE", "typical", "v2.1.0", "-db", fixture("database.db"), "-app",
            fixture("firmware/callstack_" + variant + ".elf"), "-dump", fixture("firmware/callstack_" + variant + ".txt")};
}

uint32_t function_address(const std::string& elf, const std::string& name) {
    FunctionDb db;
    capture_stdout([&] { db.LoadApp(elf, false, false); });
    const FuncInfo* f = db.FindByName(name);
    return f == nullptr ? 0 : f->address;
}

const std::string kRerunPrompt = "input pc/sp/lr to run again (e.g. pc=0x1234 sp=0xabcd):\n";

// "pc=0x..." two bytes into `helper` of the msp_basic firmware, where the
// caller question comes up.
std::string helper_pc() {
    char pc[32];
    std::snprintf(pc, sizeof pc, "pc=0x%x", function_address(fixture("firmware/callstack_msp_basic.elf"), "helper") + 2);
    return pc;
}

// An interactive call-stack session on the msp_basic dump fed with `input`;
// returns its plain output once input has ended. Its result is 0 unless a
// walk of it ended not confirmed.
std::string interactive_session(const std::string& input, int exit_code = 0) {
    std::vector<std::string> args = call_stack_args("msp_basic");
    args.insert(args.end() - 2, "-i");
    RunResult r = run_elfscope_input(args, input, 10);
    EXPECT_FALSE(r.timed_out) << input;
    EXPECT_EQ(r.exit_code, exit_code) << input;
    std::string out = plain(r.out);
    // A walk that ended not confirmed marks the run; its closing lines and
    // the command's help come after the last prompt.
    if (exit_code != 0) out = out.substr(0, out.rfind(kRerunPrompt) + kRerunPrompt.size());
    return out;
}

}  // namespace

TEST(CallStackQemu, FaultInLeafIsWalkedThroughTheExceptionEntry) {
    struct Case {
        const char* variant;
        const char* stack;
        const char* exc_return;  // as the handler saved it, in the +mem words
    } cases[] = {
        {"msp_basic", "msp", "FFFFFFF9"},
        {"psp_basic", "psp", "FFFFFFFD"},
        {"msp_extended", "msp", "FFFFFFE9"},
        {"psp_extended", "psp", "FFFFFFED"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = call_stack_args(c.variant);
        args.insert(args.end() - 2, "+mem");
        RunResult r = run_elfscope(args);
        EXPECT_EQ(r.exit_code, 0) << c.variant;
        EXPECT_EQ(walk_summary(r.out), std::string("trace_full_dump < HardFault_Handler | EXC_RETURN to thread mode (") +
                                           c.stack + ") | leaf < mid < main < Reset_Handler .")
            << r.out;
        std::string out = plain(r.out);
        EXPECT_NE(out.find("`mid+10`"), std::string::npos) << out;
        EXPECT_NE(out.find("(NVL_SDK/examples/firmware/callstack.c:33@"), std::string::npos) << out;
        // The dumped PC was read by the code itself and lies inside an instruction.
        EXPECT_NE(out.find("top function @pc is `trace_full_dump` (NVL_SDK/examples/firmware/trace.c:"),
                  std::string::npos)
            << out;
        // The handler's frame holds r4 and the exception return value.
        EXPECT_NE(out.find(c.exc_return), std::string::npos) << c.variant;
        EXPECT_NE(out.find("======================================"), std::string::npos);
        EXPECT_EQ(out.find("ERR"), std::string::npos) << out;
    }
    RunResult r = run_elfscope(call_stack_args("psp_basic"));
    EXPECT_EQ(plain(r.out).find("======================================"), std::string::npos) << "+mem not given";
}

TEST(CallStackQemu, SourceLocationsAgreeWithTheDisassemblerRunPerAddress) {
    // Every byte around mid's call of leaf (short instructions, the long call,
    // the bytes inside it): where a run of the disassembler over that one byte
    // names a line, the index of the whole program names the same.
    FunctionDb db;
    capture_stdout([&] { db.LoadApp(fixture("firmware/callstack_msp_basic.elf"), false, false); });
    const FuncInfo* mid = db.FindByName("mid");
    ASSERT_NE(mid, nullptr);
    ASSERT_FALSE(mid->call_sites.empty());
    uint32_t call = mid->address + mid->call_sites.front().offset;
    SourceIndex sources(db);
    int named = 0;
    for (uint32_t a = call - 4; a < call + 8; ++a) {
        std::string ranged = db.SourceLine(a);
        std::string indexed = sources.At(a);
        EXPECT_NE(indexed, "") << std::hex << a;
        if (!ranged.empty()) {
            ++named;
            EXPECT_EQ(indexed, ranged) << std::hex << a;
        }
    }
    EXPECT_GE(named, 3);
}

TEST(SourceIndexBound, TextPastTheBoundIsNotRead) {
    // A disassembler that names a line and then prints 4 MiB of instructions.
    TempDir bin;
    write_file(bin / "arm-none-eabi-objdump",
               "#!/bin/sh\nprintf 'C:/work/NVL_SDK/a.c:12\\n'\n"
               "yes \"$(printf '     1f4:\\tf7ff fff1 \\tbl')\" | head -c 4194304\n");
    std::filesystem::permissions(bin / "arm-none-eabi-objdump", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    PathOverride path(bin.path() + ":" + std::getenv("PATH"));
    FunctionDb db;
    const std::string app = fixture("firmware/callstack_msp_basic.elf");
    for (uint64_t bound : {uint64_t(8) << 20, uint64_t(1) << 20}) {
        SourceIndex sources(db, bound);
        sources.Prefetch(app);
        std::string at;
        std::string out = capture_stdout([&] { at = sources.At(0x1f4); });
        if (bound > (4u << 20)) {
            EXPECT_EQ(at, "NVL_SDK/a.c:12");
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(at, "");
            EXPECT_EQ(plain(out), "[ERR ] `arm-none-eabi-objdump` printed more than 1 MiB for " + app +
                                      ", far more than any program gives: not read further\n");
        }
    }
}

TEST(SourceIndexBound, MoreInstructionLinesThanAnyProgramAreNotKept) {
    // A line-number run that names a line and then prints one instruction
    // line more than the index keeps, each short and at its own address: the
    // walk goes on without source locations, as past the bound of bytes.
    const std::string real = find_on_path("arm-none-eabi-objdump");
    ASSERT_FALSE(real.empty());
    TempDir bin;
    write_file(bin / "arm-none-eabi-objdump",
               "#!/bin/sh\ncase \" $* \" in *\" -l \"*) exec awk 'BEGIN { print \"C:/work/NVL_SDK/a.c:12\"; "
               "for (i = 0; i <= " +
                   std::to_string(kMaxInstructionLines) + "; i++) printf \"%x:\\tbf00 \\tnop\\n\", i * 2 }';; esac\n" +
                   "exec " + real + " \"$@\"\n");
    std::filesystem::permissions(bin / "arm-none-eabi-objdump", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    PathOverride path(bin.path() + ":" + std::getenv("PATH"));
    RunResult r = run_elfscope_input(call_stack_args("msp_basic"), "", 120);
    std::string out = plain(r.out);
    EXPECT_EQ(r.exit_code, 0) << out;
    EXPECT_NE(out.find("[ERR ] `arm-none-eabi-objdump` printed more than " + std::to_string(kMaxInstructionLines) +
                       " instruction lines for " + fixture("firmware/callstack_msp_basic.elf") +
                       ", far more than any program gives: not read further\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("a.c:12"), std::string::npos) << out;
    EXPECT_NE(out.find("(done)"), std::string::npos) << out;
}

// The typed stack pointer of the re-runs below lies away from the frames of
// the dump: the walk goes by the caller chosen, whose saved LR there reads 0,
// and on by the call graph to a bottom away from the main stack's start, so
// it ends not confirmed.
const std::string kBottomOffTheStart =
    "not at the start of the main stack (20008000) (the caller of `helper` taken from the call graph)\n";

TEST(CallStackQemu, PipedAnswersChooseTheCallerAndEndOfInputStops) {
    const std::string rerun = helper_pc() + " sp=0x20006000\n";
    struct Case {
        std::string answers;
        const char* rerun_walk;  // the second walk, after the re-run line
    } cases[] = {
        {"1\n", "helper < right < main < Reset_Handler"},
        {"not a number\n", "helper < left < main < Reset_Handler"},
        {"7\n-1\n1\n", "helper < right < main < Reset_Handler"},
        {"", ""},  // input ends at the question: that walk stops not confirmed, then the command
    };
    for (const Case& c : cases) {
        std::string out = interactive_session(rerun + c.answers, 254);
        size_t second = out.find(kRerunPrompt);
        ASSERT_NE(second, std::string::npos) << out;
        std::string after = out.substr(second);
        EXPECT_NE(after.find("[....] multiple callers are found:\n[....] \t0: `left+"), std::string::npos) << after;
        EXPECT_NE(after.find("input your choice (0..1): "), std::string::npos);
        std::string walk = walk_summary(after);
        EXPECT_EQ(walk, c.rerun_walk) << after;
        if (!c.answers.empty()) EXPECT_NE(after.find(kBottomOffTheStart), std::string::npos) << after;
        if (c.answers.empty()) {
            EXPECT_NE(after.find("[ERR ] not confirmed: the call stack; the question for a caller of `helper` was not "
                                 "answered\n"),
                      std::string::npos)
                << after;
        }
        // The last thing printed is the next prompt, at which input ran out.
        EXPECT_EQ(after.substr(after.size() - kRerunPrompt.size()), kRerunPrompt) << after;
    }
}

TEST(CallStackQemu, AWalkOutsideTheImageEndsOnlyThatRunOfTheSession) {
    const std::string pc = helper_pc();
    // The first re-run's stack lies outside the dump; the second one's in it.
    std::string out = interactive_session(pc + " sp=0x30000000\n1\n" + pc + " sp=0x20006000\n1\n", 254);
    size_t error = out.find("[ERR ] memory access violation: @0x3000");
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_EQ(out.find("Possible causes"), std::string::npos) << out;
    std::string after = out.substr(error);
    EXPECT_EQ(after.find(kRerunPrompt), after.find('\n') + 1) << after;
    EXPECT_EQ(walk_summary(after), "helper < right < main < Reset_Handler") << after;
    EXPECT_NE(after.find(kBottomOffTheStart), std::string::npos) << after;
    EXPECT_EQ(after.substr(after.size() - kRerunPrompt.size()), kRerunPrompt) << after;
    // Without -i the same read ends the command.
    std::vector<std::string> args = call_stack_args("msp_basic");
    args.insert(args.end() - 2, {"-msp", "30000000"});
    RunResult r = run_elfscope(args);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(plain(r.out).find("[ERR ] Exception occurred: memory access violation: @0x3000"), std::string::npos)
        << r.out;
}

TEST(CallStackQemu, ARefusedRerunLineRunsNoWalk) {
    const std::string pc = helper_pc();
    // The first line's pc is beyond 32 bits; the next line is sound.
    std::string out = interactive_session(pc + "00000000 sp=0x20006000\n" + pc + " sp=0x20006000\n1\n", 254);
    size_t error = out.find("[ERR ] pc `" + pc.substr(3) + "00000000`: not a 32-bit value in hex format\n");
    ASSERT_NE(error, std::string::npos) << out;
    std::string after = out.substr(error);
    EXPECT_EQ(after.find(kRerunPrompt), after.find('\n') + 1) << after;
    EXPECT_EQ(walk_summary(after), "helper < right < main < Reset_Handler") << after;
}

TEST(CallStackQemu, RtosFaultCrossesTheStackSwitchToTheTaskBottom) {
    RunResult r = run_elfscope({"call-stack", "-bundle", "BirchE", "typical", "v3.0.0", "-db",
                                fixture("firmware/rtos.db"), "-decrypt", fixture("firmware/bundle/names_birche.txt"),
                                "-app", fixture("firmware/birche/app_birche.elf"), "-dump",
                                fixture("firmware/birche/dump.txt")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(walk_summary(r.out),
              "trace_full_dump < platform_call_on_stack < HardFault_Handler | EXC_RETURN to thread mode (psp) | "
              "app_parse_field < app_handle_packet < app_worker < prvTaskExitError .")
        << r.out;
    std::string out = plain(r.out);
    EXPECT_NE(out.find("`platform_call_on_stack`" + std::string(65 - 24, ' ') + "(stack switched)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("(bottom of a FreeRTOS task)"), std::string::npos);
}

namespace {

// A small program in disassembly text, whose instructions give each frame
// (depth and where LR is saved, at every instruction), and two functions of
// the compact format, which lists no instructions:
//   start    0x10040  bl main (no LR saved: a root that never returns)
//   main     0x10000  push {r4, lr}; sub sp, #8; bl mid (returns to 0x10009)
//   mid      0x10100  push {r3, lr}; bl leaf (returns to 0x10107)
//   leaf     0x10200  sub sp, #8; nop (0x10202, depth 8); add sp, #8; bx lr
//   handler  0x10300  push {r4, lr}; bl dump (returns to 0x10307)
//   dump     0x10400  push {r4, r5, r6, lr}; nop (0x10402, depth 16)
//   helper   0x10500  a leaf called by left (returns to 0x10607) and right
//   outer    0x10800  push {r3, lr}; bl tailer (returns to 0x10807)
//   tailer   0x10880  nop; b.w tail_leaf (a tail call)
//   tail_leaf 0x10900 sub sp, #8; nop (0x10902, depth 8)
//   spin     0x10a00  nop; bl spin (0x10a02, returns to 0x10a07)
//   assert_fail 0x10b00 push {r4, lr}; nop (0x10b02); called by cb_assertion
//                     (0x10b80, no LR saved; returns to 0x10b85)
//   invoke_evt_cb 0x10c00 push {r4, lr}; blx r3 at +30 (returns to +32)
//   caller   0x10d00  push {lr}; sub sp, #4; bl callee (0x10d04, returns to
//                     0x10d09); add sp, #4; blx ip (returns to 0x10d0d)
//   callee   0x10e00  push {r4, lr}; nop (0x10e02, depth 8)
//   task     0x10f00  push {r4, lr}; nop (0x10f02): a task's function
//   reset    0x11000  movs r0, #0; mov lr, r0; b.w entry (at 0x11004)
//   entry    0x11008  push {r4, lr}; bl leaf2 (returns to 0x1100f)
//   orphan   0x11100  a leaf nothing calls
//   leaf2    0x11200  sub sp, #8; nop (0x11202, depth 8)
//   part_user 0x11300 push {r3, lr}; bl part (returns to 0x11307)
//   to_part  0x11340  nop; b.w part (a tail call)
//   to_part_user 0x11380 push {r3, lr}; bl to_part (returns to 0x11387)
//   aside_user 0x113c0 push {r3, lr}; bl aside (returns to 0x113c7)
//   by_reg   0x11400  nop; bx r3 (a tail call through a register)
//   by_reg_user 0x11440 push {r3, lr}; bl by_reg (returns to 0x11447)
//   deep_user 0x11480 push {r3, lr}; bl deep (returns to 0x11487)
//   deep_a   0x114c0  push {r3, lr}; bl deep (returns to 0x114c7)
//   deep_a_user 0x11500 push {r3, lr}; bl deep_a (returns to 0x11507)
//   deep_b   0x11540  push {r3, lr}; bl deep (returns to 0x11547)
//   deep_b_user 0x11580 push {r3, lr}; bl deep_b (returns to 0x11587)
//   prvTaskExitError 0x12000 (compact): a task's bottom
//   blob     0x12100 (compact) LR saved at offset 0, frame 8
//   part     0x12200 (compact) LR saved at offset 0, frame 8
//   aside    0x12300 (compact) LR saved at offset 0, frame 8
//   spanned  0x12400 (compact) LR saved at offset 0, frame 8; calls aside
//                     at +8 and +0x10 at depth 8, branches to it at +0x20
//                     at depth 0 (after its epilogue)
//   deep     0x12500 (compact) LR saved at offset 0, frame 16
// A saved LR lies at the frame's entry stack pointer - 4 - its slot (0 here).
class HandBuiltWalk : public testing::Test {
protected:
    void SetUp() override {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        BundleBuilder bundle;
        bundle.function("prvTaskExitError", 0x12000, 0x10, -1, 0)
            .function("blob", 0x12100, 0x20, 0, 8)
            .function("part", 0x12200, 0x20, 0, 8)
            .function("aside", 0x12300, 0x20, 0, 8)
            .function("spanned", 0x12400, 0x40, 0, 8, {{0x8, "aside", 8}, {0x10, "aside", 8}, {0x20, "aside", 0}})
            .function("deep", 0x12500, 0x20, 0, 16);
        std::vector<std::string> nops(14, "nop");
        std::vector<std::string> invoke = {"push {r4, lr}"};
        invoke.insert(invoke.end(), nops.begin(), nops.end());
        invoke.insert(invoke.end(), {"blx r3", "pop {r4, pc}"});
        AsmBuilder app;
        app.function("main", 0x10000, {"push {r4, lr}", "sub sp, #8", "bl 10100 <mid>", "add sp, #8", "pop {r4, pc}"})
            .function("start", 0x10040, {"bl 10000 <main>", "b.n 10044 <start+0x4>"})
            .function("mid", 0x10100, {"push {r3, lr}", "bl 10200 <leaf>", "pop {r3, pc}"})
            .function("leaf", 0x10200, {"sub sp, #8", "nop", "add sp, #8", "bx lr"})
            .function("handler", 0x10300, {"push {r4, lr}", "bl 10400 <dump>", "b.n 10306 <handler+0x6>"})
            .function("dump", 0x10400, {"push {r4, r5, r6, lr}", "nop", "pop {r4, r5, r6, pc}"})
            .function("helper", 0x10500, {"nop", "bx lr"})
            .function("left", 0x10600, {"push {r3, lr}", "bl 10500 <helper>", "pop {r3, pc}"})
            .function("right", 0x10680, {"push {r3, lr}", "bl 10500 <helper>", "pop {r3, pc}"})
            .function("outer", 0x10800, {"push {r3, lr}", "bl 10880 <tailer>", "pop {r3, pc}"})
            .function("tailer", 0x10880, {"nop", "b.w 10900 <tail_leaf>"})
            .function("tail_leaf", 0x10900, {"sub sp, #8", "nop", "add sp, #8", "bx lr"})
            .function("spin", 0x10a00, {"nop", "bl 10a00 <spin>", "b.n 10a06 <spin+0x6>"})
            .function("assert_fail", 0x10b00, {"push {r4, lr}", "nop", "pop {r4, pc}"})
            .function("cb_assertion", 0x10b80, {"bl 10b00 <assert_fail>", "b.n 10b84 <cb_assertion+0x4>"})
            .function("invoke_evt_cb", 0x10c00, invoke)
            .function("caller", 0x10d00,
                      {"push {lr}", "sub sp, #4", "bl 10e00 <callee>", "add sp, #4", "blx ip", "pop {pc}"})
            .function("callee", 0x10e00, {"push {r4, lr}", "nop", "pop {r4, pc}"})
            .function("task", 0x10f00, {"push {r4, lr}", "nop", "pop {r4, pc}"})
            .function("reset", 0x11000, {"movs r0, #0", "mov lr, r0", "b.w 11008 <entry>"})
            .function("entry", 0x11008, {"push {r4, lr}", "bl 11200 <leaf2>", "pop {r4, pc}"})
            .function("orphan", 0x11100, {"nop", "bx lr"})
            .function("leaf2", 0x11200, {"sub sp, #8", "nop", "add sp, #8", "bx lr"})
            .function("part_user", 0x11300, {"push {r3, lr}", "bl 12200 <part>", "pop {r3, pc}"})
            .function("to_part", 0x11340, {"nop", "b.w 12200 <part>"})
            .function("to_part_user", 0x11380, {"push {r3, lr}", "bl 11340 <to_part>", "pop {r3, pc}"})
            .function("aside_user", 0x113c0, {"push {r3, lr}", "bl 12300 <aside>", "pop {r3, pc}"})
            .function("by_reg", 0x11400, {"nop", "bx r3"})
            .function("by_reg_user", 0x11440, {"push {r3, lr}", "bl 11400 <by_reg>", "pop {r3, pc}"})
            .function("deep_user", 0x11480, {"push {r3, lr}", "bl 12500 <deep>", "pop {r3, pc}"})
            .function("deep_a", 0x114c0, {"push {r3, lr}", "bl 12500 <deep>", "pop {r3, pc}"})
            .function("deep_a_user", 0x11500, {"push {r3, lr}", "bl 114c0 <deep_a>", "pop {r3, pc}"})
            .function("deep_b", 0x11540, {"push {r3, lr}", "bl 12500 <deep>", "pop {r3, pc}"})
            .function("deep_b_user", 0x11580, {"push {r3, lr}", "bl 11540 <deep_b>", "pop {r3, pc}"});
        capture_stdout([&] {
            db.LoadDisassemblyText(bundle.Text(), true);
            db.MarkSpecialFunctions();
            db.LoadDisassemblyText(app.Text(), false);
        });
        db.app_path = "app.elf";
    }
    void TearDown() override { mem().Reset(); }

    struct Run {
        int result;
        std::string out;
    };
    Run Walk(const RegisterSet& regs, uint32_t lr, bool search, WalkStart start = WalkStart::Registers,
             std::optional<uint32_t> task_stack_end = std::nullopt) {
        SourceIndex sources(db);
        WalkContext ctx{db, sources, false, ""};
        ctx.start = start;
        ctx.task_stack_end = [&](uint32_t) { return task_stack_end; };
        Run run{0, ""};
        run.out = plain(capture_stdout([&] { run.result = walk_call_stack(ctx, regs, lr, search); }));
        return run;
    }

    FunctionDb db;
};

// Registers as a dump gives them whole.
RegisterSet given(uint32_t pc, uint32_t msp, uint32_t psp = 0, uint32_t control = 0) {
    RegisterSet r;
    r.pc = pc;
    r.msp = msp;
    r.psp = psp;
    r.control = control;
    r.state.fill(RegisterState::Given);
    return r;
}

// The words an exception pushed at the address, with its LR, PC and xPSR.
void exception_frame(DumpBuilder& d, uint32_t at, uint32_t lr, uint32_t pc, uint32_t xpsr = 0) {
    d.u32(at + 20, lr).u32(at + 24, pc).u32(at + 28, xpsr);
}

// The walk's last line.
std::string verdict(const std::string& out) { return out.substr(out.rfind('\n', out.size() - 2) + 1); }

const std::string kDone = "[ OK ] ────┴───── (done)\n";
const std::string kNotConfirmed = "[ERR ] not confirmed: the call stack; ";
const std::string kOfApp = " (is app.elf the application that ran?)\n";

}  // namespace

TEST_F(HandBuiltWalk, EdgesOfTheWalk) {
    DumpBuilder d;
    // leaf at 0x20001000 (entered at 0x20001008): mid's LR at 0x2000100c,
    // main's at 0x2000101c; start saves none.
    d.u32(0x2000100c, 0x10009).u32(0x2000101c, 0x10045);
    // dump at 0x20002000: its LR, then handler's, returning to handler mode;
    // the exception frame at 0x20002018 holds leaf's PC and the LR of its
    // call; below it (at 0x20002038) leaf's frame, mid's LR, main's LR.
    d.u32(0x2000200c, 0x10307).u32(0x20002014, 0xFFFFFFF1);
    exception_frame(d, 0x20002018, 0x10107, 0x10202);
    d.u32(0x20002044, 0x10009).u32(0x20002054, 0x10045);
    // The same at 0x20003000, but the exception came with SP off its 8-byte
    // alignment: the frame is followed by a word of padding; a walk that did
    // not skip it would find start's return address as mid's.
    d.u32(0x2000300c, 0x10307).u32(0x20003014, 0xFFFFFFF1);
    exception_frame(d, 0x20003018, 0x10107, 0x10202, 1u << 9);
    d.u32(0x20003044, 0x10045).u32(0x20003048, 0x10009).u32(0x20003058, 0x10045);
    // assert_fail at 0x20004000: its LR into cb_assertion; invoke_evt_cb's
    // at 0x2000400c holds 0.
    d.u32(0x20004004, 0x10b85);
    // leaf2 at 0x20007000 called by entry, which was entered with LR = 0.
    d.u32(0x2000700c, 0);
    d.Load();
    struct Case {
        const char* what;
        RegisterSet regs;
        uint32_t lr;
        bool search;
        int result;
        const char* summary;
        std::string text;  // a line the output holds
    } cases[] = {
        {"leaf on top, LR given", given(0x10202, 0x20001000), 0x10107, false, 0, "leaf < mid < main < start .", ""},
        {"mid on top at its first instruction, its one caller found", given(0x10100, 0x20001010), 0, true, 0,
         "mid < main < start .", ""},
        // outer's saved LR of 0 is the bottom; no vector table gives the stack's start.
        {"a leaf entered by a tail call: the caller of the tail caller", given(0x10902, 0x20001800), 0, true, 0,
         "tail_leaf < outer .",
         "[WARN] the chain's end (sp = 20001810) could not be checked against the start of the main stack, which the "
         "application does not give\n" +
             kDone},
        {"PC on the first instruction keeps the LR given", given(0x10100, 0x20001010), 0x10009, false, 0,
         "mid < main < start .", ""},
        {"LR given that the stack contradicts", given(0x10102, 0x20001008), 0x10005, false, 0, "mid < main < start .",
         "[WARN] `lr` (00010005) not equal to value in stack (00010009). ignored."},
        {"return to handler mode", given(0x10402, 0x20002000), 0, true, 0,
         "dump < handler | EXC_RETURN to handler mode (msp) | leaf < mid < main < start .", ""},
        {"an exception frame after a word of padding", given(0x10402, 0x20003000), 0, true, 0,
         "dump < handler | EXC_RETURN to handler mode (msp) | leaf < mid < main < start .", ""},
        {"cb_assertion returns into invoke_evt_cb", given(0x10b02, 0x20004000), 0, true, 0,
         "assert_fail < cb_assertion < invoke_evt_cb .", ""},
        {"a saved LR of 0 is the bottom; the address after a branch is no return address", given(0x11202, 0x20007000),
         0x1100f, false, 0, "leaf2 < entry .", ""},
        {"no function holds PC", given(0x30000, 0x20001000), 0, true, -1, "",
         "[ERR ] could not find a function for pc = 0x00030000\n" + kNotConfirmed + "no function holds pc = 00030000"},
        {"LR outside every function", given(0x10202, 0x20001000), 0x50000, false, -3, "",
         "[WARN] could not determine where to return (lr = 00050000). abort\n" + kNotConfirmed +
             "the return address 00050000 lies in no function\n"},
        {"no caller to choose", given(0x11100, 0x20001000), 0, true, -2, "",
         kNotConfirmed + "no caller of `orphan` could be chosen\n"},
        {"a frame that leads back to itself", given(0x10a02, 0x20006000), 0x10a07, false, 0, "spin",
         "[ERR ] call stack loops back to `spin` (sp = 20006000). abort\n" + kNotConfirmed +
             "the call stack loops back to `spin`\n"},
        {"a saved LR of 0 where the compact format's frame is taken whole", given(0x12106, 0x20008000), 0, true, 0,
         "blob .",
         "[WARN] the chain's end (sp = 20008008) could not be checked against the start of its stack (the frame of"},
    };
    for (const Case& c : cases) {
        Run run = Walk(c.regs, c.lr, c.search);
        EXPECT_EQ(run.result, c.result) << c.what << "\n" << run.out;
        EXPECT_EQ(walk_summary(run.out), c.summary) << c.what << "\n" << run.out;
        EXPECT_NE(run.out.find(c.text), std::string::npos) << c.what << "\n" << run.out;
        // A walk ends "(done)" or says why not; only the second marks the run.
        bool done = verdict(run.out) == kDone;
        EXPECT_EQ(done, c.summary[0] != '\0' && c.summary[std::strlen(c.summary) - 1] == '.') << c.what;
        EXPECT_EQ(mem().unconfirmed(), !done) << c.what;
        EXPECT_FALSE(mem().misfit()) << c.what;
        // Only a walk that ends "(done)" says on a line of its own that its end was not checked.
        if (!done) EXPECT_EQ(run.out.find("[WARN] the chain's end"), std::string::npos) << c.what << "\n" << run.out;
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        d.Load();
    }
}

// A dump cut short before mid's saved LR: the walk meets no bottom there, so
// it does not say whether the chain's end was checked.
TEST_F(HandBuiltWalk, AWalkEndedByAWordTheDumpDoesNotGiveMeetsNoBottom) {
    DumpBuilder d;
    d.u32(0x20005000, 0x11111111);
    std::string text = d.Text();
    text.erase(text.rfind(':'));  // no end-of-file record: what follows the last record is unknown
    TempDir dir;
    write_file(dir / "cut.txt", text);
    RegisterSet dump_regs;
    ASSERT_TRUE(load_dump_file(dir / "cut.txt", dump_regs));
    Run run = Walk(given(0x10102, 0x20005010), 0, true);
    EXPECT_EQ(walk_summary(run.out), "mid") << run.out;
    EXPECT_EQ(verdict(run.out).rfind(kNotConfirmed, 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("could not be checked"), std::string::npos) << run.out;
}

TEST_F(HandBuiltWalk, RegistersTheWalkNeedsMustBeKnown) {
    DumpBuilder d;
    // dump at 0x20009000 on the process stack returns to thread mode on the main stack.
    d.u32(0x2000900c, 0x10307).u32(0x20009014, 0xFFFFFFF9);
    d.Load();
    auto with = [](RegisterSet r, Register which, RegisterState state, const char* why) {
        r.state[which] = state;
        r.why[which] = why;
        return r;
    };
    const char* damaged = "the dump's line `PC: 00001~4C` gives no whole value of PC";
    const char* conflicting = "the dump's register blocks give PSP two values (20009000, 20009100)";
    struct Case {
        const char* what;
        RegisterSet regs;
        std::string cause;
    } cases[] = {
        {"PC damaged", with(given(0x10402, 0, 0x20009000, 2), kRegPc, RegisterState::Damaged, damaged), damaged},
        {"CONTROL absent", with(given(0x10402, 0, 0x20009000, 2), kRegControl, RegisterState::Absent, ""),
         "the dump gives no CTL"},
        {"the stack pointer CONTROL selects in conflict",
         with(given(0x10402, 0, 0x20009000, 2), kRegPsp, RegisterState::Conflicting, conflicting), conflicting},
        {"the other stack pointer, which the exception frame lies on",
         with(given(0x10402, 0, 0x20009000, 2), kRegMsp, RegisterState::Damaged, "MSP cut"), "MSP cut"},
    };
    for (const Case& c : cases) {
        Run run = Walk(c.regs, 0, true);
        EXPECT_EQ(verdict(run.out), kNotConfirmed + c.cause + "\n") << c.what << "\n" << run.out;
        EXPECT_TRUE(mem().unexplained()) << c.what;
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        d.Load();
    }
    // Known, the main stack pointer leads on from the exception return.
    Run run = Walk(given(0x10402, 0x2000a000, 0x20009000, 2), 0, true);
    EXPECT_EQ(walk_summary(run.out), "dump < handler | EXC_RETURN to thread mode (msp) | ") << run.out;
}

TEST_F(HandBuiltWalk, AnInterruptedCompactFrameIsJudgedByTheStackAndTheExceptionFramesLr) {
    // dump at 0x20009000 returns to thread mode on PSP; the exception frame
    // at 0x2000a000 stops a function of the compact format past its entry,
    // with SP at 0x2000a020. The bundle gives its whole frame and where it
    // saves LR, not how much of it is on the stack at PC: each state (LR in
    // the register, nothing pushed; LR saved and the frame 4, 8... bytes
    // deep) names a return address, and the walk goes on from the one state
    // whose return address follows a call of it and whose frame above keeps
    // a word that may be its own return address.
    struct Case {
        const char* what;
        uint32_t pc, lr;
        std::vector<std::pair<uint32_t, uint32_t>> words;
        std::optional<uint32_t> psp_start;
        std::string summary;
        std::string verdict;
    };
    const std::string stopped = "dump < handler | EXC_RETURN to thread mode (psp) | ";
    const std::string none = "` stopped at pc = ";
    const Case cases[] = {
        {"whole: the saved word follows a call of it, the frame's LR a call it made", 0x12204, 0x10607,
         {{0x2000a020, 0x11}, {0x2000a024, 0x11307}, {0x2000a02c, 0}}, std::nullopt,
         stopped + "part < part_user .", kDone},
        {"in its prologue, nothing pushed: the frame's LR follows a call of it", 0x12204, 0x11307,
         {{0x2000a020, 0x11}, {0x2000a024, 0}}, std::nullopt, stopped + "part < part_user .", kDone},
        {"between its pushes: 8 of its 16 bytes on the stack", 0x12504, 0x10607,
         {{0x2000a020, 0x11}, {0x2000a024, 0x11487}, {0x2000a028, 0x11}, {0x2000a02c, 0}}, std::nullopt,
         stopped + "deep < deep_user .", kDone},
        {"an address anywhere in a compact function, where nothing else fits", 0x12204, 0x10607,
         {{0x2000a020, 0x11}, {0x2000a024, 0x12305}, {0x2000a02c, 0x113c7}, {0x2000a034, 0}}, std::nullopt,
         stopped + "part < aside < aside_user .", kDone},
        {"two states fit: the frame's LR and a saved exception return", 0x12204, 0x11307,
         {{0x2000a020, 0x11}, {0x2000a024, 0xFFFFFFFD}, {0x2000a044, 1u << 24}}, std::nullopt, stopped + "part",
         kNotConfirmed + "`part" + none + "00012204: the stack fits its frame 0, 8 bytes deep, which the bundle does "
                                          "not tell apart\n"},
        {"no state fits: no word follows a call", 0x12204, 0x10d0c, {{0x2000a020, 0x11}, {0x2000a024, 0x10d0c}},
         std::nullopt, stopped + "part", kNotConfirmed + "`part" + none + "00012204: no state of its frame fits the stack\n"},
        // A function no call leads to may be the bottom: its frame keeps 0
        // there. Of the states that keep 0, the deepest; where the stack's
        // start is given, the one that meets it.
        {"the bottom, its start not given", 0x12104, 0x10607, {{0x2000a020, 0}, {0x2000a024, 0}}, std::nullopt,
         stopped + "blob .", kDone},
        {"the bottom, 4 bytes on the stack at the start", 0x12104, 0x10607, {{0x2000a020, 0}, {0x2000a024, 0}},
         0x2000a024u, stopped + "blob .", kDone},
        {"the bottom, no state at the start", 0x12104, 0x10607, {{0x2000a020, 0}, {0x2000a024, 0}}, 0x2000a02cu,
         stopped + "blob", kNotConfirmed + "`blob" + none + "00012104: no state of its frame fits the stack\n"},
        // A function that lists calls is judged alike wherever PC lies.
        {"before its first listed call", 0x12402, 0x10607, {{0x2000a020, 0x11}, {0x2000a024, 0}}, std::nullopt,
         stopped + "spanned .", kDone},
        {"past its last listed call", 0x12416, 0x10607, {{0x2000a020, 0x11}, {0x2000a024, 0}}, std::nullopt,
         stopped + "spanned .", kDone},
    };
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        DumpBuilder d;
        d.u32(0x2000900c, 0x10307).u32(0x20009014, 0xFFFFFFFD);
        exception_frame(d, 0x2000a000, c.lr, c.pc);
        for (const auto& [at, word] : c.words) d.u32(at, word);
        d.Load();
        db.process_stack_start = c.psp_start;
        Run run = Walk(given(0x10402, 0x20009000, 0x2000a000), 0, true);
        EXPECT_EQ(walk_summary(run.out), c.summary) << c.what << "\n" << run.out;
        EXPECT_EQ(verdict(run.out), c.verdict) << c.what << "\n" << run.out;
        EXPECT_FALSE(mem().misfit()) << c.what;
        // A chain that read a word such a frame put, whose end nothing checks,
        // says so, naming that frame.
        if (c.verdict == kDone && !c.psp_start) {
            EXPECT_NE(run.out.find("could not be checked against the start of its stack (the frame of `"),
                      std::string::npos)
                << c.what << "\n"
                << run.out;
        }
    }
}


TEST_F(HandBuiltWalk, AStateThatReadsATasksPlantedStartIsWeighedWithReturnsAnywhereInACompactFunction) {
    // part (compact, frame 8) stopped past its entry on a task's stack, SP at
    // 0x2000a020: 8 bytes deep its saved word is the start the port plants
    // at the top of every task's stack; 4 bytes deep it returns into aside
    // (compact), called by aside_user, whose frame keeps 0. The planted word
    // does not show that part is the task's function: the end of the task's
    // stack decides.
    struct Case {
        const char* what;
        uint32_t task_end;
        std::string summary;
    };
    const std::string stopped = "dump < handler | EXC_RETURN to thread mode (psp) | part";
    const Case cases[] = {
        {"part is the task's function", 0x2000a028u, stopped + " < prvTaskExitError ."},
        {"the planted start off the task's end", 0x2000a02cu, stopped + " < aside < aside_user ."},
    };
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        DumpBuilder d;
        d.u32(0x2000900c, 0x10307).u32(0x20009014, 0xFFFFFFFD);
        exception_frame(d, 0x2000a000, 0x10607, 0x12204);
        d.u32(0x2000a020, 0x12305).u32(0x2000a024, 0x12001).u32(0x2000a028, 0x113c7).u32(0x2000a030, 0);
        d.Load();
        Run run = Walk(given(0x10402, 0x20009000, 0x2000a000), 0, true, WalkStart::Registers, c.task_end);
        EXPECT_EQ(walk_summary(run.out), c.summary) << c.what << "\n" << run.out;
        EXPECT_EQ(verdict(run.out), kDone) << c.what << "\n" << run.out;
        EXPECT_FALSE(mem().misfit()) << c.what;
    }
}

TEST_F(HandBuiltWalk, StatesThatFitTheStackAreToldApartByTheWalkToTheStartOfTheTasksStack) {
    // deep (compact, frame 16) stopped past its entry on a task's stack, SP
    // at 0x2000a020, the exception frame's LR after a call deep does not
    // lead to. Two states fit every word up to the task's bottom: 4 bytes
    // deep (returning into deep_a, called by deep_a_user, which the task's
    // bottom entered at 0x2000a034) and the whole frame (deep_b, deep_b_user,
    // the task entered at 0x2000a040). Only the end of the task's stack tells
    // them apart: a bottom frame lies at it or 8, 16, 24 bytes below it.
    struct Case {
        const char* what;
        std::optional<uint32_t> task_end;
        std::string summary;
        std::string verdict;
        bool unchecked_line;
    };
    const std::string stopped = "dump < handler | EXC_RETURN to thread mode (psp) | deep";
    const std::string by_a = stopped + " < deep_a < deep_a_user < prvTaskExitError .";
    const std::string by_b = stopped + " < deep_b < deep_b_user < prvTaskExitError .";
    const Case cases[] = {
        {"the whole frame's chain meets the end", 0x2000a040u, by_b, kDone, false},
        {"the shallower state's chain meets the end", 0x2000a03cu, by_a, kDone, false},
        {"the shallower chain's bottom 16 bytes below the end, the other's off the 8-byte step", 0x2000a044u, by_a,
         kDone, false},
        // Far below the end (a guard the dump does not tell), the whole
        // frame's chain is the one left on the 8-byte step.
        {"only one chain on the step, far below the end", 0x2000a0a0u, by_b, kDone, true},
        // Where nothing checks the end, the frame whole, as the bundle lists
        // it, and the line that the end was not checked.
        {"the end not known", std::nullopt, by_b, kDone, true},
        {"both bottoms above the end", 0x2000a030u, stopped,
         kNotConfirmed + "`deep` stopped at pc = 00012504: the stack fits its frame 4, 16 bytes deep, which the "
                         "bundle does not tell apart\n",
         false},
    };
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        DumpBuilder d;
        d.u32(0x2000900c, 0x10307).u32(0x20009014, 0xFFFFFFFD);
        exception_frame(d, 0x2000a000, 0x10607, 0x12504);
        d.u32(0x2000a020, 0x114c7).u32(0x2000a028, 0x11507).u32(0x2000a030, 0x12001);
        d.u32(0x2000a02c, 0x11547).u32(0x2000a034, 0x11587).u32(0x2000a03c, 0x12001);
        d.Load();
        Run run = Walk(given(0x10402, 0x20009000, 0x2000a000), 0, true, WalkStart::Registers, c.task_end);
        EXPECT_EQ(walk_summary(run.out), c.summary) << c.what << "\n" << run.out;
        EXPECT_EQ(verdict(run.out), c.verdict) << c.what << "\n" << run.out;
        EXPECT_EQ(run.out.find("could not be checked") != std::string::npos, c.unchecked_line) << c.what << "\n"
                                                                                                << run.out;
        EXPECT_FALSE(mem().misfit()) << c.what;
    }
}
TEST_F(HandBuiltWalk, ExceptionFrameWithoutAFunctionContinuesWithItsLrAndEndsAsAnyWalk) {
    // As above, but the exception returns to thread mode on PSP, whose frame
    // holds a PC in no function and an LR in leaf.
    DumpBuilder d;
    d.u32(0x2000200c, 0x10307).u32(0x20002014, 0xFFFFFFFD);
    exception_frame(d, 0x20005000, 0x10202, 0x12345678);
    d.u32(0x2000502c, 0x10009).u32(0x2000503c, 0x10045);
    d.Load();
    Run run = Walk(given(0x10402, 0x20002000, 0x20005000), 0x10107, true);
    EXPECT_NE(run.out.find("[ERR ] could not find a function for pc = 0x12345678. current frame:\nR0  = 0x00000000\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("PC  = 0x12345678\nxPSR= 0x00000000\n[WARN] try to continue with lr = 0x00010202 (may not work)"),
        std::string::npos);
    EXPECT_EQ(walk_summary(run.out), "dump < handler | EXC_RETURN to thread mode (psp) | leaf < mid < main < start .")
        << run.out;
    EXPECT_EQ(verdict(run.out), kDone) << run.out;
}

TEST_F(HandBuiltWalk, AWalkTheDumpContradictsNamesTheApplication) {
    DumpBuilder d;
    // callee at 0x2000a000 (entered at 0x2000a008): its LR slot holds an
    // address inside caller that no call precedes.
    d.u32(0x2000a004, 0x10d0b);
    // At 0x2000b000 the return after caller's call through ip; caller's own
    // slot (0x2000b008) holds 0.
    d.u32(0x2000b004, 0x10d0d);
    // At 0x2000c000 main's return from mid, where callee returns.
    d.u32(0x2000c004, 0x10009);
    // dump at 0x2000d000 and 0x2000e000 returns to thread mode on PSP; the
    // exception frames there: tail_leaf interrupted with the LR of outer's
    // call of tailer; leaf with the LR of main's call of mid.
    for (uint32_t sp : {0x2000d000u, 0x2000e000u}) d.u32(sp + 0xc, 0x10307).u32(sp + 0x14, 0xFFFFFFFD);
    exception_frame(d, 0x20010000, 0x10807, 0x10902);
    exception_frame(d, 0x20011000, 0x10009, 0x10202);
    // dump at 0x2000f000 returns to thread mode on PSP: a frame whose PC lies
    // inside caller's 32-bit call.
    d.u32(0x2000f00c, 0x10307).u32(0x2000f014, 0xFFFFFFFD);
    exception_frame(d, 0x20012000, 0x10d09, 0x10d06);
    // task at 0x20013000 returns to the task's bottom (the address the port
    // plants), whose frame begins at 0x20013008.
    d.u32(0x20013004, 0x12001);
    d.Load();
    struct Case {
        const char* what;
        RegisterSet regs;
        std::optional<uint32_t> task_stack_end;
        const char* summary;
        std::string verdict;
        std::optional<uint32_t> initial_msp = std::nullopt;  // the vector table's start of the main stack
    } cases[] = {
        {"a return address read from the stack that follows no call", given(0x10e02, 0x2000a000), std::nullopt,
         "callee < caller", kNotConfirmed + "the return address 00010d0b follows no call in `caller`" + kOfApp},
        {"a return address after a call through ip", given(0x10e02, 0x2000b000), std::nullopt, "callee < caller .",
         kDone},
        {"a return address after a call that does not lead to the function", given(0x10e02, 0x2000c000), std::nullopt,
         "callee < main", kNotConfirmed + "`main+4` calls `mid`, which does not lead to `callee`" + kOfApp},
        {"an exception frame's LR from a call that entered the function by a tail call",
         given(0x10402, 0x2000d000, 0x20010000), std::nullopt,
         "dump < handler | EXC_RETURN to thread mode (psp) | tail_leaf < outer .", kDone},
        {"an exception frame's PC inside an instruction", given(0x10402, 0x2000f000, 0x20012000), std::nullopt,
         "dump < handler | EXC_RETURN to thread mode (psp) | ",
         kNotConfirmed + "pc = 00010d06 lies at no instruction of `caller`" + kOfApp},
        {"a task's bottom at the end of its stack", given(0x10f02, 0x20013000), 0x20013008, "task < prvTaskExitError .",
         kDone},
        {"a task's bottom 8 bytes below the end of its stack, and the 16 bytes the heap did not split off",
         given(0x10f02, 0x20013000), 0x20013020, "task < prvTaskExitError .", kDone},
        // A port may keep a guard above the first frame: unchecked, not refused.
        {"a task's bottom 32 bytes below the end of its stack", given(0x10f02, 0x20013000), 0x20013028,
         "task < prvTaskExitError .", kDone},
        {"a task's bottom above the end of its stack", given(0x10f02, 0x20013000), 0x20013000,
         "task < prvTaskExitError",
         kNotConfirmed + "the task's bottom frame is at sp = 20013008, not at the end of its stack (20013000)" +
             kOfApp},
        // The port starts a task on an 8-byte boundary, and the heap's blocks end on one.
        {"a task's bottom 4 bytes off an 8-byte step below the end of its stack", given(0x10f02, 0x20013000),
         0x2001300c, "task < prvTaskExitError",
         kNotConfirmed + "the task's bottom frame is at sp = 20013008, not at the end of its stack (2001300c)" +
             kOfApp},
        {"a walk to the bottom of the main stack where the vector table starts it", given(0x10e02, 0x2000b000),
         std::nullopt, "callee < caller .", kDone, 0x2000b00c},
        {"a walk to the bottom of the main stack away from where the vector table starts it",
         given(0x10e02, 0x2000b000), std::nullopt, "callee < caller",
         kNotConfirmed + "the bottom frame is at sp = 2000b00c, not at the start of the main stack (2000b018)" + kOfApp,
         0x2000b018},
    };
    for (const Case& c : cases) {
        db.initial_msp = c.initial_msp;
        Run run = Walk(c.regs, 0, true, WalkStart::Registers, c.task_stack_end);
        EXPECT_EQ(walk_summary(run.out), c.summary) << c.what << "\n" << run.out;
        EXPECT_EQ(verdict(run.out), c.verdict) << c.what << "\n" << run.out;
        EXPECT_EQ(mem().misfit(), c.verdict != kDone) << c.what;
        // A task's bottom (entered at 0x20013008) up to 24 bytes below the end
        // of its stack is checked; further below, the walk says it is not.
        if (c.task_stack_end && c.verdict == kDone)
            EXPECT_EQ(run.out.find("could not be checked") != std::string::npos, *c.task_stack_end - 0x20013008 > 24)
                << c.what << "\n"
                << run.out;
        // Typed registers are a guess: the same contradiction names no application.
        if (c.verdict == kDone) continue;
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        d.Load();
        Run guessed = Walk(c.regs, 0, true, WalkStart::Guessed, c.task_stack_end);
        EXPECT_EQ(verdict(guessed.out), c.verdict.substr(0, c.verdict.size() - kOfApp.size()) + "\n") << c.what;
        EXPECT_FALSE(mem().misfit()) << c.what;
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        d.Load();
    }
}

TEST_F(HandBuiltWalk, TheStacksStartDecidesWhereTheWalkReachedTheBottom) {
    // leaf2, interrupted, has one caller: entry, entered with LR = 0, whose
    // saved LR (at 0x2000700c) is 0. The caller comes from the call graph;
    // entry's frame begins at 0x20007010. blob (compact) taken whole at
    // 0x20008000 reads a saved 0 at 0x20008004.
    DumpBuilder d;
    d.u32(0x2000700c, 0);
    d.Load();
    const std::string unchecked = "could not be checked against the start of";
    struct Case {
        const char* what;
        RegisterSet regs;
        std::optional<uint32_t> msp_start, psp_start;
        const char* summary;
        std::string verdict;
        bool says_unchecked;
    } cases[] = {
        {"at the main stack's start", given(0x11202, 0x20007000), 0x20007010u, std::nullopt, "leaf2 < entry .", kDone,
         false},
        {"away from the main stack's start", given(0x11202, 0x20007000), 0x20007018u, std::nullopt, "leaf2 < entry",
         kNotConfirmed + "the bottom frame is at sp = 20007010, not at the start of the main stack (20007018) (the "
                         "caller of `leaf2` taken from the call graph)\n",
         false},
        {"no start given", given(0x11202, 0x20007000), std::nullopt, std::nullopt, "leaf2 < entry .", kDone, true},
        {"at the process stack's start", given(0x11202, 0x20000100, 0x20007000, 2), 0x20000100u, 0x20007010u,
         "leaf2 < entry .", kDone, false},
        {"away from the process stack's start", given(0x11202, 0x20000100, 0x20007000, 2), 0x20007010u, 0x20007020u,
         "leaf2 < entry",
         kNotConfirmed + "the bottom frame is at sp = 20007010, not at the start of the process stack (20007020) (the "
                         "caller of `leaf2` taken from the call graph)\n",
         false},
        {"a frame taken whole at the main stack's start", given(0x12106, 0x20008000), 0x20008008u, std::nullopt,
         "blob .", kDone, false},
        // Where nothing gives the start, a chain standing on a frame taken
        // whole ends "(done)" like any other and names that frame on the
        // line that says its end could not be checked.
        {"a frame taken whole and no start given", given(0x12106, 0x20008000), std::nullopt, std::nullopt, "blob .",
         kDone, true},
    };
    for (const Case& c : cases) {
        db.initial_msp = c.msp_start;
        db.process_stack_start = c.psp_start;
        Run run = Walk(c.regs, 0, true);
        EXPECT_EQ(walk_summary(run.out), c.summary) << c.what << "\n" << run.out;
        EXPECT_EQ(verdict(run.out), c.verdict) << c.what << "\n" << run.out;
        EXPECT_EQ(run.out.find(unchecked) != std::string::npos, c.says_unchecked) << c.what << "\n" << run.out;
        EXPECT_FALSE(mem().misfit()) << c.what;
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        d.Load();
    }
}

TEST_F(HandBuiltWalk, AnInterruptedLeafGoesBackByTheFramesLrOnlyWhereItFollowsACallOfIt) {
    // dump at 0x20002000 returns to thread mode on PSP; the exception frame
    // at 0x20005000 holds helper's PC (called by left and right); left's
    // saved LR below helper's frame is 0.
    struct Case {
        const char* what;
        uint32_t lr;
        const char* summary;
        std::string verdict;
        bool asks;
        uint32_t pc = 0x10502;
    } cases[] = {
        {"after left's call of helper", 0x10607, "dump < handler | EXC_RETURN to thread mode (psp) | helper < left .",
         kDone, false},
        {"after a call of another function", 0x10009, "dump < handler | EXC_RETURN to thread mode (psp) | ",
         kNotConfirmed + "the question for a caller of `helper` was not answered\n", true},
        // tail_leaf, stopped after its sub (LR untouched), has one caller
        // in the call graph: outer, through tailer's branch. Its return
        // address is the frame's LR, so the caller taken must return there.
        {"entered by a tail call, the caller returning where the frame's LR says", 0x10807,
         "dump < handler | EXC_RETURN to thread mode (psp) | tail_leaf < outer .", kDone, false, 0x10902},
        {"entered by a tail call, the caller returning elsewhere", 0x10009,
         "dump < handler | EXC_RETURN to thread mode (psp) | tail_leaf < outer",
         kNotConfirmed +
             "the caller chosen for `tail_leaf` returns to 00010806, the exception frame's LR is 00010009\n",
         false, 0x10902},
    };
    for (const Case& c : cases) {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        DumpBuilder d;
        d.u32(0x2000200c, 0x10307).u32(0x20002014, 0xFFFFFFFD);
        exception_frame(d, 0x20005000, c.lr, c.pc);
        d.u32(0x20005024, 0).u32(0x2000502c, 0);
        d.Load();
        Run run = Walk(given(0x10402, 0x20002000, 0x20005000), 0, true);
        EXPECT_EQ(walk_summary(run.out), c.summary) << c.what << "\n" << run.out;
        EXPECT_EQ(verdict(run.out), c.verdict) << c.what << "\n" << run.out;
        EXPECT_EQ(run.out.find("multiple callers are found:") != std::string::npos, c.asks) << c.what;
    }
}

TEST_F(HandBuiltWalk, ASavedLrOfZeroGivenACallerByTheCallGraphIsNeverDone) {
    // mid, stopped at its call of leaf, saved 0 as its return address (at
    // 0x2000300c); the call graph names main as its caller, whose frame
    // below reads a saved 0 too, and start as main's, whose frame begins at
    // 0x20003020. The walk goes on by the call graph and prints its frames,
    // but no call leaves 0: even a bottom at the stack's start confirms
    // nothing past the 0; a bottom away from it names that.
    DumpBuilder d;
    d.u32(0x2000300c, 0).u32(0x2000301c, 0);
    d.Load();
    struct Case {
        const char* what;
        std::optional<uint32_t> msp_start;
        std::string verdict;
    } cases[] = {
        {"at the main stack's start", 0x20003020u,
         kNotConfirmed + "`mid` has a saved LR of 0, which no call leaves; its caller is the call graph's\n"},
        {"away from it", 0x20003028u,
         kNotConfirmed + "the bottom frame is at sp = 20003020, not at the start of the main stack (20003028) (the "
                         "caller of `mid` taken from the call graph)\n"},
        // Nothing checks the chain past the 0: no call leaves it.
        {"no start given", std::nullopt,
         kNotConfirmed + "`mid` has a saved LR of 0, which no call leaves; its caller is the call graph's\n"},
    };
    for (const Case& c : cases) {
        db.initial_msp = c.msp_start;
        Run run = Walk(given(0x10102, 0x20003008), 0, true);
        EXPECT_EQ(walk_summary(run.out), "mid < main < start") << c.what << "\n" << run.out;
        EXPECT_EQ(verdict(run.out), c.verdict) << c.what << "\n" << run.out;
        EXPECT_EQ(run.out.find("could not be checked"), std::string::npos) << c.what << "\n" << run.out;
        EXPECT_FALSE(mem().misfit()) << c.what;
    }
}

TEST(CallStackQemu, AWalkWithAnotherApplicationNamesIt) {
    // The issue's slip: the Alder build's application on the Birch dump.
    // The exception frame's PC lies inside a 32-bit instruction of app_main.
    const std::string other = fixture("firmware/aldere/app_aldere.elf");
    for (const std::string command : {"call-stack", "check-task"}) {
        RunResult r =
            run_elfscope({command, "-bundle", "BirchE", "typical", "v3.0.0", "-db", fixture("firmware/rtos.db"), "-app",
                          other, "+call_stack", "-dump", fixture("firmware/birche/dump.txt")});
        std::string out = plain(r.out);
        EXPECT_EQ(r.exit_code, 254) << command << "\n" << out;
        EXPECT_NE(out.find("[ERR ] not every result above is confirmed: the dump does not fit the application\n"),
                  std::string::npos)
            << command << "\n"
            << out;
        // The platform's own tasks still walk to their bottoms.
        if (command != "call-stack") continue;
        EXPECT_EQ(out.find("(done)"), std::string::npos) << out;
        EXPECT_NE(out.find("[ERR ] not confirmed: the call stack; pc = 00010072 lies at no instruction of `app_main` "
                           "(is " +
                           other + " the application that ran?)\n"),
                  std::string::npos)
            << out;
    }
}

TEST(RerunLine, NamesReplaceTheirRegistersOnly) {
    struct Case {
        const char* line;
        uint32_t control;
        uint32_t pc, msp, psp, lr;
        bool search;
    } cases[] = {
        {"pc=0x1234 sp=0xabcd\n", 0, 0x1234, 0xabcd, 0x300, 0x400, true},
        {"sp = 20001000", 2, 0x100, 0x200, 0x20001000, 0x400, true},
        {"lr=0x10005 pc=10", 0, 0x10, 0x200, 0x300, 0x10005, false},
        {"PC=1 foo=2", 0, 0x100, 0x200, 0x300, 0x400, true},
        {"xpc=5 sp 7 pc=0x8 pc=", 0, 0x8, 0x200, 0x300, 0x400, true},
    };
    for (const Case& c : cases) {
        RerunState s;
        s.regs = given(0x100, 0x200, 0x300, c.control);
        s.lr = 0x400;
        s.lr_search = false;
        EXPECT_TRUE(parse_rerun_line(c.line, s));
        EXPECT_EQ(s.regs.pc, c.pc) << c.line;
        EXPECT_EQ(s.regs.msp, c.msp) << c.line;
        EXPECT_EQ(s.regs.psp, c.psp) << c.line;
        EXPECT_EQ(s.lr, c.lr) << c.line;
        EXPECT_EQ(s.lr_search, c.search) << c.line;
    }
    // A register typed on the line is given, whatever the dump said of it.
    RerunState s;
    s.regs.state[kRegPc] = RegisterState::Damaged;
    EXPECT_TRUE(parse_rerun_line("pc=0x1234 sp=0xabcd", s));
    EXPECT_TRUE(s.regs.Known(kRegPc));
    EXPECT_TRUE(s.regs.Known(kRegMsp));
    EXPECT_FALSE(s.regs.Known(kRegPsp));
}

TEST(RerunLine, ValuesThatAreNoHexOr32BitsRefuseTheLine) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"pc=0x100000084\n", "pc `0x100000084`"},        // beyond 32 bits, not cut
        {"pc=0x84 sp=2000600g\n", "sp `2000600g`"},      // no hex number, not read up to the g
        {"lr=12x34 pc=0x84", "lr `12x34`"},
        {"sp=zz", "sp `zz`"},
    };
    for (const Case& c : cases) {
        RerunState s;
        s.regs = given(0x100, 0x200, 0x300, 0);
        s.lr = 0x400;
        s.lr_search = false;
        bool applied = true;
        std::string out = capture_stdout([&] { applied = parse_rerun_line(c.line, s); });
        EXPECT_FALSE(applied) << c.line;
        EXPECT_EQ(out, std::string("[\033[31;1mERR \033[0m] ") + c.error + ": not a 32-bit value in hex format\n")
            << c.line;
        // Nothing of the line is applied, not even its sound values.
        EXPECT_EQ(s.regs.pc, 0x100u) << c.line;
        EXPECT_EQ(s.regs.msp, 0x200u) << c.line;
        EXPECT_EQ(s.lr, 0x400u) << c.line;
        EXPECT_FALSE(s.lr_search) << c.line;
    }
}
