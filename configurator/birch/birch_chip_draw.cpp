// The Birch chip's row of the DMA summary.
#include <imgui.h>

#include "birch_chip.h"
#include "birch_dma.h"

namespace Birch {

void CBirch::DrawDmaRow(int item)
{
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(dma_request_name(item));
}

}  // namespace Birch
