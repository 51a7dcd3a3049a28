// A Cortex-M core under the Unicorn emulator with RAM and memory-mapped
// devices. Every device access is logged with its address, width and value.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct uc_struct;

namespace target_test {

struct Access {
    uint32_t addr;
    unsigned size;  // bytes: 1, 2 or 4
    bool write;
    uint32_t value;

    bool operator==(const Access&) const = default;
};
std::string to_string(const Access& a);
using Texts = std::vector<std::string>;
Texts texts(const std::vector<Access>& log);

// Something behind a memory-mapped region; addresses are absolute.
class MmioDevice {
public:
    virtual ~MmioDevice() = default;
    virtual uint32_t read(uint32_t addr, unsigned size) = 0;
    virtual void write(uint32_t addr, unsigned size, uint32_t value) = 0;
};

class EmulatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Machine {
public:
    enum class Core { CortexM3, CortexM4 };

    explicit Machine(Core core);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Regions are whole 4 KiB pages.
    void map_ram(uint32_t base, uint32_t size);
    void map_device(uint32_t base, uint32_t size, MmioDevice& device);

    void write(uint32_t addr, const void* data, size_t size);
    void write(uint32_t addr, const std::vector<uint8_t>& data) { write(addr, data.data(), data.size()); }
    std::vector<uint8_t> read(uint32_t addr, size_t size);
    void write_word(uint32_t addr, uint32_t value) { write(addr, &value, 4); }
    uint32_t read_word(uint32_t addr);

    uint32_t reg(int uc_reg);
    void set_reg(int uc_reg, uint32_t value);

    // Where a called function returns to: writes a breakpoint instruction
    // there, and the emulation stops when the core reaches it. Must lie in
    // mapped memory.
    void set_return_address(uint32_t addr);

    // Calls the Thumb function at entry with r0.. from args and the stack
    // pointer at stack_top; returns r0. Throws when the emulation faults or
    // does not return within the time limit.
    uint32_t call(uint32_t entry, uint32_t stack_top, std::initializer_list<uint32_t> args);

    // Runs fn before each instruction in [begin, end].
    void on_code(uint32_t begin, uint32_t end, std::function<void(uint32_t pc)> fn);

    const std::vector<Access>& log() const { return log_; }
    void clear_log() { log_.clear(); }

private:
    struct DeviceMapping;
    struct CodeHook;
    class Watchdog;
    void check(int err, const char* what);

    uc_struct* uc_ = nullptr;
    std::unique_ptr<Watchdog> watchdog_;
    uint32_t return_address_ = 0;
    std::vector<Access> log_;
    std::vector<std::unique_ptr<DeviceMapping>> devices_;
    std::vector<std::unique_ptr<CodeHook>> hooks_;
};

}  // namespace target_test
