// Which pin functions each Cedar IO can carry (IO0 to IO41, functions 0 to
// 159), and the two selector values that derive from it.
#pragma once

#include "birch_pin_helpers.h"

namespace Cedar {

constexpr int kCapabilityBytes = 20;
// The matrix, built on first use: function f of an IO is bit 0x80 >> (f % 8)
// of byte f / 8 of its row.
const PinCapabilityMatrix& cedar_capabilities();

// False for an IO outside 0 to 41 or a function outside 0 to 159.
inline bool io_supports(int io, int function) { return cedar_capabilities().Supports(io, function); }
// Position of the function among the functions of the IO: the value of the
// IO's pad multiplexer; -1 when the IO cannot carry it.
int pad_index(int io, int function);
// Position of the IO among the IOs that carry the function: the value of
// the function's input selector; -1 when the IO cannot carry it.
int input_index(int io, int function);

}  // namespace Cedar
