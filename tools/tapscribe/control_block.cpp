/*
 * Scans each search range of target memory in reads of at most 512 bytes for the 11-byte
 * identifier, returning the first match at a multiple of 4. A window carries the last 10 bytes of
 * one read into the next, so an identifier split across two reads is still found. A failed read is
 * told inline and ends only that range.
 */
#include "control_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "call_watch.h"
#include "console.h"

namespace {

constexpr uint32_t kChunk = 512;
constexpr size_t kIdLength = 11;  // "SEGGER RTT" and its zero byte
const char kId[kIdLength + 1] = "SEGGER RTT";

}  // namespace

uint32_t find_control_block(dap_link *probe, const std::vector<SearchRange> &ranges,
                            const std::function<bool()> &stopped) {
    uint8_t chunk[kChunk];
    for (const SearchRange &range : ranges) {
        // Only the last chunk and the 10 bytes before it are kept: every
        // position whose 11 bytes have arrived is compared exactly once.
        std::vector<uint8_t> window;
        uint64_t window_start = 0;  // range offset of window[0]
        uint64_t offset = 0;
        while (offset < range.size) {
            uint32_t n = uint32_t(std::min<uint64_t>(range.size - offset, kChunk));
            uint64_t address = uint64_t(range.start) + offset;
            // A read that would pass the end of the 32-bit address space counts as a failed read:
            // the error is told and the next range is searched.
            if (address + n > 0x100000000ull || probe_call("dap_read_memory", [&] {
                                                    return dap_read_memory(probe, uint32_t(address), n, chunk);
                                                }) != 0) {
                char text[64];
                std::snprintf(text, sizeof text, "Error reading memory from 0x%x\n", unsigned(uint32_t(address)));
                console_error_inline(text);
                if (stopped && stopped()) return 0;
                break;
            }
            uint64_t end = offset + n;
            // With offset 512, first is 502: bytes 502..511 stay from the last read, 512..1023 are
            // added, and positions 502..1013 are compared, after 0..501 on the pass before.
            uint64_t first = offset >= kIdLength - 1 ? offset - (kIdLength - 1) : 0;
            window.erase(window.begin(), window.begin() + std::ptrdiff_t(first - window_start));
            window_start = first;
            window.insert(window.end(), chunk, chunk + n);
            for (uint64_t p = first; p + kIdLength <= end; ++p) {
                if (std::memcmp(window.data() + (p - window_start), kId, kIdLength) != 0) continue;
                uint32_t found = uint32_t(range.start + p);
                // An unaligned match is told inline and the scan goes on past it.
                if (found % 4 == 0) return found;
                char text[64];
                std::snprintf(text, sizeof text, "found RTT CB at unaligned address 0x%x\n", unsigned(found));
                console_error_inline(text);
            }
            offset = end;
            if (stopped && stopped()) return 0;
        }
    }
    return 0;
}
