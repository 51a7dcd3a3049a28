// DMA requests of the Birch family: their ids and names, the two request
// groups, the register words that map the selected requests, and the check
// that a group holds at most eight of them.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class CChip;

namespace Birch {

// Request ids; group A is 0 to 9, group B 16 to 26.
enum DmaRequest {
    kDmaUart0Rx = 0,
    kDmaUart1Rx = 1,
    kDmaSpi0Tx = 2,
    kDmaSpi1Tx = 3,
    kDmaI2c0 = 4,
    kDmaQdec = 5,
    kDmaPwm1 = 6,
    kDmaI2sRx = 7,
    kDmaPdm = 8,
    kDmaAdc = 9,
    kDmaUart0Tx = 16,
    kDmaUart1Tx = 17,
    kDmaSpi0Rx = 18,
    kDmaSpi1Rx = 19,
    kDmaI2c1 = 20,
    kDmaQdec1 = 21,
    kDmaKeyScan = 22,
    kDmaI2sTx = 23,
    kDmaPwm0 = 24,
    kDmaPwm2 = 25,
    kDmaQdec2 = 26,
};

constexpr int kDmaGroupAFirst = 0, kDmaGroupALast = 9;
constexpr int kDmaGroupBFirst = 16, kDmaGroupBLast = 26;
// Requests one group can map at a time.
constexpr int kDmaGroupLimit = 8;
// Ids this far or further above their group's first id need the group's
// mapping register.
constexpr int kDmaRemapOffset = 8;

// Name of a request id; "UNKNOWN DMA" for any other id.
const char* dma_request_name(int id);

// Reports "Too many (max. 8) DMA are selected in this group" on the chip when
// more than eight ids of first..last are selected; false then. requestName
// names the ids in the message (a family's own names).
bool check_dma_group(CChip& chip, const std::set<int>& ids, int first, int last,
                     const char* (*requestName)(int) = dma_request_name);

// The generated DMA mapping: a comment line, then the register word of each
// group that needs remapping, or an "#error" line when a group holds more
// than eight requests. The groups are the Birch ones unless a family gives
// its own.
std::string dma_select_text(const std::set<int>& ids, int firstA = kDmaGroupAFirst, int lastA = kDmaGroupALast,
                            int firstB = kDmaGroupBFirst, int lastB = kDmaGroupBLast);

}  // namespace Birch

// Register value of one DMA group: the selected ids of first..last as 4-bit
// digits relative to first, the lowest id in bits 0 to 3. remap tells that an
// id lies 8 or more above first. False when a ninth id is met; the value then
// holds the first eight found from the top. Shared with the Cedar family.
bool pack_dma_selection(const std::set<int>& used, uint32_t* value, int first, int last, bool* remap);
