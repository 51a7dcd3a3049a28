// Which pin functions each Birch IO can carry (IO0 to IO41, functions 0 to
// 151), and the two selector values that derive from it.
#pragma once

#include <cstdint>

namespace Birch {

constexpr int kCapabilityBytes = 19;
// The 19 bytes of an IO's row, null outside IO0 to IO41: function f is bit
// 0x80 >> (f % 8) of byte f / 8.
const uint8_t* capability_row(int io);

// False for an IO outside 0 to 41 or a function outside 0 to 151.
bool io_supports(int io, int function);
// Position of the function in the list of functions of the IO: the value of
// the IO's output selector.
int output_index(int io, int function);
// Position of the IO in the list of IOs that carry the function: the value
// of the function's input selector.
int input_index(int io, int function);

}  // namespace Birch
