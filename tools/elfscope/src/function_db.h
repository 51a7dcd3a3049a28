// The program database read from disassembly text: functions, their frames,
// call sites and callers, and the platform's data objects.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frame_state.h"
#include "process_stack.h"

namespace elfscope {

// Lines of the disassembler's output are read in pieces of at most this many characters.
constexpr size_t kMaxLineChars = 1022;

// Bounds of what one run of the disassembler, or one bundle member, may give:
// far above the text of the largest program a chip holds (about 15 bytes of
// disassembly and 45 with source lines a byte of code, 3 of symbol table a
// byte of program file).
constexpr uint64_t kMaxDisassemblyBytes = 512ull << 20;
constexpr uint64_t kMaxSymbolTableBytes = 64ull << 20;
// Bounds of what one database keeps of such text, so that a flood of short
// lines, or of long names, cannot fill the memory before the bytes pass their
// bound: far above the largest program a chip holds (a generated program of
// 2 MiB of code has 60000 functions and 112000 calls, with names of a few
// dozen characters; the platform images a few thousand variables), and some
// hundred MiB of memory at most.
constexpr size_t kMaxFunctions = 500000;
constexpr size_t kMaxCallSites = 2000000;
constexpr size_t kMaxVariables = 500000;
constexpr uint64_t kMaxNameBytes = 64ull << 20;
// The instruction lines of one program, and its source locations, one an
// instruction or data line (2 MiB of code has at most a million).
constexpr size_t kMaxInstructionLines = 4000000;

// The bound a load of disassembly text passed, when it stopped early.
enum class LoadBound { None, Bytes, Functions, CallSites, Variables, Names, InstructionLines };
// "512 MiB", "500000 functions", "2000000 calls", "500000 variables", "64 MiB
// of names" or "4000000 instruction lines".
std::string load_bound_text(LoadBound bound);

// The next piece of a text (line end kept); false at its end.
using NextLine = std::function<bool(std::string&)>;

struct FuncInfo;

struct CallSite {
    uint32_t target_address = 0;
    std::string target_name;
    FuncInfo* callee = nullptr;
    uint32_t offset = 0;
    int64_t depth = 0;
    int size = 0;
    // A branch (a tail call): it leaves no return address. Sites of the
    // compact format do not tell.
    bool branch = false;
};

// Orders function references by load order, so every walk is reproducible.
struct ByLoadOrder {
    bool operator()(const FuncInfo* a, const FuncInfo* b) const;
};
using FuncSet = std::set<FuncInfo*, ByLoadOrder>;

struct FuncInfo {
    FuncInfo(uint32_t addr, std::string n) : name(std::move(n)), address(addr) {}

    std::vector<CallSite> call_sites;
    FuncSet callers;
    FuncInfo* deepest_callee = nullptr;
    uint64_t total_stack = 0;
    bool analyzed = false;
    bool recursion = false;
    bool unknown = false;
    std::string name;
    std::string note;
    int64_t lr_offset = -1;
    int64_t pc_offset = -1;
    uint32_t address;
    int64_t frame_size = 0;
    uint32_t code_size = 0;
    bool has_unknown_call = false;
    bool in_cycle = false;
    // Depths are 64-bit so that absurd frames add up instead of wrapping.
    int64_t running_depth = 0;
    size_t load_index = 0;
    // The instructions of the disassembly, in text order: each one's offset,
    // with bit 0 set for a 32-bit one (Thumb instructions start at even
    // offsets). None for a function of the compact format.
    std::vector<uint32_t> instructions;
    // Where the calls through registers return (offsets after a blx or bl to
    // any core register, ip and sl among them).
    std::vector<uint32_t> indirect_returns;
    // The instruction lines, one per line, kept where the database keeps
    // code: what they do to the frame is decoded when a walk first reads the
    // function (StackOps), not at load.
    std::string code_lines;
    bool keep_code = true;
    bool writes_psp = false;  // an instruction writes PSP (msr PSP, rN)

    void ParseLine(std::string_view line);
    bool ParseToolLine(uint32_t offset, int size, std::string_view text);
    bool ParseStackAdjust(uint32_t offset, int size, std::string_view text);
    bool ParseCall(uint32_t offset, int size, std::string_view text);
    bool ParseBranch(uint32_t offset, int size, std::string_view text);
    bool ParseIndirectCall(uint32_t offset, int size, std::string_view text);
    // False, after a warning, when the list names a register the core does not have.
    bool AddPushedRegs(std::string_view list);

    // True when the address (its bit 0 aside) is where an instruction of the
    // function starts or, with within, lies inside one; also when its
    // instructions are not known.
    bool IsInstructionAt(uint32_t address, bool within) const;
    // True when an indirect call of the function may return to the address
    // (its bit 0 aside): after a blx or bl to a register, or anywhere in a
    // function of the compact format, which lists no calls through registers.
    bool MayReturnIndirectly(uint32_t address) const;
    // The frame before the instruction at the address (with within: that
    // holds it), from the instructions; none for the compact format, or when
    // the instructions do not tell (see frame_state_at).
    std::optional<FrameState> FrameAt(uint32_t address, bool within) const;
    // True when the function may leave for a place its text does not name
    // (bx rN, mov pc, rN, a load into pc that is no return): a tail call
    // through a register; also for the compact format, which does not tell.
    bool MayJumpIndirectly() const;
    // The offset of the instruction that ends where the address (its bit 0
    // aside) begins; none when no instruction does.
    std::optional<uint32_t> InstructionBefore(uint32_t address) const;
    bool IsAnonymous() const { return name.empty() || name[0] == '#'; }
    std::string DisplayName() const { return IsAnonymous() ? "..." : name; }
    // Saved return address on the stack (0 when LR is never pushed); depth < 0
    // means the whole frame. Raises MemAccessException outside the image.
    uint32_t SavedLr(uint32_t sp, int64_t depth) const;
    // What the instructions do to the frame and to the way through the
    // function (by offset; none for the compact format), decoded from the
    // kept lines on first use.
    const std::vector<StackOp>& StackOps() const;

    // No frame on a 32-bit target can be larger than its address space.
    static constexpr int64_t kImpossibleFrame = int64_t(1) << 32;

private:
    void GrowDepth(int64_t bytes);
    mutable std::optional<std::vector<StackOp>> stack_ops_;
};

struct VarInfo {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
};

struct PlatformVersion {
    uint16_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    bool IsZero() const { return major == 0 && minor == 0 && patch == 0; }
    std::string Text() const;
};

class FunctionDb {
public:
    FunctionDb();
    FunctionDb(const FunctionDb&) = delete;
    FunctionDb& operator=(const FunctionDb&) = delete;

    // Disassembles an executable and loads it; false (logged) when the
    // disassembler cannot run or fails, or nothing in the file could be
    // analysed: a relocatable object, or no symbol names its code (stripped).
    bool LoadApp(const std::string& path, bool platform_image, bool with_variables);
    // Loads disassembly text, then links; false, with nothing linked, when the
    // text runs past kMaxDisassemblyBytes, or the database past what it keeps
    // at most (the caller says so, with passed_bound()).
    bool LoadDisassembly(const NextLine& next, bool platform_image);
    LoadBound passed_bound() const { return passed_bound_; }
    // Loads text already in memory (each line with its line end), as LoadDisassembly.
    void LoadDisassemblyText(std::string_view text, bool platform_image);
    void AddLine(std::string_view line);
    void Link();
    // Whether the functions loaded from now on keep their instruction lines
    // for the frame states a call-stack walk reads (on by default; a command
    // that walks no stack turns it off and loads faster).
    void KeepCode(bool keep) { keep_code_ = keep; }

    // Data objects of the RW_IRAM sections from the symbol table text.
    void LoadSymbols(std::string_view text);
    // Notes, from the disassembler's symbol table, the symbols that are no
    // functions (labels and data) and lie inside a function's range: their
    // headers in the disassembly do not start functions, and branch targets
    // they name resolve by range. Returns the number of symbols that name
    // code: functions, and the untyped labels of hand-written routines, in a
    // section that the section headers before the table mark as code.
    size_t NoteSymbolKinds(std::string_view symbol_table);
    bool IsLabelOrData(const std::string& name) const;
    bool IsLabelOrData(const std::string& name, uint32_t address) const;
    void ScanMarkerLine(std::string_view line);
    void ParseHashLine(std::string_view line);
    void HashNames();
    // Writes the compact bundle format; false (logged) when the file cannot be written.
    bool WriteToolFormat(const std::string& path) const;

    bool LoadBundle(const std::string& bundle_id, const std::string& database_path, const std::string& name_file);
    void MarkSpecialFunctions();
    void RestoreNames(const std::string& path);
    void FixupDispatchers();

    void AnalyzeStack();
    void ComputeDepth(FuncInfo* f, std::set<FuncInfo*>& path);
    void ReportTop(int n) const;
    void ReportFunction(const std::string& name) const;
    std::string SourceLine(uint32_t address) const;
    std::string FormatTicks(uint32_t ticks) const;

    FuncInfo* FindByAddress(uint32_t address) const;
    FuncInfo* FindByName(std::string_view name) const;
    FuncInfo* FindContaining(uint32_t address) const;
    FuncInfo* FindReturnSite(uint32_t address, const CallSite** site) const;
    std::vector<std::pair<FuncInfo*, const CallSite*>> CallersOf(const FuncInfo* f) const;
    const VarInfo* FindVariable(std::string_view name) const;

    const std::vector<std::unique_ptr<FuncInfo>>& functions() const { return functions_; }
    const std::vector<std::unique_ptr<VarInfo>>& variables() const { return variables_; }
    const FuncSet& roots() const { return roots_; }
    const std::set<std::string>& platform_api_names() const;
    const std::set<std::string>& thread_confined_api_names() const;

    std::string image_name;
    std::string series;
    std::string app_path;
    uint32_t app_load_address = 0;
    PlatformVersion platform_version;
    int unresolved_platform_calls = 0;
    FuncInfo* stack_switcher = nullptr;
    FuncInfo* task_bottom = nullptr;
    // The main stack's start the application's vector table gives; none
    // for an application the platform starts.
    std::optional<uint32_t> initial_msp;
    // The function the reset vector of such an application enters (its
    // entry point); none where the platform starts the application.
    std::optional<uint32_t> reset_entry;
    // The process stack's start the application's reset code writes into
    // PSP (see ResetCodeScan), where no other code of it writes PSP and no
    // RTOS runs tasks there; else none.
    std::optional<uint32_t> process_stack_start;

private:
    // Runs the disassembler and hands its output to read, which returns false
    // when it stopped early (having said why): the disassembler is then ended.
    bool RunDisassembler(const std::vector<std::string>& argv, const std::function<bool(FILE*)>& read);
    bool parse_version_line(std::string_view line);
    bool parse_app_load_line(std::string_view line);
    // Sets process_stack_start once an application is loaded, its reset code
    // at reset, its functions from the load index first_of_app on.
    void NoteProcessStackStart(const std::string& path, std::optional<uint32_t> reset, size_t first_of_app);

    std::vector<std::unique_ptr<FuncInfo>> functions_;
    std::vector<std::unique_ptr<VarInfo>> variables_;
    FuncSet roots_;
    std::map<uint32_t, FuncInfo*> by_address_;
    bool skip_until_app_load_ = false;
    int marker_state_ = 0;
    FuncInfo* current_ = nullptr;
    bool keep_code_ = true;
    size_t call_site_count_ = 0;    // of every function
    size_t instruction_count_ = 0;  // of every function
    uint64_t name_bytes_ = 0;       // of functions, call targets and variables
    LoadBound passed_bound_ = LoadBound::None;
    std::set<std::pair<std::string, uint32_t>> labels_and_data_;  // name, address
    std::set<uint32_t> function_symbols_;                         // start addresses
    std::optional<uint32_t> reset_address_;                       // of the application being loaded
    ResetCodeScan reset_scan_;
    bool psp_written_elsewhere_ = false;  // by a function other than the reset code
};

// Helpers of the text formats.
std::unique_ptr<FuncInfo> parse_func_header(std::string_view line);
std::unique_ptr<VarInfo> parse_symbol_line(std::string_view line);

// One line of the disassembler's symbol table: address (Thumb bit clear),
// size, name and whether it is a function or a data object. Nothing for
// section, file, undefined and mapping symbols, or lines of another form.
struct SymbolKind {
    uint32_t address;
    uint32_t size;
    std::string name;
    bool function;
    bool object;
    std::string section;
};
std::optional<SymbolKind> parse_symbol_kind(std::string_view line);
// The name of the section that one line of the disassembler's section headers
// (printed wide: flags on the line) describes, when its flags mark it as code.
std::optional<std::string> parse_code_section(std::string_view line);
std::vector<uint8_t> parse_data_bytes(std::string_view line);
void write_tool_function(FILE* out, const FuncInfo& f);
void write_variable_line(FILE* out, const VarInfo& v);
void write_hex_bytes(FILE* out, const uint8_t* bytes, size_t count);
bool chain_has_recursion(const FuncInfo* f);
void print_call_chain(const FuncInfo* f);
std::string cut_sdk_path(std::string_view line);
// The error of a disassembler run whose output passed its bound (in bytes,
// or in what a database keeps of it).
void report_disassembler_flood(const std::string& path, uint64_t bound);
void report_disassembler_flood(const std::string& path, LoadBound bound);
std::string format_ticks(uint32_t ticks, const std::string& series);

}  // namespace elfscope
