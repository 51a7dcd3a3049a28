// The main stack's start read from an executable's vector table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vector_table.h"

using namespace elfscope;

namespace {

// A 32-bit little-endian ELF with the entry point and one section of the
// type, flags and load address; its bytes hold the words given.
struct ElfLayout {
    uint32_t entry = 0x49;
    uint32_t type = 1;   // PROGBITS
    uint32_t flags = 2;  // ALLOC
    uint32_t address = 0;
    std::vector<uint32_t> words = {0x20008000, 0x49};
    bool cut_section = false;  // the file ends inside the section's bytes
};

void put(std::string& bytes, size_t at, uint32_t value, unsigned size = 4) {
    if (bytes.size() < at + size) bytes.resize(at + size);
    for (unsigned i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string elf(const ElfLayout& s) {
    std::string b(52, '\0');
    const char ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};  // 32-bit, little-endian, version 1
    std::memcpy(&b[0], ident, sizeof ident);
    const uint32_t headers = 0x40, data = 0x100;
    put(b, 24, s.entry);
    put(b, 32, headers);
    put(b, 46, 40, 2);
    put(b, 48, 2, 2);  // a null section, then the one
    put(b, headers + 40 + 4, s.type);
    put(b, headers + 40 + 8, s.flags);
    put(b, headers + 40 + 12, s.address);
    put(b, headers + 40 + 16, data);
    put(b, headers + 40 + 20, static_cast<uint32_t>(4 * s.words.size()));
    for (size_t i = 0; i < s.words.size(); ++i) put(b, data + 4 * i, s.words[i]);
    if (s.cut_section) b.resize(data + 4);
    return b;
}

}  // namespace

TEST(VectorTable, TheFirstWordOfTheTableWhoseResetVectorIsTheEntryPoint) {
    std::vector<uint32_t> second_table(34, 0);  // a table 128 bytes in, after other words
    second_table[0] = 0x49;
    second_table[32] = 0x20004000;
    second_table[33] = 0x49;
    struct Case {
        const char* what;
        ElfLayout layout;
        std::optional<uint32_t> sp;
    } cases[] = {
        {"a table at the section's start", {}, 0x20008000},
        {"a table at the next 128-byte boundary", {0x49, 1, 2, 0, second_table}, 0x20004000},
        {"a reset vector that is not the entry point", {0x51}, std::nullopt},
        {"a pair off the 128-byte alignment", {0x49, 1, 2, 0x40}, std::nullopt},
        {"a section not loaded", {0x49, 1, 0}, std::nullopt},
        {"a section without bytes in the file", {0x49, 8, 2}, std::nullopt},
        {"a file that ends inside the table", {0x49, 1, 2, 0, {0x20008000, 0x49}, true}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(initial_main_stack(elf(c.layout)), c.sp) << c.what;
    EXPECT_EQ(initial_main_stack("not an executable"), std::nullopt);
    std::string big_endian = elf({});
    big_endian[5] = 2;
    EXPECT_EQ(initial_main_stack(big_endian), std::nullopt);
}
