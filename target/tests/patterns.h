// Reproducible test data for flash images.
#pragma once

#include <cstdint>
#include <vector>

namespace target_test {

// Bytes from a small xorshift generator: different per seed, never all 0xFF.
inline std::vector<uint8_t> pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

}  // namespace target_test
