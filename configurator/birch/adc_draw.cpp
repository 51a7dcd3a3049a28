// The ADC's box status and its properties editor.
#include "adc.h"

#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

void CADC::DoDraw(float, float, float, float, ImDrawList*)
{
    draw_activation_status(*this);
    if (!showEditor) return;
    // This matches input_count in adc.cpp: with 8 inputs in differential mode, 4 pairs are drawn.
    int n = Differential() ? channelCount / 2 : channelCount;
    for (int i = 0; i < n; i++)
        for (PinDef* p : UsedPins(i)) draw_io_link(*this, p->io, 0);
}

void CADC::DoDrawEditor()
{
    const float W = 200;
    const char* fn = "Birch::CADC::DoDrawEditor";
    static const char* const modes[] = {"Single ended", "Differential"};
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    DoDrawEditDMA(W);
    ImGui::Separator();
    EditorRow("Mode", W);
    ImGui::SetNextItemWidth(-2 * ImGui::GetFontSize());
    // mode is an index into modes, so 0 selects single ended and 1 differential, which matches
    // Differential().
    index_combo(unique_id("", this, fn, __LINE__).c_str(), &mode, modes, 2);
    auto row = [&](int i, const std::string& label) {
        EditorRow(label.c_str(), W);
        ImGui::Checkbox(unique_id("", this, fn, __LINE__, str_format("%d", i).c_str()).c_str(), &used[i]);
    };
    // n counts the pin list; the constructor fills it with exactly channelCount entries.
    int n = (int)channelPins.size();
    if (!Differential()) {
        for (int i = 0; i < n; i++) {
            // An input without a pad gets no checkbox, and its flag is cleared so it is not saved
            // as used.
            if (channelPins[i])
                row(i, str_format("AIN %d (%s)", i, channelPins[i]->name.c_str()));
            else
                used[i] = false;
        }
    } else {
        for (int i = 0; i < n / 2; i++) {
            PinDef* p = channelPins[2 * i];
            PinDef* q = channelPins[2 * i + 1];
            // A pair is offered only when both pads exist; otherwise its flag is cleared, just as
            // for single inputs.
            if (p && q)
                row(i, str_format("AIN %d (%s - %s)", i, p->name.c_str(), q->name.c_str()));
            else
                used[i] = false;
        }
    }
    ImGui::Separator();
    static const char* const fixed[] = {"AIN 8: diag_hv_soc", "AIN 9: VREF12_ADC_IN", "AIN 10: VCC",
                                        "AIN 11: V18_FLASH"};
    // Inputs 8 to 11 are shown as fixed internal sources only when no pad is defined for them;
    // with the default 8 IOs all four lines appear.
    for (int i = 8; i < 12; i++)
        if (i >= n || !channelPins[i]) ImGui::TextUnformatted(fixed[i - 8]);
}

}  // namespace Birch
