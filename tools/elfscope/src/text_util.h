// Small text helpers shared by the commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace elfscope {

// ASCII character classes, whatever the locale.
inline bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Lower-case copy, byte by byte (C locale).
std::string to_lower(std::string_view text);

// Pieces between separators; an empty piece between two separators is kept,
// the rest after the last separator only when it is not empty.
std::vector<std::string> split(std::string_view text, char separator);

// The texts from the last to the first, with the separator between neighbours.
std::string join_reversed(const std::vector<std::string>& list, std::string_view separator);

// Hexadecimal number read like a signed 32-bit long: leading blanks, optional sign,
// optional "0x"; stops at the first non-hex character; no digits gives 0; values
// beyond the 32-bit signed range are clamped to 0x7FFFFFFF (or -0x80000000).
int32_t read_hex_long32(std::string_view text);

// A 32-bit value written in hex: an optional "0x" and one or more hex digits,
// nothing else. False for any other text and for a value beyond 32 bits.
bool parse_hex_u32(std::string_view text, uint32_t& value);

// Signed decimal number read like atoi with clamping to the 32-bit range.
int32_t read_dec_int32(std::string_view text);

// Signed decimal number read like strtoll (clamped to the 64-bit range).
int64_t read_dec_int64(std::string_view text);

// Unsigned hexadecimal number (strtoul semantics, result truncated to 32 bits).
uint32_t read_hex_u32(std::string_view text);

// True when the text ends with the suffix.
bool ends_with(std::string_view text, std::string_view suffix);

// Calls fn with every line of the text (line end kept), cut into pieces of at
// most max_chars characters as a line reader would (0: no limit).
void for_each_line(std::string_view text, size_t max_chars, const std::function<void(std::string_view)>& fn);

// Line without its trailing CR and LF characters.
std::string_view strip_line_end(std::string_view line);

// Bounds of the text files a user hands the tool (dumps, name lists,
// settings): none of them comes near either.
constexpr uint64_t kMaxInputTextBytes = 64ull << 20;
constexpr uint64_t kMaxInputLineChars = 64 * 1024;

// Lines of a text file whatever its line ends: LF, CR LF and a lone CR each
// end a line and reach the caller as one "\n". A UTF-8 byte-order mark at
// the start is skipped. A line longer than piece_chars arrives
// in pieces of piece_chars characters, its line end counted, as fgets reads it.
// Only what a line needs is read: a terminal or a pipe is not waited on for
// more than the next line.
class TextLines {
public:
    TextLines(FILE* in, size_t piece_chars) : in_(in), piece_chars_(piece_chars) {}
    // The next piece; false at the end of the input or on a read error.
    bool Next(std::string& piece);
    // Pieces from now on have at most this many characters.
    void set_piece_chars(size_t piece_chars) { piece_chars_ = piece_chars; }
    // Number of the line the last piece belongs to (from 1).
    uint64_t line_number() const { return line_number_; }
    // Characters of that line up to the end of the last piece, line end excluded.
    uint64_t line_length() const { return line_length_; }
    // Bytes taken from the input so far.
    uint64_t bytes_read() const { return bytes_read_; }
    // Whether the text so far keeps within both bounds above.
    bool within_bounds() const { return bytes_read_ <= kMaxInputTextBytes && line_length_ <= kMaxInputLineChars; }

private:
    int Get();
    void Hold(int c);

    FILE* in_;
    size_t piece_chars_;
    int held_[3] = {};  // bytes read ahead at the start, the next one last
    size_t held_count_ = 0;
    bool started_ = false;
    bool after_cr_ = false;
    bool line_done_ = true;
    uint64_t line_number_ = 0, line_length_ = 0, bytes_read_ = 0;
};

using LineWriter = int (*)(const char*);

// Byte table, 16 bytes a line, with the printable characters on the right.
void hex_dump_bytes(const uint8_t* data, size_t length, LineWriter print);

// Little-endian 32-bit words, four a line; the header shows offsets from base.
void hex_dump_words(const uint8_t* data, size_t length, LineWriter print, uint32_t base);

}  // namespace elfscope
