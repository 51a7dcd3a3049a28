// The ADC's and RTC's boxes and properties editors.
#include "alder_adc_rtc.h"
#include "rtc.h"

namespace Alder {

// The ADC has no settings, so its box shows only a note in the disabled text colour, which is
// pushed before the text and popped after it.
void CADC::DoDraw(float, float, float, float, ImDrawList*)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("ADC can be used directly.");
    ImGui::PopStyleColor();
}

void CADC::DoDrawEditor()
{
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("ADC can be used directly.");
    ImGui::TextWrapped("This tool will not generate initialization code for it.");
    ImGui::PopStyleColor();
}

// The RTC box reuses the Birch RTC status drawing, passed this Alder peripheral.
void CRTC::DoDraw(float, float, float, float, ImDrawList*) { Birch::CRTC::DrawStatus(*this); }

void CRTC::DoDrawEditor()
{
    // Editor items stop two font sizes short of the right edge; the clock and interrupt rows both
    // use a 200-wide label column.
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(200);
    DoDrawEditIsr(200);
    ImGui::PopItemWidth();
}

}  // namespace Alder
