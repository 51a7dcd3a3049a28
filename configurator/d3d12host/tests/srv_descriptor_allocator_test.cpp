// The shader-resource descriptor allocator as plain code: slot order, reuse
// of freed slots, a full heap and handles that are not the heap's.
#include <gtest/gtest.h>

#include "srv_descriptor_allocator.h"

namespace {

// Base addresses and stride of the heap: slot n is at base + n*32 on both the CPU and the GPU
// side, so slot 3 is CPU 0x10000 + 96.
constexpr uint64_t kCpuStart = 0x10000;
constexpr uint64_t kGpuStart = 0x7f0000000000;
constexpr uint32_t kIncrement = 32;
// With 64 slots, the CPU range ends before kCpuStart + 64*32 = 0x10800.
constexpr int kCount = 64;

struct Handles {
    uint64_t cpu = 0, gpu = 0;
};

// Reverses the handle layout: CPU 0x10040 gives 0x40 / 32 = slot 2.
uint64_t slot_of(const Handles& h) { return (h.cpu - kCpuStart) / kIncrement; }

struct SrvAllocator : ::testing::Test {
    // Each test gets a freshly created allocator, so no slot state carries over from one test to
    // the next.
    void SetUp() override { allocator.create(kCpuStart, kGpuStart, kIncrement, kCount); }
    Handles alloc()
    {
        Handles h;
        allocator.alloc(&h.cpu, &h.gpu);
        return h;
    }
    SrvDescriptorAllocator allocator;
};

TEST_F(SrvAllocator, HandsOutSlotsFromZeroUpWithMatchingHandles)
{
    for (uint64_t slot = 0; slot < 3; slot++) {
        const Handles h = alloc();
        EXPECT_EQ(h.cpu, kCpuStart + slot * kIncrement);
        EXPECT_EQ(h.gpu, kGpuStart + slot * kIncrement);
    }
    EXPECT_EQ(allocator.free_count(), kCount - 3);
}

TEST_F(SrvAllocator, AFreedSlotIsTheNextOneHandedOut)
{
    // a, b and c take slots 0, 1 and 2.
    const Handles a = alloc(), b = alloc(), c = alloc();
    allocator.free(b.cpu, b.gpu);
    EXPECT_EQ(slot_of(alloc()), 1u);
    // The most recently freed first, then the older one, then fresh slots.
    allocator.free(a.cpu, a.gpu);
    allocator.free(c.cpu, c.gpu);
    // a (slot 0) was freed before c (slot 2), so slot 2 comes back first: freed slots are reused
    // last in, first out.
    EXPECT_EQ(slot_of(alloc()), 2u);
    EXPECT_EQ(slot_of(alloc()), 0u);
    // Once no freed slots are left, allocation goes on from the first slot never handed out.
    EXPECT_EQ(slot_of(alloc()), 3u);
}

TEST_F(SrvAllocator, AFullHeapRefusesAndRecoversAfterAFree)
{
    std::vector<Handles> all;
    for (int i = 0; i < kCount; i++) all.push_back(alloc());
    EXPECT_EQ(slot_of(all.back()), uint64_t(kCount - 1));
    Handles h;
    // With all 64 slots taken, alloc throws and gives no handle.
    EXPECT_THROW(allocator.alloc(&h.cpu, &h.gpu), DescriptorHeapError);
    allocator.free(all[10].cpu, all[10].gpu);
    EXPECT_EQ(slot_of(alloc()), 10u);
}

TEST_F(SrvAllocator, HandlesThatAreNotTheHeapsAreRefusedAndChangeNothing)
{
    const Handles a = alloc();
    alloc();
    const struct {
        const char* what;
        uint64_t cpu, gpu;
    } foreign[] = {
        {"below the heap", kCpuStart - kIncrement, kGpuStart - kIncrement},
        {"past its end", kCpuStart + kCount * kIncrement, kGpuStart + kCount * kIncrement},
        {"far past its end", ~uint64_t(0), kGpuStart},
        {"inside a descriptor", a.cpu + 1, a.gpu + 1},
        {"GPU handle of another slot", a.cpu, a.gpu + kIncrement},
        {"slot never handed out", kCpuStart + 5 * kIncrement, kGpuStart + 5 * kIncrement},
    };
    // Each free must throw, and the free_count check below shows that none of them released a
    // slot.
    for (const auto& f : foreign) EXPECT_THROW(allocator.free(f.cpu, f.gpu), DescriptorHeapError) << f.what;
    allocator.free(a.cpu, a.gpu);
    EXPECT_THROW(allocator.free(a.cpu, a.gpu), DescriptorHeapError) << "freed twice";
    // Only the one real free counted.
    EXPECT_EQ(allocator.free_count(), kCount - 1);
    // a's slot 0 was the only one freed, so it comes back first; slot 1 is still held by the
    // unnamed second alloc, so the next fresh slot is 2.
    EXPECT_EQ(slot_of(alloc()), 0u);
    EXPECT_EQ(slot_of(alloc()), 2u);
}

}  // namespace
