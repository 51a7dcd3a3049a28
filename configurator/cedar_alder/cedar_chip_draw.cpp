// The Cedar chip's row of the DMA summary.
#include <imgui.h>

#include "cedar_chip.h"
#include "cedar_dma.h"

namespace Cedar {

void CCedar::DrawDmaRow(int item)
{
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(dma_request_name(item));
}

}  // namespace Cedar
