// What each key of Pinloom's own sections takes, written down here from what
// the peripherals, clock blocks and view state hold (field sizes, the
// editors' ranges, the records' lengths), never asked of the program; and
// the reading of a value by the forms a hand may write it in:
//
// - a decimal number, leading zeros read as decimal (however many); a "0x"
//   (or "0X") hexadecimal number read as its value, for a fraction key and
//   for each item of a list too; a minus sign where the key holds a
//   negative number ("-1", a pin not used; any int of a key without limit);
// - a fraction (digits, a point, digits) only for a key that holds one
//   ("5.5" is 5.5);
// - for a text key the text itself, at most as long as its field; for a
//   record base64 of at most the record's bytes, in the standard or the
//   URL-safe alphabet (mixed too), its last group padded with "." or "=" or
//   left short; a character of neither alphabet, a last group of one
//   character and padding after a whole group are refused;
// - for a list ("1|0|3") every item by its own kind, as many as the list has.
//
// A key whose editor sets no limit (the baud rate, an SPI's frequency, the
// sleep clock accuracy, a timer's frequency, compare value and watchdog
// timeout upwards, the views' scales upwards and origins) takes any number
// its field holds, an int or a float; but a timer's frequency and the
// watchdog's timeout give counts that the code writes into 32-bit fields
// (the compare value of the wrapping mode, the timer's clock divided by
// the frequency; the watchdog's count, 24 MHz times the timeout), and a
// value whose count leaves the field, where the code writes it, is out of
// range (judge_count).
//
// Any other value is refused: no number ("fast", "O", ""), a number with
// text glued to it ("7o", "921_600", "9600bps", "1e3"), blanks, a plus
// sign, a point in a whole number, an exponent, a value out of the key's
// range or too long for its field. (Blanks at the very end of a line, after
// its last value, are no part of that value: the value is read up to them,
// value_edits.cpp.) What the program has always read beyond
// these forms, and a hand may mean either way, is unsure: a record or list
// shorter than the program writes (it sets what it gives), items past a
// list's length (dropped), a bar after a list's last item or none, a word
// for a flag of a list, a text with blanks around it, minus zero.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace values {

// The family a key reads: "aldere" and "alderf" Alder, "birche" Birch,
// "cedare" and "cedarf" Cedar.
enum class Family { Alder, Birch, Cedar, None };
Family family_of(const std::string& familyKey);

enum class Kind {
    Int,     // a whole number in [lo, hi]
    Pin,     // an IO number, or -1 for none
    Float,   // a number that may hold a fraction
    Text,    // a text of at most `size` characters
    Record,  // base64 of at most `size` bytes
    List,    // `size` items joined by "|"
    Bits,    // `size` characters "0" or "1"
    Origin,  // two numbers "x,y"
};

// One item of a list.
struct Item {
    Kind kind;           // Int or Pin
    double lo, hi;       // surely taken
    double refuseBelow;  // a number below it is refused
    double refuseAbove;  // a number above it is refused
    bool flag = false;   // a flag item: the program writes 1 or 0
    bool ofPads = false;    // Pin: -1 or one of the model's IO pads
    std::vector<int> pads;  // Pin of a model: its IO pads' numbers, ascending
};

// A count that the code makes of the value and writes into a 32-bit field.
enum class Count { None, Compare, Watchdog };

struct KeyRange {
    Kind kind = Kind::Int;
    double lo = 0, hi = 0;                    // surely taken (Pin: -1 too)
    double refuseBelow = 0, refuseAbove = 0;  // refused below or above these; between them and [lo, hi] unsure
    bool positive = false;                    // Float: 0 and below are refused
    size_t size = 0;                          // Text: characters; Record: bytes; List: items; Bits: characters
    std::vector<Item> items;                  // List: one item kind per place, or one for every place
    bool trailingBar = false;                 // List: each item followed by "|"
    long long bits = 0;                       // Int, Bits: when not 0, the only bits the value may hold
    bool ofPads = false;                      // Pin: -1 or one of the model's IO pads
    std::vector<int> pads;                    // Pin of a model: its IO pads' numbers, ascending
    std::string takes;                        // what the key takes, as a message would say it
    Count count = Count::None;                // Float: the count the code makes of it
};

// The key's range in a chip line of `name` (a peripheral's name or a clock
// block's label) of the family, or in the view state (name "state"); null
// when the key is not known. Numbered keys ("0", "12") are asked for as "#",
// or as "#12" where a place's range differs by model (a GPIO pin that cannot
// wake the chip).
// `model` picks the few sizes that differ by model, and the IO pads a pin
// takes.
const KeyRange* range_of(Family family, const std::string& model, const std::string& name, const std::string& key);

enum class Outcome { Read, Refused, Unsure };

struct Reading {
    Outcome outcome = Outcome::Refused;
    std::string decimal;  // Read or Unsure: the value as the program writes it (a plain decimal)
    std::string why;      // Refused or Unsure: what makes it so
};

// Reads `value` by the forms above.
Reading read_value(const KeyRange& range, const std::string& value);

// A value read of a key whose count the code writes into a 32-bit field,
// judged where the code writes it: `line` the pairs of its line (key to
// value, as the program wrote them), `name` the line's name, `baseValue` the
// key's value in the base and `baseCode` the base's code, whose compare
// value tells the timer's clock. Other readings are returned as they are.
Reading judge_count(const KeyRange& range, const Reading& r, const std::map<std::string, std::string>& line,
                    const std::string& baseValue, const std::string& baseCode, const std::string& name);

const char* outcome_name(Outcome o);

}  // namespace values
