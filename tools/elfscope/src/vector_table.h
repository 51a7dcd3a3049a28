// The start of the main stack as an executable gives it: the first word of
// its vector table, which the core loads into MSP at reset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace elfscope {

// The initial main stack pointer of the image in the bytes of a 32-bit
// little-endian ELF file: the first word of the vector table, found as the
// loaded pair (stack pointer, reset vector) whose reset vector is the entry
// point, at an address aligned as the core wants a vector table (128 bytes).
// None when the file holds no such table (an application the platform
// starts, or no ELF at all).
std::optional<uint32_t> initial_main_stack(std::string_view elf);

// The same for the file at the path; none when it cannot be read.
std::optional<uint32_t> initial_main_stack_of(const std::string& path);

// The entry point of the ELF file at the path (its reset code); none when it
// cannot be read or is no 32-bit little-endian ELF file.
std::optional<uint32_t> entry_point_of(const std::string& path);

// The 32-bit little-endian word that a loaded section of the file holds at
// the address (a literal of its code); none where no such section holds it.
std::optional<uint32_t> loaded_word_of(const std::string& path, uint32_t address);

}  // namespace elfscope
