// Seeded generators of captures that noise damaged: the first one (a few
// forms, with the rules the image loaded from them must keep against the
// image of the intact capture) and the one without limits, whose cases the
// oracle of dump_oracle.h judges.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dump_layouts.h"
#include "dump_oracle.h"

namespace elfscope_test {

// A dump as written, and the family whose regions it fills.
struct TestDump {
    std::string name, series, text;
};

// The dumps the damage is made on: the Birch and Alder firmware dumps, with
// and without their zero records, the call-stack firmware dumps, the
// generated Birch fixture and a dump of two regions.
std::vector<TestDump> damage_test_dumps();

// A dump of three regions' patterned bytes, one run across a change of the
// extended address.
std::string dump_of_two_regions();

// A console line printed between the records of a capture; `may_fill` when
// it holds record evidence (dump_oracle.h), so that where it sits in a gap
// between records it may stand for a record that was lost there.
struct ConsoleLine {
    std::string text;
    bool may_fill;
};
const std::vector<ConsoleLine>& console_kinds();

// The forms of damage, each made on one record line: characters inserted,
// deleted or replaced (1 to 4, anywhere in the line, bytes of 0x80 and above
// and whole UTF-8 sequences among them), the line break dropped, one added
// inside, the line cut; and two of these together.
enum DamageForm { kInsert, kDelete, kReplace, kJoin, kBreak, kCut, kTwo, kForms };

class DamageGenerator {
public:
    DamageGenerator(const std::string& text, uint32_t seed);
    // The record lines (Intel HEX records of any type) that can be damaged.
    size_t records() const { return records_.size(); }
    // The text with the form of damage made on the record; what names it.
    // Blind is set when the damage left nothing to tell it by: a line that is
    // itself a sound record other than every record of the text (an 8-bit
    // checksum cannot tell it), only sound records of the text (a line lost
    // whole, as a join and a cut after it make), or no record evidence where
    // a record was (dump_oracle.h: no trace left; an end of file aside).
    std::string Damage(size_t record, DamageForm form, std::string& what, bool& blind);
    // The text with every console kind printed once between its records
    // (those that may fill a gap only where no record is missing).
    std::string WithConsole();

private:
    std::string Noise();
    void Apply(std::vector<std::string>& lines, size_t line, DamageForm form, std::string& what);

    std::vector<std::string> lines_;  // without their line ends
    std::string end_;                 // the line end the text uses
    std::vector<size_t> records_;     // the lines that hold records
    std::vector<bool> no_gap_after_;  // per line: the next record follows without a gap
    std::set<std::vector<uint8_t>> sound_;  // the records of the text
    std::set<std::string_view> console_;    // its other lines, without their ends
    std::mt19937 random_;
};

// The image as a dump load leaves it.
struct LoadedImage {
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::vector<uint8_t>> written;  // 1 where a record wrote the byte
    std::vector<uint32_t> bases;
    std::vector<std::pair<uint64_t, uint64_t>> lost, cut_off;
    std::vector<std::vector<uint8_t>> unknown;  // 1 where the image does not know the byte
    uint64_t unplaced = 0;
    std::vector<std::pair<uint64_t, uint64_t>> records;  // the ranges the text's sound data records fill
};

// Loads the text as one dump file into a fresh image of the series.
LoadedImage load_dump_text(const std::string& series, const std::string& text);

// The rules on the image of a damaged capture, against the intact one's, in
// the byte model the commands read (Mem::UnknownIn): (1) no byte the image
// knows is written with a value other than the intact image's at that
// address; (2) every byte the intact image has is written with the same
// value, or unknown. An empty text when they hold, else the first fault.
std::string check_damaged(const LoadedImage& intact, const LoadedImage& damaged);

// The rule on a capture with console text: the intact image, nothing lost,
// cut off or of unknown place.
std::string check_console(const LoadedImage& intact, const LoadedImage& loaded);

// The generator without limits: noise of any width in any encoding, before,
// inside and after a line's text, with and without its colon; characters
// deleted or replaced anywhere; cuts at every length; line breaks added and
// dropped; combinations; on every record line and register line of a layout.
// Its cases are judged by the oracle of dump_oracle.h.

// The encodings noise is made of. A character is one code point: a UTF-8
// sequence, or a single byte of 0x80 and above as a terminal that keeps bytes
// writes it.
enum class Encoding {
    Punctuation,  // ASCII punctuation and blanks, the colon among them
    Letters,      // ASCII letters that are no hex digit
    HexDigits,
    HighBytes,    // single bytes 0x80 to 0xFF
    Replacement,  // U+FFFD
    Cp1252,       // Windows-1252 characters saved as UTF-8
    Cjk,
    Emoji,
    Control,  // control characters other than line breaks and NUL
    Nul,
    Mixed,  // each character of another encoding
    kCount
};
const char* encoding_name(Encoding e);
// Noise of the given number of characters.
std::string noise_text(std::mt19937& random, Encoding e, size_t chars);

enum class Form {
    NoiseBefore,    // noise before the line's text, its colon kept
    NoiseForColon,  // the colon replaced by noise
    NoiseInside,    // noise inserted inside the text
    NoiseAfter,     // noise after the text, on its line
    Replace,        // characters replaced by noise, up to the whole line and past it
    Delete,         // characters deleted anywhere
    Cut,            // the line cut at a length, 0 included
    Break,          // a line break (LF, CR, CR LF) added inside
    Join,           // the line break dropped: joined with the next line
    CutJoin,        // cut and joined with the next line
    Combined,       // two or three of these, on the line or on it and the next target
    kCount
};
const char* form_name(Form f);

// What a line of a capture is.
enum class LineKind { Data, ExtendedAddress, Segment, Start, EndOfFile, Register, Other, kCount };
const char* line_kind_name(LineKind k);
LineKind line_kind(std::string_view line);

class CaptureDamager {
public:
    explicit CaptureDamager(const Layout& layout);
    // The lines damage is made on: every record line and register line.
    const std::vector<size_t>& targets() const { return targets_; }
    // The form of damage made on the line; its parameters go through their
    // ranges as the step grows: the noise width (one character to past a
    // whole line) with each step and the encoding with each step and each
    // round of widths; the count deleted, the cut length, the break place and
    // kind likewise. The place inside a range is drawn from the step.
    // No parts: the form cannot be made on the line (a join of the last line).
    DamagedCapture Damage(size_t line, Form form, uint64_t step);
    // Every single-character damage of the line: each character deleted, or
    // replaced or preceded by each of the characters (every hex digit, a few
    // of other encodings), a line break (LF, CR) before each, the line cut
    // after each, and cut after each and joined to the next line.
    std::vector<DamagedCapture> SingleCharacterDamages(size_t line) const;
    // The layout with console lines between its records: each line of
    // capture_console_lines() once, where it cannot be a record's text.
    std::string WithConsole(uint32_t seed) const;

private:
    struct Seg {
        size_t first, last;
        std::string text;
    };
    void Apply(std::vector<Seg>& segs, size_t at, Form form, uint64_t step, std::mt19937& random, std::string& what);
    DamagedCapture Finish(const std::vector<Seg>& segs, std::string what) const;

    const Layout& layout_;
    std::vector<size_t> targets_;
    std::vector<size_t> no_gap_after_;  // data record lines the next data record follows without a gap
};

// Console text of many kinds: boot and log lines, timestamps, assertion and
// fault lines, hashes, hex runs, MAC addresses, "ff", "1234", "deadbeef",
// ": ok", text in several scripts, colour codes, control characters, a NUL,
// empty and very long lines.
const std::vector<std::string>& capture_console_lines();

// Whether the whole damage sweep runs (ELFSCOPE_DAMAGE_SWEEP=all); else the
// suite takes a sample of a few seconds.
bool whole_damage_sweep();
// The sweep script may run the whole sweep in slices ("K/N" in
// ELFSCOPE_DAMAGE_SLICE): whether the item of this index is in this slice
// (its index is K modulo N).
bool in_damage_slice(size_t index);

}  // namespace elfscope_test
