#include "mem.h"

#include <cstring>

#include "log.h"

namespace elfscope {

bool MemRegion::Contains(uint32_t address, uint64_t length) const {
    if (address < base) return false;
    uint64_t offset = address - base;
    return offset <= size && length <= size - offset;
}

Mem& mem() {
    static Mem image;
    return image;
}

void Mem::Reset() {
    regions_.clear();
    extended_base_ = 0;
    bytes_written_ = 0;
    restricted_ = false;
}

void Mem::AddRegion(uint32_t base, uint32_t size) { regions_.push_back(std::make_unique<MemRegion>(base, size)); }

void Mem::SetupFamilyRegions(const std::string& series) {
    if (series.find("alder") != std::string::npos) {
        AddRegion(0x20000000, 0x10000);
        AddRegion(0x400A0000, 0x10000);
    } else if (series.find("birch") != std::string::npos) {
        AddRegion(0x20000000, 0x14000);
        AddRegion(0x40120000, 0x8000);
    }
}

MemRegion* Mem::FindRegion(uint32_t address, uint64_t size) {
    if (restricted_) {
        bool inside = address >= restriction_base_ &&
                      static_cast<uint64_t>(address - restriction_base_) + size <= restriction_size_;
        if (!inside) {
            LOG_ERR("Mem: memory range restricted: @0x%08x, size = %llu, %08x, %u", address,
                    static_cast<unsigned long long>(size), restriction_base_, restriction_size_);
            return nullptr;
        }
    }
    for (const auto& r : regions_)
        if (r->Holds(address)) return r.get();
    return nullptr;
}

uint8_t* Mem::Translate(uint32_t address, uint64_t size) {
    MemRegion* r = FindRegion(address, size);
    if (r == nullptr || !r->Contains(address, size)) return nullptr;
    return r->data.data() + (address - r->base);
}

void Mem::Write(uint32_t address, const uint8_t* bytes, size_t count) {
    MemRegion* r = FindRegion(address, count);
    if (r == nullptr) {
        LOG_ERR("Mem::Write: memory range error: @0x%08x, size = %d", address, static_cast<int>(count));
        return;
    }
    if (!r->Contains(address, count)) return;
    std::memcpy(r->data.data() + (address - r->base), bytes, count);
    bytes_written_ += count;
}

uint32_t read_u32(uint32_t address) {
    const uint8_t* b = mem().Translate(address, 4);
    if (b == nullptr) throw MemAccessException(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace elfscope
