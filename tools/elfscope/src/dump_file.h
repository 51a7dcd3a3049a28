// Dump files: Intel HEX records, register lines and assertion lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elfscope {

struct RegisterSet {
    uint32_t pc = 0, msp = 0, psp = 0, control = 0;
    bool read_from_dump = false;
};

// Decodes one Intel HEX line into bytes (count, offset, type, data, checksum).
// -1: no record, or too short; kDamagedRecord (logged): too long or a bad
// checksum, with the bytes as decoded (the first 101 of a long one).
constexpr int kDamagedRecord = -2;
int parse_hex_record(const std::string& line, std::vector<uint8_t>& bytes);

// The records that serial noise left unusable in a line: one whose ":" has
// noise before it or became another character, one whose count or offset
// a stray character broke, text joined after a complete record (a lost
// line break), and a record joined after one cut short. Ordinary console text (register lines such as
// "R0 = 0x20001000", assertions, boot messages) holds none: a record found
// after noise must spell out a whole record (its count agrees with its
// length, its type is one of the six and its checksum holds).
struct RecordDamage {
    // A ":" line whose count or offset a stray character broke.
    bool head = false;
    // Records that can be read whole, though the line is no clean record.
    std::vector<std::vector<uint8_t>> whole;
    // Record text whose address cannot be read, and whether it is short
    // enough to have been an extended address.
    bool unreadable = false;
    bool may_be_address = false;
    bool any() const { return !whole.empty() || unreadable; }
};
RecordDamage find_record_damage(std::string_view line);

// The first "NAME: value" of a line, as the search for the pattern
// "([A-Z]+):\s+([0-9a-fA-F]+)" finds it, in one pass over the line.
struct RegisterEntry {
    std::string_view name, value;
};
std::optional<RegisterEntry> find_register_entry(std::string_view line);

// The first "[ASSERTION] @ file:line" of a line, as the search for the pattern
// "\[ASSERTION\]\s*@\s*([^:]+):([0-9]+)" finds it, in one pass over the line.
struct AssertionPlace {
    std::string_view file, line;
};
std::optional<AssertionPlace> find_assertion(std::string_view line);

// Applies a "NAME: value" register line; false when it names no known register,
// or (logged) when its value does not fit in 32 bits.
bool parse_register_line(const std::string& line, RegisterSet& regs);

// Reports an "[ASSERTION] @ file:line" line with its lookup address; false when
// the line is no assertion line.
bool check_assertion_line(const std::string& line);

// The query text of an assertion at file:line (reserved characters escaped).
std::string assertion_query(const std::string& file, const std::string& line);

// Loads one dump file into the memory image and the register set. False,
// after its error line, when the file cannot be opened or read, or holds no
// record (Intel HEX record, register line or assertion line).
bool load_dump_file(const std::string& path, RegisterSet& regs);

// Command-line registers win; those left at 0 take the dump's values.
void merge_registers(const RegisterSet& dump, RegisterSet& command);

}  // namespace elfscope
