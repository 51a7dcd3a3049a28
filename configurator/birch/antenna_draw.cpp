// The antenna switch's box status and its properties editor.
#include "antenna.h"

#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

void CAntenna::DoDraw(float, float, float, float, ImDrawList*)
{
    if (!AnyAssigned())
        ImGui::TextDisabled("Not used.");
    else
        ImGui::BulletText("Activated");
    if (!showEditor) return;
    for (int io : pins) draw_io_link(*this, io, 1);
}

void CAntenna::DoDrawEditor()
{
    const char* fn = "Birch::CAntenna::DoDrawEditor";
    ImGui::SameLine();
    // Disable All calls Reset, which sets every bit back to -1.
    if (ImGui::Button(unique_id("Disable All", this, fn, __LINE__).c_str())) Reset();
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    for (int k = 0; k < 8; k++) {
        // A bit whose pin function has no pad gets no combo, so its pins entry can change only
        // through Load or Reset.
        if (bitCandidates[k].empty()) {
            ImGui::TextDisabled("Bit %d (not available)", k);
            continue;
        }
        std::string label = str_format("Bit %d", k);
        EditorRow(label.c_str(), 150);
        // The label is passed into the widget identity so the eight combos stay distinct.
        pin_combo(unique_id("", this, fn, __LINE__, label.c_str()).c_str(), &pins[k], bitCandidates[k]);
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
