// What each key of Pinloom's own sections takes, written down here from what
// the peripherals, clock blocks and view state hold (field sizes, the
// editors' ranges, the records' lengths), never asked of the program; and
// the reading of a value by the forms a hand may write it in:
//
// - a decimal number, leading zeros read as decimal; a "0x" hexadecimal
//   number read as its value; "-1" where the key holds "none" (a pin);
// - a fraction only for a key that holds one ("5.5" is 5.5);
// - for a text key the text itself, at most as long as its field; for a
//   record the base64 text the program writes, at most the record's bytes;
// - for a list ("1|0|3") every item by its own kind, as many as the list has.
//
// Any other value is refused: no number ("fast", "O", ""), a number with
// text glued to it ("7o", "921_600", "9600bps", "1e3" for an integer),
// a value out of the key's range or too long for its field. What a hand may
// mean either way (blanks around a number, "+5", "0X1F", "1.0" for an
// integer, an exponent for a fraction, a record shorter than its field) is
// unsure: the program may read it as its value or refuse it.
#pragma once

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
    Record,  // base64 of at most `size` bytes ("." as padding)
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
};

struct KeyRange {
    Kind kind = Kind::Int;
    double lo = 0, hi = 0;                    // surely taken (Pin: -1 too)
    double refuseBelow = 0, refuseAbove = 0;  // refused below or above these; between them and [lo, hi] unsure
    bool positive = false;                    // Float: 0 and below are refused
    size_t size = 0;                          // Text: characters; Record: bytes; List: items; Bits: characters
    std::vector<Item> items;                  // List: one item kind per place, or one for every place
    bool trailingBar = false;                 // List: each item followed by "|"
    std::string takes;                        // what the key takes, as a message would say it
};

// The key's range in a chip line of `name` (a peripheral's name or a clock
// block's label) of the family, or in the view state (name "state"); null
// when the key is not known. Numbered keys ("0", "12") are asked for as "#".
// `model` picks the few sizes that differ by model.
const KeyRange* range_of(Family family, const std::string& model, const std::string& name, const std::string& key);

enum class Outcome { Read, Refused, Unsure };

struct Reading {
    Outcome outcome = Outcome::Refused;
    std::string decimal;  // Read or Unsure: the value as the program writes it (a plain decimal)
    std::string why;      // Refused or Unsure: what makes it so
};

// Reads `value` by the forms above.
Reading read_value(const KeyRange& range, const std::string& value);

const char* outcome_name(Outcome o);

}  // namespace values
