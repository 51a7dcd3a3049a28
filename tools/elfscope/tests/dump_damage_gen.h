// The damage generator of the dump tests: noise of any width in any
// encoding, before, inside and after a line's text, with and without its
// colon; the colon dropped or replaced; each character of a record's head
// replaced in turn; a colon put before a line; characters deleted or
// replaced anywhere; cuts at every length; line breaks added and dropped;
// console text put before a line; combinations; on every record line and
// register line of a layout. Its cases are judged by the oracle of
// dump_oracle.h.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dump_layouts.h"
#include "dump_oracle.h"

namespace elfscope_test {

// The encodings noise is made of. A character is one code point: a UTF-8
// sequence, or a single byte of 0x80 and above as a terminal that keeps bytes
// writes it.
enum class Encoding {
    Punctuation,  // ASCII punctuation and blanks, the colon among them
    Letters,      // ASCII letters that are no hex digit
    HexDigits,
    HighBytes,    // single bytes 0x80 to 0xFF (Latin-1 and others)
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
    Colon,          // the colon dropped, or replaced by one character
    NoiseInside,    // noise inserted inside the text
    NoisePlaces,    // noise at two or three places of the line
    NoiseAfter,     // noise after the text, on its line
    HeadCharacter,  // one character of the head (count, offset, type) replaced
    ColonFirst,     // a colon put before the line
    Replace,        // characters replaced by noise, up to the whole line and past it
    Delete,         // characters deleted anywhere
    Cut,            // the line cut at a length, from one character
    Break,          // a line break (LF, CR, CR LF) added inside
    Join,           // the line break dropped: joined with the next line
    CutJoin,        // cut (to nothing too) and joined with the next line
    Console,        // a console line put before the line
    NameLine,       // the line replaced by a "Name: 8hex" line that gives no register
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
    // whole line and past what a reader takes as one) with each step and the
    // encoding with each step and each round of widths; the count deleted,
    // the cut length, the break place and kind, the head character and what
    // replaces it, the console line likewise. The place inside a range is
    // drawn from the step. No parts: the form cannot be made on the line (a
    // join of a file's last line).
    DamagedCapture Damage(size_t line, Form form, uint64_t step) const;
    // The steps that take the form through all its parameters on the line.
    uint64_t Steps(size_t line, Form form) const;
    // Every single-character damage of the line: each character deleted, or
    // replaced or preceded by each of the characters (every hex digit, a few
    // of other encodings), a line break (LF, CR) before each, the line cut
    // after each, and cut after each and joined to the next line.
    std::vector<DamagedCapture> SingleCharacterDamages(size_t line) const;
    // The layout's files with console lines before the first record and
    // after the end record of each: each line of capture_console_lines()
    // once, at a place drawn from the seed (after the end record when it
    // begins with a colon, which would begin the records, or when the file's
    // first data record rests on the base it carries in, before which text
    // stands inside the records; before the first record when the next
    // file's first data record rests on the base this one passes on, for
    // text after the end record stands inside those records; a line that
    // has no such place is left out).
    std::vector<std::string> WithConsoleOutside(uint32_t seed) const;
    // Every console line of capture_console_lines() once, each before a
    // record line drawn from the seed (a record after the first of its file).
    DamagedCapture WithConsoleBetween(uint32_t seed) const;

private:
    struct Seg {
        size_t first, last;
        std::string text;
    };
    void Apply(std::vector<Seg>& segs, size_t at, Form form, uint64_t step, std::mt19937& random,
               std::string& what) const;
    DamagedCapture Finish(const std::vector<Seg>& segs, std::string what) const;

    const Layout& layout_;
    std::vector<size_t> targets_;
};

// Console text of many kinds: boot and log lines, timestamps, assertion and
// fault lines, hashes, hex runs, MAC addresses, "ff", "1234", "deadbeef",
// ": ok", text in several scripts, colour codes, control characters, a NUL,
// empty and very long lines. None names a register a walk reads.
const std::vector<std::string>& capture_console_lines();

// Whether the whole damage sweep runs (ELFSCOPE_DAMAGE_SWEEP=all); else the
// suite takes a sample of a few seconds.
bool whole_damage_sweep();
// The sweep script may run the whole sweep in slices ("K/N" in
// ELFSCOPE_DAMAGE_SLICE): whether the layout of this index is in this slice
// (its index is K modulo N), and, with ELFSCOPE_DAMAGE_LAYOUTS, whether its
// name holds that text.
bool in_damage_slice(size_t index, const std::string& layout);
// An even part of the sweep ("K/N" in ELFSCOPE_DAMAGE_FRACTION): whether the
// next case of the layout is in it (the cases of each layout counted in
// their order, those whose count is K modulo N), whatever the slices.
bool in_damage_fraction(const std::string& layout);

}  // namespace elfscope_test
