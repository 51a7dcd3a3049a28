// "check-heap": both heaps' bookkeeping against their free lists, the blocks
// between free blocks, and the interactive memory commands.
#include "heap_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <set>

#include "commands.h"
#include "console_input.h"
#include "dump_setup.h"
#include "log.h"
#include "mem.h"
#include "os_queues.h"
#include "read_audit.h"
#include "target_struct.h"

namespace elfscope {

namespace {

// heap_4 keeps a block's size in the low 31 bits of its size word and sets this top bit while the
// block is allocated, so 0x80000030 is an allocated 48-byte block.
constexpr uint32_t kAllocatedBit = 0x80000000u;
// A Link Layer free block carries kLlFreeTag in the half-word at offset 10 of its 12-byte header;
// an allocated block carries kLlUsedTag or kLlFreeingTag in the top half of its 4-byte header
// word.
constexpr uint16_t kLlFreeTag = 0xA55A, kLlUsedTag = 0x8338, kLlFreeingTag = 0xF00F;
constexpr const char* kBlockPrefix = "\t     ";
// A stretch payload of this size is most likely a software timer.
constexpr uint32_t kTimerSize = 40;

// Keeps the image's restriction window on while a walk follows heap links.
class RestrictWindow {
public:
    // A scope guard: the restriction lasts exactly as long as the object, so every return or break
    // out of a walk lifts it.
    RestrictWindow(uint32_t base, uint32_t size) { mem().Restrict(base, size); }
    ~RestrictWindow() { mem().Unrestrict(); }
    // Copying is deleted so that no second object can call Unrestrict for the same Restrict.
    RestrictWindow(const RestrictWindow&) = delete;
    RestrictWindow& operator=(const RestrictWindow&) = delete;
};

// The format attribute lets the compiler check each call's arguments against its format string.
void print_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_fail(const char* format, ...) {
    // vsnprintf cuts longer messages to 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_printf("[" RED_TEXT("FAIL") "] \t " RED_TEXT("corrupted!") " %s\n", text);
}

// A finding of damage, like a confirmation, is told only when the reads it
// rests on met no unknown byte; else what the dump lacked is told in its
// place (a log cut inside a heap reads as zeros after the cut).
const char kFreeList[] = "the free list";

// False, after its error line, when a block's size (read with `header`)
// runs past the rest of its stretch, or is 0 and would hold the walk in place.
bool block_size_fits(const ReadAudit& header, uint32_t address, uint32_t size, uint32_t remaining) {
    // Example: with 100 bytes left in the stretch, a size of 120 stops the walk here.
    if (size > remaining) {
        if (header.Confirms(kBlockPrefix, format_text("block @%08x", address)))
            LOG_ERR("%sblock @%08x size is too large (%u bytes)", kBlockPrefix, address, size);
        return false;
    }
    // A zero size would leave the caller's address unchanged, so its loop would read the same
    // header forever.
    if (size == 0) {
        if (header.Confirms(kBlockPrefix, format_text("block @%08x", address)))
            LOG_ERR("%sblock @%08x size is zero", kBlockPrefix, address);
        return false;
    }
    return true;
}

// Closes a stretch whose walk met an error, with what it walked.
void print_not_confirmed(uint32_t walked, uint32_t length) {
    // Printed as a warning because the walk stopped early, so the stretch is neither confirmed nor
    // fully judged.
    LOG_WARN("%snot confirmed: %u of %u bytes walked", kBlockPrefix, walked, length);
}

// Only 4-byte alignment is tested, for the debug lines of the Link Layer free list.
const char* aligned(uint32_t address) { return (address & 3) == 0 ? "OK" : "BAD"; }

// The sum is taken in 64 bits so that it cannot wrap: 0xFFFFFFF0 + 0x20 gives 0x100000010, not
// 0x10.
uint64_t block_end(uint32_t address, uint32_t size) { return static_cast<uint64_t>(address) + size; }

// The rules of a free list sorted by address, for the block at `address`
// that the list reaches after `blocks`: it lies above the block before it,
// which must end at or before it. False when the walk cannot go on; broken
// is set at every rule the list breaks.
bool free_block_follows(const ReadAudit& walk, const FreeBlocks& blocks, uint32_t address, bool before_reported,
                        bool& broken) {
    // The first block of a list has no block before it to compare with.
    if (blocks.empty()) return true;
    const auto& [before, before_size] = blocks.back();
    // A block at or below the previous one breaks the address order that the overlap and stretch
    // logic depend on, so the walk ends here.
    if (address <= before) {
        if (walk.Confirms("\t ", kFreeList))
            LOG_ERR("\t free list broken: block @%08x is not above block @%08x before it", address, before);
        broken = true;
        return false;
    }
    // Example: a block @1000 of 0x40 bytes ends at 1040, so a next block @1020 overlaps it. The
    // list is marked broken but the walk goes on. The test is skipped when the previous block was
    // already reported as running past the end.
    if (!before_reported && block_end(before, before_size) > address) {
        if (walk.Confirms("\t ", kFreeList))
            LOG_ERR("\t free list broken: block @%08x of %u bytes runs past the next free block @%08x", before,
                    before_size, address);
        broken = true;
    }
    return true;
}

// False, after its error line, when the free block runs past the end of its
// heap (or heap section).
bool free_block_inside(const ReadAudit& walk, uint32_t address, uint32_t size, uint64_t end, const char* heap) {
    // The caller keeps walking after a false result and uses it as before_reported for the next
    // block, so each overrun is told only once.
    if (block_end(address, size) <= end) return true;
    if (walk.Confirms("\t ", kFreeList))
        LOG_ERR("\t free list broken: block @%08x of %u bytes runs past the end of the %s @%08llx", address, size,
                heap, static_cast<unsigned long long>(end));
    return false;
}

// The allocated stretches between the free blocks, from start on, and the one
// from the last free block to end when end lies beyond it (an end of 0 stops
// at the last free block).
template <typename Check>
void check_stretches(uint32_t start, uint64_t end, const FreeBlocks& blocks, Check check) {
    // Logs the stretch, then hands its start and length to the caller's check.
    auto stretch = [&](uint32_t from, uint32_t to) {
        LOG_PROGRESS("\t checking allocated heap @[%08x..%08x) (%u bytes):", from, to, to - from);
        check(from, to - from);
    };
    // The cursor is 64-bit because block_end can exceed 32 bits.
    uint64_t cursor = start;
    for (const auto& [address, size] : blocks) {
        // Example: start 0x1000, free blocks {0x1100, 0x20} and {0x1200, 0x40}, end 0x1300 give
        // the stretches [0x1000..0x1100), [0x1120..0x1200) and [0x1240..0x1300). Free blocks that
        // touch leave no stretch between them.
        if (address > cursor) stretch(static_cast<uint32_t>(cursor), address);
        cursor = block_end(address, size);
    }
    // An end of 0 is never above the cursor, so no trailing stretch is checked.
    if (end > cursor) stretch(static_cast<uint32_t>(cursor), static_cast<uint32_t>(end));
}

// A field of the link layer's heap descriptor. The descriptor is read whole,
// so that one outside the image fails as a whole, but a section's figures
// stand only on the bytes of its own fields.
template <typename T>
T descriptor_field(uint32_t descriptor, uint32_t offset) {
    // The whole-descriptor read happens only when Translate cannot map all 56 bytes. Otherwise
    // only the requested field is read, so an open ReadAudit counts just that field's bytes.
    if (mem().Translate(descriptor, 56) == nullptr) read_struct<56>(descriptor);
    return TargetRef<T>(descriptor + offset).get();
}

}  // namespace

// Walks the allocated heap_4 blocks of one stretch by their size words, block after block. Returns
// -1 when the stretch is under 16 bytes, -2 when the walk stopped or its reads met unknown bytes,
// and 0 otherwise.
int check_freertos_blocks(const FunctionDb& db, uint32_t start, uint32_t length, bool dump) {
    const char* p = kBlockPrefix;
    if (length < 16) {
        LOG_ERR("%sblock @%08x too small (%u bytes)", p, start, length);
        return -1;
    }
    // This audit spans the whole walk. Each header also gets its own audit, so a single block's
    // error is told only when that header read was whole.
    ReadAudit audit;
    uint32_t address = start;
    uint32_t remaining = length;
    bool stopped = false;
    // The loop ends once 16 or fewer bytes are left. Example: a 48-byte stretch holding a 32-byte
    // block stops after that block, and the stretch still counts as fully walked.
    while (remaining > 16) {
        ReadAudit header;
        // Reads the size word at offset 4 of the block's 8-byte header.
        uint32_t word = read_field<uint32_t, 8>(address, 4);
        if ((word & kAllocatedBit) == 0) {
            if (header.Confirms(p, format_text("block @%08x", address)))
                LOG_ERR("%sblock @%08x allocated bit is missing", p, address);
            stopped = true;
            break;
        }
        // The size includes the 8-byte header, so a size of 48 leaves a 40-byte payload.
        uint32_t size = word & ~kAllocatedBit;
        if (!block_size_fits(header, address, size, remaining)) {
            stopped = true;
            break;
        }
        LOG_INFO("%sblock @%08x, %u bytes, seems ok", p, address, size);
        if (dump) {
            // The dump skips the header and shows at most 64 payload bytes.
            uint32_t payload = size > 8 ? size - 8 : 0;
            print_target_bytes(address + 8, std::min<uint32_t>(payload, 64));
            // Only blocks of exactly 48 bytes, a 40-byte payload, are shown as possible timers.
            if (payload == kTimerSize) {
                LOG_INFO("guess this is a Timer (may be wrong):");
                ReadAudit shown(true);  // a guess, no part of the stretch's figure
                print_timer(db, address + 8, "    ", false);
            }
            log_printf("\n");
        }
        // This cannot underflow, because block_size_fits has ensured size <= remaining.
        remaining -= size;
        address += size;
    }
    // When stopped, only the bytes before the failing block count as walked.
    uint32_t walked = stopped ? address - start : length;
    // Missing data takes precedence. Confirms then tells what was lacking, and the not-confirmed
    // line is not printed.
    if (!audit.Confirms(p, format_text("%u of %u bytes walked", walked, length))) return -2;
    if (stopped) {
        print_not_confirmed(walked, length);
        return -2;
    }
    LOG_OK("%sit seems ok", p);
    return 0;
}

// Finds the heap_4 block whose payload starts at `payload`. Example: payload 0x20001008 has its
// header at 0x20001000; a size word of 0x80000030 gives the range [0x20001000..0x20001030).
std::optional<AddressRange> freertos_block_of(const FunctionDb& db, const Options& opts, uint32_t payload) {
    const VarInfo* heap = find_os_variable(db, opts, "ucHeap");
    // A payload below the header's size (a pointer read as 0 from memory the
    // dump lacks) has no header before it.
    if (heap == nullptr || payload < 8) return std::nullopt;
    uint64_t header = uint64_t{payload} - 8;
    // The whole 8-byte header must lie inside ucHeap.
    if (header < heap->address || header + 8 > block_end(heap->address, heap->size)) return std::nullopt;
    uint32_t word = read_field<uint32_t, 8>(static_cast<uint32_t>(header), 4);
    uint64_t end = header + (word & ~kAllocatedBit);
    // end <= payload rejects sizes of 8 or less, zero included, and a free block is never
    // returned.
    if ((word & kAllocatedBit) == 0 || end <= payload || end > block_end(heap->address, heap->size))
        return std::nullopt;
    return AddressRange{header, end};
}

// Finds the allocated heap_4 block that contains `address` by walking every block from the start
// of the heap.
std::optional<AddressRange> freertos_block_holding(const FunctionDb& db, const Options& opts, uint32_t address) {
    const VarInfo* heap = find_os_variable(db, opts, "ucHeap");
    if (heap == nullptr) return std::nullopt;
    // heap_4 lays its blocks one after the other from the heap's first
    // 8-byte aligned address.
    uint64_t heap_end = block_end(heap->address, heap->size);
    // Rounds up to 8: 0x20000004 becomes 0x20000008. The loop needs room for a whole 8-byte
    // header.
    for (uint64_t at = (uint64_t{heap->address} + 7) & ~uint64_t{7}; at + 8 <= heap_end;) {
        uint32_t word = read_field<uint32_t, 8>(static_cast<uint32_t>(at), 4);
        uint64_t size = word & ~kAllocatedBit;
        // A size below a header, or one that runs past the heap, means the chain cannot be
        // followed, so the search gives up rather than guess.
        if (size < 8 || at + size > heap_end) return std::nullopt;
        // Example: a block at 0x1000 of 0x20 bytes matches addresses 0x1009 through 0x1020.
        if (address > at + 8 && address <= at + size) {
            // An address inside a free block has no owner to report.
            if ((word & kAllocatedBit) == 0) return std::nullopt;
            return AddressRange{at, at + size};
        }
        at += size;
    }
    return std::nullopt;
}

// Checks heap_4's counters against its free list, then walks each allocated stretch between the
// free blocks. It returns -1 only when a variable is missing, otherwise 0 whatever it finds.
int check_freertos_heap(const FunctionDb& db, const Options& opts) {
    LOG_PROGRESS("start checking FreeRTOS heap (heap_4)");
    const VarInfo* heap = find_os_variable(db, opts, "ucHeap");
    const VarInfo* start = find_os_variable(db, opts, "xStart");
    const VarInfo* end = find_os_variable(db, opts, "pxEnd");
    const VarInfo* free_bytes = find_os_variable(db, opts, "xFreeBytesRemaining");
    const VarInfo* minimum = find_os_variable(db, opts, "xMinimumEverFreeBytesRemaining");
    if (heap == nullptr || start == nullptr || end == nullptr || free_bytes == nullptr || minimum == nullptr) {
        LOG_ERR("could not find full information about FreeRTOS heap (`heap_4.c`).");
        return -1;
    }
    LOG_OK("\t total size = %u bytes", heap->size);
    // `figures` stays open through both counter reads, so the comparison below rests on both of
    // them.
    ReadAudit figures;
    uint32_t least = TargetRef<uint32_t>(minimum->address).get();
    // `free_list` stays open through the list walk, so its final figure covers xFreeBytesRemaining
    // and every link read.
    ReadAudit free_list;
    uint32_t remaining = TargetRef<uint32_t>(free_bytes->address).get();
    // An empty branch: Confirms has already told what the dump lacked.
    if (!figures.Confirms("\t ", format_text("xMinimumEverFreeBytesRemaining = %u", least))) {
    } else if (remaining >= least) {
        LOG_OK("\t xMinimumEverFreeBytesRemaining = %u", least);
    } else {
        LOG_ERR("\t xMinimumEverFreeBytesRemaining(%u) vs xFreeBytesRemaining (%u)", least, remaining);
    }

    // heap_4 keeps its free blocks in address order; the list ends with the
    // end marker, a block of size 0 in the heap's last 8 aligned bytes.
    uint64_t heap_end = block_end(heap->address, heap->size);
    // Example: a heap at 0x20000004 of 0x1000 bytes ends at 0x20001004. Subtracting 8 gives
    // 0x20000FFC, which rounds down to 0x20000FF8.
    uint32_t end_marker = static_cast<uint32_t>((heap_end - 8) & ~uint64_t{7});
    FreeBlocks blocks;
    uint64_t sum = 0;
    bool broken = false;
    bool ended = false;
    ReadAudit walk;
    // The first free block is the next pointer at offset 0 of xStart.
    uint32_t next = read_field<uint32_t, 8>(start->address, 0);
    {
        // Link reads are restricted to ucHeap only inside this block. The restriction is lifted
        // before the stretches are checked.
        RestrictWindow window(heap->address, heap->size);
        std::set<uint32_t> seen;
        bool before_reported = false;
        while (next != 0) {
            // Without this set, a circular list would be walked forever.
            if (!seen.insert(next).second) {
                if (walk.Confirms("\t ", kFreeList))
                    LOG_ERR("\t free list broken: block @%08x occurred more than once", next);
                broken = true;
                break;
            }
            if (!free_block_follows(walk, blocks, next, before_reported, broken)) break;
            // A free block's header holds the next pointer at offset 0 and the size at offset 4.
            auto block = read_struct<8>(next);
            uint32_t size = block.u32(4);
            LOG_INFO("found freed block @%08x, %u bytes", next, size);
            // Marks a block that runs past the heap, so the next block's overlap test is skipped
            // for it.
            before_reported = !free_block_inside(walk, next, size, heap_end, "heap");
            broken = broken || before_reported;
            blocks.emplace_back(next, size);
            sum += size;
            next = block.u32(0);
        }
        // A break leaves next non-zero, so a list cut short is not also reported as missing its
        // end marker.
        ended = next == 0;
    }
    if (ended && (blocks.empty() || blocks.back().first != end_marker)) {
        if (!walk.Confirms("\t ", kFreeList)) {
        } else if (blocks.empty())
            LOG_ERR("\t free list broken: it is empty, without the end marker @%08x", end_marker);
        else
            LOG_ERR("\t free list broken: it ends at block @%08x, not at the end marker @%08x", blocks.back().first,
                    end_marker);
        broken = true;
    }
    // The sum is kept in 64 bits so that many large sizes cannot overflow it.
    if (!free_list.Confirms("\t ", format_text("xFreeBytesRemaining = %u, %llu is collected", remaining,
                                               static_cast<unsigned long long>(sum)))) {
    } else if (sum != remaining) {
        LOG_ERR("\t xFreeBytesRemaining = %u, but %llu is collected", remaining, static_cast<unsigned long long>(sum));
    } else if (broken) {
        LOG_WARN("\t not confirmed: xFreeBytesRemaining = %u, %llu is collected", remaining,
                 static_cast<unsigned long long>(sum));
    } else {
        LOG_OK("\t confirmed: xFreeBytesRemaining = %u", remaining);
    }
    // With an end of 0, the last stretch stops at the last free block, which is the end marker
    // when the list is intact.
    check_stretches(heap->address, 0, blocks, [&](uint32_t at, uint32_t length) {
        check_freertos_blocks(db, at, length, opts.memory_wanted);
    });
    return 0;
}

// Walks the Link Layer free list of one section from `first`. Each 12-byte header holds next at 0,
// prev at 4, a 16-bit size at 8 and the tag at 10. prev must name the block visited before. The
// result carries the summed sizes and whether any rule was broken.
WalkCount collect_ll_free_blocks(uint32_t first, uint64_t section_end, FreeBlocks& blocks) {
    uint32_t previous = 0;
    WalkCount sum;
    ReadAudit walk;
    std::set<uint32_t> seen;
    bool before_reported = false;
    for (uint32_t address = first; address != 0;) {
        if (!seen.insert(address).second) {
            if (walk.Confirms("\t ", kFreeList))
                LOG_ERR("\t free list broken: block @%08x occurred more than once", address);
            sum.error = true;
            break;
        }
        // The list starts at the section's start, so every block must lie at or above `first`,
        // with its whole 12-byte header inside the section.
        if (address < first || block_end(address, 12) > section_end) {
            if (walk.Confirms("\t ", kFreeList))
                LOG_ERR("\t free list broken: block @%08x lies outside the section @[%08x..%08llx)", address, first,
                        static_cast<unsigned long long>(section_end));
            sum.error = true;
            break;
        }
        if (!free_block_follows(walk, blocks, address, before_reported, sum.error)) break;
        auto block = read_struct<12>(address);
        uint32_t prev = block.u32(4);
        uint32_t next = block.u32(0);
        uint16_t size = block.u16(8);
        uint16_t tag = block.u16(10);
        LOG_DBG("\t free block @ %08x(%s)  %08x(%s) <-.-> %08x(%s) %04x s=%d", address, aligned(address), prev,
                aligned(prev), next, aligned(next), tag, size);
        bool bad = (address & 3) != 0 || (prev & 3) != 0 || (next & 3) != 0;
        if (size % 4 != 0) {
            LOG_DBG("\t invalid size");
            bad = true;
        }
        if (tag != kLlFreeTag) {
            LOG_DBG("\t corrupted!!");
            bad = true;
        }
        bool linked_wrong = prev != previous;
        if (linked_wrong) LOG_DBG("\t ->prev != prev");
        // When the reads were incomplete, only the error flag is set; Confirms has already said
        // what was missing.
        if ((linked_wrong || bad) && !walk.Confirms("\t ", kFreeList)) {
            sum.error = true;
        } else if (linked_wrong || bad) {
            // Example: address 0x20001234 minus 8 gives 0x2000122C, which is aligned down to 16 as
            // 0x20001220.
            uint32_t from = (address - 8) & ~15u;
            LOG_ERR("\t data corruption detected (around 0x%08x), dump from 0x%08x:", address, from);
            // The dump is capped at 4096 bytes, even for a large size.
            print_target_bytes(from, std::min<uint32_t>(size, 4096));
            log_printf("\n");
            sum.error = true;
        }
        before_reported = !free_block_inside(walk, address, size, section_end, "section");
        sum.error = sum.error || before_reported;
        blocks.emplace_back(address, size);
        sum.bytes += size;
        previous = address;
        address = next;
    }
    return sum;
}

// Walks one allocated Link Layer stretch. Each 4-byte header holds the size in its low 16 bits and
// the tag in its high 16 bits. The result is the bytes walked and whether any block was wrong.
WalkCount check_ll_blocks(uint32_t length, uint32_t start, bool dump) {
    const char* p = kBlockPrefix;
    if (length < 4) {
        LOG_ERR("%sblock @%08x too small (%u bytes)", p, start, length);
        // Nothing was walked.
        return {0, true};
    }
    ReadAudit audit;
    // If the walk never stops, the whole length counts as walked.
    WalkCount count{length, false};
    uint32_t address = start;
    uint32_t remaining = length;
    // The walk ends when 4 or fewer bytes remain.
    while (remaining > 4) {
        ReadAudit header_read;
        uint32_t header = TargetRef<uint32_t>(address).get();
        uint32_t size = header & 0xFFFF;
        uint16_t tag = static_cast<uint16_t>(header >> 16);
        if (!block_size_fits(header_read, address, size, remaining)) {
            // Only the bytes before the failing block count.
            count = {address - start, true};
            break;
        }
        if (tag == kLlUsedTag) {
            LOG_INFO("%sblock @%08x, %u bytes, seems ok", p, address, size);
        } else if (tag == kLlFreeingTag) {
            LOG_WARN("%sblock @%08x is freeing or freed! (%u bytes)", p, address, size);
        } else {
            if (header_read.Confirms(p, format_text("block @%08x", address)))
                LOG_ERR("%sblock @%08x corrupted (%u bytes)", p, address, size);
            // An unknown tag is an error, but its size is still trusted to go on to the next
            // block.
            count.error = true;
        }
        if (dump) {
            // This dump starts at the header itself and shows at most 64 bytes.
            print_target_bytes(address, std::min<uint32_t>(size > 4 ? size - 4 : 0, 64));
            log_printf("\n");
        }
        remaining -= size;
        address += size;
    }
    uint32_t walked = static_cast<uint32_t>(count.bytes);
    if (!audit.Confirms(p, format_text("%u of %u bytes walked", walked, length)))
        count.error = true;
    else if (count.error)
        print_not_confirmed(walked, length);
    else
        LOG_OK("%sit seems ok", p);
    return count;
}

// Section i's figures come from the 56-byte descriptor: a 32-bit start at 24+4i, a 16-bit size at
// 36+2i and a 16-bit allocated count at 42+2i, for i from 0 to 2.
void check_ll_section(uint32_t descriptor, const Options& opts, int i) {
    // Everything the section's figures stand on: the descriptor, the free
    // list and the allocated blocks.
    ReadAudit section;
    uint32_t size = descriptor_field<uint16_t>(descriptor, 36 + 2 * i);
    // If the size rests on unknown bytes, nothing in the section can be judged.
    if (!section.Confirms("\t ", format_text("heap section #%d", i))) return;
    // Any section under 100 bytes is reported as corrupted and not walked.
    if (size < 100) {
        print_fail("heap size = %d bytes.", static_cast<int>(size));
        return;
    }
    uint32_t allocated = descriptor_field<uint16_t>(descriptor, 42 + 2 * i);
    LOG_INFO("\t size = %d bytes, allocated = %d bytes (%.1f%%)", static_cast<int>(size), static_cast<int>(allocated),
             allocated * 100.0 / size);
    uint32_t start = descriptor_field<uint32_t>(descriptor, 24 + 4 * i);
    uint64_t end = block_end(start, size);
    FreeBlocks blocks;
    WalkCount free = collect_ll_free_blocks(start, end, blocks);
    unsigned long long free_bytes = free.bytes;
    // Allocated plus free should equal the section size.
    uint64_t accounted = allocated + free.bytes;
    // Negative when the descriptor counts more allocated bytes than the section holds.
    int expected_free = static_cast<int>(size) - static_cast<int>(allocated);
    std::string free_figure = format_text("%llu bytes is collected as free (expected %d bytes)", free_bytes, expected_free);
    if (!section.Confirms("\t ", free_figure)) {
    } else if (accounted > size || accounted + 4 < size) {
        print_fail("%llu bytes is collected as free (expected %d bytes).", free_bytes, expected_free);
    } else if (accounted != size) {
        LOG_WARN("\t %llu bytes is collected as free (expected %d bytes).", free_bytes, expected_free);
    } else if (free.error) {
        LOG_WARN("\t not confirmed: %llu bytes is collected as free (expected %d bytes).", free_bytes, expected_free);
    } else {
        LOG_OK("\t it seems OK: all freed blocks are confirmed.");
    }
    WalkCount used;
    // Unlike the FreeRTOS walk, the real end is passed here, so the bytes after the last free
    // block are checked too.
    check_stretches(start, end, blocks, [&](uint32_t at, uint32_t length) {
        WalkCount stretch = check_ll_blocks(length, at, opts.memory_wanted);
        used.bytes += stretch.bytes;
        used.error = used.error || stretch.error;
    });
    // The stretches lie between the free blocks: a broken free list leaves
    // them as unsure as its own figure.
    unsigned long long used_bytes = used.bytes;
    std::string used_figure = format_text("%llu bytes is collected as allocated (expected %u bytes)", used_bytes, allocated);
    if (!section.Confirms("\t ", used_figure)) {
    } else if (used.bytes != allocated) {
        LOG_WARN("\t %llu bytes is collected as allocated (expected %u bytes).", used_bytes, allocated);
    } else if (used.error || free.error) {
        LOG_WARN("\t not confirmed: %llu bytes is collected as allocated (expected %u bytes).", used_bytes, allocated);
    } else {
        LOG_OK("\t it seems OK: allocated bytes are confirmed");
    }
}

// Returns -1 without the descriptor, -2 when it is not the 56 bytes that descriptor_field reads,
// and 0 otherwise, whatever the sections show.
int check_ll_heap(const FunctionDb& db, const Options& opts) {
    LOG_PROGRESS("start checking Link Layer heap");
    const VarInfo* descriptor = find_platform_variable(db, "mss");
    if (descriptor == nullptr) {
        LOG_ERR("internal information is missing");
        return -1;
    }
    if (descriptor->size != 56) {
        LOG_ERR("internal error");
        return -2;
    }
    for (int i = 0; i < 3; ++i) {
        LOG_PROGRESS("check heap section #%d", i);
        check_ll_section(descriptor->address, opts, i);
    }
    return 0;
}

namespace {

// Scans byte by byte, so unaligned positions are tried too, and reports only the first match. The
// value is cut to T, so find16 with 0x12345 looks for 0x2345.
template <typename T>
void find_value(uint32_t start, uint32_t end, uint32_t value) {
    // An unknown byte may have held the value, or made it seem there.
    ReadAudit audit;
    T wanted = static_cast<T>(value);
    for (uint32_t at = start; at < end; ++at) {
        if (TargetRef<T>(at).get() == wanted) {
            if (audit.Confirms("", format_text("found: @%08x", at))) LOG_OK("found: @%08x", at);
            return;
        }
    }
    if (audit.Confirms("", "not found")) LOG_ERR("not found\n");
}

// A guess at the layout of a raw range. Each position is tried first as a free header (tag at
// offset 10), then as an allocated header (size at 0, tag at 2). A match skips ahead by its size,
// and anything else advances one byte.
void heap_walk(uint32_t start, uint32_t end) {
    ReadAudit audit(true);
    RestrictWindow window(start, end - start);
    bool in_unknown = false;
    for (uint32_t at = start; at < end;) {
        uint32_t step = 1;
        if (TargetRef<uint16_t>(at + 10).get() == kLlFreeTag) {
            uint32_t size = TargetRef<uint16_t>(at + 8).get();
            uint32_t prev = TargetRef<uint32_t>(at + 4).get();
            LOG_INFO("possible free block @ %08x: s=%d, %08x <--> %08x", at, static_cast<int>(size), prev,
                     TargetRef<uint32_t>(at).get());
            step = size;
            in_unknown = false;
        } else {
            uint16_t tag = TargetRef<uint16_t>(at + 2).get();
            if (tag == kLlUsedTag || tag == kLlFreeingTag) {
                uint32_t size = TargetRef<uint16_t>(at).get();
                if (tag == kLlUsedTag)
                    LOG_INFO("possible alloc block @ %08x: s=%d", at, static_cast<int>(size));
                else
                    LOG_ERR("already freed block @ %08x: s=%d", at, static_cast<int>(size));
                step = size;
                in_unknown = false;
            } else {
                // A run of unrecognised bytes is reported once, at its first byte.
                if (!in_unknown) LOG_WARN("unknown item @ %08x", at);
                in_unknown = true;
            }
        }
        at += std::max<uint32_t>(step, 1);  // a size of 0 would hold the walk in place
    }
    // A single confirmation covers every item listed above.
    audit.Confirms("", "the items above");
}

}  // namespace

// The first word picks the command. Addresses need a 0x prefix, and dump lengths are decimal. A
// heap_walk with bad parameters does nothing and prints no error.
void run_heap_command(const FunctionDb&, const std::string& line) {
    size_t space = line.find(' ');
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    unsigned a = 0, b = 0, c = 0;
    int length = 0;
    if (word == "heap_walk") {
        if (std::sscanf(rest.c_str(), "0x%x 0x%x", &a, &b) == 2) heap_walk(a, b);
    } else if (word == "find32" || word == "find16" || word == "find8") {
        if (std::sscanf(rest.c_str(), "0x%x 0x%x 0x%x", &a, &b, &c) != 3) {
            LOG_ERR("param error");
        } else if (word == "find32") {
            find_value<uint32_t>(a, b, c);
        } else if (word == "find16") {
            find_value<uint16_t>(a, b, c);
        } else {
            find_value<uint8_t>(a, b, c);
        }
    } else if (word == "dump8" || word == "dump32") {
        if (std::sscanf(rest.c_str(), "0x%x %d", &a, &length) != 2)
            LOG_ERR("param error");
        else if (word == "dump8")
            print_target_bytes(a, length);
        else
            print_target_words(a, length, 0);
    } else {
        LOG_ERR("unknown command");
    }
}

// Loads the bundle, the optional app and the dumps, checks both heaps, and then, when interactive,
// runs one typed command per line until input ends. A failed parse of the options returns 0.
int cmd_check_heap(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    if (!opts.Parse(argc, argv)) return 0;
    bool noos = is_noos(opts);
    if (noos && opts.app_path.empty()) LOG_WARN("NoOS: -app param is missing or incorrect");
    FunctionDb db;
    if (!load_command_bundle(db, opts)) return -3;
    if (!opts.app_path.empty() && !db.LoadApp(opts.app_path, false, noos)) return kAppUnreadable;
    RegisterSet regs;
    if (!load_command_dumps(opts, regs)) return kDumpUnreadable;
    check_freertos_heap(db, opts);
    check_ll_heap(db, opts);
    if (!opts.interactive) return dump_command_result();
    for (;;) {
        log_printf("input command:\n");
        std::string line;
        // When input ends, the command finishes with the same result as a non-interactive run.
        if (!read_input_line(line, 298)) return dump_command_result();
        // Each command runs inside run_prompt_step.
        run_prompt_step([&] { run_heap_command(db, line); });
    }
}

}  // namespace elfscope
