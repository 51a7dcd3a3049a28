// The values of design lines, read alike for every peripheral, every clock
// block and the view state: the one place that says which forms a value
// takes.
//
// A number is decimal digits (leading zeros read as decimal) or "0x" and
// hexadecimal digits, read as its value; a minus sign only where the key
// holds a negative number (-1, a pin not used); a fraction (digits, a point,
// digits) only for the keys that hold one, and only as many decimals as the
// design keeps (six; zeros past them carry nothing). A text is what the
// program writes for its text keys; a record its bytes in base64 (either
// alphabet, padded or not, read_bytes).
// Every other value (no number, text glued to a number, blanks, a plus
// sign, an exponent, nothing at all, a number out of the key's range, a
// fraction with more decimals than the design keeps, a text or record too
// long or short for its field) is refused: the field
// keeps the value it had, and what the key takes is noted for the message
// that tells the line (take_refusal).
//
// A design line "NAME=key=value,key=value,..." holds its pairs up to a
// comment: a comment mark ("//", ";" or "#") at the start of the line's
// value, after a comma or after blanks, begins a comment that runs to the
// end of the line, the blanks before it included; blanks that end the line
// carry nothing. The value of a text key runs to the next comma whatever it
// holds: the program writes a text as it was typed, comment marks and all.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records.h"

// A whole number within [lo, hi].
bool read_int(const std::string& value, int& field, int lo = 0, int hi = INT_MAX);
// -1 (not used) or the IO number of one of the pads (null entries are
// skipped, so a chip's table of IO pads by IO number serves as it is).
bool read_pin_of(const std::string& value, int& field, const std::vector<PinDef*>& pads);
// 0 or 1.
bool read_flag(const std::string& value, bool& field);
// A number with or without a fraction (at most six decimals other than
// zeros), or a whole number in hexadecimal, within [lo, hi].
bool read_fraction(const std::string& value, double& field, double lo, double hi);
bool read_fraction(const std::string& value, float& field, float lo, float hi);
// A text of at most size - 1 characters without "," or "=", which would
// cut the pair when the design is read again.
bool read_text(const std::string& value, char* field, size_t size);
// At most `size` bytes in base64, copied over the start of the field: a
// shorter record leaves the rest as it was. The standard or the URL-safe
// alphabet, mixed too; the last group padded with "." (as the program
// writes it) or "=", or short without padding. A character of neither
// alphabet, padding before the end, a last group of one character or bits
// past the last byte are refused: they would read as bytes the user did
// not write. A `whole` record takes exactly `size` bytes.
bool read_bytes(const std::string& value, void* field, size_t size, bool whole = false);
template <class T>
bool read_record(const std::string& value, T& record, bool whole = false)
{
    return read_bytes(value, &record, sizeof(T), whole);
}
// Items joined by "|" (one more "|" at the end or not), each read by `item`
// (its index and text): at least `least` of them; a list shorter than
// `count` sets the items it gives, and items past `count` are dropped
// unread, as the program has always read its lists. The items
// are read into the caller's scratch and taken only when every one reads:
// `item` returns false after noting its refusal. `barAfterLast` says how
// the program writes the list, for the message.
bool read_list(const std::string& value, size_t count, size_t least, bool barAfterLast,
               const std::function<bool(size_t, const std::string&)>& item);
// A yes/no text: 1 or 0 in the forms of a whole number ("0x1", "01"), or
// "t", "true", "yes" or "f", "false" (an empty item is refused).
bool read_yes_no(const std::string& value, bool& field);

// Notes that a value was refused and what the key takes; false.
bool refuse_value(const std::string& takes);
// What the last refused value's key takes, cleared; empty when no value was
// refused since it was last taken.
std::string take_refusal();

// The pairs of a design line's value (the text after "NAME="), up to its
// comment.
struct DesignPairs {
    struct Pair {
        std::string key, value;
        // The value as the line wrote it, for a message: the last pair's
        // with the comment that follows it without a comma (" ////AQID" is
        // an empty value and a comment, shown as written).
        std::string written;
    };
    std::vector<Pair> pairs;
    bool stray = false;   // a piece that is no pair "key=value" (no "=", no key)
    std::string comment;  // from the blanks before its mark to the end of the line
};
// Whether a key holds a text.
using TextKey = std::function<bool(const std::string&)>;
DesignPairs split_design_pairs(const std::string& value, const TextKey& textKey = nullptr);
// Where the comment of a value begins (the blanks before its mark), and
// where the value's text ends without its blanks at the end.
size_t comment_start(const std::string& value, const TextKey& textKey = nullptr);
