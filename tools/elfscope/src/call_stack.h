// Call-stack recovery from a memory dump: the walk from PC outwards through
// saved return addresses, exception returns and stack switches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dump_file.h"
#include "function_db.h"
#include "read_audit.h"
#include "source_index.h"
#include "target_struct.h"

namespace elfscope {

// The values a walk goes by (a saved return address, a switched stack
// pointer, an exception frame, a task's saved context). The image reads zeros
// where no record wrote, and a zero return address or frame ends a walk as a
// stack's bottom would: so on every stack the walk moves to, each value it
// goes by must come from a dump record.
class WalkTrail {
public:
    // Raises MemAccessException outside the image.
    template <typename T>
    T Read(uint32_t address) {
        T value = TargetRef<T>(address).get();
        Note(address, sizeof(T));
        return value;
    }
    // The saved return address of a frame (0 when the function pushes no LR).
    uint32_t SavedLr(const FuncInfo& f, uint32_t sp, int64_t depth);
    // An exception frame, of which the walk goes by the PC; its other words
    // may be zeros a dump left out. Raises MemAccessException outside the image.
    ExceptionFrame ReadFrame(uint32_t address);
    // The frame's LR word, where the walk goes by it too.
    void FrameLrUsed(uint32_t frame_address);
    // True when dump records gave every value read; else prints ERR
    // "<prefix>not confirmed: <subject>; <cause>" with the first value that no
    // record gave (the dump lost it, ends before it, or gave no record of
    // it), marks the run, and returns false.
    bool Confirms(const char* prefix, const std::string& subject) const;

private:
    void Note(uint32_t address, uint64_t size);

    std::optional<AddressRange> lacked_;  // the first value read that no record gave
};

// What stays the same over one walk and its exception returns.
struct WalkContext {
    const FunctionDb& db;
    SourceIndex& sources;
    bool memory = false;   // dump every frame's stack words
    std::string prefix;    // printed after the tag of every line
    // What the walk's result stands on, when reads before the walk (a task's
    // saved context) belong to it too; else the walk audits its own reads.
    const ReadAudit* audit = nullptr;
    WalkTrail* trail = nullptr;
};

// Recovers and prints one call stack. 0: it ran to its end; -1: no function
// holds PC; -2: no caller could be chosen for the LR; -3: the return address
// lies in no function. A walk that read what the dump lost, walked a stack no
// dump record gave, or went by a value no record gave (WalkTrail) ends "not
// confirmed" instead of "(done)"; one that ended on an error after such a
// value says so after the error.
int walk_call_stack(const WalkContext& ctx, const RegisterSet& regs, uint32_t lr, bool lr_search);

// Prints the frames from the top function outwards. Returns the frames printed,
// or -1 after an error line; lr holds the value at which the walk stopped, and
// entry_sp the stack pointer at which the last frame printed began.
int print_frames(const WalkContext& ctx, const FuncInfo* top, uint32_t sp, uint32_t& lr, uint32_t& entry_sp);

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

// The registers and LR of the next run of an interactive call-stack command.
struct RerunState {
    RegisterSet regs;
    uint32_t lr = 0;
    bool lr_search = true;
};

// Applies a line such as "pc=0x1234 sp=0xabcd" (sp names the stack CONTROL
// selects). False, after its error line and with nothing applied, when a
// value of pc, sp or lr is not a 32-bit value in hex.
bool parse_rerun_line(const std::string& text, RerunState& state);

}  // namespace elfscope
