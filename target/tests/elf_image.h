// A 32-bit little-endian ARM ELF file read whole: sections, symbols and the
// relocation records of one section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace target_test {

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t addr = 0;
    uint32_t size = 0;
    uint32_t info = 0;            // for relocation sections: the section they apply to
    std::vector<uint8_t> data;    // empty for NOBITS
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t type = 0;
    uint8_t bind = 0;
    uint16_t section = 0;
};

struct ElfRelocation {
    uint32_t offset;
    uint32_t type;
    const ElfSymbol* symbol;
};

class ElfImage {
public:
    // Throws std::runtime_error naming the file when it cannot be read.
    explicit ElfImage(const std::string& path);

    const std::string& path() const { return path_; }
    const std::vector<ElfSection>& sections() const { return sections_; }
    const std::vector<ElfSymbol>& symbols() const { return symbols_; }

    const ElfSection* find_section(const std::string& name) const;
    const ElfSection& section(const std::string& name) const;  // throws when absent
    const ElfSymbol* find_symbol(const std::string& name) const;
    uint32_t symbol(const std::string& name) const;            // value; throws when absent

    // The REL records that apply to the named section.
    std::vector<ElfRelocation> relocations_for(const std::string& name) const;

private:
    std::string path_;
    std::vector<ElfSection> sections_;
    std::vector<ElfSymbol> symbols_;
};

// Where the built target programs are.
std::string target_file(const std::string& name);

}  // namespace target_test
