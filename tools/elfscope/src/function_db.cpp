/*
 * Builds the function database from the output of arm-none-eabi-objdump. LoadApp runs the
 * disassembler twice: first for the section headers and symbol table, which NoteSymbolKinds
 * records, then for the code. Every code line goes through LoadDisassembly to AddLine, which opens
 * a FuncInfo at each function header and gives later lines to that function's ParseLine, which
 * records instruction offsets, stack growth and call sites. The symbol kinds must be known before
 * the code is read, because AddLine and Link consult IsLabelOrData. Link runs after the last line:
 * it resolves call sites to callees and fills callers and roots. Frame states are decoded later,
 * on first use, from the kept code lines.
 */
#include "function_db.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "api_names.h"
#include "child_process.h"
#include "line_parse.h"
#include "log.h"
#include "mem.h"
#include "name_key.h"
#include "text_util.h"
#include "vector_table.h"

namespace elfscope {

namespace {

// Reads the digits as hex with no check and no overflow guard; `| 0x20` lowercases a letter, so
// 'F' and 'f' both give 15, and "8000a" gives 0x8000a.
uint32_t hex_u32(std::string_view s) {
    uint32_t v = 0;
    for (char c : s) {
        int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

// An ELF relocatable object (type 1 in its header): its code does not yet lie
// at the addresses it runs from, and its calls are not yet resolved. What is
// no regular file is left to the disassembler (a FIFO is not waited for).
bool is_relocatable_object(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    unsigned char header[18];
    // 18 bytes cover the 16 identification bytes and the 2-byte object type; a short read, a
    // non-regular file or a failed fstat gives false.
    bool read_all = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read(fd, header, sizeof header) == sizeof header;
    close(fd);
    if (!read_all || std::memcmp(header, "\177ELF", 4) != 0) return false;
    // Byte 5 is the data encoding; 2 means big-endian, so the type's high byte comes first. For
    // example, the little-endian bytes 01 00 give type 1.
    unsigned type = header[5] == 2 ? header[16] << 8 | header[17] : header[16] | header[17] << 8;
    return type == 1;
}

}  // namespace

namespace {

// Whole MiB, rounded down: 512 << 20 bytes gives "512 MiB".
std::string mebibytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

void report_flood(const std::string& path, const std::string& bound) {
    LOG_ERR("`arm-none-eabi-objdump` printed more than %s for %s, far more than any program gives: not read further",
            bound.c_str(), path.c_str());
}

}  // namespace

// LoadBound::None gives an empty string, because nothing was passed.
std::string load_bound_text(LoadBound bound) {
    switch (bound) {
        case LoadBound::Bytes: return mebibytes(kMaxDisassemblyBytes);
        case LoadBound::Functions: return std::to_string(kMaxFunctions) + " functions";
        case LoadBound::CallSites: return std::to_string(kMaxCallSites) + " calls";
        case LoadBound::Variables: return std::to_string(kMaxVariables) + " variables";
        case LoadBound::Names: return mebibytes(kMaxNameBytes) + " of names";
        case LoadBound::InstructionLines: return std::to_string(kMaxInstructionLines) + " instruction lines";
        case LoadBound::None: break;
    }
    return std::string();
}

void report_disassembler_flood(const std::string& path, uint64_t bound) { report_flood(path, mebibytes(bound)); }

void report_disassembler_flood(const std::string& path, LoadBound bound) {
    report_flood(path, load_bound_text(bound));
}

// load_index is the position in functions_, set once in AddLine, so two distinct functions of one
// database never compare equal in a FuncSet.
bool ByLoadOrder::operator()(const FuncInfo* a, const FuncInfo* b) const { return a->load_index < b->load_index; }

// For example, 2, 10 and 3 give "v2.10.3"; the longest possible text, "v65535.255.255", fits the
// 32 bytes.
std::string PlatformVersion::Text() const {
    char text[32];
    std::snprintf(text, sizeof text, "v%u.%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor),
                  static_cast<unsigned>(patch));
    return text;
}

FunctionDb::FunctionDb() = default;

const std::set<std::string>& FunctionDb::platform_api_names() const { return elfscope::platform_api_names(); }

const std::set<std::string>& FunctionDb::thread_confined_api_names() const {
    return elfscope::thread_confined_api_names();
}

// Stderr is merged, so the disassembler's own messages reach read in the same stream. If read
// stops early, the child is stopped and its exit status is not checked; only a completed read
// calls Finish.
bool FunctionDb::RunDisassembler(const std::vector<std::string>& argv, const std::function<bool(FILE*)>& read) {
    ChildProcess child;
    if (!child.Start(argv, ChildProcess::Stderr::Merge)) {
        LOG_ERR("%s", child.error().c_str());
        return false;
    }
    if (!read(child.output())) {
        child.Stop();
        return false;
    }
    if (!child.Finish()) {
        LOG_ERR("%s (%s)", child.error().c_str(), argv.back().c_str());
        return false;
    }
    return true;
}

bool FunctionDb::LoadApp(const std::string& path, bool platform_image, bool with_variables) {
    app_path = path;
    LOG_PROGRESS("disassembly and loading");
    if (is_relocatable_object(path)) {
        LOG_ERR("%s is a relocatable object, not a linked executable: nothing to analyse", path.c_str());
        return false;
    }
    // The symbol table first: it tells functions from labels and data, which
    // the disassembly prints alike.
    std::string symbols;
    // Collects the whole symbol table. The bound is checked after each chunk, so at most one chunk
    // beyond kMaxSymbolTableBytes is held before the run is abandoned.
    auto read_all = [&](FILE* in) {
        char buf[8192];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
            symbols.append(buf, n);
            if (symbols.size() > kMaxSymbolTableBytes) {
                report_disassembler_flood(path, kMaxSymbolTableBytes);
                return false;
            }
        }
        return true;
    };
    // With the section headers (wide: their flags on their line), which tell code.
    if (!RunDisassembler({"arm-none-eabi-objdump", "-h", "-w", "-t", "--", path}, read_all)) return false;
    // Must come before the code run: AddLine uses what it records to tell function headers from
    // labels and data.
    if (NoteSymbolKinds(symbols) == 0) {
        LOG_ERR("no function symbol in %s (a stripped executable?): nothing to analyse", path.c_str());
        return false;
    }
    // On failure, passed_bound_, set by LoadDisassembly, names the bound for the message.
    auto read_code = [&](FILE* in) {
        LineReader reader(in, kMaxLineChars);
        if (LoadDisassembly([&](std::string& line) { return reader.Next(line); }, platform_image)) return true;
        report_disassembler_flood(path, passed_bound_);
        return false;
    };
    // The reset scan is fed only the instructions of the function at the entry point, with its
    // Thumb bit cleared so it matches the header address. Platform images have no entry point
    // here, so nothing is scanned for them.
    reset_scan_ = ResetCodeScan();
    reset_address_.reset();
    size_t first_of_app = functions_.size();
    if (!platform_image) {
        std::optional<uint32_t> entry = entry_point_of(path);
        if (entry) reset_address_ = *entry & ~1u;
    }
    bool read = RunDisassembler({"arm-none-eabi-objdump", "-d", "--", path}, read_code);
    // Cleared whether or not the run succeeded, so that later AddLine calls do not feed the scan.
    std::optional<uint32_t> reset = reset_address_;
    reset_address_.reset();
    if (!read) return false;
    if (!platform_image) {
        initial_msp = initial_main_stack_of(path);
        // reset_entry is kept only when the vector table also gave an initial main stack.
        if (initial_msp) reset_entry = reset;
        NoteProcessStackStart(path, reset, first_of_app);
    }
    if (with_variables) {
        LOG_PROGRESS("load variables");
        LoadSymbols(symbols);
    }
    if (platform_image) MarkSpecialFunctions();
    return true;
}

// The byte count includes the current line before it is added, so the line that passes
// kMaxDisassemblyBytes is never added. A database bound is checked after the line is added, and a
// line that crosses one stays in. In either case Link is skipped and false is returned.
bool FunctionDb::LoadDisassembly(const NextLine& next, bool platform_image) {
    current_ = nullptr;
    skip_until_app_load_ = platform_image;
    if (platform_image) marker_state_ = 0;
    std::string line;
    uint64_t bytes = 0;
    while (next(line)) {
        bytes += line.size();
        passed_bound_ = bytes > kMaxDisassemblyBytes ? LoadBound::Bytes : LoadBound::None;
        if (passed_bound_ == LoadBound::None) {
            AddLine(line);
            passed_bound_ = functions_.size() > kMaxFunctions           ? LoadBound::Functions
                            : call_site_count_ > kMaxCallSites          ? LoadBound::CallSites
                            : variables_.size() > kMaxVariables         ? LoadBound::Variables
                            : name_bytes_ > kMaxNameBytes               ? LoadBound::Names
                            : instruction_count_ > kMaxInstructionLines ? LoadBound::InstructionLines
                                                                        : LoadBound::None;
        }
        if (passed_bound_ != LoadBound::None) {
            current_ = nullptr;
            return false;
        }
    }
    current_ = nullptr;
    LOG_PROGRESS("linking");
    Link();
    return true;
}

// Cleared first, so a missing reset address, or PSP written elsewhere, leaves none. first_of_app
// excludes functions loaded earlier (the platform's) from the PSP check; only code at the reset
// address itself may write PSP.
void FunctionDb::NoteProcessStackStart(const std::string& path, std::optional<uint32_t> reset, size_t first_of_app) {
    process_stack_start.reset();
    if (!reset) return;
    // The platform's code runs where the application calls it, after its
    // reset code; an RTOS the application runs writes PSP in the
    // application's own code.
    for (const auto& f : functions_)
        if (f->load_index >= first_of_app && f->writes_psp && f->address != *reset) return;
    // The scan's value is built from words that loaded_word_of reads from the file at the
    // addresses the scan asks for.
    process_stack_start = reset_scan_.PspValue([&](uint32_t at) { return loaded_word_of(path, at); });
}

// Unlike LoadDisassembly, this checks no bounds and always links.
void FunctionDb::LoadDisassemblyText(std::string_view text, bool platform_image) {
    current_ = nullptr;
    skip_until_app_load_ = platform_image;
    if (platform_image) marker_state_ = 0;
    for_each_line(text, kMaxLineChars, [&](std::string_view line) { AddLine(line); });
    current_ = nullptr;
    LOG_PROGRESS("linking");
    Link();
}

std::unique_ptr<FuncInfo> parse_func_header(std::string_view line) {
    auto h = match_func_header(line);
    if (!h) return nullptr;
    return std::make_unique<FuncInfo>(h->address, std::move(h->name));
}

// Order matters: '#' lines are handled even while a platform image is still before its application
// marker; only after the marker do headers and instruction lines count.
void FunctionDb::AddLine(std::string_view line) {
    if (!line.empty() && line[0] == '#') {
        size_t variables = variables_.size();
        ParseHashLine(line);
        // Counts the name only when the line added a variable; the new one is the last.
        if (variables_.size() > variables) name_bytes_ += variables_.back()->name.size();
        return;
    }
    if (skip_until_app_load_) {
        ScanMarkerLine(line);
        return;
    }
    std::unique_ptr<FuncInfo> f = parse_func_header(line);
    if (!f) {
        // Lines before the first header, or after an ignored redefinition, belong to no function
        // and are dropped.
        if (current_ == nullptr) return;
        size_t calls = current_->call_sites.size();
        size_t instructions = current_->instructions.size();
        current_->ParseLine(line);
        if (reset_address_ && current_->address == *reset_address_) {
            if (auto insn = parse_insn_line(line))
                reset_scan_.Instruction(hex_u32(insn->address), insn->mnemonic, insn->operands);
        }
        // The counters grow by the difference, whatever ParseLine added, which keeps the totals
        // the bounds check in LoadDisassembly.
        call_site_count_ += current_->call_sites.size() - calls;
        instruction_count_ += current_->instructions.size() - instructions;
        if (current_->call_sites.size() > calls) name_bytes_ += current_->call_sites.back().target_name.size();
        return;
    }
    // This runs before the label check, so a label also sets it; later instruction lines overwrite
    // it. The function ends with the distance to the next real header, padding and literal pools
    // included. For example, headers at 0x100 and 0x140 give 0x40.
    if (current_ != nullptr && f->address > current_->address) {
        uint32_t d = f->address - current_->address;
        if (d >= 1 && d <= 65535) current_->code_size = d;
    }
    // A label inside a function, or data among the code: its lines stay with
    // the function before it.
    if (IsLabelOrData(f->name, f->address)) return;
    // A duplicate start address drops the new header and clears current_, so its lines do not join
    // the function before it.
    if (by_address_.count(f->address) != 0) {
        LOG_ERR("%s redefined. ignored.", f->name.c_str());
        current_ = nullptr;
        return;
    }
    f->load_index = functions_.size();
    // Taken when the function is created, so KeepCode affects only functions loaded afterwards.
    f->keep_code = keep_code_;
    name_bytes_ += f->name.size();
    current_ = f.get();
    by_address_[f->address] = f.get();
    functions_.push_back(std::move(f));
}

void FuncInfo::ParseLine(std::string_view line) {
    auto insn = parse_insn_line(line);
    if (!insn) {
        // An instruction of a form the analysis does not read still takes its place.
        auto placed = place_insn_line(line);
        // Lines that place an instruction without parsing it still enter instructions, so offset
        // lookups and frame walks see them; they do not change code_size.
        if (placed && placed->mnemonic != "tool")
            instructions.push_back((hex_u32(placed->address) - address) | (placed->size == 4 ? 1u : 0u));
        return;
    }
    // Unsigned: an address below the function's start wraps to a large offset.
    uint32_t offset = hex_u32(insn->address) - address;
    std::string text(strip_condition(insn->mnemonic));
    text += ' ';
    text.append(insn->operands);
    code_size = offset + static_cast<uint32_t>(insn->size);
    // A tool line is no instruction and adds nothing else.
    if (ParseToolLine(offset, insn->size, text)) return;
    instructions.push_back(offset | (insn->size == 4 ? 1u : 0u));
    // Checked on the mnemonic as printed, condition included.
    if (elfscope::writes_psp(insn->mnemonic, insn->operands)) writes_psp = true;
    if (keep_code) {
        code_lines.append(line);
        code_lines += '\n';
    }
    // The first parser that accepts the text stops the rest, so a push or stack subtraction is
    // never also read as a call.
    ParseStackAdjust(offset, insn->size, text) || ParseCall(offset, insn->size, text) ||
        ParseBranch(offset, insn->size, text) || ParseIndirectCall(offset, insn->size, text);
}

// With within, `offset - start < size` is unsigned: a 32-bit instruction at 0x10 holds 0x12 (2 <
// 4), while 0x0e wraps and fails.
bool FuncInfo::IsInstructionAt(uint32_t at, bool within) const {
    if (instructions.empty()) return true;
    uint32_t offset = (at & ~1u) - address;
    for (uint32_t insn : instructions) {
        uint32_t start = insn & ~1u;
        uint32_t size = (insn & 1u) != 0 ? 4 : 2;
        if (offset == start || (within && offset - start < size)) return true;
    }
    return false;
}

// Decoded once and cached in the mutable stack_ops_; a function that kept no code gets an empty
// list.
const std::vector<StackOp>& FuncInfo::StackOps() const {
    if (!stack_ops_) {
        stack_ops_.emplace();
        std::string_view text = code_lines;
        while (!text.empty()) {
            // For a last line without '\n', find gives npos and the minimum gives the rest of the
            // text.
            size_t end = std::min(text.find('\n'), text.size());
            if (auto insn = parse_insn_line(text.substr(0, end))) {
                uint32_t offset = hex_u32(insn->address) - address;
                if (auto op = decode_stack_op(offset, insn->mnemonic, insn->operands, address))
                    stack_ops_->push_back(*op);
            }
            text.remove_prefix(std::min(end + 1, text.size()));
        }
    }
    return *stack_ops_;
}

std::optional<FrameState> FuncInfo::FrameAt(uint32_t at, bool within) const {
    // Without its lines nothing tells what the instructions do to the frame.
    if (instructions.empty() || !keep_code) return std::nullopt;
    return frame_state_at(instructions, StackOps(), (at & ~1u) - address, within);
}

bool FuncInfo::MayJumpIndirectly() const {
    // Without decoded lines, it errs toward an indirect jump.
    if (instructions.empty() || !keep_code) return true;
    const std::vector<StackOp>& ops = StackOps();
    return std::any_of(ops.begin(), ops.end(), [](const StackOp& op) { return op.flow == StackOp::Flow::Jump; });
}

// Linear scan: for an address at function+0x14, a 32-bit instruction at 0x10 ends there and gives
// 0x10.
std::optional<uint32_t> FuncInfo::InstructionBefore(uint32_t at) const {
    uint32_t offset = (at & ~1u) - address;
    for (uint32_t insn : instructions) {
        uint32_t start = insn & ~1u;
        if (start + ((insn & 1u) != 0 ? 4 : 2) == offset) return start;
    }
    return std::nullopt;
}

bool FuncInfo::ParseStackAdjust(uint32_t, int, std::string_view text) {
    if (auto regs = match_push(text)) return AddPushedRegs(*regs);
    if (auto n = match_stack_sub(text)) {
        GrowDepth(*n);
        return true;
    }
    return false;
}

// frame_size is the largest depth ever reached, not the final one, so a later pop does not shrink
// it. The warning is logged only on the first crossing of kImpossibleFrame.
void FuncInfo::GrowDepth(int64_t bytes) {
    bool was_possible = frame_size < kImpossibleFrame;
    // A number past any real frame stops at the largest depth instead of wrapping.
    running_depth = bytes > std::numeric_limits<int64_t>::max() - running_depth ? std::numeric_limits<int64_t>::max()
                                                                                : running_depth + bytes;
    frame_size = std::max(frame_size, running_depth);
    if (was_possible && frame_size >= kImpossibleFrame)
        LOG_WARN("func %s has an impossible stack frame of %lld bytes", name.c_str(),
                 static_cast<long long>(frame_size));
}

// All names are checked before any depth changes, so a rejected list leaves the frame untouched.
bool FuncInfo::AddPushedRegs(std::string_view list) {
    std::vector<std::string> names = expand_reg_list(list);
    for (const std::string& n : names) {
        if (!is_core_register(n)) {
            LOG_WARN("func %s saves `%s`, which is no register of the core: line ignored", name.c_str(), n.c_str());
            return false;
        }
    }
    // Walks the list from its last register, the one stored at the highest address. lr_offset is
    // then the depth before LR's own bytes, which SavedLr and FrameState::lr_slot turn into the
    // word at entry SP minus lr_offset minus 4.
    for (size_t i = names.size(); i-- > 0;) {
        const std::string& n = names[i];
        // Only the first push of pc sets pc_offset.
        if ((n == "pc" || n == "r15") && pc_offset < 0) pc_offset = running_depth;
        if (n == "lr" || n == "r14") {
            if (lr_offset < 0)
                lr_offset = running_depth;
            else
                LOG_WARN("func %s pushes LR multiply times?", name.c_str());
        }
        GrowDepth(saved_register_bytes(n));
    }
    return true;
}

namespace {

enum class Transfer { Call, Branch };

// Returns false only when the text is not this op with a direct target; otherwise the line is
// consumed, recorded or not.
bool record_site(FuncInfo& f, uint32_t offset, int size, std::string_view text, std::string_view op, Transfer kind) {
    auto t = match_direct(text, op);
    if (!t) return false;
    // A target named as the function itself plus an offset, such as "foo+0x1c" in foo, is a jump
    // inside it. "foobar" does not match, because the next character must be '+'.
    if (t->name.size() > f.name.size() && t->name.substr(0, f.name.size()) == f.name && t->name[f.name.size()] == '+')
        return true;
    uint32_t target = static_cast<uint32_t>(read_hex_long32(t->address));
    // A branch back to the function's own start is a loop (an endless wait,
    // say), not a recursion.
    if (kind == Transfer::Branch && (target & ~1u) == f.address) return true;
    CallSite cs;
    cs.target_address = target;
    cs.target_name = std::string(t->name);
    cs.offset = offset;
    cs.size = size;
    // A branch is a tail call: no frame of the caller stays on the stack.
    cs.depth = kind == Transfer::Call ? f.running_depth : 0;
    cs.branch = kind == Transfer::Branch;
    f.call_sites.push_back(std::move(cs));
    return true;
}

}  // namespace

bool FuncInfo::ParseCall(uint32_t offset, int size, std::string_view text) {
    return record_site(*this, offset, size, text, "bl", Transfer::Call) ||
           record_site(*this, offset, size, text, "blx", Transfer::Call);
}

bool FuncInfo::ParseBranch(uint32_t offset, int size, std::string_view text) {
    return record_site(*this, offset, size, text, "b", Transfer::Branch) ||
           record_site(*this, offset, size, text, "bx", Transfer::Branch);
}

bool FuncInfo::ParseIndirectCall(uint32_t offset, int size, std::string_view text) {
    // Every call through a register returns after it, those through ip or sl too.
    if (match_register_call(text)) indirect_returns.push_back(offset + static_cast<uint32_t>(size));
    if (!match_indirect_call(text)) return false;
    has_unknown_call = true;
    return true;
}

bool FuncInfo::MayReturnIndirectly(uint32_t at) const {
    // The compact format lists no calls through registers.
    if (instructions.empty()) return true;
    // Linear search over the recorded return offsets.
    uint32_t offset = (at & ~1u) - address;
    return std::find(indirect_returns.begin(), indirect_returns.end(), offset) != indirect_returns.end();
}

uint32_t FuncInfo::SavedLr(uint32_t sp, int64_t depth) const {
    if (lr_offset < 0) return 0;
    // For example, with sp 0x20001000, a frame of 16 and lr_offset 0, the word read is at
    // 0x2000100c.
    int64_t d = depth < 0 ? frame_size : depth;
    return TargetRef<uint32_t>(sp + static_cast<uint32_t>(d) - static_cast<uint32_t>(lr_offset) - 4).get();
}

void FunctionDb::Link() {
    for (const auto& f : functions_) {
        std::vector<CallSite>& sites = f->call_sites;
        for (size_t i = 0; i < sites.size();) {
            CallSite& cs = sites[i];
            // The base name drops any "+offset": "foo+0x10" gives "foo".
            std::string base = cs.target_name.substr(0, cs.target_name.find('+'));
            // A callee already set is kept, so sites resolved before Link are not looked up again.
            FuncInfo* callee = cs.callee != nullptr ? cs.callee : FindByAddress(cs.target_address);
            // A target named by a label or a data symbol lies in whichever
            // function's range holds it; inside the caller it is no call at all.
            if (callee == nullptr && IsLabelOrData(base)) {
                callee = FindContaining(cs.target_address);
                if (callee == f.get()) {
                    // Erased without advancing i, so the next site takes this index.
                    sites.erase(sites.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
            }
            ++i;
            if (callee != nullptr) {
                callee->callers.insert(f.get());
                cs.callee = callee;
                continue;
            }
            f->has_unknown_call = true;
            // Targets starting with '?' count as unknown calls without a warning.
            if (!cs.target_name.empty() && cs.target_name[0] == '?') continue;
            // Calls to platform API names are counted rather than warned about.
            if (platform_api_names().count(base) != 0)
                ++unresolved_platform_calls;
            else
                LOG_WARN("callee %s@%08x of %s is unknown, ignored", cs.target_name.c_str(), cs.target_address,
                         f->name.c_str());
        }
    }
    // Rebuilt on each Link: a root is any function with no recorded caller.
    roots_.clear();
    for (const auto& f : functions_)
        if (f->callers.empty()) roots_.insert(f.get());
}

FuncInfo* FunctionDb::FindByAddress(uint32_t address) const {
    // The Thumb bit is cleared, because functions are keyed by even start addresses.
    auto it = by_address_.find(address & ~1u);
    return it == by_address_.end() ? nullptr : it->second;
}

FuncInfo* FunctionDb::FindByName(std::string_view name) const {
    std::string key = name_key(name);
    // Matches either the name as given or its name_key form.
    for (const auto& f : functions_)
        if (f->name == name || f->name == key) return f.get();
    return nullptr;
}

FuncInfo* FunctionDb::FindContaining(uint32_t address) const {
    for (const auto& f : functions_)
        if (f->address <= address && address - f->address < f->code_size) return f.get();
    return nullptr;
}

FuncInfo* FunctionDb::FindReturnSite(uint32_t address, const CallSite** site) const {
    *site = nullptr;
    FuncInfo* f = FindContaining(address);
    if (f == nullptr || address < f->address) return f;
    uint32_t rel = (address & ~1u) - f->address;
    for (const CallSite& cs : f->call_sites) {
        // A site matches when its instruction ends exactly at the address, that is, the address is
        // its return address; otherwise site stays null.
        if (cs.offset + static_cast<uint32_t>(cs.size) == rel) {
            *site = &cs;
            break;
        }
    }
    return f;
}

// One pair for each call site, so a caller that calls f twice appears twice, in the callers' load
// order.
std::vector<std::pair<FuncInfo*, const CallSite*>> FunctionDb::CallersOf(const FuncInfo* f) const {
    std::vector<std::pair<FuncInfo*, const CallSite*>> out;
    for (FuncInfo* c : f->callers)
        for (const CallSite& cs : c->call_sites)
            if (cs.callee == f) out.emplace_back(c, &cs);
    return out;
}

const VarInfo* FunctionDb::FindVariable(std::string_view name) const {
    for (const auto& v : variables_)
        if (v->name == name) return v.get();
    return nullptr;
}

}  // namespace elfscope
