#include "vector_table.h"

#include <fstream>
#include <functional>

namespace elfscope {

namespace {

constexpr uint32_t kSectionProgbits = 1;
constexpr uint32_t kSectionAlloc = 2;
constexpr uint32_t kVectorTableAlignment = 128;

// A little-endian value of size bytes at an offset of the file; none past its end.
using ReadWord = std::function<std::optional<uint32_t>(uint64_t offset, unsigned size)>;

uint32_t little_endian(const char* bytes, unsigned size) {
    uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    return value;
}

// The entry point of an ELF32 little-endian file; none for another file.
std::optional<uint32_t> find_entry(const ReadWord& read) {
    std::optional<uint32_t> magic = read(0, 4), kind = read(4, 2);
    if (!magic || *magic != 0x464c457fu || !kind || *kind != 0x0101u) return std::nullopt;
    return read(24, 4);
}

// A loaded section with contents: its address, file offset and size.
struct LoadedSection {
    uint32_t address, offset, size;
};

// Calls visit for each loaded section with contents, in the file's order,
// until it gives a value; none when it gives none or the headers are cut.
std::optional<uint32_t> find_in_loaded_sections(
    const ReadWord& read, const std::function<std::optional<uint32_t>(const LoadedSection&)>& visit) {
    if (!find_entry(read)) return std::nullopt;
    std::optional<uint32_t> table = read(32, 4), entry_size = read(46, 2), count = read(48, 2);
    if (!table || !entry_size || !count || *entry_size < 40) return std::nullopt;
    for (uint32_t i = 0; i < *count; ++i) {
        uint64_t header = uint64_t{*table} + uint64_t{i} * *entry_size;
        std::optional<uint32_t> type = read(header + 4, 4), flags = read(header + 8, 4);
        std::optional<uint32_t> address = read(header + 12, 4), offset = read(header + 16, 4);
        std::optional<uint32_t> size = read(header + 20, 4);
        if (!type || !flags || !address || !offset || !size) return std::nullopt;
        if (*type != kSectionProgbits || (*flags & kSectionAlloc) == 0) continue;
        if (std::optional<uint32_t> found = visit({*address, *offset, *size})) return found;
    }
    return std::nullopt;
}

std::optional<uint32_t> find_initial_main_stack(const ReadWord& read) {
    std::optional<uint32_t> entry = find_entry(read);
    if (!entry || *entry == 0) return std::nullopt;
    return find_in_loaded_sections(read, [&](const LoadedSection& s) -> std::optional<uint32_t> {
        uint32_t first = (kVectorTableAlignment - s.address % kVectorTableAlignment) % kVectorTableAlignment;
        for (uint64_t at = first; at + 8 <= s.size; at += kVectorTableAlignment) {
            std::optional<uint32_t> sp = read(s.offset + at, 4), reset = read(s.offset + at + 4, 4);
            if (!sp || !reset) break;
            if (*reset == *entry && *sp % 4 == 0) return sp;
        }
        return std::nullopt;
    });
}

// The 32-bit word a loaded section holds at the address; none where no
// section with contents holds all four bytes.
std::optional<uint32_t> find_loaded_word(const ReadWord& read, uint32_t address) {
    return find_in_loaded_sections(read, [&](const LoadedSection& s) -> std::optional<uint32_t> {
        if (address < s.address || uint64_t{address} + 4 > uint64_t{s.address} + s.size) return std::nullopt;
        return read(uint64_t{s.offset} + (address - s.address), 4);
    });
}

ReadWord file_reader(std::ifstream& in) {
    return [&in](uint64_t offset, unsigned size) -> std::optional<uint32_t> {
        char bytes[4];
        in.clear();
        if (!in.seekg(static_cast<std::streamoff>(offset)) || !in.read(bytes, size)) return std::nullopt;
        return little_endian(bytes, size);
    };
}

}  // namespace

std::optional<uint32_t> entry_point_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return find_entry(file_reader(in));
}

std::optional<uint32_t> loaded_word_of(const std::string& path, uint32_t address) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return find_loaded_word(file_reader(in), address);
}

std::optional<uint32_t> initial_main_stack(std::string_view elf) {
    return find_initial_main_stack([&](uint64_t offset, unsigned size) -> std::optional<uint32_t> {
        if (offset > elf.size() || size > elf.size() - offset) return std::nullopt;
        return little_endian(elf.data() + offset, size);
    });
}

std::optional<uint32_t> initial_main_stack_of(const std::string& path) {
    // Only the headers and the words looked at are read, whatever the file's size.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return find_initial_main_stack(file_reader(in));
}

}  // namespace elfscope
