// Dump files: Intel HEX records, register lines and assertion lines.
//
// What a load leaves, for the checks and the walk to rest on:
//
// Registers (RegisterSet, per register: a value and a RegisterState, below).
// Only Given may be used; Damaged and Conflicting carry why (quoting the line
// that names it), Absent says "the dump gives no NAME". Command-line values win
// (merge_registers) and are Given.
//
// Bytes of the image (Mem, mem.h), each one of:
//   given     a sound record placed it (value known);
//   left out  no record wrote it, its region was entered and nothing below
//             holds: it reads as zero and counts as given (a complete dump
//             leaves only all-zero records out);
//   unknown   with one cause (Mem::UnknownIn, Unknown):
//     Lost       a dropped record should have filled it, even where an
//                earlier record wrote it, or a damaged line may have held a
//                record of it and no sound record wrote it (the first such
//                line is named);
//     Unplaced   records of unknown place (after a damaged line or a segment
//                address, until the next sound extended address) were
//                dropped, and no record wrote it (the line that lost the
//                place is named);
//     CutOff     the file that would have given it ends without its end
//                record;
//     NotEntered no record of the dumps entered its region.
// A read (Mem::Read, TargetRef) that meets an unknown byte marks the run not
// confirmed; ReadAudit turns it into "not confirmed: SUBJECT; CAUSE".
//
// Lines (see Mem for the records): inside a file's records, from its first
// line that begins with ':' to its last sound end of file, every line is a sound
// record, a whole register line, a whole assertion line, a blank line or
// damage; outside them a line that does not begin with ':' is console text.
// Register and assertion lines are read wherever they stand; a line that
// begins with ':' and is no sound record is damage wherever it stands, and
// never a register line.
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
//   Absent:      no line names it, and it was not typed.
//   Given:       whole register lines give it, all with one value, or it was
//                typed on the command line.
//   Damaged:     a line that names it could not be read whole (noise in or
//                next to its value, a digit missing, the line cut), or a
//                damaged line names it (":MSP: 20003E5C", or a line inside
//                the records that is no whole register line): its value is
//                not known, whatever other lines give.
// A line names a register where the register's name and a colon stand with
// no capital letter before the name ("PC:", "MSP:", "PSP:", "CTL:"). Its
// value is whole when the name is the line's first "NAME: value" entry, one
// or more blanks (space, tab) follow the colon, then exactly eight hex digits
// as the dumps print them, then the end of the line or a blank. Anything
// else that names it (a value of another length, noise in it or against it,
// the name later in a line whose first entry is another) leaves it Damaged.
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

// The bytes of a line that is one sound record and nothing else (blanks
// around it aside); none otherwise.
std::optional<std::vector<uint8_t>> sound_record_line(std::string_view line);

// A whole register line: "NAME: value" and nothing else (blanks around it
// aside), the name one of the registers the reader reads ("PC", "MSP", "PSP",
// "CTL", in capitals), one or more blanks after the colon, the value exactly
// eight hex digits as the dumps print them. It costs no place inside a dump's
// records; any other "NAME: value" line there (R0, LR, "Tick: 0001ABCD") is
// damage at its place.
bool is_whole_register_line(std::string_view line);
// A whole assertion line: "[ASSERTION] @ file:line" and nothing else.
bool is_whole_assertion_line(std::string_view line);
// Where the file of an assertion begins in a line that begins with
// "[ASSERTION]", blanks, '@' and blanks; none when the line does not.
std::optional<size_t> assertion_file_start(std::string_view line);

// The line with the bytes that cannot be printed (a NUL cuts a text) as "\xNN".
std::string printable_line(std::string_view line);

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
// or when its value does not fit in 32 bits (the loader tells a register line
// that is not whole as a bad line).
bool parse_register_line(const std::string& line, RegisterSet& regs);

// Reports an "[ASSERTION] @ file:line" line with its lookup address; false when
// the line is no assertion line.
bool check_assertion_line(const std::string& line);

// The query text of an assertion at file:line (reserved characters escaped).
std::string assertion_query(const std::string& file, const std::string& line);

// Loads one dump file into the memory image and the register set. False,
// after its error line, when the file cannot be opened or read, or holds no
// record (Intel HEX record, register line or assertion line); a file that
// holds records only when read as UTF-16 is named so.
bool load_dump_file(const std::string& path, RegisterSet& regs);

// Command-line registers win (nonzero: typed, Given); those left at 0 take
// the dump's values and states.
void merge_registers(const RegisterSet& dump, RegisterSet& command);

}  // namespace elfscope
