/*
 * Text helpers for the commands: case folding, splitting and joining, hex and decimal parsing that
 * clamps or rejects out-of-range values, line cutting, a line reader over a FILE and two hex-dump
 * printers. TextLines::Next pulls bytes through Get, which first returns bytes pushed back by Hold
 * (at most three, from the byte-order-mark check) and then reads the stream. Next folds the three
 * line ends into one "\n" and cuts long lines into pieces, updating the line number, line length
 * and byte count that the header's bounds check reads.
 */
#include "text_util.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace elfscope {

std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Example "a,,b,": pieces "a", "" and "b"; the text after the last comma is empty and is not
// added.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size()) pieces.emplace_back(text.substr(start));
    return pieces;
}

std::string join_reversed(const std::vector<std::string>& list, std::string_view separator) {
    std::string out;
    // Counts down with i-- > 0 so the unsigned index stops at 0 without wrapping.
    for (size_t i = list.size(); i-- > 0;) {
        out += list[i];
        if (i > 0) out += separator;
    }
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t read_hex_long32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows, so "0x" alone reads its 0, stops at 'x'
    // and gives 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hex_value(text[i + 2]) >= 0)
        i += 2;
    int64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && hex_value(text[i]) >= 0; ++i) {
        value = value * 16 + hex_value(text[i]);
        // Capping at 0x80000000 stops the int64 from growing on long inputs, yet lets "-80000000"
        // give exactly INT32_MIN with no overflow.
        if (value > 0x80000000LL) overflow = true, value = 0x80000000LL;
    }
    if (negative) {
        value = -value;
        if (overflow || value < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(value);
    }
    if (overflow || value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}

bool parse_hex_u32(std::string_view text, uint32_t& value) {
    // "0x" alone keeps its prefix and then fails on 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        int digit = hex_value(c);
        if (digit < 0) return false;
        v = v * 16 + static_cast<uint64_t>(digit);
        // Checked after every digit, so a nine-digit value such as "100000000" fails at its last
        // digit.
        if (v > 0xFFFFFFFFull) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

int32_t read_dec_int32(std::string_view text) {
    // Copied because strtoll needs a NUL-terminated string and a string_view need not have one.
    std::string copy(text);
    long long v = std::strtoll(copy.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void for_each_line(std::string_view text, size_t max_chars, const std::function<void(std::string_view)>& fn) {
    while (!text.empty()) {
        size_t n = text.find('\n');
        // n includes the newline; a last line without one takes the rest of the text.
        n = n == std::string_view::npos ? text.size() : n + 1;
        // Example max_chars 4 with "abcdef\n": pieces "abcd" and "ef\n".
        if (max_chars != 0) n = std::min(n, max_chars);
        fn(text.substr(0, n));
        text.remove_prefix(n);
    }
}

int64_t read_dec_int64(std::string_view text) {
    std::string copy(text);
    return std::strtoll(copy.c_str(), nullptr, 10);
}

uint32_t read_hex_u32(std::string_view text) {
    std::string copy(text);
    return static_cast<uint32_t>(std::strtoul(copy.c_str(), nullptr, 16));
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

int TextLines::Get() {
    // held_ works as a stack: the last byte held is returned first.
    if (held_count_ > 0) return held_[--held_count_];
    int c = getc_unlocked(in_);
    if (c != EOF) ++bytes_read_;
    return c;
}

void TextLines::Hold(int c) {
    // EOF is never held, so an input shorter than three bytes just ends.
    if (c != EOF) held_[held_count_++] = c;
}

bool TextLines::Next(std::string& piece) {
    piece.clear();
    if (!started_) {
        started_ = true;
        // The byte-order mark: skip all three bytes or none.
        int c1 = Get();
        if (c1 == 0xEF) {
            int c2 = Get();
            if (c2 == 0xBB) {
                int c3 = Get();
                // Held in reverse so that c1 comes back first, then c2, then c3.
                if (c3 != 0xBF) Hold(c3), Hold(c2), Hold(c1);
            } else {
                Hold(c2), Hold(c1);
            }
        } else {
            Hold(c1);
        }
    }
    for (;;) {
        int c = Get();
        if (c == EOF) {
            // getc also gives EOF on a read error, so an error ends the input here too.
            if (piece.empty()) return false;
            line_done_ = true;
            return true;
        }
        // after_cr_ marks a CR just seen, so the LF right after it is dropped and CR LF gives one
        // "\n".
        bool skip_lf = after_cr_ && c == '\n';
        after_cr_ = false;
        if (skip_lf) continue;  // the LF of a CR LF
        if (line_done_) {
            line_done_ = false;
            ++line_number_;
            line_length_ = 0;
        }
        if (c == '\r' || c == '\n') {
            after_cr_ = c == '\r';
            piece += '\n';
            line_done_ = true;
            return true;
        }
        piece += static_cast<char>(c);
        ++line_length_;
        // line_done_ stays false at a cut, so line_length_ keeps counting over all the pieces of
        // one line.
        if (piece.size() >= piece_chars_) return true;
    }
}

void hex_dump_bytes(const uint8_t* data, size_t length, LineWriter print) {
    print(" 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15");
    print("===============================================");
    // Rounds up: 17 bytes take 2 lines.
    for (size_t line = 0; line < (length + 15) / 16; ++line) {
        char text[69];
        std::memset(text, ' ', 68);
        text[68] = '\0';
        // Hex pairs take columns 0 to 46, the bar is at 49 and the characters are at 51 to 66.
        text[49] = '|';
        static const char digits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < 16 && line * 16 + i < length; ++i) {
            uint8_t b = data[line * 16 + i];
            text[3 * i] = digits[b >> 4];
            text[3 * i + 1] = digits[b & 15];
            // The b < 0x80 test keeps bytes above ASCII out, whatever isprint says for them.
            text[51 + i] = (b < 0x80 && std::isprint(b)) ? static_cast<char>(b) : '.';
        }
        print(text);
    }
}

void hex_dump_words(const uint8_t* data, size_t length, LineWriter print, uint32_t base) {
    char header[64];
    std::snprintf(header, sizeof header, "%08x 4        8        12      ", base);
    print(header);
    print("======================================");
    // A last partial word keeps zero high bytes: with 6 bytes the second word holds only bytes 4
    // and 5.
    for (size_t line = 0; line * 16 < length; ++line) {
        char text[51];
        std::memset(text, ' ', 50);
        text[50] = '\0';
        text[49] = '|';
        for (size_t k = 0; k < 4 && line * 16 + k * 4 < length; ++k) {
            size_t at = line * 16 + k * 4;
            uint32_t v = 0;
            for (size_t b = 0; b < 4 && at + b < length; ++b) v |= static_cast<uint32_t>(data[at + b]) << (8 * b);
            char word[9];
            std::snprintf(word, sizeof word, "%08X", v);
            // Words start at columns 0, 9, 18 and 27, each 8 characters, left of the bar at 49.
            std::memcpy(text + 9 * k, word, 8);
        }
        print(text);
    }
}

}  // namespace elfscope
