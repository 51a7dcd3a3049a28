// The IR's box status and its properties editor.
#include "ir.h"

#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

// Links match DoCollectPins: wake-up and data output point out (1), data input in (0); they are
// drawn only while the editor is open.
void CIR::DoDraw(float, float, float, float, ImDrawList*)
{
    draw_activation_status(*this);
    if (!showEditor) return;
    draw_io_link(*this, pinWakup, 1);
    draw_io_link(*this, pinDI, 0);
    draw_io_link(*this, pinDO, 1);
}

void CIR::DoDrawEditor()
{
    const float W = 200;
    const char* fn = "Birch::CIR::DoDrawEditor";
    auto id = [&](int line) { return unique_id("", this, fn, line).c_str(); };
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    EditorRow("Config Wakup ISR for me", W);
    ImGui::Checkbox(id(__LINE__), &wakeupConfigIsr);
    // The name and parameter are edited in place, bounded by their array sizes.
    if (wakeupConfigIsr) {
        EditorRow("Wakup ISR Name", W);
        ImGui::InputText(id(__LINE__), wakeupIsrName, sizeof wakeupIsrName);
        EditorRow("Wakup User Param", W);
        ImGui::InputText(id(__LINE__), wakeupIsrParam, sizeof wakeupIsrParam);
    }
    // Mode and pins are editable only with the clock enabled, but GenSetupCode still muxes already
    // chosen pins when the clock is off.
    if (enableClk) {
        static const char* const modes[] = {"NEC", "9012", "RC5"};
        ImGui::Separator();
        EditorRow("Mode", W);
        index_combo(id(__LINE__), &mode, modes, 3);
        EditorRow("Wakup", W);
        pin_combo(id(__LINE__), &pinWakup, wakeupCandidates);
        EditorRow("Data Input", W);
        pin_combo(id(__LINE__), &pinDI, dataInCandidates);
        EditorRow("Data Output", W);
        pin_combo(id(__LINE__), &pinDO, dataOutCandidates);
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
