// Dump files: Intel HEX records, register lines and assertion lines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mem.h"

namespace elfscope {

// The core registers a walk starts from, by index.
enum Register { kRegPc, kRegMsp, kRegPsp, kRegControl, kRegisterCount };

// The register's name as a dump line writes it ("PC", "MSP", "PSP", "CTL").
const char* register_name(Register r);

// What the dumps and the command line tell of one register.
//   Absent:      no register line names it, and it was not typed.
//   Given:       whole register lines give it, all with one value, or it was
//                typed on the command line.
//   Damaged:     a line that names it could not be read whole (noise in or
//                next to its value, a digit missing, the line cut): its value
//                is not known.
//   Conflicting: whole lines of one dump file give it different values (two
//                register blocks): which goes with the memory is not known.
//                Across files the later file's lines win, as its records do.
enum class RegisterState : uint8_t { Absent, Given, Damaged, Conflicting };

struct RegisterSet {
    uint32_t pc = 0, msp = 0, psp = 0, control = 0;
    bool read_from_dump = false;
    std::array<RegisterState, kRegisterCount> state{};
    // For a register that is Damaged or Conflicting: why, as a walk tells it
    // after "not confirmed: the call stack; " (for example "the dump's line
    // `PC: 00001~4C` gives no whole value of PC").
    std::array<std::string, kRegisterCount> why;

    uint32_t& value(Register r) { return r == kRegPc ? pc : r == kRegMsp ? msp : r == kRegPsp ? psp : control; }
    uint32_t value(Register r) const { return const_cast<RegisterSet*>(this)->value(r); }
    // Given: its value may be used.
    bool Known(Register r) const { return state[r] == RegisterState::Given; }
    // Why a register that is not known cannot be used.
    std::string Cause(Register r) const;
};

// Decodes a line that is a colon and hex digits into bytes (count, offset,
// type, data, checksum). -1: no record, or fewer than 4 bytes; 0: a sound
// record; kDamagedRecord: the checksum fails, the count disagrees with the
// length, the type is none of the six or its length not the type's, or the
// record is longer than 100 bytes (bytes: the first 101).
constexpr int kDamagedRecord = -2;
int parse_hex_record(std::string_view line, std::vector<uint8_t>& bytes);

// What a line holds of Intel HEX records besides a sound record alone: the
// records that serial noise left unusable, and text that may be a record's
// or the console's. Damage is record text: a colon, or up to four characters
// of noise, followed by hex digits (a UTF-8 sequence is one character,
// whatever its bytes); a run of hex digits where a record's head would be;
// anything joined after a record. Console text holds more noise than a
// damaged record: a line with more than four characters that are no hex
// digit (or more than a quarter of its digits) is no record text, nor is a
// register line ("NAME: value").
struct RecordDamage {
    // The sound record the line begins with (text may be joined after it).
    std::vector<uint8_t> first;
    // Records that can be read whole, though the line is no clean record.
    std::vector<std::vector<uint8_t>> whole;
    // Record text that cannot be read whole: its place is the gap between
    // the sound records around it.
    bool unreadable = false;
    // Text that may as well be the console's (a colon and a few hex digits,
    // a run of hex digits with no colon): damage only where it sits in a gap
    // between records that it could have filled.
    bool uncertain = false;
    // The data record a readable head names.
    std::optional<RecordHead> head;
    // The text may have held an extended address record.
    bool may_be_address = false;
    // Its head reads as a record that fills nothing (an end of file, an
    // address), the count the type's: its place does not matter.
    bool fills_nothing = false;
    bool address_head = false;  // and that record is an address
    bool damaged() const { return !whole.empty() || unreadable; }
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

// Command-line registers win (nonzero: typed, Given); those left at 0 take
// the dump's values and states.
void merge_registers(const RegisterSet& dump, RegisterSet& command);

}  // namespace elfscope
