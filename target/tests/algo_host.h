// A debugger's side of a flash algorithm: loads PrgCode and PrgData into the
// chip's RAM, points r9 at PrgData, and calls the entries with the return
// address on a breakpoint of its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "elf_image.h"
#include "emulator.h"

namespace target_test {

constexpr uint32_t kRamBase = 0x20000000;
constexpr uint32_t kRamSize = 0x10000;

class AlgoHost {
public:
    struct Layout {
        uint32_t return_to;  // a breakpoint instruction of the host
        uint32_t code;       // where PrgCode goes
        uint32_t data;       // where PrgData goes (position-independent files only)
        uint32_t buffer;     // the host's data buffer
        uint32_t stack_top;
    };
    // The usual placement: the breakpoint at the start of RAM, the code after
    // it, and PrgData kept apart from the code so that only r9 finds it.
    static constexpr Layout kPositionIndependent{0x20000000, 0x20000020, 0x2000C000, 0x20004000, 0x20010000};
    // A file linked for RAM, loaded where it was linked.
    static constexpr Layout kLinked{0x2000E000, 0x20000000, 0, 0x20004000, 0x20010000};

    // Maps the RAM and loads the file. A file linked elsewhere than
    // layout.code is moved there by its relocation records.
    AlgoHost(Machine& machine, const std::string& file, Layout layout);

    const ElfImage& elf() const { return elf_; }
    uint32_t data_address() const { return data_; }
    uint32_t address_of(const std::string& symbol) const;

    uint32_t call(const std::string& entry, std::initializer_list<uint32_t> args);
    // The data goes into the host's buffer first.
    uint32_t program_page(uint32_t addr, const std::vector<uint8_t>& data);
    uint32_t program_page(uint32_t addr, uint32_t size, const std::vector<uint8_t>& buffer);
    uint32_t verify(uint32_t addr, const std::vector<uint8_t>& data);

private:
    void relocate(std::vector<uint8_t>& code, uint32_t delta) const;

    Machine& m_;
    ElfImage elf_;
    Layout layout_;
    uint32_t code_link_;
    uint32_t data_link_;
    uint32_t data_;
};

}  // namespace target_test
