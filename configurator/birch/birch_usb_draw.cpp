// The USB's box status and its properties editor.
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"
#include "birch_usb.h"

namespace Birch {

// The box status is only the clock state that draw_clock_status renders for this peripheral.
void CUSB::DoDraw(float, float, float, float, ImDrawList*) { draw_clock_status(*this); }

void CUSB::DoDrawEditor()
{
    const float W = 200;
    const char* fn = editorFunction;
    // Index order matches pullMode, 0 to 3, and the combo below is given exactly these 4 entries.
    static const char* const pulls[] = {"(No Pull)", "DP pull up (Slave mode, full speed)",
                                        "DM pull up (Slave mode, low speed)", "DP & DM pull down (Host mode)"};
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    EditorRow("PHY", W);
    ImGui::Checkbox(unique_id("", this, fn, __LINE__).c_str(), &phyEn);
    // Pull, clock, ISR and the DP/DM rows show only while the PHY is enabled; unchecking hides
    // them but leaves pullMode unchanged.
    if (phyEn) {
        EditorRow("Pull", W);
        index_combo(unique_id("", this, fn, __LINE__).c_str(), &pullMode, pulls, 4);
        ImGui::Separator();
        DoDrawEditClk(W);
        DoDrawEditIsr(W);
        ImGui::Separator();
        ImGui::TextDisabled("DP = IO%d", dpIo);
        ImGui::TextDisabled("DM = IO%d", dmIo);
        ImGui::Separator();
        // The DP and DM links are drawn only with the clock enabled, passing direction value 2.
        if (enableClk) {
            draw_io_link(*this, dpIo, 2);
            draw_io_link(*this, dmIo, 2);
        }
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
