// Fixed-size structures of target memory, read through TargetRef as one block
// and taken apart by byte offset (little-endian, as the target stores them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mem.h"

namespace elfscope {

template <size_t N>
struct TargetStruct {
    uint8_t bytes[N];

    uint8_t u8(size_t at) const { return bytes[at]; }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }
    uint32_t u32(size_t at) const {
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
    }
    int32_t i32(size_t at) const { return static_cast<int32_t>(u32(at)); }
    int64_t i64(size_t at) const {
        return static_cast<int64_t>(u32(at) | (static_cast<uint64_t>(u32(at + 4)) << 32));
    }
};

// Reads N bytes at the address; MemAccessException (with size N) outside the image.
template <size_t N>
TargetStruct<N> read_struct(uint32_t address) {
    return TargetRef<TargetStruct<N>>(address).get();
}

// One field of a structure of N bytes at the address. The structure must lie
// in the image as a whole (else MemAccessException with size N, as for
// read_struct), but only the field's bytes are read, so that a result stands
// on the fields it takes and not on the rest of the structure.
template <typename T, size_t N>
T read_field(uint32_t address, uint32_t offset) {
    static_assert(sizeof(T) <= N, "a field lies inside its structure");
    if (mem().Translate(address, N) == nullptr) throw MemAccessException(address, N);
    return TargetRef<T>(address + offset).get();
}

// The words an exception entry pushes, in stack order.
struct ExceptionFrame {
    uint32_t r0, r1, r2, r3, r12, lr, pc, xpsr;
};
static_assert(sizeof(ExceptionFrame) == 32, "exception frame layout");

}  // namespace elfscope
