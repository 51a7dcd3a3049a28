// The oracle of the damage tests: what a capture gives, worked out from its
// text by rules of its own (it calls none of the reader's line splitting,
// record parsing or damage finding), and the rules the reader's byte model
// and registers must keep against it.
//
// Definitions the rules rest on:
//
// Record evidence. A line holds record evidence when, after any amount of
// noise before it and before any text joined after it, it keeps
//   (a) a ':' directly followed by a hex digit (the colon of a record and the
//       first digits of its count, or whatever noise left of them: noise may
//       have changed any digit, so the digits are not checked against any
//       record), or
//   (b) a run of hex digits holding, anywhere in it, eight digits that read as
//       the head of a record: a count, a 16-bit offset and a type, the type
//       one that Intel HEX has with the count it has (00 data with a count of
//       1 or more, 01 end of file with 00, 02 and 04 with 02, 03 and 05 with
//       04).
// A line that is nothing but a register line ("NAME: hexdigits", the name a
// letter and letters or digits) or an assertion line ("[ASSERTION] @ f:n") is
// read as what it is and holds no record evidence. Hex digits are the ASCII
// ones; a line is split at LF, CR LF and a lone CR alike.
//
// No trace left. A damage leaves no trace when a record line it hit (not a
// whole sound record any more) is followed into no text that holds record
// evidence: the line replaced by noise with no such run, cut to nothing or to
// its colon, a head changed in a digit with the colon gone. Such a line cannot
// be told from console text, so the reader is not asked to see it. A damage
// whose text holds a sound record other than the records it hit (an 8-bit
// checksum cannot tell it) is counted apart too.
//
// Console lines. A console line put between the records of a capture must not
// be a record's text in the gap it sits in: a line that holds record evidence
// goes only between two data records that follow each other without a gap;
// one that holds none may go anywhere. Lines that name a register a walk reads
// (PC, MSP, PSP, CTL) are no console text for this purpose.
//
// The rules, per byte of every region of the family:
//   (1) nothing moved or invented: a byte the reader gives (written by a
//       record) or leaves out (reading as zero) has the intact capture's
//       value there, and the intact capture knows it;
//   (2) nothing vanished: a byte a record of the intact capture gives is given
//       with its value, or unknown; left out is not enough;
//   (3) console text loses nothing: each byte is in the intact capture's state
//       (given, left out, unknown) with its value;
//   (4) registers: a register line that noise broke (its name still there, its
//       value not whole: noise in it, a digit missing, cut) leaves the
//       register Damaged (or Conflicting), never Given; one whose name is gone
//       may leave it Absent; whole lines of one value leave it Given with that
//       value, whole lines of two values Conflicting.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dump_file.h"

namespace elfscope_test {

// The memory regions of a chip family, as the dumps fill them.
struct FamilyRegion {
    uint32_t base, size;
};
std::vector<FamilyRegion> family_regions(const std::string& series);

// The lines of a capture without their ends (LF, CR LF or a lone CR).
std::vector<std::string> capture_lines(std::string_view text);

// The bytes of a line that is one sound Intel HEX record (spaces before it and
// blanks after it aside): count, offset, type, data, checksum; empty otherwise.
std::vector<uint8_t> sound_record(std::string_view line);

bool is_register_line(std::string_view line);
bool is_assertion_line(std::string_view line);
bool holds_record_evidence(std::string_view line);
// A register a walk reads: PC, MSP, PSP, CTL.
bool names_walk_register(std::string_view line);

enum class ByteState : uint8_t { Given, LeftOut, Unknown };

// What an image knows of each byte of the family's regions.
struct ByteModel {
    std::vector<FamilyRegion> regions;
    std::vector<std::vector<uint8_t>> value;
    std::vector<std::vector<ByteState>> state;
};

// The image a sound capture gives: records placed at their extended address,
// those after a segment address record (02) of unknown place until the next
// extended address; the rest of a region a record entered is left out (zero),
// of a region none entered unknown, and every byte no record gave is unknown
// when records of unknown place were read or the capture was cut short (no end
// of file record after its last record).
ByteModel expected_image(const std::string& series, std::string_view text);

// A damaged capture: the lines [first, last] of the intact one became text
// (which may hold line breaks).
struct Replacement {
    size_t first, last;
    std::string text;
};
struct DamagedCapture {
    std::vector<Replacement> parts;  // in line order, disjoint
    std::string what;
};
std::string damaged_text(const std::vector<std::string>& lines, const std::string& end, const DamagedCapture& d);

enum class CaseClass { Checked, NoTrace, AnotherSound };
CaseClass classify(const std::vector<std::string>& lines, const DamagedCapture& d);

// What the register rule allows of one register.
struct RegisterExpectation {
    bool checked = false;  // false: a line names it in a form the rule does not judge
    bool absent = false, given = false, damaged = false, conflicting = false;
    uint32_t value = 0;
};
using RegisterExpectations = std::array<RegisterExpectation, elfscope::kRegisterCount>;
RegisterExpectations register_expectations(const std::vector<std::string>& lines, const DamagedCapture& d = {});

struct LoadedCapture {
    ByteModel bytes;
    elfscope::RegisterSet registers;
    std::string output;  // what the load printed, when asked for
};
// Loads the text as one dump file into a fresh image of the series, through
// the reader's public interface.
LoadedCapture load_capture(const std::string& series, const std::string& text, bool keep_output = false);

// The faults found, per rule (index 1 to 4), with the first of each.
struct RuleFaults {
    std::array<uint64_t, 5> count{};
    std::array<std::string, 5> first;
    bool any() const { return count[1] + count[2] + count[3] + count[4] != 0; }
    void add(int rule, const std::string& text);
    std::string Text() const;
};

// Rules (1) and (2) of a damaged capture's image against the intact one.
void check_damaged_bytes(const ByteModel& intact, const ByteModel& loaded, RuleFaults& faults);
// Rule (3): every byte in the intact capture's state, with its value.
void check_same_bytes(const ByteModel& intact, const ByteModel& loaded, RuleFaults& faults);
// Rule (4).
void check_registers(const RegisterExpectations& expected, const elfscope::RegisterSet& loaded, RuleFaults& faults);

// The text with control characters and bytes of 0x80 and above escaped.
std::string escaped(std::string_view text);

}  // namespace elfscope_test
