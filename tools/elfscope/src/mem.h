// The memory image filled from dump files, and typed reads of target memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace elfscope {

class MemAccessException : public std::exception {
public:
    MemAccessException(uint32_t address, size_t size) {
        std::snprintf(message_, sizeof message_, "memory access violation: @0x%08x, size = %zd", address, size);
    }
    const char* what() const noexcept override { return message_; }

private:
    char message_[100];
};

struct MemRegion {
    MemRegion(uint32_t b, uint32_t s) : base(b), size(s), data(s, 0) {}
    // True when [address, address + length) lies inside the region (no wrap-around).
    bool Contains(uint32_t address, uint64_t length) const;
    // True when the single byte at address lies inside the region.
    bool Holds(uint32_t address) const { return address >= base && address - base < size; }

    uint32_t base;
    uint32_t size;
    std::vector<uint8_t> data;
};

class Mem {
public:
    void AddRegion(uint32_t base, uint32_t size);
    void SetupFamilyRegions(const std::string& series);
    MemRegion* FindRegion(uint32_t address, uint64_t size);
    uint8_t* Translate(uint32_t address, uint64_t size);
    void Write(uint32_t address, const uint8_t* bytes, size_t count);
    int LoadHexLine(const std::string& line);

    void Restrict(uint32_t base, uint32_t size) {
        restricted_ = true;
        restriction_base_ = base;
        restriction_size_ = size;
    }
    void Unrestrict() { restricted_ = false; }

    const std::vector<std::unique_ptr<MemRegion>>& regions() const { return regions_; }
    uint32_t extended_base() const { return extended_base_; }
    // Bytes the dump records have written into the regions so far.
    uint64_t bytes_written() const { return bytes_written_; }

    // Drops every region and state (the image lives for the whole process;
    // tests that run several commands start from a clean image).
    void Reset();

private:
    std::vector<std::unique_ptr<MemRegion>> regions_;
    uint32_t extended_base_ = 0;
    uint64_t bytes_written_ = 0;
    bool restricted_ = false;
    uint32_t restriction_base_ = 0;
    uint32_t restriction_size_ = 0;
};

// The one memory image of the process.
Mem& mem();

// A typed pointer into target memory; every get() translates again.
template <typename T>
class TargetRef {
public:
    explicit TargetRef(uint32_t address) : address_(address) {}
    T get() const {
        const uint8_t* p = mem().Translate(address_, sizeof(T));
        if (p == nullptr) throw MemAccessException(address_, sizeof(T));
        T value;
        std::memcpy(&value, p, sizeof(T));
        return value;
    }
    uint32_t address() const { return address_; }

private:
    uint32_t address_;
};

// Reads a 32-bit little-endian word of the image, raising MemAccessException outside it.
uint32_t read_u32(uint32_t address);

}  // namespace elfscope
