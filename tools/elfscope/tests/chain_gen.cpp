#include "chain_gen.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "test_support.h"

namespace elfscope_test {

namespace {

// The memory of the boards the firmware runs on: code from 0, RAM from
// 0x20000000, the system control space, and the page the core branches to
// on an exception return (EXC_RETURN values).
constexpr uint32_t kCodeBase = 0, kCodeSize = 0x400000;
constexpr uint32_t kRamBase = 0x20000000, kRamSize = 0x40000;
constexpr uint32_t kScsBase = 0xE000E000, kScsSize = 0x1000;
constexpr uint32_t kReturnPage = 0xFFFFF000;
constexpr uint32_t kIcsr = 0xD04, kPendSvSet = 1u << 28;
constexpr int kHardFault = 3, kSvCall = 11, kPendSv = 14, kSysTick = 15;
// A run that passes this many instructions is stuck.
constexpr uint64_t kMaxInstructions = 20000000;

// What an instruction does that the record follows.
constexpr uint16_t kCall = 1, kIsb = 2, kFp = 4, kKnown = 8;
constexpr uint16_t kWritesPsp = 16, kWritesControl = 32;
constexpr uint16_t kSpByRegister = 64;  // SP = SP minus or plus a register (sub.w sp, sp, rN)
constexpr uint16_t kSavesLr = 128, kRestoresLr = 256;

// Unicorn's exception numbers for the intr hook.
constexpr uint32_t kExcpUdef = 1, kExcpSwi = 2, kExcpPrefetchAbort = 3, kExcpBkpt = 7, kExcpExceptionExit = 8;

bool is_exc_return(uint32_t v) { return (v & 0xFFFFFFE0u) == 0xFFFFFFE0u; }

std::string mode_text(uint32_t exc_return) {
    std::string mode = (exc_return & 0xF) >= 8 ? "thread mode" : "handler mode";
    return mode + ((exc_return & 4) ? " (psp)" : " (msp)");
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

}  // namespace

SymbolMap::SymbolMap(const std::vector<std::string>& elfs, bool first_is_platform) {
    for (size_t e = 0; e < elfs.size(); ++e) {
        const std::string& elf = elfs[e];
        std::string out;
        if (run_program({"arm-none-eabi-readelf", "-sW", elf}, &out) != 0)
            throw std::runtime_error("arm-none-eabi-readelf failed for " + elf);
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> w = words_of(line);
            if (w.size() < 8 || w[3] != "FUNC" || w[6] == "ABS" || w[6] == "UND") continue;
            FunctionSymbol f;
            f.start = static_cast<uint32_t>(std::stoul(w[1], nullptr, 16)) & ~1u;
            f.size = static_cast<uint32_t>(std::stoul(w[2], nullptr, 0));
            f.name = w[7];
            f.platform = first_is_platform && e == 0;
            functions_.push_back(f);
        }
    }
    std::sort(functions_.begin(), functions_.end(),
              [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
}

const FunctionSymbol* SymbolMap::Containing(uint32_t address) const {
    address &= ~1u;
    auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                               [](uint32_t a, const FunctionSymbol& f) { return a < f.start; });
    while (it != functions_.begin()) {
        --it;
        if (address < it->start + std::max<uint32_t>(it->size, 1)) return &*it;
        if (it->size != 0) break;
    }
    return nullptr;
}

const FunctionSymbol* SymbolMap::StartingAt(uint32_t address) const {
    address &= ~1u;
    auto it = std::lower_bound(functions_.begin(), functions_.end(), address,
                               [](const FunctionSymbol& f, uint32_t a) { return f.start < a; });
    return it != functions_.end() && it->start == address ? &*it : nullptr;
}

const FunctionSymbol* SymbolMap::Named(const std::string& name) const {
    for (const FunctionSymbol& f : functions_)
        if (f.name == name) return &f;
    return nullptr;
}

std::string ChainFrame::Text() const {
    if (!has_call) return name;
    return name + (offset >= 0 ? "+" : "") + std::to_string(offset);
}

std::string Chain::Text() const {
    std::string text;
    for (size_t s = 0; s < segments.size(); ++s) {
        if (s > 0) text += " | " + (s - 1 < returns.size() ? returns[s - 1] : std::string("?")) + " | ";
        for (size_t i = 0; i < segments[s].size(); ++i) text += (i ? " < " : "") + segments[s][i].Text();
    }
    return text;
}

std::vector<std::string> Build::BundleWords() const {
    if (kind == "rtos")
        return {"-bundle", family == "birch" ? "BirchE" : "AlderE", "typical", "v3.0.0", "-db", db, "-decrypt", names};
    return {"-bundle", "BirchE", "typical", "v2.1.0", "-db", fixture("database.db")};
}

std::vector<Build> read_chain_manifest(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the chain manifest " + path);
    std::vector<Build> builds;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> w = words_of(line);
        if (w.size() < 2) continue;
        std::map<std::string, std::string> kv;
        for (size_t i = 2; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            if (eq != std::string::npos) kv[w[i].substr(0, eq)] = w[i].substr(eq + 1);
        }
        if (w[0] == "base") {
            Build b;
            b.name = w[1];
            b.kind = kv["kind"];
            b.startup = kv["startup"];
            b.level = kv["level"];
            b.core = kv["core"];
            b.stack = kv["stack"];
            b.end = kv["end"];
            b.family = kv["family"];
            b.series = kv["series"];
            b.app = kv["app"];
            b.platform = kv["platform"];
            b.db = kv["db"];
            b.names = kv["names"];
            builds.push_back(b);
        } else if (w[0] == "nearby") {
            for (Build& b : builds)
                if (b.name == w[1]) b.nearby.emplace_back(kv["form"], kv["app"]);
        }
    }
    return builds;
}

const char* stop_kind_name(StopKind kind) {
    switch (kind) {
        case StopKind::Body: return "body";
        case StopKind::Prologue: return "prologue";
        case StopKind::Epilogue: return "epilogue";
        case StopKind::Leaf: return "leaf";
        case StopKind::Handler: return "handler";
        case StopKind::NoFunction: return "no function";
    }
    return "?";
}

const char* stack_start_name(StackStart start) {
    switch (start) {
        case StackStart::Given: return "given";
        case StackStart::NotGiven: return "not given";
        case StackStart::Either: return "either";
    }
    return "?";
}

std::string Stop::Describe() const {
    char text[96];
    std::snprintf(text, sizeof text, "#%llu @%08x %s %s%s", static_cast<unsigned long long>(index), pc,
                  stop_kind_name(kind), by_interrupt ? "interrupt" : "fault", extended_frame ? " extended frame" : "");
    return text;
}

// One context of the chain at the dump, as the record has it: the dump
// routine's (the top), then each interrupted one.
struct Segment {
    std::vector<ChainFrame> frames;
    std::string exc_return;           // the return that leads to the next segment ("thread mode (psp)")
    bool top = false;                 // the dump routine's context
    uint32_t pc = 0;                  // where it stopped
    uint32_t sp = 0;                  // SP when it stopped (before the exception frame)
    uint32_t entry_sp = 0;            // SP when the stopped function began
    uint32_t base_sp = 0;             // where its stack started
    uint32_t lowest = 0;              // the lowest address of its stack that the walk reads (its exception frame)
    uint32_t lr = 0;                  // the LR register when it stopped: the exception frame's LR word
    bool lr_saved = false;            // the stopped function had saved its LR
    bool entered_by_call = false;     // by a direct call (bl), perhaps through tail calls
    bool entered_by_branch = false;   // by a tail call: the last call went to another function
    bool no_function = false;         // it stopped where no function is
    std::vector<uint32_t> functions;  // the start of each function in the chain (callers of tail calls too)
    // The functions of the chain whose dynamic frame is not back at its
    // static size where the chain meets them (at the stop, at their call).
    std::vector<std::string> dynamic_now;
};

// The core, its memory and the record of calls. Exceptions are taken and
// returned here as the core does them (ARMv7-M: 8-byte aligned frames, lazy
// floating-point preservation), since the emulator leaves M-profile
// exception entry and return to its user.
struct ChainGenerator::Machine {
    // What a running function has done to its frame.
    struct Activation {
        bool lr_saved = false;  // it has pushed LR and not restored it
        // It lowered SP by a register value and has not raised it back to
        // where it was (dynamic_from): its frame's size is not in its code.
        bool dynamic = false;
        uint32_t dynamic_from = 0;
    };
    struct Frame {
        uint32_t call = 0;      // the call instruction
        uint32_t ret = 0;       // where it returns
        uint32_t entry_sp = 0;  // SP when the callee began
        bool planted = false;   // a task's bottom: LR set by the port, no call
        bool indirect = false;  // a call through a register (blx rN)
        uint32_t callee = 0;    // where the call went (a tail call may leave it)
        Activation caller;      // the calling function's, at the call
    };
    struct Context {
        std::vector<Frame> frames;
        Activation now;           // the running (or interrupted) function's
        uint32_t base_sp = 0;     // SP when the bottom function began
        int exc = 0;              // exception number, 0 for thread code
        uint32_t exc_return = 0;  // the EXC_RETURN the handler was entered with
        uint32_t frame_at = 0;    // where its exception frame lies (handlers)
        uint32_t resume_pc = 0;   // where it was interrupted (contexts below the top)
        uint32_t resume_sp = 0, resume_control = 0;
        uint32_t resume_lr = 0;        // LR when it was interrupted
        uint32_t resume_entry_sp = 0;  // SP when the interrupted function began
    };
    struct Model {
        std::vector<Context> active;
        std::map<uint32_t, Context> parked;  // thread contexts switched out, by frame address
        bool pendsv = false;
        uint32_t lazy_fp = 0;  // where the FP registers go when preserved
        bool prev_valid = false, prev_call = false, prev_isb = false;
        uint32_t prev = 0, prev_size = 0, prev_sp = 0;
        uint16_t prev_class = 0;
        bool psp_by_handler = false;  // PSP was last written in handler mode (a task switch)
        uint64_t executed = 0;
        bool resume = false;
        std::string out;
        std::array<uint32_t, kScsSize / 4> scs{};
    };

    const Build& build;
    const SymbolMap& syms;
    uc_engine* uc = nullptr;
    Model m;
    uint32_t dump_fn = 0;  // trace_full_dump
    uint32_t halt_at = 0;
    uint32_t start_pc = 0;
    // Run control.
    uint64_t stop_at = UINT64_MAX;
    bool stopped = false, exited = false;
    uint32_t stop_pc = 0;
    std::string error;
    std::vector<Step>* record = nullptr;
    bool dumping = false;  // the firmware's dump has begun: no stop candidates from here on
    bool pause_at_dump = false, paused = false;
    bool unrecorded = false;  // the dump routine runs: nothing to record
    bool capture = false, captured = false;
    std::vector<Segment> captured_segments;
    bool captured_tail_call = false;
    bool captured_thread_psp = false;  // the bottom context ran on the process stack
    bool captured_psp_by_handler = false;
    std::unordered_map<uint32_t, uint16_t> insn_class;  // the kClass bits

    Machine(const Build& b, const SymbolMap& s) : build(b), syms(s) {
        check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc), "open");
        check(uc_ctl_set_cpu_model(uc, b.fpu() ? UC_CPU_ARM_CORTEX_M4 : UC_CPU_ARM_CORTEX_M3), "cpu model");
        check(uc_mem_map(uc, kCodeBase, kCodeSize, UC_PROT_ALL), "code");
        check(uc_mem_map(uc, kRamBase, kRamSize, UC_PROT_ALL), "RAM");
        check(uc_mem_map(uc, kReturnPage, 0x1000, UC_PROT_ALL), "return page");
        check(uc_mmio_map(uc, kScsBase, kScsSize, &Machine::ScsRead, this, &Machine::ScsWrite, this), "SCS");
        uc_hook h;
        check(uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Machine::OnIntr), this, 1, 0), "intr hook");
        if (!b.platform.empty()) LoadElf(b.platform);
        LoadElf(b.app);
        AddCodeHooks();
        const FunctionSymbol* f = syms.Named("trace_full_dump");
        if (f == nullptr) throw std::runtime_error("no trace_full_dump in " + b.app);
        dump_fn = f->start;
        // The run ends after the exit call of trace_exit.
        const FunctionSymbol* exit_fn = syms.Named("trace_exit");
        if (exit_fn == nullptr) throw std::runtime_error("no trace_exit in " + b.app);
        for (uint32_t a = exit_fn->start; a < exit_fn->start + exit_fn->size; a += 2) {
            uint16_t hw = 0;
            uc_mem_read(uc, a, &hw, 2);
            if (hw == 0xBEAB) halt_at = a + 2;
        }
        // Reset: MSP and PC from the vector table of the program at 0.
        uint32_t sp = Read32(0), pc = Read32(4);
        WriteReg(UC_ARM_REG_MSP, sp);
        Context thread;
        thread.base_sp = sp;
        m.active.push_back(thread);
        start_pc = pc;
    }
    ~Machine() {
        if (uc) uc_close(uc);
    }
    // The record hooks every instruction but those of the routines that only
    // print (each record of the dump runs hundreds of them): a call into
    // them returns to the instruction after it, so the record does not miss
    // them, and no stop lands in them.
    void AddCodeHooks() {
        std::vector<std::pair<uint32_t, uint32_t>> skipped;
        for (const char* name : {"hex_record", "trace_hex32", "trace_puts", "put_hex"})
            if (const FunctionSymbol* f = syms.Named(name); f != nullptr && f->size > 0)
                skipped.emplace_back(f->start, f->start + f->size);
        std::sort(skipped.begin(), skipped.end());
        uint64_t from = 0;
        auto add = [&](uint64_t begin, uint64_t end) {
            if (begin > end) return;
            uc_hook h;
            check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::OnCode), this, begin, end),
                  "code hook");
        };
        for (const auto& [start, end] : skipped) {
            if (start > from) add(from, start - 1);
            from = std::max<uint64_t>(from, end);
        }
        add(from, 0xFFFFFFFFu);
    }

    static void check(uc_err err, const char* what) {
        if (err != UC_ERR_OK) throw std::runtime_error(std::string("emulator: ") + what + ": " + uc_strerror(err));
    }

    void LoadElf(const std::string& path) {
        std::string data = read_file(path);
        auto u32 = [&](size_t at) {
            uint32_t v;
            if (at + 4 > data.size()) throw std::runtime_error("truncated ELF " + path);
            std::memcpy(&v, data.data() + at, 4);
            return v;
        };
        if (data.size() < 52 || data.compare(0, 4,
                                             "\x7f"
                                             "ELF") != 0)
            throw std::runtime_error("not an ELF file: " + path);
        uint32_t phoff = u32(28);
        uint16_t phentsize, phnum;
        std::memcpy(&phentsize, data.data() + 42, 2);
        std::memcpy(&phnum, data.data() + 44, 2);
        for (uint16_t i = 0; i < phnum; ++i) {
            size_t ph = phoff + size_t(i) * phentsize;
            if (u32(ph) != 1) continue;  // PT_LOAD
            uint32_t offset = u32(ph + 4), paddr = u32(ph + 12), filesz = u32(ph + 16);
            if (filesz == 0) continue;
            if (size_t(offset) + filesz > data.size()) throw std::runtime_error("truncated ELF " + path);
            check(uc_mem_write(uc, paddr, data.data() + offset, filesz), "load");
        }
    }

    uint32_t Read32(uint32_t a) {
        uint32_t v = 0;
        check(uc_mem_read(uc, a, &v, 4), "read");
        return v;
    }
    void Write32(uint32_t a, uint32_t v) { check(uc_mem_write(uc, a, &v, 4), "write"); }
    uint32_t Reg(int r) {
        uint32_t v = 0;
        uc_reg_read(uc, r, &v);
        return v;
    }
    void WriteReg(int r, uint32_t v) { uc_reg_write(uc, r, &v); }

    static uint64_t ScsRead(uc_engine*, uint64_t offset, unsigned, void* user) {
        auto* self = static_cast<Machine*>(user);
        return offset == kIcsr ? 0 : self->m.scs[offset / 4];
    }
    static void ScsWrite(uc_engine*, uint64_t offset, unsigned, uint64_t value, void* user) {
        auto* self = static_cast<Machine*>(user);
        if (offset == kIcsr) {
            if (value & kPendSvSet) self->m.pendsv = true;
            return;
        }
        self->m.scs[offset / 4] = static_cast<uint32_t>(value);
    }

    uint16_t Class(uint32_t a, uint32_t size) {
        auto it = insn_class.find(a);
        if (it != insn_class.end()) return it->second;
        uint16_t hw[2] = {0, 0};
        uc_mem_read(uc, a, hw, size);
        uint16_t c = kKnown;
        if (size == 4) {
            unsigned rd = (hw[1] >> 8) & 0xF;
            if ((hw[0] & 0xF800) == 0xF000 && (hw[1] & 0xD000) == 0xD000) c |= kCall;  // bl
            if (hw[0] == 0xF3BF && (hw[1] & 0xFFF0) == 0x8F60) c |= kIsb;
            if ((hw[0] & 0xEC00) == 0xEC00 && ((hw[1] >> 9) & 7) == 5) c |= kFp;  // coprocessor 10/11
            if ((hw[0] & 0xFFF0) == 0xF380 && (hw[1] & 0xFF00) == 0x8800) {       // msr
                if ((hw[1] & 0xFF) == 9) c |= kWritesPsp;
                if ((hw[1] & 0xFF) == 0x14) c |= kWritesControl;
            }
            // sub.w / add.w rd, rn, rm with rd = SP
            if (((hw[0] & 0xFFE0) == 0xEBA0 || (hw[0] & 0xFFE0) == 0xEB00) && rd == 13) c |= kSpByRegister;
            if (hw[0] == 0xE92D && (hw[1] & 0x4000)) c |= kSavesLr;               // push.w {..., lr}
            if (hw[0] == 0xF84D && (hw[1] & 0xFF00) == 0xED00) c |= kSavesLr;     // str lr, [sp, #-n]!
            if (hw[0] == 0xE8BD && (hw[1] & 0x4000)) c |= kRestoresLr;            // pop.w {..., lr}
            if (hw[0] == 0xF85D && (hw[1] & 0xFF00) == 0xEB00) c |= kRestoresLr;  // ldr lr, [sp], #n
        } else {
            if ((hw[0] & 0xFF87) == 0x4780) c |= kCall;          // blx rN
            if ((hw[0] & 0xFF87) == 0x4485) c |= kSpByRegister;  // add sp, rN
            if ((hw[0] & 0xFF00) == 0xB500) c |= kSavesLr;       // push {..., lr}
        }
        insn_class.emplace(a, c);
        return c;
    }

    Context& Top() { return m.active.back(); }
    bool InHandler() { return Top().exc != 0; }
    uint32_t TopEntrySp() { return Top().frames.empty() ? Top().base_sp : Top().frames.back().entry_sp; }

    // A control transfer to an address the record holds as a return address:
    // the frames above it and its own end.
    bool PopTo(uint32_t a, uint32_t sp) {
        std::vector<Frame>& f = Top().frames;
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = f.size(); i-- > 0;)
                if (f[i].ret == a && !f[i].planted && (pass == 1 || f[i].entry_sp == sp)) {
                    Top().now = f[i].caller;
                    f.resize(i);
                    return true;
                }
        return false;
    }

    static void OnCode(uc_engine*, uint64_t address, uint32_t size, void* user) {
        static_cast<Machine*>(user)->Code(static_cast<uint32_t>(address), size);
    }
    static void OnIntr(uc_engine*, uint32_t intno, void* user) { static_cast<Machine*>(user)->Intr(intno); }

    void Code(uint32_t a, uint32_t size) {
        if (unrecorded) {
            // Where the exit call returns to: builds without optimisation
            // make the call in a routine of its own.
            if (exited || ++m.executed > kMaxInstructions) uc_emu_stop(uc);
            return;
        }
        if (exited) {  // a stop from the exception hook does not hold: stop here
            uc_emu_stop(uc);
            return;
        }
        if (dumping && pause_at_dump) {
            paused = true;
            uc_emu_stop(uc);
            return;
        }
        if (m.resume) {  // the instruction the run stopped at: already counted
            m.resume = false;
            Remember(a, size, Reg(UC_ARM_REG_SP));
            return;
        }
        if (a >= 0xFFFFFF00u) {
            ExceptionReturn(a | 1);
            return;
        }
        uint32_t sp = Reg(UC_ARM_REG_SP);
        if (m.prev_valid) After(sp);
        if (m.prev_valid && a != m.prev + m.prev_size) Transfer(a, sp);
        if (m.pendsv && !InHandler() && (Reg(UC_ARM_REG_PRIMASK) & 1) == 0 &&
            (!m.prev_valid || m.prev_isb || a != m.prev + m.prev_size)) {
            m.pendsv = false;
            TakeException(kPendSv, a);
            return;
        }
        uint8_t c = Class(a, size);
        if (m.lazy_fp != 0 && (c & 4)) PreserveFp();
        uint64_t index = m.executed++;
        if (record && !dumping) record->push_back(MakeStep(index, a, sp));
        if (index == stop_at) {
            stopped = true;
            stop_pc = a;
            m.resume = true;
            uc_emu_stop(uc);
            return;
        }
        if (a == dump_fn) {
            dumping = true;
            if (capture && !captured) {
                Capture();
                // The dump routine runs on without the record, which it does not need.
                paused = true;
                m.resume = true;
                uc_emu_stop(uc);
                return;
            }
            if (pause_at_dump) {
                paused = true;
                uc_emu_stop(uc);
                return;
            }
        }
        Remember(a, size, sp);
        if (m.executed > kMaxInstructions) {
            error = "the firmware ran past " + std::to_string(kMaxInstructions) + " instructions";
            uc_emu_stop(uc);
        }
    }

    void Remember(uint32_t a, uint32_t size, uint32_t sp) {
        uint16_t c = Class(a, size);
        m.prev = a;
        m.prev_size = size;
        m.prev_sp = sp;
        m.prev_class = c;
        m.prev_call = c & kCall;
        m.prev_isb = c & kIsb;
        m.prev_valid = true;
    }

    // What the previous instruction did to the running function's frame and
    // to the stacks; sp: SP after it.
    void After(uint32_t sp) {
        uint16_t c = m.prev_class;
        Activation& now = Top().now;
        if (c & kWritesPsp) m.psp_by_handler = InHandler();
        // Thread code that moves to the process stack before its first call starts its stack there.
        if ((c & kWritesControl) && !InHandler() && Top().frames.empty()) Top().base_sp = sp;
        if ((c & kSpByRegister) && sp < m.prev_sp) {
            if (!now.dynamic) now.dynamic_from = m.prev_sp;
            now.dynamic = true;
        } else if (now.dynamic && sp >= now.dynamic_from) {
            now.dynamic = false;  // back at its static frame (mov sp, r7)
        }
        if (c & kSavesLr) now.lr_saved = true;
        if (c & kRestoresLr) now.lr_saved = false;
    }

    // A control transfer from the previous instruction to a: a call, a
    // return, or a branch to a function's start (a tail call, or main
    // entered by b).
    void Transfer(uint32_t a, uint32_t sp) {
        Context& top = Top();
        if (m.prev_call) {
            top.frames.push_back({m.prev, m.prev + m.prev_size, sp, false, m.prev_size == 2, a, top.now});
            top.now = Activation();
        } else if (!PopTo(a, sp) && syms.StartingAt(a) != nullptr) {
            if (top.frames.empty())
                top.base_sp = sp;
            else
                top.frames.back().entry_sp = sp;
            top.now = Activation();
        }
    }

    Step MakeStep(uint64_t index, uint32_t a, uint32_t sp) {
        Step s;
        s.index = index;
        s.pc = a;
        s.in_handler = InHandler();
        s.depth = TopEntrySp() - sp;
        if (s.in_handler) {
            uint32_t lr = Reg(UC_ARM_REG_LR);
            uint32_t entry = Top().exc_return;
            if (is_exc_return(lr) && lr != entry) s.switching = true;
            if ((entry & 0xF) >= 8 && (entry & 4) && Reg(UC_ARM_REG_PSP) != Top().frame_at) s.switching = true;
        }
        return s;
    }

    void Intr(uint32_t intno) {
        uint32_t pc = Reg(UC_ARM_REG_PC);
        if (intno == kExcpBkpt) {
            Semihost();
            WriteReg(UC_ARM_REG_PC, (pc + 2) | 1);
        } else if (intno == kExcpSwi) {
            TakeException(kSvCall, pc);
        } else if (intno == kExcpUdef || intno == kExcpPrefetchAbort) {
            if (intno == kExcpPrefetchAbort) NoCodeAt(pc);
            TakeException(kHardFault, pc);
        } else if (intno == kExcpExceptionExit && pc >= 0xFFFFFF00u) {
            // The emulator's Cortex-M4 checks a branch to an EXC_RETURN value itself.
            ExceptionReturn(pc | 1);
        } else {
            char text[80];
            std::snprintf(text, sizeof text, "unexpected exception %u at %08x", intno, pc);
            error = text;
            uc_emu_stop(uc);
        }
    }

    void Semihost() {
        uint32_t op = Reg(UC_ARM_REG_R0), arg = Reg(UC_ARM_REG_R1);
        if (op == 0x04) {  // SYS_WRITE0
            char text[64];
            for (uint32_t a = arg;; a += sizeof text) {
                check(uc_mem_read(uc, a, text, sizeof text), "semihosting text");
                size_t n = strnlen(text, sizeof text);
                m.out.append(text, n);
                if (n < sizeof text) break;
            }
        } else if (op == 0x18) {  // SYS_EXIT
            exited = true;        // the run ends at the instruction after the call (halt_at)
        }
    }

    // Exception entry: the frame on the stack in use, 8-byte aligned; the
    // floating-point part reserved and left for lazy preservation.
    void TakeException(int number, uint32_t return_pc) {
        uint32_t control = Reg(UC_ARM_REG_CONTROL);
        bool handler = InHandler();
        bool psp = !handler && (control & 2);
        int sp_reg = psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP;
        uint32_t sp = Reg(sp_reg);
        bool extended = build.fpu() && (control & 4);
        uint32_t size = extended ? 0x68 : 0x20;
        bool realign = (sp & 4) != 0;
        uint32_t frame = (sp - size) & ~4u;
        uint32_t xpsr =
            (Reg(UC_ARM_REG_XPSR) & ~0x3FFu) | (1u << 24) | (realign ? 1u << 9 : 0) | static_cast<uint32_t>(Top().exc);
        const int regs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
        for (int i = 0; i < 6; ++i) Write32(frame + 4 * i, Reg(regs[i]));
        Write32(frame + 24, return_pc & ~1u);
        Write32(frame + 28, xpsr);
        if (extended) m.lazy_fp = frame + 0x20;
        uint32_t exc_return = handler ? 0xFFFFFFF1u : psp ? 0xFFFFFFFDu : 0xFFFFFFF9u;
        if (extended) exc_return &= ~0x10u;
        Context& below = Top();
        below.resume_pc = return_pc & ~1u;
        below.resume_sp = sp;
        below.resume_control = control;
        below.resume_lr = Reg(UC_ARM_REG_LR);
        below.resume_entry_sp = TopEntrySp();
        WriteReg(sp_reg, frame);
        WriteReg(UC_ARM_REG_CONTROL, control & 1);
        WriteReg(UC_ARM_REG_XPSR, (Reg(UC_ARM_REG_XPSR) & 0xF8000000u) | (1u << 24));
        WriteReg(UC_ARM_REG_LR, exc_return);
        if (number == kHardFault || number == kSysTick) dumping = true;
        Context ctx;
        ctx.exc = number;
        ctx.exc_return = exc_return;
        ctx.frame_at = frame;
        ctx.base_sp = Reg(UC_ARM_REG_MSP);
        m.active.push_back(ctx);
        WriteReg(UC_ARM_REG_PC, Read32(4 * number) | 1);
        m.prev_valid = false;
    }

    void PreserveFp() {
        for (int i = 0; i < 16; ++i) Write32(m.lazy_fp + 4 * i, Reg(UC_ARM_REG_S0 + i));
        Write32(m.lazy_fp + 64, Reg(UC_ARM_REG_FPSCR));
        m.lazy_fp = 0;
    }

    void ExceptionReturn(uint32_t exc_return) {
        bool to_thread = (exc_return & 0xF) >= 8;
        bool psp = (exc_return & 4) != 0;
        bool extended = (exc_return & 0x10) == 0;
        int sp_reg = psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP;
        uint32_t frame = Reg(sp_reg);
        const int regs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
        for (int i = 0; i < 6; ++i) WriteReg(regs[i], Read32(frame + 4 * i));
        uint32_t pc = Read32(frame + 24), xpsr = Read32(frame + 28);
        if (extended) {
            if (m.lazy_fp == frame + 0x20) {
                m.lazy_fp = 0;
            } else {
                for (int i = 0; i < 16; ++i) WriteReg(UC_ARM_REG_S0 + i, Read32(frame + 0x20 + 4 * i));
                WriteReg(UC_ARM_REG_FPSCR, Read32(frame + 0x60));
            }
        }
        uint32_t sp = frame + (extended ? 0x68 : 0x20) + ((xpsr & (1u << 9)) ? 4 : 0);
        WriteReg(sp_reg, sp);
        uint32_t control = Reg(UC_ARM_REG_CONTROL) & 1;
        if (to_thread && psp) control |= 2;
        if (extended) control |= 4;
        WriteReg(UC_ARM_REG_CONTROL, control);
        WriteReg(UC_ARM_REG_XPSR, xpsr & ~0x3FFu);
        WriteReg(UC_ARM_REG_PC, pc | 1);
        m.active.pop_back();
        if (m.active.empty()) throw std::runtime_error("an exception return with no exception taken");
        if (to_thread && m.active.size() == 1) {
            // The handler may return to another task than the one it interrupted.
            Context& thread = m.active.front();
            if (thread.resume_sp != sp || (thread.resume_pc != (pc & ~1u))) {
                m.parked[thread.resume_sp] = thread;
                auto it = m.parked.find(sp);
                if (it != m.parked.end() && it->second.resume_pc == (pc & ~1u)) {
                    thread = it->second;
                    m.parked.erase(it);
                } else {
                    // A task's first run: it began as if called with the LR the port planted.
                    thread = Context();
                    thread.base_sp = sp;
                    uint32_t lr = Reg(UC_ARM_REG_LR);
                    if (lr != 0 && !is_exc_return(lr))
                        thread.frames.push_back({0, lr & ~1u, sp, true, false, pc & ~1u, Activation()});
                }
            }
        }
        m.prev_valid = false;
    }

    // A jump to an address where no code is (a call through a bad pointer):
    // the record takes the transfer, then the core faults there.
    void NoCodeAt(uint32_t pc) {
        if (!m.prev_valid) return;
        uint32_t sp = Reg(UC_ARM_REG_SP);
        After(sp);
        if (pc != m.prev + m.prev_size) Transfer(pc, sp);
        m.prev_valid = false;
    }

    ChainFrame FrameAt(uint32_t call, bool has_call) {
        ChainFrame f;
        const FunctionSymbol* fn = syms.Containing(call);
        char text[24];
        std::snprintf(text, sizeof text, "?@%08x", call);
        f.name = fn ? fn->name : text;
        f.has_call = has_call && fn != nullptr;
        f.offset = fn ? int64_t(call) - int64_t(fn->start) : 0;
        return f;
    }

    // The chain at the dump: the dump routine at the top of the handler's
    // record, then each interrupted context from where it was interrupted.
    void Capture() {
        captured = true;
        captured_tail_call = false;
        captured_segments.clear();
        for (size_t i = m.active.size(); i-- > 0;) {
            const Context& ctx = m.active[i];
            bool top = i + 1 == m.active.size();
            // A frame whose callee is not the function above it was left by a tail call.
            for (size_t j = 0; j < ctx.frames.size(); ++j) {
                uint32_t above = j + 1 < ctx.frames.size() ? ctx.frames[j + 1].call : top ? dump_fn : ctx.resume_pc;
                const FunctionSymbol* f = syms.Containing(above);
                if (!ctx.frames[j].planted && f != nullptr && f->start != (ctx.frames[j].callee & ~1u))
                    captured_tail_call = true;
            }
            Segment seg;
            seg.top = top;
            seg.pc = top ? dump_fn : ctx.resume_pc;
            seg.sp = top ? Reg(UC_ARM_REG_SP) : ctx.resume_sp;
            seg.entry_sp = top ? TopEntrySp() : ctx.resume_entry_sp;
            seg.base_sp = ctx.base_sp;
            seg.lowest = top ? seg.sp : m.active[i + 1].frame_at;
            seg.lr = ctx.resume_lr;
            seg.lr_saved = ctx.now.lr_saved;
            seg.entered_by_call = !ctx.frames.empty() && !ctx.frames.back().planted && !ctx.frames.back().indirect;
            if (const FunctionSymbol* f = syms.Containing(seg.pc); f != nullptr && !ctx.frames.empty())
                seg.entered_by_branch = !ctx.frames.back().planted && f->start != (ctx.frames.back().callee & ~1u);
            auto add_function = [&](uint32_t a) {
                if (const FunctionSymbol* f = syms.Containing(a)) seg.functions.push_back(f->start);
            };
            add_function(seg.pc);
            seg.frames.push_back(FrameAt(seg.pc, false));
            auto note_dynamic = [&](const Activation& act, uint32_t a) {
                if (const FunctionSymbol* f = syms.Containing(a); f != nullptr && act.dynamic)
                    seg.dynamic_now.push_back(f->name);
            };
            if (!top) note_dynamic(ctx.now, seg.pc);
            for (const Frame& f : ctx.frames)
                if (!f.planted) note_dynamic(f.caller, f.call);
            for (size_t j = ctx.frames.size(); j-- > 0;) {
                const Frame& f = ctx.frames[j];
                // A call through a register is no call site of the tool's
                // database: its frame shows the function alone.
                seg.frames.push_back(f.planted ? FrameAt(f.ret, false) : FrameAt(f.call, !f.indirect));
                add_function(f.planted ? f.ret : f.call);
            }
            // Stopped where no function is: the walk goes on from the exception
            // frame's LR as its PC, the function holding it shown alone.
            if (!top && syms.Containing(seg.pc) == nullptr) {
                seg.no_function = true;
                seg.frames.erase(seg.frames.begin());
                if (!seg.frames.empty()) seg.frames.front().has_call = false;
            }
            if (i > 0) seg.exc_return = mode_text(ctx.exc_return);
            captured_segments.push_back(seg);
        }
        captured_thread_psp =
            ((m.active.size() > 1 ? m.active.front().resume_control : Reg(UC_ARM_REG_CONTROL)) & 2) != 0;
        captured_psp_by_handler = m.psp_by_handler;
    }

    // Runs until the stop index, the firmware's exit, or an error. An
    // undefined instruction (the firmware's own fault) is taken as a fault.
    void Run() {
        stopped = false;
        paused = false;
        for (;;) {
            uint32_t pc = Reg(UC_ARM_REG_PC);
            if (pc == 0) pc = start_pc;
            uc_err err = uc_emu_start(uc, pc | 1, halt_at, 0, 0);
            if (exited && (Reg(UC_ARM_REG_PC) & ~1u) == halt_at) return;
            if (!error.empty()) throw std::runtime_error(build.name + ": " + error);
            if (stopped || exited || paused) return;
            pc = Reg(UC_ARM_REG_PC);
            uint16_t hw = 0;
            uc_mem_read(uc, pc, &hw, 2);
            if (err == UC_ERR_INSN_INVALID && (hw & 0xFF00) == 0xDE00) {
                TakeException(kHardFault, pc);
                continue;
            }
            if (err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT) {
                NoCodeAt(pc);
                TakeException(kHardFault, pc);
                continue;
            }
            char text[160];
            std::snprintf(text, sizeof text, "%s: emulation stopped at %08x after %llu instructions: %s",
                          build.name.c_str(), pc, static_cast<unsigned long long>(m.executed), uc_strerror(err));
            throw std::runtime_error(text);
        }
    }
};

ChainGenerator::ChainGenerator(const Build& build) : build_(build) {
    std::vector<std::string> elfs;
    if (!build.platform.empty()) elfs.push_back(build.platform);
    elfs.push_back(build.app);
    symbols_ = std::make_unique<SymbolMap>(elfs, !build.platform.empty());
}

ChainGenerator::~ChainGenerator() = default;

namespace {

// The target of a bl at a, or 0 when the halfwords there are no bl.
uint32_t bl_target(const std::string& code, uint32_t a) {
    if (a + 4 > code.size()) return 0;
    uint16_t hw, hw2;
    std::memcpy(&hw, code.data() + a, 2);
    std::memcpy(&hw2, code.data() + a + 2, 2);
    if ((hw & 0xF800) != 0xF000 || (hw2 & 0xD000) != 0xD000) return 0;
    uint32_t s = (hw >> 10) & 1, j1 = (hw2 >> 13) & 1, j2 = (hw2 >> 11) & 1;
    uint32_t i1 = !(j1 ^ s), i2 = !(j2 ^ s);
    uint32_t offset = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw & 0x3FFu) << 12) | ((hw2 & 0x7FFu) << 1);
    if (s) offset |= 0xFE000000u;
    return a + 4 + offset;
}

// Static scan of a function, instruction by instruction: whether it makes
// calls (bl, blx rN), and the targets of its bl.
bool scan_calls(const std::string& code, uint32_t start, uint32_t size, std::map<uint32_t, size_t>& direct) {
    bool calls = false;
    for (uint32_t a = start; a + 2 <= start + size && a + 2 <= code.size();) {
        uint16_t hw;
        std::memcpy(&hw, code.data() + a, 2);
        bool wide = (hw >> 11) >= 0x1D;
        if (wide) {
            if (uint32_t target = bl_target(code, a); target != 0) {
                calls = true;
                direct[target]++;
            }
        } else if ((hw & 0xFF87) == 0x4780) {
            calls = true;
        }
        a += wide ? 4 : 2;
    }
    return calls;
}

}  // namespace

struct ChainGenerator::Facts {
    struct Depths {
        uint32_t max = 0;
        uint32_t first_full = UINT32_MAX;
    };
    std::string code;                         // the code memory after loading
    std::map<uint32_t, Depths> depths;        // the deepest frame of each function in the run
    std::map<uint32_t, size_t> direct_calls;  // bl instructions calling each address
    std::map<uint32_t, bool> makes_calls;     // by function start
    const SymbolMap* syms = nullptr;
    const Build* build = nullptr;

    // Whether LR, as a return address, follows a bl of the function.
    bool FollowsCallOf(uint32_t lr, const FunctionSymbol& f) const {
        return (lr & 1) != 0 && lr >= 5 && bl_target(code, (lr & ~1u) - 4) == f.start;
    }

    // What walks of a dump must give: from segment `from` of the record on;
    // typed: from the registers of that segment typed by the user (no
    // exception frame).
    Expect Of(const std::vector<Segment>& segments, size_t from, bool typed, const std::string& dump, bool thread_psp,
              bool psp_by_handler) const {
        Expect e;
        HexImage image(dump);
        for (const char* reg : {"PC: ", "MSP: ", "PSP: ", "CTL: "})
            if (dump.find(std::string("\n") + reg) == std::string::npos && dump.rfind(reg, 0) != 0)
                e.why_not.push_back({"missing word", std::string("the dump has no register line ") + reg, ""});
        for (size_t i = from; i < segments.size(); ++i) {
            const Segment& seg = segments[i];
            size_t at = i - from;  // the segment's place in the walk's chain
            e.truth.segments.push_back(seg.frames);
            if (i + 1 < segments.size()) e.truth.returns.push_back(seg.exc_return);
            for (const std::string& name : seg.dynamic_now)
                e.why_not.push_back({"dynamic frame",
                                     "`" + name + "`, whose dynamic frame is not back at its static size there, is in "
                                                  "the chain",
                                     name});
            // Every word from the stopped SP (its exception frame) to where its stack started.
            if (seg.lowest <= seg.base_sp && seg.base_sp - seg.lowest <= 0x10000)
                for (uint32_t a = seg.lowest & ~3u; a < seg.base_sp; a += 4) {
                    uint32_t word;
                    if (!image.Word(a, word)) {
                        char text[80];
                        std::snprintf(text, sizeof text, "the dump does not give the stack word at %08x", a);
                        e.why_not.push_back({"missing word", text, ""});
                        break;
                    }
                }
            if (typed && i == from && seg.no_function)
                e.why_not.push_back({"missing word",
                                     "PC lies in no function and its return address is only in LR, "
                                     "which the dump does not give",
                                     seg.frames.empty() ? std::string() : seg.frames.front().name});
            if (seg.top || seg.no_function) continue;
            const FunctionSymbol* f = syms->Containing(seg.pc);
            if (f == nullptr) continue;
            auto depth = depths.find(f->start);
            uint32_t stopped_depth = seg.entry_sp - seg.sp;
            if (f->platform && seg.pc != f->start && depth != depths.end() && stopped_depth != depth->second.max) {
                char text[160];
                std::snprintf(text, sizeof text, "`%s` stopped at %08x with %u of its %u bytes on the stack",
                              f->name.c_str(), seg.pc, stopped_depth, depth->second.max);
                e.why_not.push_back({"compact frame", text, f->name});
            }
            bool typed_top = typed && i == from;
            auto calls = makes_calls.find(f->start);
            auto callers = direct_calls.find(f->start);
            bool leaf = calls != makes_calls.end() && !calls->second;
            if (leaf && callers != direct_calls.end() && callers->second >= 2 &&
                (typed_top || !FollowsCallOf(seg.lr, *f)))
                e.must_ask.emplace_back(at, f->name);
            // A leaf entered by a tail call: its caller in the chain made no
            // call of it, so none of its call sites leads back there.
            // A function that had not saved LR (any function, leaf or not),
            // entered by a tail call: its caller in the chain made no call of
            // it, so none of its call sites leads back there.
            if (!seg.lr_saved && seg.entered_by_branch && seg.frames.size() > 1)
                e.why_not.push_back({"tail call",
                                     "`" + f->name + "` had not saved LR and was entered by a branch; `" +
                                         seg.frames[1].Text() + "` made no call of it",
                                     f->name});
            if (typed_top && !seg.lr_saved && !seg.entered_by_call)
                e.why_not.push_back({"missing word",
                                     "the return address of `" + f->name +
                                         "` is only in LR, which the dump does not give, and no call leads to it",
                                     f->name});
        }
        // The stack the chain ends on, and whether the application gives its start.
        if (!thread_psp) {
            e.stack = "msp";
            e.start = build->kind == "rtos" ? StackStart::Either : StackStart::Given;
        } else if (psp_by_handler) {
            e.stack = "task";
            e.start = StackStart::Either;
        } else {
            e.stack = build->stack;
            e.start = build->stack == "psp_run" ? StackStart::NotGiven : StackStart::Given;
        }
        return e;
    }
};

const std::vector<Step>& ChainGenerator::Steps() {
    if (!steps_.empty()) return steps_;
    Machine machine(build_, *symbols_);
    machine.record = &steps_;
    machine.pause_at_dump = true;
    machine.Run();
    facts_ = std::make_unique<Facts>();
    // The deepest frame each function reaches, and where it first does:
    // below it, before that address the frame is not yet complete, after it
    // no longer.
    facts_->syms = symbols_.get();
    facts_->build = &build_;
    std::map<uint32_t, Facts::Depths>& by_function = facts_->depths;
    for (const Step& s : steps_) {
        const FunctionSymbol* f = symbols_->Containing(s.pc);
        if (f == nullptr || s.depth > 0x10000) continue;
        Facts::Depths& d = by_function[f->start];
        if (s.depth > d.max) {
            d.max = s.depth;
            d.first_full = s.pc;
        } else if (s.depth == d.max) {
            d.first_full = std::min(d.first_full, s.pc);
        }
    }
    std::string& code = facts_->code;
    code.assign(0x40000, '\0');
    uc_mem_read(machine.uc, 0, code.data(), code.size());
    std::map<uint32_t, bool>& calls = facts_->makes_calls;
    for (const FunctionSymbol& f : symbols_->all())
        calls[f.start] = scan_calls(code, f.start, f.size, facts_->direct_calls);
    for (Step& s : steps_) {
        const FunctionSymbol* f = symbols_->Containing(s.pc);
        if (s.in_handler) {
            s.kind = StopKind::Handler;
        } else if (f == nullptr || s.depth > 0x10000) {
            s.kind = StopKind::Body;
        } else if (s.depth < by_function[f->start].max) {
            s.kind = s.pc < by_function[f->start].first_full ? StopKind::Prologue : StopKind::Epilogue;
        } else {
            s.kind = calls[f->start] ? StopKind::Body : StopKind::Leaf;
        }
    }
    return steps_;
}

std::vector<Stop> ChainGenerator::Dumps(const std::vector<uint64_t>& indexes, const std::vector<bool>& interrupts) {
    const std::vector<Step>& steps = Steps();
    Machine machine(build_, *symbols_);
    std::vector<Stop> stops;
    uc_context* saved = nullptr;
    Machine::check(uc_context_alloc(machine.uc, &saved), "context");
    std::string ram(kRamSize, '\0');
    auto finish = [&](Stop& stop) {
        machine.capture = true;
        machine.captured = false;
        machine.stop_at = UINT64_MAX;
        machine.Run();
        if (!machine.captured) throw std::runtime_error(build_.name + ": the dump routine never ran");
        machine.unrecorded = true;
        machine.Run();
        machine.unrecorded = false;
        if (!machine.exited) throw std::runtime_error(build_.name + ": the dump routine did not end");
        stop.dump = machine.m.out;
        // The firmware prints its RAM while it runs on it: a record it
        // printed damaged would make the dump unsound.
        if (HexImage(stop.dump).damaged() != 0)
            throw std::runtime_error(build_.name + ": the dump routine printed a damaged record");
        stop.tail_call = machine.captured_tail_call;
        const std::vector<Segment>& segments = machine.captured_segments;
        stop.segments_below = segments.size() - 1;
        stop.expect =
            facts_->Of(segments, 0, false, stop.dump, machine.captured_thread_psp, machine.captured_psp_by_handler);
        stop.typed = facts_->Of(segments, segments.size() > 1 ? 1 : 0, true, stop.dump, machine.captured_thread_psp,
                                machine.captured_psp_by_handler);
    };
    for (size_t n = 0; n < indexes.size(); ++n) {
        uint64_t k = indexes[n];
        if (k >= steps.size() || steps[k].switching) continue;
        machine.stop_at = k;
        machine.Run();
        if (!machine.stopped) break;  // the firmware stopped on its own first
        Machine::check(uc_context_save(machine.uc, saved), "save");
        Machine::check(uc_mem_read(machine.uc, kRamBase, ram.data(), kRamSize), "save RAM");
        Machine::Model model = machine.m;
        Stop stop;
        stop.index = k;
        stop.pc = machine.stop_pc;
        stop.kind = steps[k].kind;
        stop.by_interrupt = n < interrupts.size() && interrupts[n] && !machine.InHandler() &&
                            (machine.Reg(UC_ARM_REG_PRIMASK) & 1) == 0;
        machine.m.resume = false;
        machine.TakeException(stop.by_interrupt ? kSysTick : kHardFault, stop.pc);
        const Machine::Context& below = machine.m.active[machine.m.active.size() - 2];
        stop.typed_pc = below.resume_pc;
        stop.typed_sp = below.resume_sp;
        stop.typed_control = below.resume_control & 6;
        stop.exc_return = machine.Top().exc_return;
        stop.extended_frame = (stop.exc_return & 0x10) == 0;
        finish(stop);
        stops.push_back(std::move(stop));
        machine.exited = false;
        Machine::check(uc_context_restore(machine.uc, saved), "restore");
        Machine::check(uc_mem_write(machine.uc, kRamBase, ram.data(), kRamSize), "restore RAM");
        machine.m = model;
    }
    // The firmware's own stop.
    Stop last;
    last.index = steps.size();
    last.kind = StopKind::Body;
    finish(last);
    const Machine::Context* handler = machine.m.active.size() > 1 ? &machine.m.active.back() : nullptr;
    if (handler != nullptr) {
        const Machine::Context& below = machine.m.active[machine.m.active.size() - 2];
        last.pc = below.resume_pc;
        last.typed_pc = below.resume_pc;
        last.typed_sp = below.resume_sp;
        last.typed_control = below.resume_control & 6;
        last.exc_return = handler->exc_return;
        last.extended_frame = (last.exc_return & 0x10) == 0;
        for (size_t i = steps.size(); i-- > 0;)
            if (steps[i].pc == last.pc && !steps[i].in_handler) {
                last.kind = steps[i].kind;
                break;
            }
        if (symbols_->Containing(last.pc) == nullptr) last.kind = StopKind::NoFunction;
    }
    stops.push_back(std::move(last));
    uc_context_free(saved);
    return stops;
}

std::vector<uint64_t> pick_stops(const std::vector<Step>& steps, size_t limit, uint32_t seed) {
    // First runs of each address, by stop kind, then every other step.
    std::set<uint32_t> seen;
    std::map<StopKind, std::vector<uint64_t>> firsts;
    std::vector<uint64_t> others;
    for (const Step& s : steps) {
        if (s.switching) continue;
        if (seen.insert(s.pc).second)
            firsts[s.kind].push_back(s.index);
        else
            others.push_back(s.index);
    }
    std::mt19937 rng(seed);
    for (auto& [kind, list] : firsts) std::shuffle(list.begin(), list.end(), rng);
    std::shuffle(others.begin(), others.end(), rng);
    // Round robin over the kinds, so that the rare ones (handlers, epilogues)
    // get as many stops as the common ones.
    std::vector<uint64_t> picked;
    for (size_t round = 0; picked.size() < limit; ++round) {
        bool any = false;
        for (auto& [kind, list] : firsts)
            if (round < list.size() && picked.size() < limit) {
                picked.push_back(list[round]);
                any = true;
            }
        if (!any) break;
    }
    for (size_t i = 0; picked.size() < limit && i < others.size(); ++i) picked.push_back(others[i]);
    std::sort(picked.begin(), picked.end());
    return picked;
}

HexImage::HexImage(const std::string& dump_text) {
    std::istringstream in(dump_text);
    std::string line;
    uint32_t base = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != ':') continue;
        std::vector<uint8_t> b;
        for (size_t i = 1; i + 1 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); i += 2)
            b.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        uint8_t sum = 0;
        for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
        if (b.size() < 5 || b.size() != size_t(b[0]) + 5 || sum != 0) {
            ++damaged_;
            continue;
        }
        uint32_t offset = (uint32_t(b[1]) << 8) | b[2];
        if (b[3] == 4 && b[0] == 2) base = ((uint32_t(b[4]) << 8) | b[5]) << 16;
        if (b[3] == 0)
            for (size_t i = 0; i < b[0]; ++i) bytes_[base + offset + uint32_t(i)] = b[4 + i];
    }
}

bool HexImage::Word(uint32_t address, uint32_t& value) const {
    value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        auto it = bytes_.find(address + i);
        if (it == bytes_.end()) return false;
        value |= uint32_t(it->second) << (8 * i);
    }
    return true;
}

}  // namespace elfscope_test
