// The PWM's box status and its properties editor: the channels in use, each
// with an "Easy" tab (frequency and on-duty) and an "Advanced" tab.
#include "alder_pwm.h"
#include "chip.h"
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Alder {

// Width of the label column passed to every EditorRow.
static constexpr float kLabelWidth = 150;

// The box shows only the clock status.
void CPWM::DoDraw(float, float, float, float, ImDrawList*) { draw_clock_status(*this); }

void CPWM::DoDrawEditor()
{
    const char* fn = "Alder::CPWM::DoDrawEditor";
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(kLabelWidth);
    // One checkbox per channel, all on one line; the channel number, passed as the extra part,
    // keeps the six ids apart.
    EditorRow("Use Channels", kLabelWidth);
    for (int ch = 0; ch < kChannels; ch++) {
        if (ch) ImGui::SameLine();
        char extra[8];
        snprintf(extra, sizeof extra, "%d", ch);
        byte_checkbox(unique_id("", this, fn, __LINE__, extra).c_str(), &channels[ch].used);
    }
    for (int ch = 0; ch < kChannels; ch++) {
        // Only used channels get a section, matching GenSetupCode, which writes settings for used
        // channels only.
        if (!channels[ch].used) continue;
        char title[20];
        snprintf(title, sizeof title, "Channel #%d", ch);
        if (section_header(unique_id(title, this, fn, __LINE__))) DrawChannel(ch);
    }
    ImGui::PopItemWidth();
}

void CPWM::DrawChannel(int ch)
{
    const char* fn = "Alder::CPWM::DrawChannel";
    char extra[8];
    snprintf(extra, sizeof extra, "%d", ch);
    auto id = [&](const char* label, int line) { return unique_id(label, this, fn, line, extra).c_str(); };
    PwmChannel& c = channels[ch];
    EditorRow("Enable", kLabelWidth);
    byte_checkbox(id("", __LINE__), &c.enable);
    EditorRow("Output A", kLabelWidth);
    // The choices come from ioPins, the IO pad list the block was built with.
    pin_combo(id("", __LINE__), &c.outputA, ioPins);
    EditorRow("Output B", kLabelWidth);
    pin_combo(id("", __LINE__), &c.outputB, ioPins);
    if (ImGui::BeginTabBar(id("", __LINE__))) {
        if (ImGui::BeginTabItem(id("Easy", __LINE__))) {
            EditorRow("Frequency", kLabelWidth);
            const char* hz = id("(Hz)", __LINE__);
            leave_room_for_label(hz);
            ImGui::InputFloat(hz, &c.frequency, 0, 0, "%.1f");
            EditorRow("On-duty", kLabelWidth);
            input_int_clamped(id("(%)", __LINE__), &c.onDuty, 1, 100);
            // Runs on every frame the Easy tab is shown and overwrites mode, masks, halt, multi
            // duty, period and first threshold. Advanced edits therefore last only while the
            // Advanced tab is the open one.
            apply_easy_settings(c, GetClock());
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem(id("Advanced", __LINE__))) {
            DrawAdvanced(ch);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    draw_io_link(*this, c.outputA, 1);
    draw_io_link(*this, c.outputB, 1);
}

void CPWM::DrawAdvanced(int ch)
{
    const char* fn = "Alder::CPWM::DrawAdvanced";
    char extra[8];
    snprintf(extra, sizeof extra, "%d", ch);
    auto id = [&](const char* label, int line) { return unique_id(label, this, fn, line, extra).c_str(); };
    PwmChannel& c = channels[ch];
    // Step of 1 and fast step of 100 for every unsigned field below.
    const uint32_t step = 1, fastStep = 100;
    auto u32 = [&](const char* wid, uint32_t* v) { ImGui::InputScalar(wid, ImGuiDataType_U32, v, &step, &fastStep); };
    EditorRow("Work mode", kLabelWidth);
    index_combo(id("", __LINE__), &c.mode, pwm_mode_names, kPwmModeCount);
    EditorRow("Pera", kLabelWidth);
    u32(id("", __LINE__), &c.pera);
    // The dead zone is offered only in modes 1 and 3, the same modes DoValidate checks it in.
    if (c.mode == 1 || c.mode == 3) {
        EditorRow("Died zone", kLabelWidth);
        u32(id("", __LINE__), &c.diedZone);
    }
    // Mode 4 allows a single threshold, so multiDuty is forced to 0 on every frame it is shown.
    if (c.mode == 4) {
        c.multiDuty = 0;
    } else {
        static const char* const counts[] = {"1", "2", "3", "4"};
        EditorRow("Multi ", kLabelWidth);
        // The combo index is multiDuty itself, so entry "1" stores 0.
        index_combo(id("", __LINE__), &c.multiDuty, counts, 4);
    }
    EditorRow("High", kLabelWidth);
    // Number of threshold fields: a multiDuty of 0, 1 or 2 gives 1, 2 or 3, and any other value
    // gives 4. A loaded value out of range therefore never reads past high[3].
    int n = c.multiDuty == 0 ? 1 : c.multiDuty == 1 || c.multiDuty == 2 ? c.multiDuty + 1 : 4;
    if (n == 1)
        u32(id("", __LINE__), &c.high[0]);
    else
        ImGui::InputScalarN(id("", __LINE__), ImGuiDataType_U32, c.high, n, &step, &fastStep);
    EditorRow("Mask", kLabelWidth);
    byte_checkbox(id("A", __LINE__), &c.maskA);
    ImGui::SameLine();
    byte_checkbox(id("B", __LINE__), &c.maskB);
    EditorRow("Halt", kLabelWidth);
    byte_checkbox(id("", __LINE__), &c.haltEnable);
    // Halt levels appear only while halt is on, and each slider holds its level to 0 or 1.
    if (c.haltEnable) {
        const int8_t lo = 0, hi = 1;
        ImGui::SameLine();
        ImGui::TextDisabled(" Output ");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(3 * ImGui::GetFontSize());
        ImGui::SliderScalar(id("A", __LINE__), ImGuiDataType_S8, &c.haltA, &lo, &hi);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(3 * ImGui::GetFontSize());
        ImGui::SliderScalar(id("B", __LINE__), ImGuiDataType_S8, &c.haltB, &lo, &hi);
    }
}

}  // namespace Alder
