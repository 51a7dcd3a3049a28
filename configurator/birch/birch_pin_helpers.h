// Pin-list helpers of the family databases, shared with the Cedar and Alder
// families.
#pragma once

#include <cstdint>
#include <vector>

#include "records.h"

// A pin table from its description, the pins in package order separated by
// blanks: "IOn" is an IO pad, any other name carries its kind after a colon
// ("VBAT:0").
std::vector<PinDef> parse_pin_table(const char* description);

// For each of the n IO numbers of ios, in order, appends to *out the first IO
// pad (kind 3) of pins with that IO number; numbers without such a pad add
// nothing. *out is appended to, never cleared.
void collect_pins_by_io(const std::vector<PinDef*>& pins, const int* ios, int n, std::vector<PinDef*>* out);

// A pad capability matrix: one row per IO from IO0, one bit per pin function,
// function f being bit 0x80 >> (f % 8) of byte f / 8. Rows are given as
// hexadecimal text (upper case), two digits a byte.
class PinCapabilityMatrix {
public:
    PinCapabilityMatrix(const char* const* hexRows, int ioCount, int functionCount);

    // The bytes of an IO's row, null outside the rows.
    const uint8_t* Row(int io) const;
    // False for an IO or a function outside the matrix.
    bool Supports(int io, int function) const;
    // How many functions below function the IO carries: its pad selector
    // value for that function.
    int FunctionsBelow(int io, int function) const;
    // How many IOs below io carry the function: the function's input
    // selector value for that IO.
    int IosBelow(int io, int function) const;

private:
    std::vector<std::vector<uint8_t>> rows_;
    int functionCount_;
};
