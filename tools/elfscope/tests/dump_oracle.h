// The oracle of the damage tests: what a capture gives, worked out from its
// text by rules of its own (it calls none of the reader's line splitting,
// record parsing, register reading or damage finding), and the two rules the
// reader's image and registers must keep against the intact capture.
//
// Lines end at LF, CR LF or a lone CR.
//
// A sound record: after spaces, ':' and an even run of hex digits (five
// bytes at least, each pair one byte, high digit first) whose first byte (the
// count) is the number of data bytes (the run holds count + 5 bytes, at most
// 95 data bytes) and whose bytes add up to 0 modulo 256, then only blanks
// (space, tab) up to the line's end. Byte 3 is its type, and the type fixes
// the count: 00 data (any count) at the extended base plus its 16-bit offset
// (bytes 1-2); 01 the end (no data); 04 the extended base (two data bytes,
// the upper 16 bits); 02 a segment address (two bytes), after which records
// are of unknown place until the next 04; 03 and 05 start addresses (four
// bytes), which place nothing. No other type is a record.
//
// A whole register line of PC, MSP, PSP or CTL: after spaces, the register's
// name, a colon, one or more blanks, exactly eight hex digits and nothing
// after them but blanks. A line of another name ("Tick: 0001ABCD", "LR:
// 0000154D") is none; a line that names one of the four otherwise (its name
// and a colon, no capital letter before the name) does not give it whole.
//
// The records of a dump file run from its first line that begins with ':'
// to its end record (the intact capture's last record line, or what the
// damage left in its place: the oracle knows where every record lies). A
// line of the damaged capture inside them is damaged unless it is a sound
// record, a whole register line, an assertion line or blank; a line that
// begins with ':' and is no sound record is damaged wherever it stands.
// Other lines before and after the records are console text and cost
// nothing.
//
// A case is excused only when the damaged capture reads, by these forms
// alone, as a sound capture of other memory:
//   - another record: noise made a sound record that none of the lines it
//     hit was;
//   - another register line: noise made a whole register line of a value
//     that none of the lines it hit gave that register.
// Every other case is judged per byte of the family's regions and per
// register, both ways:
//   (1) nothing moved or invented: a byte the reader gives (written by a
//       record) or leaves out (reading as zero) has the intact capture's
//       value there, and the intact capture knows it; a register the reader
//       gives has the intact capture's value; a register that a line names
//       without giving it whole is not called absent;
//   (2) nothing sound lost: a byte that a sound record of the damaged capture
//       gives while its place is sure (no damaged line since the start or
//       since the last sound 04 record; the base carries over from one file
//       to the next, and holds for a file's records before its own first 04
//       only when no damaged line and no console text stands since it was
//       set) is given with that value; a register that whole lines of
//       its last file give with one value, the intact one, stays given.
//       Later records overwrite earlier ones: a damaged line of a later
//       capture (a later file, or the records after a sound end record)
//       may have held a record over what an earlier capture gave in its gap
//       (from the records placed before it in its capture, or the extended
//       address after them, to the next sound extended address; none: to
//       the end; anywhere where those do not rise), and a record of unknown
//       place at its 16-bit offset in any page: those bytes are not owed.
// A case whose damaged capture holds no damaged line and no line that names
// a register without giving it whole (a line lost whole, or cut to blanks)
// but those the intact capture holds too leaves the reader nothing to tell
// the damage by: it is judged all the same, and marked untellable so that
// its failures are counted apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// The lines of a capture without their ends, and where each begins in it.
std::vector<std::string> capture_lines(std::string_view text);
std::vector<size_t> capture_line_starts(std::string_view text);

// The bytes of a line that is one sound record (count, offset, type, data,
// checksum); empty otherwise.
std::vector<uint8_t> sound_record(std::string_view line);
constexpr size_t kMaxRecordData = 95;

constexpr int kRegisters = 4;  // PC, MSP, PSP, CTL, as elfscope::Register orders them
extern const char* const kRegisterNames[kRegisters];
// The line names the register: its name and a colon, no capital letter before the name.
bool names_register(std::string_view line, int reg);
// The value of a whole register line of the register; none otherwise.
std::optional<uint32_t> whole_register_value(std::string_view line, int reg);
// A whole register line of any of the four registers.
bool is_bare_register_line(std::string_view line);
bool is_assertion_line(std::string_view line);
bool is_blank(std::string_view line);

// A capture laid out for the tests: its lines, in one or more dump files.
struct Layout {
    std::string name;    // the dump and its layout, e.g. "birche split sparse"
    std::string series;  // the family whose regions it fills
    std::vector<std::string> lines;
    std::string end = "\n";                 // the line end it is written with
    std::vector<size_t> file_starts = {0};  // the first line of each dump file
    // The text of each dump file.
    std::vector<std::string> Texts() const;
    // The text of a layout of one file.
    std::string Text() const;
    size_t FileOf(size_t line) const;
    size_t FileEnd(size_t file) const;  // one past its last line
};

// A damaged capture: the lines [first, last] of the intact one (in one file)
// became the text, which may hold line breaks.
struct Replacement {
    size_t first, last;
    std::string text;
};
struct DamagedCapture {
    std::vector<Replacement> parts;  // in line order, disjoint
    std::string what;
};

// A line of a damaged capture, as the oracle reads it.
struct CaptureLine {
    std::string text;
    size_t file, number;  // its dump file, and its line number there (from 1)
    size_t lf_number;     // the same, counting LF line ends only
    int part;             // the replacement it came from, -1: an intact line
    bool in_records;      // it stands inside the records of its file
    bool damaged;
};
struct DamagedFiles {
    std::vector<std::string> texts;  // of each dump file
    std::vector<CaptureLine> lines;
};
DamagedFiles damaged_files(const Layout& layout, const DamagedCapture& d);

enum class ByteState : uint8_t { Given, LeftOut, Unknown };

// What an image knows of each byte of the family's regions.
struct ByteModel {
    std::vector<FamilyRegion> regions;
    std::vector<std::vector<uint8_t>> value;
    std::vector<std::vector<ByteState>> state;
};

// The image a sound capture gives: records placed at their extended address
// (the base carrying over from file to file), those after a segment address
// of unknown place until the next extended address, and so are the data and
// end records of a file before its own first extended address when console
// text (no blank, bare register or assertion line) stands anywhere since the
// base they would take was set (the start, or the last extended address, in
// this file or an earlier one); the rest of a region a
// record entered is left out (zero), of a region none entered unknown; every
// byte no record gave is unknown when records of unknown place were read,
// and from where a file cut short (no end record after its last record)
// placed its last record to the end of that region and in every region
// above; the bytes of a record that runs out of its region are unknown.
ByteModel expected_image(const std::string& series, const std::vector<std::vector<std::string>>& files);
ByteModel expected_image(const Layout& layout);

// The registers a capture's whole lines give: per register, its values in
// the last file that names it, and whether a line there names it without
// giving it whole.
struct RegisterLines {
    std::vector<uint32_t> values;  // each once
    bool broken = false;
    // A line that names it without giving it whole, and does not begin with
    // ':': it may be read as the value it holds.
    bool broken_readable = false;
    bool named = false;
};
std::array<RegisterLines, kRegisters> register_lines(const std::vector<std::vector<std::string>>& files);

// What the reader may say of one register.
struct RegisterExpectation {
    bool absent = false, given = false, damaged = false, conflicting = false;
    uint32_t value = 0;
    int rule_if_not = 1;  // the rule another state breaks
};
using RegisterExpectations = std::array<RegisterExpectation, kRegisters>;

enum class Excuse { None, AnotherRecord, AnotherRegisterLine, kCount };
const char* excuse_name(Excuse e);

// The oracle's reading of a damaged capture against the intact layout.
struct Judgement {
    Excuse excuse = Excuse::None;
    std::string excuse_what;
    // Nothing in the damaged capture tells the damage: no damaged line, no
    // register named without being given whole.
    bool untellable = false;
    DamagedFiles files;
    // The first damaged line (file, number); none when no line is damaged.
    std::optional<std::pair<size_t, size_t>> first_damaged;
    // The bytes rule (2) asks for: state Given where a sure record gives them.
    std::vector<std::vector<uint8_t>> sure;  // 1 where sure
    std::vector<std::vector<uint8_t>> sure_value;
    RegisterExpectations registers;
};
Judgement judge_capture(const Layout& layout, const DamagedCapture& d);

struct LoadedCapture {
    ByteModel bytes;
    elfscope::RegisterSet registers;
    std::string output;  // what the load printed, when asked for
    bool refused = false;  // a file could not be read: every byte unknown, no register given
};
// Loads the texts as dump files, in order, into a fresh image of the series,
// through the reader's public interface. A file the reader refuses stops the
// commands: the capture then gives nothing.
LoadedCapture load_capture(const std::string& series, const std::vector<std::string>& texts, bool keep_output = false);
LoadedCapture load_capture(const std::string& series, const std::string& text, bool keep_output = false);

// The faults found, per rule (1 and 2; 3: a command's "not confirmed" does
// not name the damaged line), with the first of each.
struct RuleFaults {
    std::array<uint64_t, 4> count{};
    std::array<std::string, 4> first;
    bool any() const { return count[1] + count[2] + count[3] != 0; }
    void add(int rule, const std::string& text);
    std::string Text() const;
};

// The two rules on the image and registers the reader left of a damaged capture.
RuleFaults check_rules(const ByteModel& intact, const Judgement& j, const LoadedCapture& loaded);
// A capture whose changes all lie outside the records (console text): each
// byte in the intact capture's state with its value, each register as the
// intact capture gives it; a fault counts as rule (2), as nothing may be lost.
RuleFaults check_same(const ByteModel& intact, const RegisterExpectations& registers, const LoadedCapture& loaded);
// What a capture's whole lines give of each register, as the reader must keep it.
RegisterExpectations intact_registers(const Layout& layout);

// The text with control characters and bytes of 0x80 and above escaped.
std::string escaped(std::string_view text);

}  // namespace elfscope_test
