// The generator of sound dumps whose true call chain is known. A test
// firmware runs in the Unicorn emulator from reset; at a chosen instruction
// the core takes an interrupt or a fault as a Cortex-M does (the basic or
// extended frame pushed, LR = EXC_RETURN, the handler entered), and the
// firmware's own handler prints the dump (register lines and Intel HEX
// records through semihosting). The true chain comes from a shadow stack kept
// from the instructions executed (each call pushes its call site, each return
// to a call's return address pops it, exceptions switch between stacks), not
// from the stack memory, and names functions from the ELF symbol table. The
// same record tells where a walk of the dump cannot be right (a Justification)
// and where the stack the walk ends on started.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace elfscope_test {

// The function symbols of one or more programs, read from the toolchain's
// symbol listing (arm-none-eabi-readelf), Thumb bit cleared.
struct FunctionSymbol {
    std::string name;
    uint32_t start = 0, size = 0;
    bool platform = false;  // of the platform image, known to the tool only from the bundle
};
class SymbolMap {
public:
    // Each program's own functions (symbols that another program's link only
    // borrowed, absolute ones, are left to that program). The platform image,
    // when there is one, comes first.
    SymbolMap(const std::vector<std::string>& elfs, bool first_is_platform = false);
    const FunctionSymbol* Containing(uint32_t address) const;
    const FunctionSymbol* StartingAt(uint32_t address) const;
    const FunctionSymbol* Named(const std::string& name) const;
    const std::vector<FunctionSymbol>& all() const { return functions_; }

private:
    std::vector<FunctionSymbol> functions_;  // by start address
};

// One frame of a walk as the tool prints it: a function and, when the frame
// was left by a call, the offset of the call instruction in it.
struct ChainFrame {
    std::string name;
    bool has_call = false;
    int64_t offset = 0;
    std::string Text() const;  // "name" or "name+offset"
    bool operator==(const ChainFrame& o) const {
        return name == o.name && has_call == o.has_call && (!has_call || offset == o.offset);
    }
};
// A walk: its segments from the stopped code outwards, each with the
// exception return that leads from it to the next ("thread mode (psp)").
struct Chain {
    std::vector<std::vector<ChainFrame>> segments;
    std::vector<std::string> returns;  // one fewer than segments
    std::string Text() const;          // "a < b+4 | thread mode (psp) | c < d+2"
    bool operator==(const Chain& o) const { return segments == o.segments && returns == o.returns; }
};

// How a build was made, from the chain manifest.
struct Build {
    std::string name;     // "cs_b0_O2_m4f_psp", "dc_fp_Os_m3_psp_lit", "rt_birch_bl_Os"
    std::string kind;     // "callstack", "deep" or "rtos"
    std::string startup;  // "bl", "b0" (b main with LR = 0) or "fp" (through a register)
    std::string level;    // "O0", "O2", "Os"
    std::string core;     // "m3" or "m4f"
    // Where main runs: "msp"; a process stack whose start the reset code
    // writes into PSP from a symbol ("psp_sym"), from a literal ("psp_lit") or
    // from what a function computes at run time ("psp_run"); RTOS tasks ("task").
    std::string stack;
    std::string end;      // how the run ends: "leaf" (a fault), "pointer" (a bad call), "alder", "birch"
    std::string family;   // RTOS builds: "alder" or "birch"
    std::string series;   // RTOS builds: "aldere" or "birche"
    std::string app, platform, db, names;
    // The other builds that are wrong applications for its dumps: form
    // ("pad:leaf:24", "edit:mid", "level:O0", "core:m3", "family:alder") and
    // program.
    std::vector<std::pair<std::string, std::string>> nearby;
    bool fpu() const { return core == "m4f"; }
    // The words "-bundle ... -db ... [-decrypt ...]" for the tool.
    std::vector<std::string> BundleWords() const;
};
// The manifest written by the build (chain_firmware.cmake).
std::vector<Build> read_chain_manifest(const std::string& path);

// Where a stop lands, by the frame of the stopped function at PC; NoFunction:
// a fault at an address where no function is (a call through a bad pointer).
enum class StopKind { Body, Prologue, Epilogue, Leaf, Handler, NoFunction };
const char* stop_kind_name(StopKind kind);

// Why a walk of a dump, as the call-stack recovery specifies it, cannot be
// right at a stop, as the record shows it:
//   "compact frame": an interrupted function of the platform (known to the
//       tool only from the bundle's compact format, not from its
//       instructions) stopped inside its prologue or epilogue, its frame not
//       whole and PC past its first instruction;
//   "dynamic frame": a function of the chain has a dynamic frame whose size
//       is not known where the chain meets it: the run saw it lower SP by a
//       value held in a register (a variable-length array, alloca) and not
//       yet raise it back to where it was, at the stop (the interrupted
//       function) or at its call (a caller);
//   "missing word": the walk needs a word the dump does not give: a stack
//       word between a stopped SP and where its stack started, a register
//       line, or (registers typed by the user) a return address held only in
//       LR, of a function that no call leads to or at a PC in no function;
//   "tail call": an interrupted function that had not saved its LR at the
//       stop (a leaf, or any function before its push) was entered by a
//       branch from another function, so its caller in the chain made no
//       call of it and none of its callers is the one the walk must name.
// A walk that says "not confirmed" is justified only by a cause its text
// gives: it names the function the justification is about, or (a missing
// word) says what the dump does not give.
struct Justification {
    std::string cause;  // "compact frame", "dynamic frame", "missing word", "tail call"
    std::string text;
    std::string subject;  // the function it is about; empty: a word or register of the dump
};
// Whether the cause a walk printed after "not confirmed: the call stack; " is
// the one the justification gives.
bool cause_matches(const std::string& printed, const Justification& j);

// Whether the application gives the start of the stack a walk ends on: the
// main stack of an application with its own vector table, or a process stack
// the reset code sets from a symbol or a literal (Given); a process stack set
// from a value computed at run time (NotGiven); a task's stack, or the main
// stack of an application whose vector table is the platform's (Either).
enum class StackStart { Given, NotGiven, Either };
const char* stack_start_name(StackStart start);

// What a walk with the right application must give.
struct Expect {
    Chain truth;
    std::vector<Justification> why_not;  // empty: the true chain and "(done)"
    std::string stack;                   // the stack the chain ends on: "msp", "psp_sym"..., "task"
    StackStart start = StackStart::Given;
    // Segments whose interrupted function is a leaf with several callers and
    // whose return address is not the LR of the stop following a call of it
    // (or no LR is given): the walk must ask which caller.
    std::vector<std::pair<size_t, std::string>> must_ask;
};

// One instruction executed on the way from reset, as a stop candidate.
struct Step {
    uint64_t index = 0;  // instructions executed before it
    uint32_t pc = 0;
    uint32_t depth = 0;  // bytes the stopped function has on the stack at PC
    StopKind kind = StopKind::Body;
    bool in_handler = false;
    // The handler is switching the stack it returns to: the record of calls
    // and the registers disagree about what it will resume, so no dump made
    // here has one true chain.
    bool switching = false;
};

// A dump made at one stop, with its truth.
struct Stop {
    uint64_t index = 0;
    uint32_t pc = 0;  // the stopped instruction
    StopKind kind = StopKind::Body;
    bool by_interrupt = false;  // else by a fault
    bool extended_frame = false;
    bool tail_call = false;  // the chain holds a frame that a tail call left
    uint32_t exc_return = 0;
    std::string dump;  // the text the firmware printed
    // The walk from the dump. Where a frame's PC lies in no function, the
    // chain goes on from the frame's LR, shown as the function holding it.
    Expect expect;
    // The stopped code's registers, as a user would type them: the PC and
    // the stack pointer before the exception frame was pushed, and CONTROL.
    uint32_t typed_pc = 0, typed_sp = 0, typed_control = 0;
    Expect typed;                  // the walk from those registers: the chain without its first segment
    size_t segments_below = 0;     // exception returns in the chain
    std::string Describe() const;  // "#123 @00000124 prologue fault"
};

// A firmware build run under the emulator.
class ChainGenerator {
public:
    explicit ChainGenerator(const Build& build);
    ~ChainGenerator();
    ChainGenerator(const ChainGenerator&) = delete;
    ChainGenerator& operator=(const ChainGenerator&) = delete;

    const Build& build() const { return build_; }
    const SymbolMap& symbols() const { return *symbols_; }

    // Runs from reset to the firmware's own stop (its fault or assertion)
    // and lists every instruction executed on the way; the firmware's own
    // stop is the last element of stops() after Dumps({}).
    const std::vector<Step>& Steps();
    // The dumps at the given instruction indexes (ascending), each stopped by
    // a fault, or by an interrupt where `interrupts` says so and the core
    // would take one (not inside a handler of the same priority, nor with
    // interrupts masked); then the dump of the firmware's own stop.
    std::vector<Stop> Dumps(const std::vector<uint64_t>& indexes, const std::vector<bool>& interrupts);

private:
    struct Machine;
    struct Facts;  // what the run and the code tell of each function
    Build build_;
    std::unique_ptr<SymbolMap> symbols_;
    std::vector<Step> steps_;
    std::unique_ptr<Facts> facts_;
};

// Picks up to `limit` stop indexes, seeded: first runs of distinct addresses,
// as many of each stop kind as there are, before second runs of any; steps
// where a handler switches stacks are left out.
std::vector<uint64_t> pick_stops(const std::vector<Step>& steps, size_t limit, uint32_t seed);

// Words of the dump's RAM from its Intel HEX records, read here and not by
// the tool: the value at an address, or false when no record wrote it.
class HexImage {
public:
    explicit HexImage(const std::string& dump_text);
    bool Word(uint32_t address, uint32_t& value) const;
    size_t damaged() const { return damaged_; }  // lines that begin with ':' and are no sound record

private:
    std::map<uint32_t, uint8_t> bytes_;
    size_t damaged_ = 0;
};

}  // namespace elfscope_test
