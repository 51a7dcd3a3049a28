// Dumps and bundles made by the tests for what the QEMU firmware cannot show:
// target memory laid out word by word (or read from a real dump and damaged),
// compact-format bundles with chosen variables and functions, and
// disassembly text of chosen instructions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace elfscope_test {

// An Intel HEX record; a damaged one carries a wrong checksum, and `count`
// (when not -1) replaces the record's byte count.
std::string hex_record(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data, bool damaged = false,
                       int count = -1);

class DumpBuilder {
public:
    // Starts from a dump file's text: its register lines and memory.
    static DumpBuilder FromText(const std::string& text);

    DumpBuilder& u8(uint32_t address, uint8_t value);
    DumpBuilder& u16(uint32_t address, uint16_t value);
    DumpBuilder& u32(uint32_t address, uint32_t value);
    DumpBuilder& i64(uint32_t address, int64_t value);
    DumpBuilder& fill(uint32_t address, uint32_t count, uint8_t value);
    DumpBuilder& text(uint32_t address, const std::string& chars);
    DumpBuilder& line(const std::string& register_line);
    uint32_t word(uint32_t address) const;

    // Register lines, then Intel HEX records of every 16-byte line written.
    std::string Text() const;
    // Loads the records into the process's memory image.
    void Load() const;

private:
    std::vector<std::string> lines_;
    std::map<uint32_t, uint8_t> bytes_;
};

struct CallLine {
    uint32_t offset;  // of the call instruction in its function
    std::string callee;
    int depth;
};

class BundleBuilder {
public:
    // A variable under its hashed key (or its plain name when hashed is false).
    BundleBuilder& variable(const std::string& name, uint32_t address, uint32_t size, bool hashed = true);
    // A function of the given code size; calls are 4-byte instructions.
    BundleBuilder& function(const std::string& name, uint32_t address, uint32_t code_size, int lr_offset,
                            int frame_size, const std::vector<CallLine>& calls = {});
    // The compact bundle text of version v3.0.0.
    std::string Text() const;

private:
    struct Function {
        std::string name;
        uint32_t address, code_size;
        int lr_offset, frame_size;
        std::vector<CallLine> calls;
    };
    std::vector<std::string> variables_;
    std::vector<Function> functions_;
};

// Disassembly text as the disassembler prints it, of functions made of the
// instructions given ("push\t{r4, lr}", "bl\t10200 <leaf>"): bl and blx to
// an address and mnemonics with ".w" are 32-bit, the others 16-bit.
class AsmBuilder {
public:
    AsmBuilder& function(const std::string& name, uint32_t address, const std::vector<std::string>& instructions);
    // The address of a function's instruction by its index.
    uint32_t at(const std::string& name, size_t index) const;
    std::string Text() const;

private:
    struct Line {
        uint32_t address;
        bool wide;
        std::string text;
    };
    std::vector<std::pair<std::string, std::vector<Line>>> functions_;
};

}  // namespace elfscope_test
