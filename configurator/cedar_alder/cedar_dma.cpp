/*
 * Cedar DMA names and mapping text come from the Birch code, with two requests masked and the
 * Cedar group bounds passed in.
 */
#include "cedar_dma.h"

namespace Cedar {

const char* dma_request_name(int id)
{
    if (id == Birch::kDmaPdm || id == Birch::kDmaI2c1) return "UNKNOWN DMA";
    return Birch::dma_request_name(id);
}

std::string dma_select_text(const std::set<int>& ids)
{
    return Birch::dma_select_text(ids, kDmaGroupAFirst, kDmaGroupALast, kDmaGroupBFirst, kDmaGroupBLast);
}

}  // namespace Cedar
