// "check-heap": the operating system's heap_4 heap and the link layer's heap
// sections, and the interactive memory commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "function_db.h"
#include "mem.h"
#include "options.h"

namespace elfscope {

using FreeBlocks = std::vector<std::pair<uint32_t, uint32_t>>;  // (address, size) in list order

// The bytes a walk counted, and whether it met an error on the way: a figure
// counted by a walk with an error is never confirmed.
struct WalkCount {
    uint64_t bytes = 0;
    bool error = false;
};

// 0, or -1 when a heap variable is missing or the dump holds none of the heap.
int check_freertos_heap(const FunctionDb& db, const Options& opts);
// One allocated stretch: -1 when it is shorter than 16 bytes, -2 when a block
// error stopped the walk or what it read was lost from the dump, else 0.
int check_freertos_blocks(const FunctionDb& db, uint32_t start, uint32_t length, bool dump);

// The heap_4 block whose payload begins at the address (its header 8 bytes
// before it), when that header marks an allocated block that lies inside
// ucHeap; none otherwise (or when the heap's variables are missing).
std::optional<AddressRange> freertos_block_of(const FunctionDb& db, const Options& opts, uint32_t payload);
// The allocated heap_4 block whose payload holds the address or ends at it,
// found by following the blocks' sizes from the heap's start; none when no
// such block is met (or the heap's variables are missing).
std::optional<AddressRange> freertos_block_holding(const FunctionDb& db, const Options& opts, uint32_t address);

// 0; -1 when the heap descriptor is missing (or the dump holds none of it);
// -2 when it has another size.
int check_ll_heap(const FunctionDb& db, const Options& opts);
void check_ll_section(uint32_t descriptor, const Options& opts, int section);
// The free sizes summed in list order, from the section's first block. The
// list goes on past damaged blocks and blocks that overlap the next; it stops
// where it comes back to a block it has seen, leaves the section or goes
// down in address.
WalkCount collect_ll_free_blocks(uint32_t first, uint64_t section_end, FreeBlocks& blocks);
// The whole length when the walk reached the end of the stretch, else the
// bytes before the block that stopped it; an error also when what it read
// was lost from the dump.
WalkCount check_ll_blocks(uint32_t length, uint32_t start, bool dump);

// One line of the interactive prompt.
void run_heap_command(const FunctionDb& db, const std::string& line);

}  // namespace elfscope
