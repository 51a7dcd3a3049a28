/*
 * Runs Thumb code on a Cortex-M3 or M4 core in the Unicorn engine and routes memory-mapped regions
 * to MmioDevice objects. Each device region is registered through a DeviceMapping. Its callbacks
 * turn the offset into an absolute address, ask the device, and append the access to the machine's
 * log. call loads arguments, points LR at the breakpoint planted by set_return_address and runs
 * until that address. Meanwhile the per-machine watchdog thread stands armed to stop code that
 * runs too long. set_return_address must come before call, since an unset return address is 0.
 */
#include "emulator.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace target_test {

namespace {
// A loop that never ends is a fault of the program under test, not a wait.
constexpr auto kCallTimeout = std::chrono::seconds(60);
}  // namespace

// Stops a call that runs past its time limit. One thread per machine, armed
// around each call: the emulator's own time-out starts a thread per call,
// which costs more than the short calls themselves.
class Machine::Watchdog {
public:
    // thread_ is declared last, so the mutex, condition variable and flags exist before the thread
    // starts running run().
    explicit Watchdog(uc_engine* uc) : uc_(uc), thread_([this] { run(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock, so run cannot miss it between testing quit_ and waiting.
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void arm()
    {
        {
            std::lock_guard lock(mutex_);
            // Each arm starts a fresh 60-second window and clears any earlier firing.
            deadline_ = std::chrono::steady_clock::now() + kCallTimeout;
            armed_ = true;
            fired_ = false;
        }
        wake_.notify_all();
    }
    // True when the call was stopped.
    bool disarm()
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
        return fired_;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (!armed_) {
                wake_.wait(lock);
            } else if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                       std::chrono::steady_clock::now() >= deadline_) {
                uc_emu_stop(uc_);
                fired_ = true;
                armed_ = false;
            }
        }
    }

    uc_engine* uc_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    bool fired_ = false;
    bool quit_ = false;
    std::thread thread_;
};

std::string to_string(const Access& a)
{
    char text[64];
    // A 32-bit write of 0x11 to 0x40002008 gives "W32 0x40002008 = 0x00000011".
    std::snprintf(text, sizeof text, "%s%u 0x%08X = 0x%08X", a.write ? "W" : "R", a.size * 8, a.addr, a.value);
    return text;
}

Texts texts(const std::vector<Access>& log)
{
    Texts out;
    for (const Access& a : log) out.push_back(to_string(a));
    return out;
}

struct Machine::DeviceMapping {
    Machine* machine;
    MmioDevice* device;
    uint32_t base;

    static uint64_t read(uc_engine*, uint64_t offset, unsigned size, void* user)
    {
        auto* m = static_cast<DeviceMapping*>(user);
        // Unicorn passes the offset inside the region; adding base gives the absolute address that
        // devices and the log use.
        uint32_t addr = m->base + static_cast<uint32_t>(offset);
        uint32_t value = m->device->read(addr, size);
        // Logged after the device answers, so the entry holds the value the core received.
        m->machine->log_.push_back({addr, size, false, value});
        return value;
    }
    static void write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
    {
        auto* m = static_cast<DeviceMapping*>(user);
        uint32_t addr = m->base + static_cast<uint32_t>(offset);
        m->machine->log_.push_back({addr, size, true, static_cast<uint32_t>(value)});
        m->device->write(addr, size, static_cast<uint32_t>(value));
    }
};

struct Machine::CodeHook {
    std::function<void(uint32_t)> fn;
    uc_hook handle = 0;

    static void run(uc_engine*, uint64_t address, uint32_t, void* user)
    {
        static_cast<CodeHook*>(user)->fn(static_cast<uint32_t>(address));
    }
};

Machine::Machine(Core core)
{
    check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "uc_open");
    int model = core == Core::CortexM3 ? UC_CPU_ARM_CORTEX_M3 : UC_CPU_ARM_CORTEX_M4;
    check(uc_ctl_set_cpu_model(uc_, model), "cpu model");
    watchdog_ = std::make_unique<Watchdog>(uc_);
}

Machine::~Machine()
{
    // The watchdog thread may call uc_emu_stop on the engine, so it is joined before the engine is
    // closed.
    watchdog_.reset();
    if (uc_) uc_close(uc_);
}

void Machine::check(int err, const char* what)
{
    if (err != UC_ERR_OK) {
        throw EmulatorError(std::string(what) + ": " + uc_strerror(static_cast<uc_err>(err)));
    }
}

void Machine::map_ram(uint32_t base, uint32_t size)
{
    check(uc_mem_map(uc_, base, size, UC_PROT_ALL), "map RAM");
}

void Machine::map_device(uint32_t base, uint32_t size, MmioDevice& device)
{
    // Each mapping is heap-allocated and owned by devices_, so the pointer handed to Unicorn stays
    // valid as the vector grows.
    devices_.push_back(std::make_unique<DeviceMapping>(DeviceMapping{this, &device, base}));
    DeviceMapping* m = devices_.back().get();
    check(uc_mmio_map(uc_, base, size, &DeviceMapping::read, m, &DeviceMapping::write, m), "map device");
}

void Machine::write(uint32_t addr, const void* data, size_t size)
{
    check(uc_mem_write(uc_, addr, data, size), "write memory");
}

void Machine::set_return_address(uint32_t addr)
{
    static const uint8_t kBreakpoint[] = {0x00, 0xBE};  // bkpt #0
    // Bit 0 is the Thumb marker, not part of the address. It is cleared for the memory write and
    // the stop address, and set again in LR.
    return_address_ = addr & ~1u;
    write(return_address_, kBreakpoint, sizeof kBreakpoint);
}

std::vector<uint8_t> Machine::read(uint32_t addr, size_t size)
{
    std::vector<uint8_t> data(size);
    check(uc_mem_read(uc_, addr, data.data(), size), "read memory");
    return data;
}

uint32_t Machine::read_word(uint32_t addr)
{
    uint32_t value = 0;
    check(uc_mem_read(uc_, addr, &value, 4), "read memory");
    return value;
}

uint32_t Machine::reg(int uc_reg)
{
    uint32_t value = 0;
    check(uc_reg_read(uc_, uc_reg, &value), "read register");
    return value;
}

void Machine::set_reg(int uc_reg, uint32_t value)
{
    check(uc_reg_write(uc_, uc_reg, &value), "write register");
}

uint32_t Machine::call(uint32_t entry, uint32_t stack_top, std::initializer_list<uint32_t> args)
{
    static const int arg_regs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
    if (args.size() > 4) throw EmulatorError("more than four arguments");
    int i = 0;
    // Registers past the given arguments keep whatever the previous call left in them.
    for (uint32_t a : args) set_reg(arg_regs[i++], a);
    set_reg(UC_ARM_REG_SP, stack_top);
    // LR carries bit 0 so the function's return branch stays in Thumb state.
    set_reg(UC_ARM_REG_LR, return_address_ | 1u);
    watchdog_->arm();
    // A timeout and instruction count of 0 set no limit in Unicorn itself; the watchdog enforces
    // the time limit.
    int err = uc_emu_start(uc_, entry | 1u, return_address_, 0, 0);
    bool stopped = watchdog_->disarm();
    uint32_t pc = reg(UC_ARM_REG_PC);
    if (err != UC_ERR_OK) {
        char where[32];
        std::snprintf(where, sizeof where, " at pc 0x%08X", pc);
        throw EmulatorError(std::string("emulation: ") + uc_strerror(static_cast<uc_err>(err)) + where);
    }
    // Any stop short of the return address, including one by the watchdog, is reported as a
    // time-out.
    if (stopped || (pc & ~1u) != return_address_) {
        throw EmulatorError("the call did not return within the time limit");
    }
    return reg(UC_ARM_REG_R0);
}

void Machine::on_code(uint32_t begin, uint32_t end, std::function<void(uint32_t pc)> fn)
{
    hooks_.push_back(std::make_unique<CodeHook>(CodeHook{std::move(fn)}));
    // Owned by hooks_ for the same pointer stability as the device mappings.
    CodeHook* h = hooks_.back().get();
    check(uc_hook_add(uc_, &h->handle, UC_HOOK_CODE, reinterpret_cast<void*>(&CodeHook::run), h, begin, end),
          "add code hook");
}

}  // namespace target_test
