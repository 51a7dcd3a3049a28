// Plain memory-mapped registers: 32-bit words that keep what is written,
// with narrower accesses merged into their word. Models hang their side
// effects on the two callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "emulator.h"

namespace target_test {

class RegisterFile : public MmioDevice {
public:
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, unsigned size, uint32_t value) override;

    uint32_t& operator[](uint32_t addr) { return words_[addr & ~3u]; }
    void clear() { words_.clear(); }

    // Called with the word address and the word after the write.
    std::function<void(uint32_t addr, uint32_t word)> on_write;
    // Called with the word address before a read; may change the word.
    std::function<void(uint32_t addr, uint32_t& word)> on_read;

private:
    std::map<uint32_t, uint32_t> words_;
};

}  // namespace target_test
