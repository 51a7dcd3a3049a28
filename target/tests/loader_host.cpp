/*
 * Runs a flash loader file in the emulated machine. The constructor maps RAM, copies the file's
 * loadable sections to their link addresses and reads the vector table, and each entry method then
 * calls the address in that table on the table's stack top. Write passes its data through the
 * buffer address that params reads afresh from RAM, which is where init announces it.
 */
#include "loader_host.h"

#include <elf.h>

#include <cstring>

#include "algo_host.h"

namespace target_test {

LoaderHost::LoaderHost(Machine& machine, const std::string& file) : m_(machine), elf_(file)
{
    m_.map_ram(kRamBase, kRamSize);
    for (const ElfSection& s : elf_.sections()) {
        // Only allocated PROGBITS sections with contents are copied; NOBITS sections such as .bss
        // are not written.
        if ((s.flags & SHF_ALLOC) && s.type == SHT_PROGBITS && !s.data.empty()) m_.write(s.addr, s.data);
    }
    std::vector<uint8_t> raw = m_.read(FLASH_LOADER_VECTORS, sizeof vectors_);
    std::memcpy(&vectors_, raw.data(), sizeof vectors_);
    // Every call below returns to kReturnTo, which is set once here.
    m_.set_return_address(kReturnTo);
}

flash_params LoaderHost::params()
{
    flash_params p;
    std::vector<uint8_t> raw = m_.read(vectors_.params, sizeof p);
    std::memcpy(&p, raw.data(), sizeof p);
    return p;
}

uint32_t LoaderHost::init(uint32_t base, uint32_t image_size, uint32_t link_address, uint32_t flags)
{
    return m_.call(vectors_.init, vectors_.stack_top, {base, image_size, link_address, flags});
}

uint32_t LoaderHost::write(uint32_t block_start, uint32_t offset, const std::vector<uint8_t>& data)
{
    return write(block_start, offset, static_cast<uint32_t>(data.size()), data);
}

uint32_t LoaderHost::write(uint32_t block_start, uint32_t offset, uint32_t count, const std::vector<uint8_t>& data)
{
    // Empty data skips the copy, so a count can be passed with nothing behind it.
    if (!data.empty()) m_.write(params().buffer, data);
    return m_.call(vectors_.write, vectors_.stack_top, {block_start, offset, count});
}

uint32_t LoaderHost::erase(uint32_t block_start, uint32_t block_size)
{
    return m_.call(vectors_.erase, vectors_.stack_top, {block_start, block_size});
}

uint32_t LoaderHost::checksum(uint32_t begin, uint32_t count)
{
    return m_.call(vectors_.checksum, vectors_.stack_top, {begin, count});
}

}  // namespace target_test
