// The Birch chip as the emulator sees it: the mask-ROM flash routines as
// hooked stubs, the memory-mapped serial flash, and a register model of the
// serial-flash controller, caches and system control.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator.h"
#include "register_file.h"

namespace target_test {

class BirchChip {
public:
    static constexpr uint32_t kFlashBase = 0x02000000;
    static constexpr uint32_t kFlashSize = 0x00200000;

    // Maps ROM, flash and registers into the machine and hooks the ROM routines.
    void attach(Machine& machine);

    struct RomCall {
        std::string routine;
        std::vector<uint32_t> args;
        bool operator==(const RomCall&) const = default;
    };
    std::vector<RomCall> rom_calls;
    int program_result = 0;      // what ROM_program_flash returns
    uint16_t flash_status = 0;   // the flash's two status bytes, as the ROM reads and writes them
    std::vector<uint8_t> flash = std::vector<uint8_t>(kFlashSize, 0xFF);

    // One command started at the controller, with what it found there.
    struct Command {
        uint32_t word;               // command register value
        uint32_t config;             // configuration register then
        uint32_t mode;               // mode register then
        std::vector<uint8_t> fifo;   // the FIFO's bytes, for commands with a data phase
    };
    std::vector<Command> commands;
    std::vector<uint8_t> command_codes() const;
    uint32_t jedec_id = 0x001640C8;
    uint32_t manufacturer_device_id = 0x15C8;
    uint32_t unique_id[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    unsigned busy_reads = 1;     // controller status reads that report busy after a command
    // Leaves the controller busy with an earlier command, as a routine may
    // find it: the routine must wait before it touches the controller.
    void busy_with_earlier_command() { busy_left_ = busy_reads; }
    unsigned wip_reads = 1;      // flash status reads that report a write in progress after a change

    RegisterFile regs;           // every register page
    // Accesses the hardware would not carry out: a command, configuration,
    // mode or FIFO write, or a read of the results, while the controller is busy.
    std::vector<std::string> faults;

private:
    class FlashWindow : public MmioDevice {
    public:
        explicit FlashWindow(BirchChip& chip) : chip_(chip) {}
        uint32_t read(uint32_t addr, unsigned size) override;
        void write(uint32_t addr, unsigned size, uint32_t value) override;

    private:
        BirchChip& chip_;
    };

    void rom_program_flash(Machine& m);
    void controller_write(uint32_t addr, uint32_t word);
    void fault_if_busy(const char* what, uint32_t addr);
    void controller_read(uint32_t addr, uint32_t& word);

    FlashWindow window_{*this};
    std::vector<uint8_t> fifo_;
    unsigned busy_left_ = 0;
    unsigned wip_left_ = 0;
    unsigned uid_next_ = 0;
};

}  // namespace target_test
