// Hands out single descriptors of the shader-resource heap that Dear ImGui's
// Direct3D 12 backend draws its textures from. A descriptor is named by its
// CPU and GPU handles (plain addresses here, so the allocator is ordinary
// code that runs without Direct3D).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

// A request that would corrupt the heap: all descriptors in use, or a
// handle that is not a descriptor of the heap or is free already.
struct DescriptorHeapError : std::logic_error {
    using std::logic_error::logic_error;
};

class SrvDescriptorAllocator {
public:
    // Takes over a heap of `count` descriptors, `increment` bytes apart,
    // starting at the given handles; every descriptor is free, and the first
    // allocation gets slot 0, the next slot 1.
    void create(uint64_t cpu_start, uint64_t gpu_start, uint32_t increment, int count);
    // The most recently freed slot, else the lowest never-used one.
    void alloc(uint64_t* cpu, uint64_t* gpu);
    void free(uint64_t cpu, uint64_t gpu);
    int free_count() const { return static_cast<int>(free_indices_.size()); }

private:
    uint64_t cpu_start_ = 0;
    uint64_t gpu_start_ = 0;
    uint32_t increment_ = 0;
    std::vector<int> free_indices_;  // a stack: its top is the last element
    std::vector<bool> in_use_;
};
