// The Cedar ADC's properties editor.
#include "cedar_adc.h"
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Cedar {

void CADC::DoDrawEditor()
{
    const float W = 200;
    const char* fn = "Cedar::CADC::DoDrawEditor";
    static const char* const modes[] = {"Single ended", "Differential"};
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    DoDrawEditDMA(W);
    ImGui::Separator();
    EditorRow("Mode", W);
    // The mode index follows the modes array: 0 is single ended and 1 is differential.
    index_combo(unique_id("", this, fn, __LINE__).c_str(), &mode, modes, 2);
    // One row per input (single ended) or pair (differential); an input
    // whose pad the package lacks cannot be used.
    int inputs = Differential() ? channelCount / 2 : channelCount;
    // In differential mode the row count is halved, and row i pairs channelPins[2i] with
    // channelPins[2i+1]. Single-ended rows use one pad each.
    for (int i = 0; i < inputs; i++) {
        PinDef* p = Differential() ? channelPins[2 * i] : channelPins[i];
        PinDef* q = Differential() ? channelPins[2 * i + 1] : p;
        // A missing pad forces used[i] off, so a loaded setting cannot keep an unavailable input
        // in use.
        if (!p || !q) {
            ImGui::TextUnformatted(str_format("AIN %d not available", i).c_str());
            used[i] = false;
            continue;
        }
        std::string label = Differential() ? str_format("AIN %d (%s - %s)", i, p->name.c_str(), q->name.c_str())
                                           : str_format("AIN %d (%s)", i, p->name.c_str());
        EditorRow(label.c_str(), W);
        // The index, passed as the extra id part, keeps the checkboxes of different rows distinct,
        // since all of them come from one line.
        ImGui::Checkbox(unique_id("", this, fn, __LINE__, str_format("%d", i).c_str()).c_str(), &used[i]);
    }
    ImGui::PopItemWidth();
}

}  // namespace Cedar
