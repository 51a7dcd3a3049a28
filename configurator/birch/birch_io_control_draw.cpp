// The "Misc" peripheral's pin links and its properties editor.
#include "birch_io_control.h"
#include "chip.h"
#include "pin_code_gen.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

void CIoControl::DoDraw(float, float, float, float, ImDrawList*)
{
    // Pin links are drawn only while the editor is open.
    if (showEditor) DrawPinLinks();
}

// These are the same conditions that DoCollectPins uses, so the drawn links match the claimed
// pins. The crystal input links with direction 0 and everything else with 1.
void CIoControl::DrawPinLinks()
{
    auto link = [&](bool on, int io, int direction) {
        int pin = on ? PinIndexOfIo(io) : -1;
        if (pin >= 0) DrawPinLink(pin, direction);
    };
    bool crystal = crystalAvailable && crystal32k;
    link(crystal, crystalInIo, 0);
    link(crystal, crystalOutIo, 1);
    link(rf_rx_en >= 0, rf_rx_en, 1);
    link(rf_tx_en >= 0, rf_tx_en, 1);
    link(enClkOutput && clkOutputPin >= 0, clkOutputPin, 1);
}

void CIoControl::DoDrawEditor()
{
    const float W = 250;
    const char* fn = "Birch::CIoControl::DoDrawEditor";
    auto id = [&](int line) { return unique_id("", this, fn, line).c_str(); };
    ImGui::PushItemWidth(-ImGui::GetFontSize());

    EditorRow("Sleep Clock Accuracy (ppm)", W);
    // Step 50 and fast step 100, with no clamp, matching Load.
    ImGui::InputInt(id(__LINE__), &sca, 50, 100);
    if (crystalAvailable) {
        EditorRow("32.768kHz Crystal", W);
        ImGui::Checkbox(id(__LINE__), &crystal32k);
    } else {
        ImGui::TextDisabled("32.768kHz Crystal not supported");
    }

    if (section_header(unique_id("RF_EN Output", this, fn, __LINE__))) {
        EditorRow("Tx", W);
        pin_combo(id(__LINE__), &rf_tx_en, rfTxCandidates);
        EditorRow("Rx", W);
        pin_combo(id(__LINE__), &rf_rx_en, rfRxCandidates);
        ImGui::TextDisabled("These outputs can be used to control external PA/LNA.");
    }

    if (section_header(unique_id("Clock Output", this, fn, __LINE__))) {
        // A PLL frequency below 1 forces enClkOutput off whenever this section is open. That
        // includes a value that Load had turned on.
        int pll = pinCodeGen->GetPllClk();
        if (pll < 1) {
            ImGui::TextDisabled("Disabled. This function needs PLL.");
            enClkOutput = false;
        } else {
            EditorRow("Enable", W);
            ImGui::Checkbox(id(__LINE__), &enClkOutput);
        }
        if (enClkOutput) {
            EditorRow("Clock Divider Denominator:", W);
            // The editor clamps the divider to 1 to 1023 while Load accepts 0. The shown frequency
            // uses integer division: a 48 MHz PLL with divider 5 gives 9600000 Hz, and 0 shows as
            // 0.
            input_int_clamped(id(__LINE__), &clkOutputDiv, 1, 1023);
            ImGui::TextDisabled("f = %s", format_freq(clkOutputDiv > 0 ? pll / clkOutputDiv : 0).c_str());
            EditorRow("PIN:", W);
            pin_combo(id(__LINE__), &clkOutputPin, clkOutputCandidates);
        }
    }
    ImGui::Separator();

    if (section_header(unique_id("PIN Setup", this, fn, __LINE__))) {
        static const char* const pulls[] = {"(Disable)", "Up", "Down"};
        static const char* const drives[] = {"2 mA", "4 mA", "8 mA", "12 mA"};
        for (PadSetting& p : padSettings) {
            if (!section_header(p.pin->name)) continue;
            // The label becomes "##1" or "##3" followed by the pad name. ImGui hides the text
            // after "##", so the combos show no label but keep ids that are distinct per pad and
            // per field.
            char label[kShortTextSize];
            format_short(label, "#%s%s", "#1", p.pin->name.c_str());
            EditorRow("Pull ", W);
            index_combo(label, &p.pull, pulls, 3);
            format_short(label, "#%s%s", "#3", p.pin->name.c_str());
            EditorRow("Drive Strength ", W);
            index_combo(label, &p.drive, drives, 4);
        }
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
