/*
 * Loads a flash algorithm's PrgCode and PrgData sections into emulated RAM and calls its entries
 * there. The constructor picks one of two cases. A file with no relocation records for PrgCode is
 * copied unchanged to layout.code, with PrgData at layout.data. Any other file is patched by
 * relocate and keeps PrgData at its linked offset from the code. address_of maps a linked symbol
 * into whichever loaded region holds it, and call points r9 at the data before each entry, so
 * every later method relies on the constructor having set data_.
 */
#include "algo_host.h"

#include <elf.h>
#include <unicorn/unicorn.h>

#include <cstring>

namespace target_test {

AlgoHost::AlgoHost(Machine& machine, const std::string& file, Layout layout)
    : m_(machine), elf_(file), layout_(layout)
{
    const ElfSection& code = elf_.section("PrgCode");
    const ElfSection& data = elf_.section("PrgData");
    code_link_ = code.addr;
    data_link_ = data.addr;

    m_.map_ram(kRamBase, kRamSize);
    m_.set_return_address(layout.return_to);

    std::vector<uint8_t> code_bytes = code.data;
    // Unsigned wraparound also covers a lower target: linked at 0x20001000 and loaded at
    // 0x20000000 gives delta 0xFFFFF000, and adding that modulo 2^32 subtracts 0x1000.
    uint32_t delta = layout.code - code.addr;
    bool position_independent = elf_.relocations_for("PrgCode").empty();
    if (position_independent) {
        data_ = layout.data;
    } else {
        relocate(code_bytes, delta);
        data_ = data.addr + delta;  // the records keep PrgData where it was beside the code
    }
    m_.write(layout.code, code_bytes);
    std::vector<uint8_t> data_bytes = data.data;
    // Zero-fills PrgData up to its section size, so a section whose stored bytes are fewer than
    // its size still ends up fully written in RAM.
    data_bytes.resize(data.size, 0);
    if (!data_bytes.empty()) m_.write(data_, data_bytes);
}

void AlgoHost::relocate(std::vector<uint8_t>& code, uint32_t delta) const
{
    for (const ElfRelocation& r : elf_.relocations_for("PrgCode")) {
        switch (r.type) {
        case R_ARM_ABS32: {
            if (r.symbol && r.symbol->section == SHN_ABS) break;
            // Record offsets are link addresses; subtracting the code's link address turns them
            // into indexes into the copied bytes.
            uint32_t at = r.offset - code_link_;
            uint32_t word;
            std::memcpy(&word, code.data() + at, 4);
            word += delta;
            std::memcpy(code.data() + at, &word, 4);
            break;
        }
        case R_ARM_THM_PC22:  // BL
        case R_ARM_THM_JUMP24:
        case R_ARM_THM_JUMP19:
        case R_ARM_THM_PC11:  // 16-bit B
        case R_ARM_THM_PC9:   // 16-bit B<cond>
        case R_ARM_THM_PC8:   // literal loads
            break;  // relative to the code, which moves as a whole
        default:
            throw EmulatorError(elf_.path() + ": relocation type " + std::to_string(r.type) + " not handled");
        }
    }
}

uint32_t AlgoHost::address_of(const std::string& symbol) const
{
    uint32_t value = elf_.symbol(symbol);
    // Symbols inside PrgData's linked range move with the data; every other symbol is taken as a
    // code address.
    if (value >= data_link_ && value < data_link_ + elf_.section("PrgData").size) return value - data_link_ + data_;
    return value - code_link_ + layout_.code;
}

uint32_t AlgoHost::call(const std::string& entry, std::initializer_list<uint32_t> args)
{
    m_.set_reg(UC_ARM_REG_R9, data_);
    return m_.call(address_of(entry), layout_.stack_top, args);
}

uint32_t AlgoHost::program_page(uint32_t addr, const std::vector<uint8_t>& data)
{
    return program_page(addr, static_cast<uint32_t>(data.size()), data);
}

uint32_t AlgoHost::program_page(uint32_t addr, uint32_t size, const std::vector<uint8_t>& buffer)
{
    if (!buffer.empty()) m_.write(layout_.buffer, buffer);
    return call("ProgramPage", {addr, size, layout_.buffer});
}

uint32_t AlgoHost::verify(uint32_t addr, const std::vector<uint8_t>& data)
{
    m_.write(layout_.buffer, data);
    return call("Verify", {addr, static_cast<uint32_t>(data.size()), layout_.buffer});
}

}  // namespace target_test
