// The "Misc" peripheral's pin links and its properties editor.
#include "alder_io_control.h"
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Alder {

void CIoControl::DoDraw(float, float, float, float, ImDrawList*)
{
    // Pad links appear only while the editor is open and the RF switch is on, each drawn as an
    // output of kind 1.
    if (!showEditor || !useRfEn) return;
    if (rfRxEnPin) draw_io_link(*this, rfRxEnPin->io, 1);
    if (rfTxEnPin) draw_io_link(*this, rfTxEnPin->io, 1);
}

void CIoControl::DoDrawEditor()
{
    const char* fn = "Alder::CIoControl::DoDrawEditor";
    ImGui::PushItemWidth(-ImGui::GetFontSize());
    EditorRow("Sleep Clock Accuracy (ppm)", 250);
    // The step is 50 and the fast step 100; there is no clamp, so any int typed in reaches
    // rcAccuracy.
    ImGui::InputInt(unique_id("", this, fn, __LINE__).c_str(), &rcAccuracy, 50, 100);

    // The switch is hidden on a model with neither pad, which matches Load keeping it off there.
    if (rfTxEnPin || rfRxEnPin) {
        ImGui::Checkbox(unique_id("Enable RF_EN Output", this, fn, __LINE__).c_str(), &useRfEn);
        if (useRfEn) {
            ImGui::SameLine();
            // "N/A" stands in for whichever pad the model lacks when only one exists.
            ImGui::TextDisabled("(TxEn = %s, RxEn = %s)", rfTxEnPin ? rfTxEnPin->name.c_str() : "N/A",
                                rfRxEnPin ? rfRxEnPin->name.c_str() : "N/A");
            ImGui::TextDisabled("These outputs can be used to control external PA/LNA.");
        }
    }
    ImGui::Separator();

    static const char* const pulls[] = {"(Disable)", "Up", "Down"};
    static const char* const slews[] = {"Fast", "Slow"};
    static const char* const drives[] = {"2 mA", "4 mA", "8 mA", "12 mA"};
    for (PadSetting& p : padSettings) {
        // Pads whose section is closed show no rows.
        if (!section_header(unique_id(p.pin->name.c_str(), this, fn, __LINE__))) continue;
        char label[kShortTextSize];
        // Labels become "##1", "##2" or "##3" followed by the pad name; ImGui hides text after
        // "##", and the prefix keeps the three combos of each pad distinct.
        format_short(label, "#%s%s", "#1", p.pin->name.c_str());
        EditorRow("Pull ", 150);
        index_combo(label, &p.pull, pulls, 3);
        format_short(label, "#%s%s", "#2", p.pin->name.c_str());
        EditorRow("Slew Rate ", 150);
        index_combo(label, &p.slewRate, slews, 2);
        format_short(label, "#%s%s", "#3", p.pin->name.c_str());
        EditorRow("Drive Strength ", 150);
        index_combo(label, &p.driveStrength, drives, 4);
    }
    ImGui::PopItemWidth();
}

}  // namespace Alder
