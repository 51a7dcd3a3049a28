// Call-stack recovery: faults of firmware run in QEMU, the caller question
// answered through a pipe, and hand-built frames for the rarer paths.
#include <gtest/gtest.h>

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
// returns its plain output once input has ended.
std::string interactive_session(const std::string& input) {
    std::vector<std::string> args = call_stack_args("msp_basic");
    args.insert(args.end() - 2, "-i");
    RunResult r = run_elfscope_input(args, input, 10);
    EXPECT_FALSE(r.timed_out) << input;
    EXPECT_EQ(r.exit_code, 0) << input;
    return plain(r.out);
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
        EXPECT_NE(out.find("(NVL_SDK/examples/firmware/callstack.c:27@"), std::string::npos) << out;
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

TEST(CallStackQemu, PipedAnswersChooseTheCallerAndEndOfInputStops) {
    const std::string rerun = helper_pc() + " sp=0x20006000\n";
    struct Case {
        std::string answers;
        const char* rerun_walk;  // the second walk, after the re-run line
    } cases[] = {
        {"1\n", "helper < right < main < Reset_Handler ."},
        {"not a number\n", "helper < left < main < Reset_Handler ."},
        {"7\n-1\n1\n", "helper < right < main < Reset_Handler ."},
        {"", ""},  // input ends at the question: that walk stops, then the command
    };
    for (const Case& c : cases) {
        std::string out = interactive_session(rerun + c.answers);
        size_t second = out.find(kRerunPrompt);
        ASSERT_NE(second, std::string::npos) << out;
        std::string after = out.substr(second);
        EXPECT_NE(after.find("[....] multiple callers are found:\n[....] \t0: `left+"), std::string::npos) << after;
        EXPECT_NE(after.find("input your choice (0..1): "), std::string::npos);
        std::string walk = walk_summary(after);
        EXPECT_EQ(walk, c.rerun_walk) << after;
        // The last thing printed is the next prompt, at which input ran out.
        EXPECT_EQ(after.substr(after.size() - kRerunPrompt.size()), kRerunPrompt) << after;
    }
}

TEST(CallStackQemu, AWalkOutsideTheImageEndsOnlyThatRunOfTheSession) {
    const std::string pc = helper_pc();
    // The first re-run's stack lies outside the dump; the second one is sound.
    std::string out = interactive_session(pc + " sp=0x30000000\n1\n" + pc + " sp=0x20006000\n1\n");
    size_t error = out.find("[ERR ] memory access violation: @0x3000");
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_EQ(out.find("Possible causes"), std::string::npos) << out;
    std::string after = out.substr(error);
    EXPECT_EQ(after.find(kRerunPrompt), after.find('\n') + 1) << after;
    EXPECT_EQ(walk_summary(after), "helper < right < main < Reset_Handler .") << after;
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
    std::string out = interactive_session(pc + "00000000 sp=0x20006000\n" + pc + " sp=0x20006000\n1\n");
    size_t error = out.find("[ERR ] pc `" + pc.substr(3) + "00000000`: not a 32-bit value in hex format\n");
    ASSERT_NE(error, std::string::npos) << out;
    std::string after = out.substr(error);
    EXPECT_EQ(after.find(kRerunPrompt), after.find('\n') + 1) << after;
    EXPECT_EQ(walk_summary(after), "helper < right < main < Reset_Handler .") << after;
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

// A small program with known frames (lr offset, frame size) and call sites
// (offset, callee, depth at the call):
//   main     0x10000  lr 4, frame 16; calls mid at +8 (returns to 0x1000d)
//   mid      0x10100  lr 0, frame 8;  calls leaf at +4 (returns to 0x10109)
//   leaf     0x10200  no lr, frame 8
//   handler  0x10300  lr 4, frame 8;  calls dump at +4 (returns to 0x10309)
//   dump     0x10400  lr 0, frame 16
//   invoke_evt_cb 0x10500, lr 0, frame 8; enters cb_assertion through a pointer
//   cb_assertion  0x10600, no lr;     calls assert_fail at +4 (returns to 0x10609)
//   assert_fail   0x10680, lr 0, frame 8
//   spin     0x10700  no lr, no frame; calls itself at +4 (returns to 0x10709)
//   prvTaskExitError 0x10800, no lr, no frame: a task's bottom
//   outer    0x10900  lr 4, frame 16; calls tailer at +8 (returns to 0x1090d)
//                     and framed_tailer at +12 (returns to 0x10911)
//   tailer   0x10a00  no lr, no frame; tail-calls tail_leaf at +2
//   framed_tailer 0x10a40, lr 4, frame 8; tail-calls tail_leaf2 at +10
//   tail_leaf 0x10b00, tail_leaf2 0x10b40: no lr, frame 8
//   callee   0x10c00  lr 0, frame 8
// and, in the application's disassembly (not the compact format):
//   caller   0x11000  lr 0, frame 8; calls callee at +4 (returns to 0x11009),
//                     calls through ip at +10 (returns to 0x1100d)
// A saved LR lies at SP + depth - lr offset - 4.
class HandBuiltWalk : public testing::Test {
protected:
    void SetUp() override {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        BundleBuilder b;
        b.function("main", 0x10000, 0x40, 4, 16, {{8, "mid", 16}})
            .function("mid", 0x10100, 0x40, 0, 8, {{4, "leaf", 8}})
            .function("leaf", 0x10200, 0x20, -1, 8)
            .function("handler", 0x10300, 0x20, 4, 8, {{4, "dump", 8}})
            .function("dump", 0x10400, 0x40, 0, 16)
            .function("invoke_evt_cb", 0x10500, 0x40, 0, 8)
            .function("cb_assertion", 0x10600, 0x20, -1, 0, {{4, "assert_fail", 0}})
            .function("assert_fail", 0x10680, 0x20, 0, 8)
            .function("spin", 0x10700, 0x20, -1, 0, {{4, "spin", 0}})
            .function("prvTaskExitError", 0x10800, 0x20, -1, 0)
            .function("outer", 0x10900, 0x40, 4, 16, {{8, "tailer", 16}, {12, "framed_tailer", 16}})
            .function("tailer", 0x10a00, 0x20, -1, 0, {{2, "tail_leaf", 0}})
            .function("framed_tailer", 0x10a40, 0x20, 4, 8, {{10, "tail_leaf2", 0}})
            .function("tail_leaf", 0x10b00, 0x20, -1, 8)
            .function("tail_leaf2", 0x10b40, 0x20, -1, 8)
            .function("callee", 0x10c00, 0x20, 0, 8);
        capture_stdout([&] {
            db.LoadDisassemblyText(b.Text(), true);
            db.MarkSpecialFunctions();
            db.LoadDisassemblyText("00011000 <caller>:\n"
                                   "   11000:\tb500      \tpush\t{lr}\n"
                                   "   11002:\tb081      \tsub\tsp, #4\n"
                                   "   11004:\tf7ff fdfc \tbl\t10c00 <callee>\n"
                                   "   11008:\tb001      \tadd\tsp, #4\n"
                                   "   1100a:\t47e0      \tblx\tip\n"
                                   "   1100c:\tbd00      \tpop\t{pc}\n",
                                   false);
        });
    }
    void TearDown() override { mem().Reset(); }

    std::string Walk(const RegisterSet& regs, uint32_t lr, bool search, int expected_result,
                     std::optional<uint32_t> task_stack_end = std::nullopt) {
        SourceIndex sources(db);
        WalkContext ctx{db, sources, false, ""};
        ctx.task_stack_end = [&] { return task_stack_end; };
        return capture_stdout([&] { EXPECT_EQ(walk_call_stack(ctx, regs, lr, search), expected_result); });
    }

    FunctionDb db;
};

}  // namespace

TEST_F(HandBuiltWalk, EdgesOfTheWalk) {
    DumpBuilder d;
    // leaf at 0x20001000: mid's LR at 0x2000100c; main's (0x20001018) is 0,
    // the stack's bottom.
    d.u32(0x2000100c, 0x1000d).u32(0x20001018, 0);
    // dump at 0x20002000: its LR at 0x2000200c; handler's at 0x20002010 returns
    // to handler mode; the exception frame follows the handler's 8 bytes, and
    // under it leaf's frame, then mid's LR at 0x20002044 and main's 0.
    d.u32(0x2000200c, 0x10309).u32(0x20002010, 0xFFFFFFF1);
    d.u32(0x20002018 + 20, 0x10109).u32(0x20002018 + 24, 0x10204).u32(0x20002044, 0x1000d).u32(0x20002050, 0);
    // assert_fail at 0x20003000: its LR at 0x20003004.
    d.u32(0x20003004, 0x10609);
    d.Load();
    struct Case {
        const char* what;
        RegisterSet regs;
        uint32_t lr;
        bool search;
        int result;
        const char* summary;
        const char* text;  // a line the output must hold
    } cases[] = {
        {"leaf on top, LR given", {0x10204, 0x20001000, 0, 0}, 0x10109, false, 0, "leaf < mid < main .", ""},
        {"leaf on top, its one caller found", {0x10204, 0x20001000, 0, 0}, 0, true, 0, "leaf < mid < main .", ""},
        {"PC on the first instruction keeps the LR given", {0x10100, 0x20001008, 0, 0}, 0x1000d, false, 0,
         "mid < main .", ""},
        {"LR given that the stack contradicts", {0x10104, 0x20001008, 0, 0}, 0x10005, false, 0, "mid < main .",
         "[WARN] `lr` (00010005) not equal to value in stack (0001000d). ignored."},
        {"return to handler mode", {0x10404, 0x20002000, 0, 0}, 0, true, 0,
         "dump < handler | EXC_RETURN to handler mode (msp) | leaf < mid < main .", ""},
        {"cb_assertion returns into invoke_evt_cb", {0x10684, 0x20003000, 0, 0}, 0, true, 0,
         "assert_fail < cb_assertion < invoke_evt_cb .", ""},
        {"no function holds PC", {0x30000, 0x20001000, 0, 0}, 0, true, -1, "",
         "[ERR ] could not find a function for pc = 0x00030000"},
        {"LR outside every function", {0x10204, 0x20001000, 0, 0}, 0x50000, false, -3, "",
         "[WARN] could not determine where to return (lr = 00050000). abort"},
        {"no caller to choose", {0x10304, 0x20005000, 0, 0}, 0, true, -2, "", ""},
        {"a frame that leads back to itself", {0x10704, 0x20004000, 0, 0}, 0x10709, false, 0, "spin",
         "[ERR ] call stack loops back to `spin` (sp = 20004000). abort"},
    };
    for (const Case& c : cases) {
        std::string out = plain(Walk(c.regs, c.lr, c.search, c.result));
        EXPECT_EQ(walk_summary(out), c.summary) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.text), std::string::npos) << c.what << "\n" << out;
    }
}

TEST_F(HandBuiltWalk, ExceptionFrameWithoutAFunctionContinuesWithItsLr) {
    // As above, but the exception returns to thread mode on PSP, whose frame
    // holds a PC in no function and an LR in leaf.
    DumpBuilder d;
    d.u32(0x2000200c, 0x10309).u32(0x20002010, 0xFFFFFFFD);
    d.u32(0x20005000 + 20, 0x10204).u32(0x20005000 + 24, 0x12345678).u32(0x2000502c, 0x1000d).u32(0x20005038, 0);
    d.Load();
    std::string out = plain(Walk({0x10404, 0x20002000, 0x20005000, 0}, 0, true, 0));
    EXPECT_NE(out.find("[ERR ] could not find a function for pc = 0x12345678. current frame:\nR0  = 0x00000000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("PC  = 0x12345678\nxPSR= 0x00000000\n[WARN] try to continue with lr = 0x00010204 (may not work)"),
              std::string::npos);
    EXPECT_EQ(walk_summary(out), "dump < handler | EXC_RETURN to thread mode (psp) | leaf < mid < main .");
}

TEST_F(HandBuiltWalk, AWalkTheDumpContradictsNamesTheApplication) {
    DumpBuilder d;
    // callee at 0x20007000: its LR slot holds an address inside caller that
    // no call precedes; at 0x2000c000, the return from caller's call through
    // ip. caller's own slots (0x2000700c, 0x2000c00c) hold 0.
    d.u32(0x20007004, 0x1100b).u32(0x2000c004, 0x1100d);
    // leaf at 0x2000f000: mid's LR slot holds an address inside main that no
    // call of the compact format precedes, which lists no calls through
    // registers: it may follow one.
    d.u32(0x2000f00c, 0x10011);
    // dump at 0x2000b000 and 0x2000e000 returns to handler mode, as below; the
    // exception frame's PC lies in a function that outer's callee entered by
    // a tail call, its LR is outer's return from that callee.
    for (uint32_t sp : {0x2000b000u, 0x2000e000u}) d.u32(sp + 0xc, 0x10309).u32(sp + 0x10, 0xFFFFFFF1);
    d.u32(0x2000b018 + 20, 0x1090d).u32(0x2000b018 + 24, 0x10b04);
    d.u32(0x2000e018 + 20, 0x10911).u32(0x2000e018 + 24, 0x10b44);
    // dump at 0x20008000 returns to handler mode; the exception frame's LR is
    // main's return from mid, though leaf (its PC) has only mid for a caller.
    d.u32(0x2000800c, 0x10309).u32(0x20008010, 0xFFFFFFF1);
    d.u32(0x20008018 + 20, 0x1000d).u32(0x20008018 + 24, 0x10204).u32(0x20008044, 0x1000d);
    // leaf at 0x20009000: mid saves its LR, but its slot holds 0.
    d.u32(0x2000900c, 0);
    // mid at 0x2000a000 returns to the task's bottom (the address the port
    // plants), whose frame begins at 0x2000a008.
    d.u32(0x2000a004, 0x10801);
    d.Load();
    const std::string misfit = "[ERR ] not confirmed: the call stack; ";
    const std::string app = " (is the bundle the application that ran?)\n";
    struct Case {
        const char* what;
        RegisterSet regs;
        std::optional<uint32_t> task_stack_end;
        const char* summary;
        std::string verdict;  // the walk's last line
    } cases[] = {
        {"a return address read from the stack that follows no call",
         {0x10c04, 0x20007000, 0, 0},
         std::nullopt,
         "callee < caller",
         misfit + "the return address 0001100b read from the stack follows no call in `caller`" + app},
        {"a return address after a call through ip",
         {0x10c04, 0x2000c000, 0, 0},
         std::nullopt,
         "callee < caller .",
         "[ OK ] ────┴───── (done)\n"},
        {"a return address in a function of the compact format",
         {0x10204, 0x2000f000, 0, 0},
         std::nullopt,
         "leaf < mid < main .",
         "[ OK ] ────┴───── (done)\n"},
        {"a caller chosen from the call graph that tail-called the function",
         {0x10404, 0x2000b000, 0, 0},
         std::nullopt,
         "dump < handler | EXC_RETURN to handler mode (msp) | tail_leaf < tailer < outer .",
         "[ OK ] ────┴───── (done)\n"},
        {"a caller with a frame of its own that tail-called the function",
         {0x10404, 0x2000e000, 0, 0},
         std::nullopt,
         "dump < handler | EXC_RETURN to handler mode (msp) | tail_leaf2 < framed_tailer < outer .",
         "[ OK ] ────┴───── (done)\n"},
        {"a caller chosen where the exception frame holds another return address",
         {0x10404, 0x20008000, 0, 0},
         std::nullopt,
         "dump < handler | EXC_RETURN to handler mode (msp) | leaf < mid < main",
         misfit + "`leaf` returns to 0001000d by the stack, not to the caller 00010108 of the call graph" + app},
        {"a caller chosen where the stack holds no return address",
         {0x10204, 0x20009000, 0, 0},
         std::nullopt,
         "leaf < mid < main",
         misfit + "`mid` returns to 00000000 by the stack, not to the caller 0001000c of the call graph" + app},
        {"a task's bottom at the end of its stack",
         {0x10104, 0x2000a000, 0, 0},
         0x2000a008,
         "mid < prvTaskExitError .",
         "[ OK ] ────┴───── (done)\n"},
        {"a task's bottom 8 bytes below the end of its stack, and the 16 bytes the heap did not split off",
         {0x10104, 0x2000a000, 0, 0},
         0x2000a020,
         "mid < prvTaskExitError .",
         "[ OK ] ────┴───── (done)\n"},
        {"a task's bottom away from the end of its stack",
         {0x10104, 0x2000a000, 0, 0},
         0x2000a028,
         "mid < prvTaskExitError",
         misfit + "the task's bottom frame is at sp = 2000a008, not at the end of its stack (2000a028)" + app},
    };
    for (const Case& c : cases) {
        std::string out = plain(Walk(c.regs, 0, true, 0, c.task_stack_end));
        EXPECT_EQ(walk_summary(out), c.summary) << c.what << "\n" << out;
        EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), c.verdict) << c.what << "\n" << out;
    }
    EXPECT_TRUE(mem().misfit());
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
        s.regs = {0x100, 0x200, 0x300, c.control};
        s.lr = 0x400;
        s.lr_search = false;
        EXPECT_TRUE(parse_rerun_line(c.line, s));
        EXPECT_EQ(s.regs.pc, c.pc) << c.line;
        EXPECT_EQ(s.regs.msp, c.msp) << c.line;
        EXPECT_EQ(s.regs.psp, c.psp) << c.line;
        EXPECT_EQ(s.lr, c.lr) << c.line;
        EXPECT_EQ(s.lr_search, c.search) << c.line;
    }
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
        s.regs = {0x100, 0x200, 0x300, 0};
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
