/*
 * Reads a 32-bit little-endian ARM ELF file into memory in one pass and builds lists of its
 * sections and symbols. The constructor checks the header and reads every section header. It then
 * names each section from the section-name table and copies its contents. Finally it reads each
 * symbol table through the string section it links to. Sections keep header order, so a section
 * index from the file indexes sections_, which symbol-table links and relocation targets rely on.
 * Lookups are linear scans by name.
 */
#include "elf_image.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace target_test {

namespace {

template <typename T>
T read_struct(const std::vector<uint8_t>& file, size_t offset, const std::string& path)
{
    // Testing offset first and then the remaining size avoids the wraparound that offset +
    // sizeof(T) could give on a bogus header field.
    if (offset > file.size() || file.size() - offset < sizeof(T)) {
        throw std::runtime_error(path + ": truncated ELF file");
    }
    T value;
    // memcpy rather than a cast, because the offset need not be aligned for T.
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

std::string string_at(const std::vector<uint8_t>& table, uint32_t offset)
{
    // An out-of-range name offset gives an empty name instead of failing. strnlen stops at the
    // table end when a string is unterminated.
    if (offset >= table.size()) return {};
    const char* s = reinterpret_cast<const char*>(table.data() + offset);
    return std::string(s, strnlen(s, table.size() - offset));
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& file, uint32_t offset, uint32_t size, const std::string& path)
{
    if (offset > file.size() || file.size() - offset < size) throw std::runtime_error(path + ": section beyond the file");
    return std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + size);
}

}  // namespace

std::string target_file(const std::string& name)
{
    return std::string(TARGET_OUTPUT_DIR) + "/" + name;
}

ElfImage::ElfImage(const std::string& path) : path_(path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    auto eh = read_struct<Elf32_Ehdr>(file, 0, path);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_ARM) {
        throw std::runtime_error(path + ": not a 32-bit little-endian ARM ELF file");
    }
    std::vector<Elf32_Shdr> headers;
    for (unsigned i = 0; i < eh.e_shnum; i++) {
        // Entries are stepped by the header's e_shentsize, not by sizeof(Elf32_Shdr).
        headers.push_back(read_struct<Elf32_Shdr>(file, eh.e_shoff + size_t(i) * eh.e_shentsize, path));
    }
    if (eh.e_shstrndx >= headers.size()) throw std::runtime_error(path + ": no section name table");
    const Elf32_Shdr& names = headers[eh.e_shstrndx];
    std::vector<uint8_t> name_table = slice(file, names.sh_offset, names.sh_size, path);

    for (const Elf32_Shdr& h : headers) {
        ElfSection s;
        s.name = string_at(name_table, h.sh_name);
        s.type = h.sh_type;
        s.flags = h.sh_flags;
        s.addr = h.sh_addr;
        s.size = h.sh_size;
        s.info = h.sh_info;
        // NULL and NOBITS sections have no bytes in the file, so their data stays empty even when
        // size is nonzero.
        if (h.sh_type != SHT_NOBITS && h.sh_type != SHT_NULL) s.data = slice(file, h.sh_offset, h.sh_size, path);
        sections_.push_back(std::move(s));
    }

    for (size_t i = 0; i < headers.size(); i++) {
        if (headers[i].sh_type != SHT_SYMTAB) continue;
        const std::vector<uint8_t>& table = sections_[i].data;
        // at() throws std::out_of_range when the link names no section.
        const std::vector<uint8_t>& strings = sections_.at(headers[i].sh_link).data;
        // A trailing partial entry is ignored. Symbols from every symbol table are appended in
        // file order.
        for (size_t off = 0; off + sizeof(Elf32_Sym) <= table.size(); off += sizeof(Elf32_Sym)) {
            auto sym = read_struct<Elf32_Sym>(table, off, path);
            symbols_.push_back({string_at(strings, sym.st_name), sym.st_value, sym.st_size,
                                static_cast<uint8_t>(ELF32_ST_TYPE(sym.st_info)),
                                static_cast<uint8_t>(ELF32_ST_BIND(sym.st_info)), sym.st_shndx});
        }
    }
}

const ElfSection* ElfImage::find_section(const std::string& name) const
{
    for (const ElfSection& s : sections_) {
        // The first match wins when names repeat.
        if (s.name == name) return &s;
    }
    return nullptr;
}

const ElfSection& ElfImage::section(const std::string& name) const
{
    if (const ElfSection* s = find_section(name)) return *s;
    throw std::runtime_error(path_ + ": no section " + name);
}

const ElfSymbol* ElfImage::find_symbol(const std::string& name) const
{
    for (const ElfSymbol& s : symbols_) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

uint32_t ElfImage::symbol(const std::string& name) const
{
    // A Thumb function's value has bit 0 set. Machine::call sets that bit itself, so the value can
    // be passed as is.
    if (const ElfSymbol* s = find_symbol(name)) return s->value;
    throw std::runtime_error(path_ + ": no symbol " + name);
}

std::vector<ElfRelocation> ElfImage::relocations_for(const std::string& name) const
{
    std::vector<ElfRelocation> out;
    for (const ElfSection& rel : sections_) {
        // Keeps only REL sections whose info field is a valid index of a section with this name.
        if (rel.type != SHT_REL || rel.info >= sections_.size() || sections_[rel.info].name != name) continue;
        for (size_t off = 0; off + sizeof(Elf32_Rel) <= rel.data.size(); off += sizeof(Elf32_Rel)) {
            auto r = read_struct<Elf32_Rel>(rel.data, off, path_);
            uint32_t sym = ELF32_R_SYM(r.r_info);
            // A symbol index past the symbols read gives a null symbol pointer.
            out.push_back({r.r_offset, ELF32_R_TYPE(r.r_info), sym < symbols_.size() ? &symbols_[sym] : nullptr});
        }
    }
    return out;
}

}  // namespace target_test
