// A debugger's side of a flash loader: loads the file where it was linked
// and calls the framework's entries through the vector table, passing data
// through the loader's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf_image.h"
#include "emulator.h"
#include "flash_loader_abi.h"

namespace target_test {

class LoaderHost {
public:
    static constexpr uint32_t kReturnTo = 0x2000F000;

    // Maps the RAM and loads every allocated section of the file.
    LoaderHost(Machine& machine, const std::string& file);

    const ElfImage& elf() const { return elf_; }
    const flash_loader_vectors& vectors() const { return vectors_; }
    flash_params params();

    uint32_t init(uint32_t base, uint32_t image_size, uint32_t link_address, uint32_t flags);
    // The data goes into the buffer that init announced; count may differ
    // from its size to pass the framework a bad count.
    uint32_t write(uint32_t block_start, uint32_t offset, const std::vector<uint8_t>& data);
    uint32_t write(uint32_t block_start, uint32_t offset, uint32_t count, const std::vector<uint8_t>& data);
    uint32_t erase(uint32_t block_start, uint32_t block_size);
    uint32_t checksum(uint32_t begin, uint32_t count);

private:
    Machine& m_;
    ElfImage elf_;
    flash_loader_vectors vectors_{};
};

}  // namespace target_test
