// Byte streams that the simulated firmware writes into its RTT up-channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scenario.h"

namespace dapsim {

class StreamSource {
public:
    explicit StreamSource(StreamKind kind) : kind_(kind) {}

    // Fills dst with the next n bytes of the stream.
    void next(uint8_t *dst, size_t n);

    // Byte `index` of the counter stream: the little-endian 32-bit words
    // 0, 1, 2, ... one after the other.
    static uint8_t counter_byte(uint64_t index) {
        return uint8_t((uint32_t(index / 4) >> (8 * (index % 4))) & 0xFF);
    }

private:
    StreamKind kind_;
    uint64_t position_ = 0;
    uint32_t line_ = 0;
    std::string pending_;
};

}  // namespace dapsim
