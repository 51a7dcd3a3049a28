/*
 * Hands out slots of a descriptor heap, keeping free slots on a stack and an in-use flag for each
 * slot. create resets both. alloc pops a slot and turns it into handles (start plus slot times
 * increment). free maps the CPU handle back to its slot, checks it and pushes it.
 */
#include "srv_descriptor_allocator.h"

#include <string>

void SrvDescriptorAllocator::create(uint64_t cpu_start, uint64_t gpu_start, uint32_t increment, int count)
{
    cpu_start_ = cpu_start;
    gpu_start_ = gpu_start;
    increment_ = increment;
    free_indices_.clear();
    // Pushing from the highest slot down leaves 0 on top: for count 3 the stack is 2,1,0.
    for (int slot = count - 1; slot >= 0; slot--) free_indices_.push_back(slot);
    // A count of zero or below gives an empty heap, so every alloc throws.
    in_use_.assign(count > 0 ? count : 0, false);
}

void SrvDescriptorAllocator::alloc(uint64_t* cpu, uint64_t* gpu)
{
    if (free_indices_.empty())
        throw DescriptorHeapError("all " + std::to_string(in_use_.size()) +
                                  " shader-resource descriptors are in use");
    const int slot = free_indices_.back();
    free_indices_.pop_back();
    in_use_[slot] = true;
    *cpu = cpu_start_ + static_cast<uint64_t>(slot) * increment_;
    *gpu = gpu_start_ + static_cast<uint64_t>(slot) * increment_;
}

void SrvDescriptorAllocator::free(uint64_t cpu, uint64_t gpu)
{
    const uint64_t offset = cpu - cpu_start_;  // wraps for a handle below the heap
    // A zero increment yields an out-of-range slot, so the check below stops before its modulo
    // divides by zero. With start 1000, increment 32 and cpu 1064, the slot is 2.
    const uint64_t slot = increment_ ? offset / increment_ : in_use_.size();
    if (cpu < cpu_start_ || slot >= in_use_.size() || offset % increment_ != 0 ||
        gpu != gpu_start_ + slot * increment_)
        throw DescriptorHeapError("descriptor handle " + std::to_string(cpu) +
                                  " is not one of the shader-resource heap's");
    if (!in_use_[slot])
        throw DescriptorHeapError("shader-resource descriptor " + std::to_string(slot) + " is free already");
    in_use_[slot] = false;
    free_indices_.push_back(static_cast<int>(slot));
}
