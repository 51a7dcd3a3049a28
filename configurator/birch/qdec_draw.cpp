// The QDEC's box status and its properties editor.
#include "periph_util.h"
#include "qdec.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

// Shows the activation status; the two phase links are drawn only while the editor is open.
void CQDEC::DoDraw(float, float, float, float, ImDrawList*)
{
    draw_activation_status(*this);
    if (!showEditor) return;
    draw_io_link(*this, cfg.phaseA, 0);
    draw_io_link(*this, cfg.phaseB, 0);
}

void CQDEC::DoDrawEditor()
{
    const float W = 200;
    const char* fn = "Birch::CQDEC::DoDrawEditor";
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    DoDrawEditDMA(W);
    ImGui::Separator();
    // The combos edit copies, so cfg changes only when pin_combo reports a new choice; each
    // combo's id comes from its own line, which keeps the two widgets apart.
    int a = cfg.phaseA, b = cfg.phaseB;
    EditorRow("Phase A", W);
    if (pin_combo(unique_id("", this, fn, __LINE__).c_str(), &a, phaseACandidates)) cfg.phaseA = a;
    EditorRow("Phase B", W);
    if (pin_combo(unique_id("", this, fn, __LINE__).c_str(), &b, phaseBCandidates)) cfg.phaseB = b;
    ImGui::PopItemWidth();
}

}  // namespace Birch
