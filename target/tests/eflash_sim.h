// The Alder embedded flash as the emulator sees it: the array (programming
// only clears bits, a page erase fills the page with 0xFF) and the
// controller, cache and chip-status registers. Anything the hardware would
// not accept is recorded as a fault instead of being carried out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator.h"
#include "eflash_regs.h"

namespace target_test {

class AlderEflash : public MmioDevice {
public:
    // Maps the array and the register pages into the machine.
    void attach(Machine& machine);

    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, unsigned size, uint32_t value) override;

    // Status reads that still report busy after each operation starts.
    unsigned busy_reads = 1;
    // The chip status word; bit 3 is the clock flag.
    uint32_t chip_status = 0;

    std::vector<uint8_t> bytes(uint32_t addr, size_t size) const;
    void fill(uint32_t addr, size_t size, uint8_t value);

    uint32_t prog_enable = 0;
    uint32_t info_select = 0;
    uint32_t base_time = 0;
    uint32_t cache_ctrl = 0;
    std::array<int, EFLASH_MAIN_PAGES> main_erases{};
    std::array<int, 2> info_erases{};
    int mass_erases = 0;
    int words_programmed = 0;
    int cache_flushes = 0;
    int repairs = 0;
    std::vector<std::string> faults;

    int total_erases() const;

private:
    void erase_command(uint32_t value);
    void program(uint32_t addr, unsigned size, uint32_t value);
    bool busy() const { return prog_busy_ > 0 || erase_busy_ > 0; }
    void fault(const std::string& what, uint32_t addr);

    std::vector<uint8_t> cells_ = std::vector<uint8_t>(EFLASH_END - EFLASH_BASE, 0xFF);
    unsigned prog_busy_ = 0;
    unsigned erase_busy_ = 0;
    unsigned flush_busy_ = 0;
    unsigned repair_busy_ = 0;
};

}  // namespace target_test
