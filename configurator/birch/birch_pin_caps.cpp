/*
 * Holds a table of which functions each IO can carry, decoded at compile time from hex text into
 * 19 bytes per IO, and answers queries against it. io_supports tests one bit. output_index and
 * input_index count set bits to give the selector values that the pin emitter writes.
 */
#include "birch_pin_caps.h"

#include <array>

#include "birch_pin_functions.h"

namespace Birch {

namespace {

// One row per IO, 19 bytes as hexadecimal text.
constexpr const char* kRows[kIoCount] = {
    "FFFFFFFAAAAA48C000020FFFFFFF00000387E0",  // IO0
    "FFFFFFF5555524A000010FFFFFFE800003A7E0",  // IO1
    "FFFFFFFAAAA8909000008FFFFFFE40000397E0",  // IO2
    "FFFFFFF55556488800004FFFFFFE200003C7E0",  // IO3
    "FFFFFFFAAAA9268400002FFFFFFE10000387E0",  // IO4
    "FFFFFFF55554928200001FFFFFFE0800038FE0",  // IO5
    "FFFFFFFAAAAA4A8100020FFFFFFE04000387E0",  // IO6
    "FFFFFFF55555268080010FFFFFFE020003A7E0",  // IO7
    "FFFFFFFAAAA8928040008FFFFFFE01000397E0",  // IO8
    "FFFFFFF555564A8020004FFFFFFE008003C7E0",  // IO9
    "FFFFFFFAAAA9268010002FFFFFFE00400387E0",  // IO10
    "FFFFFFF55554918008001FFFFFFE0020038FE0",  // IO11
    "FFFFFFFAAAAA498004000FFFFFFE00100387E0",  // IO12
    "FFFFFFF55555258002000FFFFFFE00080387E0",  // IO13
    "FFFFFFFAAAA8918001000FFFFFFE00040387E0",  // IO14
    "FFFFFFF55556498000800FFFFFFE00021387E0",  // IO15
    "FFFFFFFAAAA9258000400FFFFFFE00010B87E0",  // IO16
    "FFFFFFF55554918000240FFFFFFE00008787E0",  // IO17
    "C8000000000000000000010000000000000000",  // IO18
    "D0000000000000000000020000000000000000",  // IO19
    "C4000000000000000000008000000000000000",  // IO20
    "FFFFFFFAAAAA488000100FFFFFFE00004387E0",  // IO21
    "FFFFFFF55555248000080FFFFFFE00002387E0",  // IO22
    "C0000000000000400000000000010000000000",  // IO23
    "C0000000000000200000000000008000000000",  // IO24
    "C0000000000000100000000000004000000000",  // IO25
    "C2000000000000000000004000000000000000",  // IO26
    "C1000000000000000000002000000000000000",  // IO27
    "C0800000000000000000001000000000000000",  // IO28
    "C0000000000000080000000000002000000000",  // IO29
    "C0000000000000040000000000001000000000",  // IO30
    "FFFFFFFAAAA8908200000FFFFFFE08000387E0",  // IO31
    "C0000000000000010000000000000400000000",  // IO32
    "C0000000000000008000000000000200000000",  // IO33
    "FFFFFFF555564B8040000FFFFFFE01000387E0",  // IO34
    "FFFFFFFAAAA9278020000FFFFFFE00800387E0",  // IO35
    "C0000000000000001000000000000040000000",  // IO36
    "C0000000000000000800000000000020000000",  // IO37
    "C0000000000000000400000000000010000000",  // IO38
    "C0000000000000000200000000000008000000",  // IO39
    "C0000000000000000100000000000004000000",  // IO40
    "C0000000000000000080000000000002000000",  // IO41
};

// Only '0' to '9' and uppercase 'A' to 'F' are handled; for example 'C' gives 12.
constexpr uint8_t hex_digit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Byte i comes from characters 2i and 2i+1, high digit first, so "A5" gives 0xA5.
constexpr std::array<std::array<uint8_t, kCapabilityBytes>, kIoCount> decode_rows()
{
    std::array<std::array<uint8_t, kCapabilityBytes>, kIoCount> t{};
    for (int io = 0; io < kIoCount; io++)
        for (int i = 0; i < kCapabilityBytes; i++)
            t[io][i] = (uint8_t)(hex_digit(kRows[io][2 * i]) << 4 | hex_digit(kRows[io][2 * i + 1]));
    return t;
}

// Being constexpr, the table is built during compilation and costs nothing at startup.
constexpr auto kTable = decode_rows();

}  // namespace

// Returns null outside IO0 to IO41.
const uint8_t* capability_row(int io) { return io >= 0 && io < kIoCount ? kTable[io].data() : nullptr; }

bool io_supports(int io, int function)
{
    if (io < 0 || io >= kIoCount || function < 0 || function >= kPinFunctionCount) return false;
    // For example, function 10 is byte 1 with mask 0x80 >> 2, which is 0x20.
    return (kTable[io][function / 8] & (0x80 >> (function % 8))) != 0;
}

// Counts the lower functions that the IO carries, without checking the function itself. If an IO
// carries functions 0, 3 and 5, function 5 gives 2.
int output_index(int io, int function)
{
    int index = 0;
    for (int f = 0; f < function; f++)
        if (io_supports(io, f)) index++;
    return index;
}

// Counts the lower IOs that carry the function. If IOs 2, 7 and 9 carry it, IO9 gives 2.
int input_index(int io, int function)
{
    int index = 0;
    for (int n = 0; n < io; n++)
        if (io_supports(n, function)) index++;
    return index;
}

}  // namespace Birch
