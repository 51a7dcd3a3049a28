/*
 * Simulates the flash array and its controller registers behind the emulator's MMIO callbacks.
 * attach maps the array and the page of each listed register to this object; read and write then
 * split on address, sending array writes to program and erase-command writes to erase_command.
 * Each started program, erase, flush or repair leaves a counter at busy_reads that only register
 * reads count down, so firmware must poll before its next array access or command. Misuse is
 * appended to faults and the operation is skipped, while tallies record how much work was done.
 */
#include "eflash_sim.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace target_test {

namespace {
constexpr uint32_t kPage = 0x1000;

// Rounds down to the 4 KiB page: 0x40001234 gives 0x40001000.
uint32_t page_of(uint32_t addr) { return addr & ~(kPage - 1); }

// Counts one status read down; true while still busy.
bool count_down(unsigned& left)
{
    // With busy_reads at 1, the first status read after an operation reports busy and the second
    // reports idle. At 0, the operation is never seen busy.
    if (left == 0) return false;
    left--;
    return true;
}
}  // namespace

void AlderEflash::attach(Machine& machine)
{
    machine.map_device(EFLASH_BASE, EFLASH_END - EFLASH_BASE, *this);
    for (uint32_t reg : {EFLASH_CTRL, EFLASH_STATUS, EFLASH_CACHE_CTRL, RTC_CHIP_STAT_ADDR}) {
        machine.map_device(page_of(reg), kPage, *this);
    }
}

void AlderEflash::fault(const std::string& what, uint32_t addr)
{
    char where[24];
    std::snprintf(where, sizeof where, " at 0x%08X", addr);
    faults.push_back(what + where);
}

int AlderEflash::total_erases() const
{
    return std::accumulate(main_erases.begin(), main_erases.end(), 0) + info_erases[0] + info_erases[1] +
           mass_erases;
}

std::vector<uint8_t> AlderEflash::bytes(uint32_t addr, size_t size) const
{
    // Offsets are taken from EFLASH_BASE, so addr must lie inside the array and the range must not
    // run past its end; fill has the same rule.
    auto first = cells_.begin() + (addr - EFLASH_BASE);
    return std::vector<uint8_t>(first, first + static_cast<long>(size));
}

void AlderEflash::fill(uint32_t addr, size_t size, uint8_t value)
{
    std::fill_n(cells_.begin() + (addr - EFLASH_BASE), size, value);
}

uint32_t AlderEflash::read(uint32_t addr, unsigned size)
{
    if (addr >= EFLASH_BASE && addr < EFLASH_END) {
        // The fault is recorded, but the read still returns the cells.
        if (busy()) fault("array read while the controller is busy", addr);
        uint32_t value = 0;
        // Bytes are assembled little-endian, and any byte past the array end stays zero.
        for (unsigned i = 0; i < size && addr + i < EFLASH_END; i++) {
            value |= uint32_t(cells_[addr + i - EFLASH_BASE]) << (8 * i);
        }
        return value;
    }
    if (size != 4) fault("register read narrower than 32 bits", addr);
    switch (addr) {
    case EFLASH_STATUS: {
        uint32_t status = 0;
        // One status read counts program and erase down together, so each poll advances both by
        // one.
        if (count_down(prog_busy_)) status |= EFLASH_STATUS_PROG_BUSY;
        if (count_down(erase_busy_)) status |= EFLASH_STATUS_ERASE_BUSY;
        return status;
    }
    case EFLASH_CTRL: return count_down(repair_busy_) ? EFLASH_CTRL_REPAIR : 0;
    case EFLASH_CACHE_STATUS: return count_down(flush_busy_) ? EFLASH_CACHE_FLUSH_BUSY : 0;
    case RTC_CHIP_STAT_ADDR: return chip_status;
    case EFLASH_BASE_TIME: return base_time;
    case EFLASH_PROG_EN: return prog_enable;
    case EFLASH_INFO_SEL: return info_select;
    case EFLASH_CACHE_CTRL: return cache_ctrl;
    default: fault("read of an unknown register", addr); return 0;
    }
}

void AlderEflash::write(uint32_t addr, unsigned size, uint32_t value)
{
    if (addr >= EFLASH_BASE && addr < EFLASH_END) {
        program(addr, size, value);
        return;
    }
    if (size != 4) fault("register write narrower than 32 bits", addr);
    switch (addr) {
    case EFLASH_ERASE_CMD: erase_command(value); break;
    case EFLASH_BASE_TIME: base_time = value; break;
    case EFLASH_PROG_EN: prog_enable = value; break;
    case EFLASH_INFO_SEL:
        // An unknown value is faulted but still stored, so a later erase treats it as not
        // selecting the information pages.
        if (value != EFLASH_INFO_SEL_ON && value != EFLASH_INFO_SEL_OFF) fault("unknown information-page select", addr);
        info_select = value;
        break;
    case EFLASH_CACHE_CTRL:
        cache_ctrl = value;
        if (value == EFLASH_CACHE_FLUSH) {
            cache_flushes++;
            flush_busy_ = busy_reads;
        }
        break;
    case EFLASH_CTRL:
        // Only the repair bit acts; the rest of the value is not kept. Reads of this register
        // report just the repair bit while the repair is busy.
        if (value & EFLASH_CTRL_REPAIR) {
            repairs++;
            repair_busy_ = busy_reads;
        }
        break;
    default: fault("write to an unknown register", addr);
    }
}

void AlderEflash::program(uint32_t addr, unsigned size, uint32_t value)
{
    if (size != 4 || (addr & 3) != 0) return fault("array write that is not one aligned word", addr);
    if (prog_enable != EFLASH_PROG_ENABLE) return fault("array write without program enable", addr);
    if (busy()) return fault("array write while the controller is busy", addr);
    // ANDing each byte means programming can only clear bits: a cell at 0xF0 programmed with 0x3C
    // becomes 0x30. Byte i of the word goes to addr + i.
    for (unsigned i = 0; i < 4; i++) cells_[addr + i - EFLASH_BASE] &= static_cast<uint8_t>(value >> (8 * i));
    words_programmed++;
    prog_busy_ = busy_reads;
}

void AlderEflash::erase_command(uint32_t value)
{
    if (prog_enable != EFLASH_PROG_ENABLE) return fault("erase without program enable", EFLASH_ERASE_CMD);
    if (busy()) return fault("erase while the controller is busy", EFLASH_ERASE_CMD);
    // The guard sits in the high half of the command word and the page index in the low half.
    uint32_t guard = value >> 16;
    uint32_t index = value & 0xFFFF;
    // A mass-erase guard with a nonzero index is not a mass erase. It then faults unless it also
    // equals the page guard.
    if (guard == EFLASH_MASS_ERASE_GUARD && index == 0) {
        fill(EFLASH_BASE, EFLASH_SIZE, 0xFF);
        mass_erases++;
    } else if (guard != EFLASH_PAGE_ERASE_GUARD) {
        return fault("erase command without its guard value", EFLASH_ERASE_CMD);
    } else if (info_select == EFLASH_INFO_SEL_ON) {
        if (index > 1) return fault("information page index out of range", EFLASH_ERASE_CMD);
        fill(EFLASH_INFO_PAGE0 + index * PAGE_SIZE, PAGE_SIZE, 0xFF);
        info_erases[index]++;
    } else {
        if (index >= EFLASH_MAIN_PAGES) return fault("main page index out of range", EFLASH_ERASE_CMD);
        fill(EFLASH_BASE + index * PAGE_SIZE, PAGE_SIZE, 0xFF);
        main_erases[index]++;
    }
    erase_busy_ = busy_reads;
}

}  // namespace target_test
