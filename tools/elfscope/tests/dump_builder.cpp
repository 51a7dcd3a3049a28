/*
 * Builds test inputs as text. DumpBuilder keeps register lines and a sparse byte map, fills the
 * map little-endian through its writers or by parsing a dump's text, and prints it back as the
 * register lines followed by Intel HEX records; Load feeds those records line by line into the
 * process's memory image. BundleBuilder collects variable lines and functions and renders them as
 * compact bundle text, looking up each call's callee address among the functions added. AsmBuilder
 * gives consecutive addresses to instructions (4 bytes for wide ones, 2 for the rest) and prints
 * them as disassembly.
 */
#include "dump_builder.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "mem.h"
#include "name_key.h"
#include "test_support.h"

namespace elfscope_test {

// Record bytes are count, offset high, offset low, type, then data; the checksum is the two's
// complement of their sum, so all bytes sum to 0 mod 256. For type 0x01 with no data the bytes 00
// 00 00 01 sum to 1, the checksum is 0xFF, and the text is ":00000001FF".
std::string hex_record(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data, bool damaged, int count) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(count < 0 ? data.size() : count), static_cast<uint8_t>(offset >> 8),
                              static_cast<uint8_t>(offset), type};
    b.insert(b.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
    // Adding 1 to a correct checksum is enough to make the record fail its check.
    b.push_back(static_cast<uint8_t>(-sum + (damaged ? 1 : 0)));
    std::string text = ":";
    char digits[3];
    for (uint8_t x : b) {
        std::snprintf(digits, sizeof digits, "%02X", x);
        text += digits;
    }
    return text + "\n";
}

// Lines not starting with a colon, empty ones included, are kept verbatim as register lines.
// Record lines are read as pairs of hex digits; a trailing odd digit is dropped, and checksums are
// not checked.
DumpBuilder DumpBuilder::FromText(const std::string& text) {
    DumpBuilder d;
    std::istringstream in(text);
    std::string line;
    uint32_t base = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != ':') {
            d.lines_.push_back(line);
            continue;
        }
        std::vector<uint8_t> b;
        for (size_t i = 1; i + 1 < line.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        // Anything shorter than the four head bytes plus a checksum is skipped.
        if (b.size() < 5) continue;
        uint32_t offset = static_cast<uint32_t>(b[1] << 8 | b[2]);
        // Type 0x04 sets the upper 16 bits of the base: data bytes 20 00 give base 0x20000000 for
        // the data records that follow. Types other than 0x00 and 0x04 are ignored.
        if (b[3] == 0x04) base = static_cast<uint32_t>(b[4] << 8 | b[5]) << 16;
        if (b[3] == 0x00)
            for (uint8_t i = 0; i < b[0]; ++i) d.bytes_[base + offset + i] = b[4 + i];
    }
    return d;
}

DumpBuilder& DumpBuilder::u8(uint32_t address, uint8_t value) {
    bytes_[address] = value;
    return *this;
}

// Little-endian: u16(0x100, 0x1234) writes 0x34 at 0x100 and 0x12 at 0x101; u32 and i64 build on
// this the same way.
DumpBuilder& DumpBuilder::u16(uint32_t address, uint16_t value) {
    u8(address, static_cast<uint8_t>(value));
    return u8(address + 1, static_cast<uint8_t>(value >> 8));
}

DumpBuilder& DumpBuilder::u32(uint32_t address, uint32_t value) {
    u16(address, static_cast<uint16_t>(value));
    return u16(address + 2, static_cast<uint16_t>(value >> 16));
}

DumpBuilder& DumpBuilder::i64(uint32_t address, int64_t value) {
    u32(address, static_cast<uint32_t>(value));
    return u32(address + 4, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
}

DumpBuilder& DumpBuilder::fill(uint32_t address, uint32_t count, uint8_t value) {
    for (uint32_t i = 0; i < count; ++i) u8(address + i, value);
    return *this;
}

DumpBuilder& DumpBuilder::text(uint32_t address, const std::string& chars) {
    for (size_t i = 0; i < chars.size(); ++i) u8(address + static_cast<uint32_t>(i), static_cast<uint8_t>(chars[i]));
    return *this;
}

DumpBuilder& DumpBuilder::line(const std::string& register_line) {
    lines_.push_back(register_line);
    return *this;
}

// Reads the most significant byte first (address + 3) so that shifting left assembles a
// little-endian word; bytes never written read as 0.
uint32_t DumpBuilder::word(uint32_t address) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        auto it = bytes_.find(address + static_cast<uint32_t>(i));
        v = v << 8 | (it == bytes_.end() ? 0 : it->second);
    }
    return v;
}

// Bytes are grouped by 16-byte-aligned line in ascending address order, since the map is ordered.
// A byte at 0x20001005 gives an extended address record for 0x2000 and a data record at offset
// 0x1000 with the byte at index 5. Unwritten bytes in a line are emitted as 0.
std::string DumpBuilder::Text() const {
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    // No page can reach 0xFFFFFFFF after the shift, so the first line always gets its extended
    // address record.
    uint32_t upper = 0xFFFFFFFF;
    for (auto it = bytes_.begin(); it != bytes_.end();) {
        uint32_t line = it->first & ~15u;
        if (line >> 16 != upper) {
            upper = line >> 16;
            out += hex_record(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
        }
        std::vector<uint8_t> data(16, 0);
        for (; it != bytes_.end() && (it->first & ~15u) == line; ++it) data[it->first - line] = it->second;
        out += hex_record(0x00, static_cast<uint16_t>(line), data);
    }
    return out + hex_record(0x01, 0, {});
}

// getline strips the newline, so one is added back before each record is loaded; register lines
// are not loaded.
void DumpBuilder::Load() const {
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] == ':') elfscope::mem().LoadHexLine(line + "\n");
}

BundleBuilder& BundleBuilder::variable(const std::string& name, uint32_t address, uint32_t size, bool hashed) {
    char text[160];
    std::snprintf(text, sizeof text, "#V %08x g O RW_IRAM1 %08x .hidden %s\n", address, size,
                  (hashed ? elfscope::name_key(name) : name).c_str());
    variables_.push_back(text);
    return *this;
}

BundleBuilder& BundleBuilder::function(const std::string& name, uint32_t address, uint32_t code_size, int lr_offset,
                                       int frame_size, const std::vector<CallLine>& calls) {
    functions_.push_back(Function{name, address, code_size, lr_offset, frame_size, calls});
    return *this;
}

// Header lines, then the variable lines and a blank line, then one block per function: a header
// carrying lr_offset and frame_size, a line per call, and an end line. map::at throws when a
// callee was never added as a function; with two functions of one name, the later address is used.
std::string BundleBuilder::Text() const {
    std::string out = "# __PLATFORM_VER:  03 00 00 00\n# __APP_LOAD_ADD:  00 00 01 00\n";
    for (const std::string& v : variables_) out += v;
    out += "\n";
    std::map<std::string, uint32_t> addresses;
    for (const Function& f : functions_) addresses[f.name] = f.address;
    char line[256];
    for (const Function& f : functions_) {
        std::snprintf(line, sizeof line, "%08x <%s>:\n%8x: 0000 tool info %d -1 %d 0 \n", f.address, f.name.c_str(),
                      f.address, f.lr_offset, f.frame_size);
        out += line;
        for (const CallLine& c : f.calls) {
            std::snprintf(line, sizeof line, "%8x: 0000 0000 tool call %u %d %s\n", f.address + c.offset,
                          addresses.at(c.callee), c.depth, c.callee.c_str());
            out += line;
        }
        // A closing line gives the function its code size.
        std::snprintf(line, sizeof line, "%8x: 0000 tool end\n\n", f.address + f.code_size - 2);
        out += line;
    }
    return out;
}

// The mnemonic is the text before the first space or tab. From address 0x10000, "push {r4, lr}"
// takes 0x10000 and "bl 10200 <leaf>" takes 0x10002, so the next instruction starts at 0x10006.
AsmBuilder& AsmBuilder::function(const std::string& name, uint32_t address,
                                 const std::vector<std::string>& instructions) {
    std::vector<Line> lines;
    for (const std::string& text : instructions) {
        std::string mnemonic = text.substr(0, text.find_first_of(" \t"));
        bool wide = mnemonic.find(".w") != std::string::npos ||
                    ((mnemonic == "bl" || mnemonic == "blx") && text.find('<') != std::string::npos);
        lines.push_back({address, wide, text});
        address += wide ? 4 : 2;
    }
    functions_.emplace_back(name, lines);
    return *this;
}

// Searches by name and stops at the first match; vector::at throws on an index past the function's
// instructions.
uint32_t AsmBuilder::at(const std::string& name, size_t index) const {
    for (const auto& [n, lines] : functions_)
        if (n == name) return lines.at(index).address;
    throw std::runtime_error("no function " + name);
}

// A function with no instructions gets header address 0.
std::string AsmBuilder::Text() const {
    std::string out;
    char line[256];
    for (const auto& [name, lines] : functions_) {
        std::snprintf(line, sizeof line, "\n%08x <%s>:\n", lines.empty() ? 0 : lines.front().address, name.c_str());
        out += line;
        for (const Line& l : lines) {
            std::string text = l.text;
            size_t blank = text.find_first_of(" \t");
            if (blank != std::string::npos) text[blank] = '\t';
            // The opcode column is a fixed placeholder: "f000 f800" for wide lines and "bf00" for
            // narrow ones. Only the address and the text carry meaning.
            std::snprintf(line, sizeof line, "%8x:\t%s \t%s\n", l.address, l.wide ? "f000 f800" : "bf00", text.c_str());
            out += line;
        }
    }
    return out;
}

}  // namespace elfscope_test
