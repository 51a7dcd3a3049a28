// The PDM's box status and its properties editor.
#include "pdm.h"

#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

// Links are only drawn while the editor is open. The data input is drawn with direction 0 and the
// clock output with 1, the same input/output split that DoCollectPins records.
void CPDM::DoDraw(float, float, float, float, ImDrawList*)
{
    draw_activation_status(*this);
    if (!showEditor) return;
    draw_io_link(*this, cfg.dmicPin, 0);
    draw_io_link(*this, cfg.mclkPin, 1);
}

void CPDM::DoDrawEditor()
{
    const float W = 200;
    const char* fn = "Birch::CPDM::DoDrawEditor";
    auto id = [&](int line) { return unique_id("", this, fn, line).c_str(); };
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    if (section_header(unique_id("Basic", this, fn, __LINE__))) {
        EditorRow("Left Channel", W);
        byte_checkbox(id(__LINE__), &cfg.leftChannel);
        EditorRow("Right Channel", W);
        byte_checkbox(id(__LINE__), &cfg.rightChannel);
        EditorRow("HPF", W);
        byte_checkbox(id(__LINE__), &cfg.hpf);
        EditorRow("I2S Slave Mode", W);
        byte_checkbox(id(__LINE__), &cfg.i2sSlave);
        // The width slider only shows in slave mode, but the value is kept and still written by
        // GenSetupCode either way.
        if (cfg.i2sSlave) {
            EditorRow("I2S Data Width", W);
            ImGui::SliderInt(id(__LINE__), &cfg.i2sDataWidth, 16, 32, "%d");
        }
        // The combos edit copies, and a pin is only written back to the record when its combo
        // reports a change.
        int mclk = cfg.mclkPin, dmic = cfg.dmicPin;
        EditorRow("MCLK Pin", W);
        if (pin_combo(id(__LINE__), &mclk, mclkCandidates)) cfg.mclkPin = mclk;
        EditorRow("DMIC In Pin", W);
        if (pin_combo(id(__LINE__), &dmic, dmicCandidates)) cfg.dmicPin = dmic;
    }
    if (section_header(unique_id("DMA & IRQ", this, fn, __LINE__))) {
        DoDrawEditDMA(W);
        if (useDMA) {
            EditorRow("Trigger Cfg", W);
            // The trigger value is limited to 0..7 here, and it is only written to the setup code
            // while DMA is in use.
            ImGui::SliderInt(id(__LINE__), &cfg.dmaTrigger, 0, 7);
        }
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
