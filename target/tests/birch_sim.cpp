/*
 * Models the Birch chip for the emulator. It provides ROM stubs that return at once but are hooked
 * to record their calls, a flash window that only reads, and one RegisterFile shared by the
 * system, cache and QSPI controller pages. A write to the command register appends a Command
 * holding a snapshot of the configuration and mode registers, takes over the FIFO bytes for
 * data-phase commands, and sets a busy count that status reads wind down. Controller accesses made
 * while busy are recorded in faults rather than stopping the run.
 */
#include "birch_sim.h"

#include <unicorn/unicorn.h>

#include <cstdio>

#include "birch_rom.h"
#include "qspi_flash.h"

namespace target_test {

namespace {
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kRomSize = 0x10000;
const uint8_t kReturn[] = {0x70, 0x47};  // bx lr

// Commands whose data phase takes the FIFO's bytes.
bool takes_fifo(uint8_t code)
{
    return code == FLASH_CMD_WRSR || code == FLASH_CMD_PP || code == FLASH_CMD_QPP || code == FLASH_CMD_SPP;
}

bool changes_flash(uint8_t code)
{
    switch (code) {
    case FLASH_CMD_WRSR: case FLASH_CMD_PP: case FLASH_CMD_QPP: case FLASH_CMD_SE: case FLASH_CMD_BE32:
    case FLASH_CMD_BE64: case FLASH_CMD_CE: case FLASH_CMD_PE: case FLASH_CMD_SPP: case FLASH_CMD_SPE:
        return true;
    default:
        return false;
    }
}
}  // namespace

void BirchChip::attach(Machine& machine)
{
    machine.map_ram(0, kRomSize);
    struct Stub {
        uint32_t addr;
        const char* name;
    };
    const Stub stubs[] = {
        {ROM_PROGRAM_FLASH_ADDR, "ROM_program_flash"},
        {ROM_DISABLE_CONTINUOUS_ADDR, "ROM_FlashDisableContinuousMode"},
        {ROM_GET_STATUS_REG_ADDR, "ROM_FlashGetStatusReg"},
        {ROM_SET_STATUS_REG_ADDR, "ROM_FlashSetStatusReg"},
        {ROM_ENABLE_CONTINUOUS_ADDR, "ROM_FlashEnableContinuousMode"},
    };
    for (const Stub& s : stubs) {
        uint32_t at = s.addr & ~1u;
        machine.write(at, kReturn, sizeof kReturn);
        std::string name = s.name;
        // name is captured by value because the Stub array is local; machine is captured by
        // reference and must outlive the hooks.
        machine.on_code(at, at, [this, &machine, name](uint32_t) {
            if (name == "ROM_program_flash") {
                rom_program_flash(machine);
            } else if (name == "ROM_FlashGetStatusReg") {
                rom_calls.push_back({name, {}});
                machine.set_reg(UC_ARM_REG_R0, flash_status);
            } else if (name == "ROM_FlashSetStatusReg") {
                uint32_t value = machine.reg(UC_ARM_REG_R0);
                rom_calls.push_back({name, {value}});
                flash_status = static_cast<uint16_t>(value);
            } else {
                rom_calls.push_back({name, {}});
            }
        });
    }

    machine.map_device(kFlashBase, kFlashSize, window_);
    for (uint32_t page : {0x40000000u, 0x40100000u, ICACHE_BASE, DCACHE_BASE, QSPI_BASE}) {
        machine.map_device(page, kPage, regs);
    }
    regs.on_write = [this](uint32_t addr, uint32_t word) { controller_write(addr, word); };
    regs.on_read = [this](uint32_t addr, uint32_t& word) { controller_read(addr, word); };
}

void BirchChip::rom_program_flash(Machine& m)
{
    uint32_t dest = m.reg(UC_ARM_REG_R0);
    uint32_t src = m.reg(UC_ARM_REG_R1);
    uint32_t count = m.reg(UC_ARM_REG_R2);
    rom_calls.push_back({"ROM_program_flash", {dest, src, count}});
    // Written so it cannot overflow: the offset is compared with kFlashSize - count only after
    // count <= kFlashSize holds, where dest + count could wrap.
    if (dest < kFlashBase || count > kFlashSize || dest - kFlashBase > kFlashSize - count) {
        char text[80];
        std::snprintf(text, sizeof text, "ROM_program_flash outside the flash: 0x%08X + %u", dest, count);
        faults.push_back(text);
        m.set_reg(UC_ARM_REG_R0, 1);
        return;
    }
    std::vector<uint8_t> data = m.read(src, count);
    std::copy(data.begin(), data.end(), flash.begin() + (dest - kFlashBase));
    // program_result is returned as given, so a negative value arrives as its two's-complement
    // word.
    m.set_reg(UC_ARM_REG_R0, static_cast<uint32_t>(program_result));
}

std::vector<uint8_t> BirchChip::command_codes() const
{
    std::vector<uint8_t> codes;
    for (const Command& c : commands) codes.push_back(static_cast<uint8_t>(c.word));
    return codes;
}

void BirchChip::fault_if_busy(const char* what, uint32_t addr)
{
    if (busy_left_ == 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s while the controller is busy at 0x%08X", what, addr);
    faults.push_back(text);
}

void BirchChip::controller_write(uint32_t addr, uint32_t word)
{
    if (addr == QSPI_CMD || addr == QSPI_CFG || addr == QSPI_MODE || addr == QSPI_FIFO) {
        fault_if_busy("controller write", addr);
    }
    if (addr == QSPI_FIFO) {
        fifo_.push_back(static_cast<uint8_t>(word));
        return;
    }
    if (addr != QSPI_CMD) return;
    uint8_t code = static_cast<uint8_t>(word);
    // config and mode are copied now, so later register writes do not alter the recorded command.
    commands.push_back({word, regs[QSPI_CFG], regs[QSPI_MODE], {}});
    // swap hands the collected bytes to the command and leaves fifo_ empty; bytes written before a
    // command that takes no data stay queued for the next one.
    if (takes_fifo(code)) commands.back().fifo.swap(fifo_);
    busy_left_ = busy_reads;
    switch (code) {
    case FLASH_CMD_RDSR1:
        // Only this status byte carries the write-in-progress bit, and each such read takes one
        // off wip_left_: with wip_reads 1, the first read after a change reports busy and the next
        // reports idle.
        regs[QSPI_RDATA] = (flash_status & 0xFFu) | (wip_left_ > 0 ? FLASH_STATUS_WIP : 0u);
        if (wip_left_ > 0) wip_left_--;
        break;
    case FLASH_CMD_RDSR2: regs[QSPI_RDATA] = flash_status >> 8; break;
    case FLASH_CMD_RDID: regs[QSPI_RDATA] = jedec_id; break;
    case FLASH_CMD_REMS: regs[QSPI_RDATA] = manufacturer_device_id; break;
    case FLASH_CMD_RUID: uid_next_ = 0; break;
    default: break;
    }
    // A status write takes effect only with exactly two FIFO bytes, low byte first: 0x00 then 0x02
    // gives 0x0200.
    if (code == FLASH_CMD_WRSR && commands.back().fifo.size() == 2) {
        flash_status = static_cast<uint16_t>(commands.back().fifo[0] | commands.back().fifo[1] << 8);
    }
    if (changes_flash(code)) wip_left_ = wip_reads;
}

void BirchChip::controller_read(uint32_t addr, uint32_t& word)
{
    if (addr == QSPI_RDATA || addr == QSPI_FIFO) fault_if_busy("result read", addr);
    if (addr == QSPI_STATUS) {
        word = busy_left_ > 0 ? 1u : 0u;
        if (busy_left_ > 0) busy_left_--;
    } else if (addr == QSPI_FIFO) {
        // Each FIFO read gives the next unique-ID word, wrapping after four; a RUID command resets
        // the index to 0.
        word = unique_id[uid_next_++ % 4];
    }
}

uint32_t BirchChip::FlashWindow::read(uint32_t addr, unsigned size)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < size; i++) value |= uint32_t(chip_.flash[addr - kFlashBase + i]) << (8 * i);
    return value;
}

void BirchChip::FlashWindow::write(uint32_t addr, unsigned, uint32_t)
{
    char text[64];
    std::snprintf(text, sizeof text, "store into the memory-mapped flash at 0x%08X", addr);
    chip_.faults.push_back(text);
}

}  // namespace target_test
