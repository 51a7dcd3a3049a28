// The SWD's box status and its properties editor.
#include "periph_util.h"
#include "swd.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

void CSWD::DoDraw(float, float, float, float, ImDrawList*)
{
    // Shows "Unavailable" only when both pads are released; one configured pad still counts as
    // available.
    if (pin_dio < 0 && pin_clk < 0)
        ImGui::TextDisabled("Unavailable");
    else
        ImGui::BulletText("Available");
}

void CSWD::DoDrawEditor()
{
    const char* fn = "Birch::CSWD::DoDrawEditor";
    // Disable releases both pads at once by setting each to -1.
    if (ImGui::Button(unique_id("Disable", this, fn, __LINE__).c_str())) pin_dio = pin_clk = -1;
    ImGui::Separator();
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    EditorRow("CLK", 150);
    // Each widget identity mixes in this object and the source line, so the two unlabelled combos
    // stay distinct.
    pin_combo(unique_id("", this, fn, __LINE__).c_str(), &pin_clk, clkCandidates);
    EditorRow("DIO", 150);
    pin_combo(unique_id("", this, fn, __LINE__).c_str(), &pin_dio, dioCandidates);
    ImGui::PopItemWidth();
    draw_io_link(*this, pin_clk, 0);
    draw_io_link(*this, pin_dio, 2);
}

}  // namespace Birch
