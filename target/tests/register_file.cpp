/*
 * Maps each access to its aligned 32-bit word and to a mask over the bytes it touches, so narrow
 * reads return only their lanes and narrow writes merge into the word. on_read sees the word
 * before masking, and on_write sees the whole merged word.
 */
#include "register_file.h"

namespace target_test {

namespace {
uint32_t lane_mask(uint32_t addr, unsigned size)
{
    // For example, size 2 at an address ending in 2 gives 0xFFFF shifted by 16, which is
    // 0xFFFF0000. Size 4 takes the first branch because shifting 1u by 32 is undefined.
    uint32_t bits = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    return bits << (8 * (addr & 3));
}
}  // namespace

uint32_t RegisterFile::read(uint32_t addr, unsigned size)
{
    uint32_t& word = words_[addr & ~3u];
    if (on_read) on_read(addr & ~3u, word);
    return (word & lane_mask(addr, size)) >> (8 * (addr & 3));
}

void RegisterFile::write(uint32_t addr, unsigned size, uint32_t value)
{
    uint32_t mask = lane_mask(addr, size);
    uint32_t& word = words_[addr & ~3u];
    word = (word & ~mask) | ((value << (8 * (addr & 3))) & mask);
    if (on_write) on_write(addr & ~3u, word);
}

}  // namespace target_test
