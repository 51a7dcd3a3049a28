// Call-stack recovery from a memory dump: the walk from PC outwards through
// saved return addresses, exception returns and stack switches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dump_file.h"
#include "function_db.h"
#include "options.h"
#include "read_audit.h"
#include "source_index.h"
#include "target_struct.h"

namespace elfscope {

// Where the registers a walk starts from came from: the dump's registers (a
// PC the code read itself runs ahead of its instruction, so it lies within
// one), an exception frame (the PC of the next instruction, so at an
// instruction's start), or a guess: registers the user typed, the LR of a
// frame whose PC lies in no function, or the running task's saved context. A
// guessed walk, and what follows it, names no application: what does not fit
// it ends the walk as not confirmed.
enum class WalkStart { Registers, Frame, Guessed };

// A walk tried, unseen, from one state of a frame the stack fits in several.
struct TrialWalk;

// What stays the same over one walk and its exception returns.
struct WalkContext {
    const FunctionDb& db;
    SourceIndex& sources;
    bool memory = false;   // dump every frame's stack words
    std::string prefix;    // printed after the tag of every line
    // What the walk's result stands on, when reads before the walk (a task's
    // saved context) belong to it too; else the walk audits its own reads.
    const ReadAudit* audit = nullptr;
    WalkStart start = WalkStart::Registers;
    // The LR given is the LR word of the exception frame the PC came from:
    // the return address while the function at PC has not saved LR.
    bool lr_from_frame = false;
    // The end of the stack of the task whose stack holds a task's bottom
    // frame at sp (none when it is not known).
    std::function<std::optional<uint32_t>(uint32_t sp)> task_stack_end = nullptr;
    // Why the walk cannot end "(done)" whatever it finds, when its start
    // already tells (a PC in no function, the walk going on from the LR).
    std::string start_cause{};
    // The PC is the dump's own (read by the code itself, so within an
    // instruction), though other registers were typed.
    bool pc_read_by_code = false;
    // The command runs the walk as a guess it has said is one (the running
    // task's stale context): its end is told, but it is no result of the
    // run, which it does not mark.
    bool flagged_guess = false;
    // Set while the walk is such a trial.
    TrialWalk* trial = nullptr;
};

// Recovers and prints one call stack. 0: it ran to its end; -1: no function
// holds PC (or a register it needs is not known); -2: no caller could be
// chosen for the LR; -3: the return address lies in no function.
//
// A walk ends in one of two ways: its chain and "(done)", or the chain so
// far and "not confirmed: the call stack; CAUSE" (the run is then marked, so
// the command's result is not 0): a read that met unknown bytes; a register
// it needs that the dump does not give whole; no function at PC; no caller
// that could be chosen, or a question for one left unanswered; a return
// address in no function or after no call; a frame whose state at PC the
// instructions do not tell. Where the dump contradicts the application and
// no walk of it explains the contradiction (a PC at no instruction of its
// function, a return address read from the stack that follows no call, or a
// call that does not lead to the function above, a task's bottom frame away
// from the end of its stack), the cause names the application. A saved LR
// of 0 is the bottom of the stack; where the call graph names a call of that
// function, the walk goes on by it but is not confirmed (no call leaves 0).
int walk_call_stack(const WalkContext& ctx, const RegisterSet& regs, uint32_t lr, bool lr_search);

void print_exception_frame(const ExceptionFrame& frame);

// Bytes the core stacks on an exception: the basic frame, or the extended one
// that also holds the floating-point registers.
inline uint32_t exception_frame_bytes(bool extended) { return extended ? 104u : 32u; }

// Sets pc to where the walk goes on from an exception frame: the frame's PC,
// or, when no function holds it, the frame's LR after reporting the frame
// (then false, and the caller must search for the LR).
bool exception_frame_pc(const FunctionDb& db, const ExceptionFrame& frame, const char* prefix, uint32_t& pc);

// The registers a call-stack walk starts from: those given with the options,
// the dump's for the others.
RegisterSet walk_registers(const Options& opts, const RegisterSet& dump);

// The registers and LR of the next run of an interactive call-stack command.
struct RerunState {
    RegisterSet regs;
    uint32_t lr = 0;
    bool lr_search = true;
    bool typed = false;     // a register was typed, not read from the dump
    bool pc_typed = false;  // PC among them
};

// Applies a line such as "pc=0x1234 sp=0xabcd" (sp names the stack CONTROL
// selects). False, after its error line and with nothing applied, when a
// value of pc, sp or lr is not a 32-bit value in hex.
bool parse_rerun_line(const std::string& text, RerunState& state);

}  // namespace elfscope
