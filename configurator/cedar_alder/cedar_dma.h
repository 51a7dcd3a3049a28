// DMA requests of the Cedar family: the Birch request ids (Birch::DmaRequest)
// without the PDM and the second I2C, in two groups whose mapping registers
// the chip writes.
#pragma once

#include <set>
#include <string>

#include "birch_dma.h"

namespace Cedar {

constexpr int kDmaGroupAFirst = 0, kDmaGroupALast = 10;
constexpr int kDmaGroupBFirst = 16, kDmaGroupBLast = 27;

// Name of a request id; "UNKNOWN DMA" for any id the Cedar chips lack.
const char* dma_request_name(int id);

// The generated DMA mapping of the Cedar groups: a comment line, then the
// register word of each group that needs remapping, or an "#error" line
// when a group holds more than eight requests.
std::string dma_select_text(const std::set<int>& ids);

}  // namespace Cedar
