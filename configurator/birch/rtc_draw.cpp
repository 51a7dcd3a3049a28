// The RTC's box status and its properties editor.
#include <ctime>

#include "periph_util.h"
#include "rtc.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

void CRTC::DoDraw(float, float, float, float, ImDrawList*) { DrawStatus(*this); }

// Static and takes any peripheral, so it reads only the shared enableClk flag.
void CRTC::DrawStatus(const CPeripheral& p)
{
    if (p.enableClk)
        ImGui::BulletText("Enabled");
    else
        ImGui::TextDisabled("Disabled");
}

// hms must point at three consecutive int32_t fields in hour, minute, second order, as
// hours..seconds and alarmHour..alarmSecond are laid out in RtcConfig; each field is clamped to
// its range on input.
void CRTC::DrawTimeEditor(int32_t* hms, float labelWidth)
{
    const char* fn = "Birch::CRTC::DrawTimeEditor";
    // The alarm and the start time share this function: the field address
    // keeps their widgets apart.
    EditorRow("Hour", labelWidth);
    input_int_clamped(unique_id("", hms, fn, __LINE__).c_str(), &hms[0], 0, 23);
    EditorRow("Minute", labelWidth);
    input_int_clamped(unique_id("", hms, fn, __LINE__).c_str(), &hms[1], 0, 59);
    EditorRow("Second", labelWidth);
    input_int_clamped(unique_id("", hms, fn, __LINE__).c_str(), &hms[2], 0, 59);
}

void CRTC::DoDrawEditor()
{
    const float W = 200;
    const char* fn = "Birch::CRTC::DoDrawEditor";
    auto id = [&](int line) { return unique_id("", this, fn, line).c_str(); };
    ImGui::PushItemWidth(-ImGui::GetFontSize());
    if (section_header(unique_id("Days H:M:S", this, fn, __LINE__))) {
        DoDrawEditClk(W);
        DoDrawEditIsr(W);
        // The time, interrupt and alarm tabs exist only while the clock is enabled, matching what
        // GenSocInitCode emits.
        if (enableClk && ImGui::BeginTabBar(id(__LINE__))) {
            if (ImGui::BeginTabItem(unique_id("Time", this, fn, __LINE__).c_str())) {
                EditorRow("Days", W);
                // Days are limited to 0..31, the range DoValidate accepts.
                input_int_clamped(id(__LINE__), &cfg.days, 0, 31);
                DrawTimeEditor(&cfg.hours, W);
                // Now copies the host's local day of month and time; tm_mday runs from 1 to 31,
                // inside the Days clamp.
                if (ImGui::Button(unique_id("Now", this, fn, __LINE__).c_str())) {
                    time_t now = time(nullptr);
                    struct tm local {};
                    localtime_r(&now, &local);
                    cfg.days = local.tm_mday;
                    cfg.hours = local.tm_hour;
                    cfg.minutes = local.tm_min;
                    cfg.seconds = local.tm_sec;
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem(unique_id("Interrupt", this, fn, __LINE__).c_str())) {
                // Each checkbox edits a byte flag of cfg that GenSocInitCode turns into one term
                // of the IRQ mask.
                byte_checkbox(unique_id("When changed: Day", this, fn, __LINE__).c_str(), &cfg.irqDay);
                byte_checkbox(unique_id("When changed: Hour", this, fn, __LINE__).c_str(), &cfg.irqHour);
                byte_checkbox(unique_id("When changed: Minute", this, fn, __LINE__).c_str(), &cfg.irqMinute);
                byte_checkbox(unique_id("When changed: Second", this, fn, __LINE__).c_str(), &cfg.irqSecond);
                byte_checkbox(unique_id("When changed: Half Second", this, fn, __LINE__).c_str(),
                              &cfg.irqHalfSecond);
                byte_checkbox(unique_id("Alarm", this, fn, __LINE__).c_str(), &cfg.irqAlarm);
                byte_checkbox(unique_id("Wake up on alarm", this, fn, __LINE__).c_str(), &cfg.wakeOnAlarm);
                ImGui::EndTabItem();
            }
            // The alarm tab appears only when an alarm interrupt or wake-up is chosen, the same
            // condition under which RTC_ConfigAlarm is generated.
            if ((cfg.irqAlarm || cfg.wakeOnAlarm) &&
                ImGui::BeginTabItem(unique_id("Alarm", this, fn, __LINE__).c_str())) {
                DrawTimeEditor(&cfg.alarmHour, W);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    // Free Run sits outside the clock section because its setting is generated even while the
    // clock is disabled.
    if (section_header(unique_id("Free Run", this, fn, __LINE__))) {
        EditorRow("Enable", W);
        byte_checkbox(id(__LINE__), &cfg.freeRun);
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
