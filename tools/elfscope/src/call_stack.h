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
// guessed walk, and what follows it, is not checked against the application.
enum class WalkStart { Registers, Frame, Guessed };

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
    // The LR given is a word of the exception frame the PC came from.
    bool lr_from_frame = false;
    // The end of the stack of the task the walk is on, for its bottom frame
    // (none when it is not known).
    std::function<std::optional<uint32_t>()> task_stack_end = nullptr;
};

// The first thing a walk found that the dump contradicts of the application;
// nothing is noted once the walk goes on from a guess.
struct WalkFit {
    std::string misfit;
    bool guessing = false;
    void Note(const std::string& text) {
        if (misfit.empty() && !guessing) misfit = text;  // an empty text notes nothing
    }
};

// Recovers and prints one call stack. 0: it ran to its end; -1: no function
// holds PC; -2: no caller could be chosen for the LR; -3: the return address
// lies in no function. A walk whose reads met unknown bytes ends "not
// confirmed" instead of "(done)" (after its error, when it ended on one). So
// does a walk that the dump contradicts, naming the application: a PC at no
// instruction of its function, a return address read from the stack that
// follows no call, a caller chosen from the call graph where the stack holds
// another return address, a task's bottom frame away from the end of its stack.
int walk_call_stack(const WalkContext& ctx, const RegisterSet& regs, uint32_t lr, bool lr_search);

// Prints the frames from the top function outwards. Returns the frames printed,
// or -1 after an error line; lr holds the value at which the walk stopped, and
// entry_sp the stack pointer at which the last frame printed began.
// lr_from_stack: lr was read from the stack. What does not fit the
// application is noted in fit.
int print_frames(const WalkContext& ctx, const FuncInfo* top, uint32_t sp, uint32_t& lr, bool lr_from_stack,
                 uint32_t& entry_sp, WalkFit& fit);

// Sets lr to the return address of a call of the function, asking on standard
// input when several call sites fit; false when there is none or input ended.
bool choose_caller(const WalkContext& ctx, const FuncInfo* f, uint32_t& lr);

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
    bool typed = false;  // a register was typed, not read from the dump
};

// Applies a line such as "pc=0x1234 sp=0xabcd" (sp names the stack CONTROL
// selects). False, after its error line and with nothing applied, when a
// value of pc, sp or lr is not a 32-bit value in hex.
bool parse_rerun_line(const std::string& text, RerunState& state);

}  // namespace elfscope
