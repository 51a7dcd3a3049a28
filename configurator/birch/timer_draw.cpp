// The timer's box status and its properties editor.
#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"
#include "timer.h"
#include "ui_helpers.h"

namespace Birch {

void CTimer::DoDraw(float, float, float, float, ImDrawList*)
{
    // The activation status is always drawn. The pad links are drawn only while the editor is
    // shown.
    draw_activation_status(*this);
    if (!showEditor) return;
    for (int ch = 0; ch < 2; ch++) {
        if (!UsedAsPwm(ch)) continue;
        draw_io_link(*this, cfg[ch].outputA, 1);
        draw_io_link(*this, cfg[ch].outputB, 1);
    }
}

// The widgets of one channel share their identities across its tabs, of
// which only one is shown at a time.
static const char* channel_id(const CTimer* t, int ch, int line)
{
    // The key combines the timer, a fixed function name, the calling source line and the channel.
    // Two timers or channels never share a widget, while one row drawn in several tabs keeps one
    // identity.
    return unique_id("", t, "Birch::CTimer::DoDrawEditor", line, str_format("%d", ch).c_str()).c_str();
}

void CTimer::DrawClockRow(int ch, float W)
{
    static const char* const sources[] = {"External", "APB (PCLK)"};
    EditorRow("Clock", W);
    index_combo(channel_id(this, ch, __LINE__), &cfg[ch].clockSource, sources, 2);
    // Source 0 shows the timer's own clock and source 1 shows the emitter's PCLK, matching the
    // order of the combo entries.
    int hz = cfg[ch].clockSource == 0 ? GetClock() : pinCodeGen->GetPCLK();
    ImGui::TextDisabled("Freq: %sHz", format_freq(hz).c_str());
}

static void counter_input(const char* id, uint32_t* v)
{
    // The null step arguments give a plain U32 field with no step buttons.
    ImGui::InputScalar(id, ImGuiDataType_U32, v, nullptr, nullptr);
}

void CTimer::DrawTimerEditor(int ch, int sub, int bits, float W)
{
    TimerChannelConfig& c = cfg[ch];
    DrawClockRow(ch, W);
    // Adding the sub-timer gives each tab's fields their own identities, for example "1-2" for
    // channel 1, sub 2.
    std::string extra = str_format("%d-%d", ch, sub);
    auto id = [&](int line) {
        return unique_id("", this, "Birch::CTimer::DrawTimerEditor", line, extra.c_str()).c_str();
    };
    EditorRow("Enable", W);
    byte_checkbox(id(__LINE__), &c.enable[sub]);
    EditorRow(str_format("Counter (%dbit)", bits).c_str(), W);
    counter_input(id(__LINE__), &c.counter[sub]);
    EditorRow("Enable Interrupt", W);
    byte_checkbox(id(__LINE__), &c.intEnable[sub]);
}

void CTimer::DrawPWMEditor(int ch, int bits, float W)
{
    TimerChannelConfig& c = cfg[ch];
    DrawClockRow(ch, W);
    EditorRow("Enable", W);
    // The PWM enable and both periods use the upper slots, which GenChannelCode prints in the top
    // bits.
    byte_checkbox(channel_id(this, ch, __LINE__), &c.enable[3]);
    EditorRow(str_format("Counter - Low Period (%dbits)", bits).c_str(), W);
    counter_input(channel_id(this, ch, __LINE__), &c.counter[2]);
    EditorRow(str_format("Counter - High Period (%dbits)", bits).c_str(), W);
    counter_input(channel_id(this, ch, __LINE__), &c.counter[3]);
    EditorRow("Park Value", W);
    ImGui::SliderInt(channel_id(this, ch, __LINE__), &c.parkValue, 0, 1, "%d");
    ImGui::SameLine();
    // The help text follows the slider. With park value 1, it shows '1' when disabled or in the
    // low period and '0' in the high period.
    help_marker(str_format("When disabled or low period, output '%d';\nWhen in high period, output '%d'.", c.parkValue,
                           !c.parkValue)
                    .c_str());
    ImGui::Separator();
    EditorRow("Output A", W);
    // Channel ch takes its candidates from lists 2ch (A) and 2ch + 1 (B).
    pin_combo(channel_id(this, ch, __LINE__), &c.outputA, outputCandidates[2 * ch]);
    EditorRow("Output B", W);
    pin_combo(channel_id(this, ch, __LINE__), &c.outputB, outputCandidates[2 * ch + 1]);
}

void CTimer::DoDrawEditor()
{
    // This is the width of the label column passed to every EditorRow.
    const float W = 220;
    const char* fn = "Birch::CTimer::DoDrawEditor";
    // A negative width makes each field end two font sizes short of the window's right edge.
    // PopItemWidth at the end undoes it.
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    ImGui::Separator();
    // The clock test in the loop condition hides every channel section while the clock is off.
    for (int ch = 0; enableClk && ch < 2; ch++) {
        if (!section_header(unique_id(str_format("Channel #%d", ch).c_str(), this, fn, __LINE__)))
            continue;
        TimerChannelConfig& c = cfg[ch];
        EditorRow("Use", W);
        byte_checkbox(channel_id(this, ch, __LINE__), &c.use);
        // An unused channel shows only its Use box.
        if (!c.use) continue;
        EditorRow("Work mode", W);
        index_combo(channel_id(this, ch, __LINE__), &c.mode, timer_mode_names, 6);
        auto tab = [&](const std::string& title, const std::function<void()>& body) {
            if (ImGui::BeginTabItem(title.c_str())) {
                body();
                ImGui::EndTabItem();
            }
        };
        // All tab bars of a channel share one identity, because only one mode's bar is drawn at a
        // time.
        const char* bar = channel_id(this, ch, __LINE__);
        switch (c.mode) {
        case 0:
            DrawTimerEditor(ch, 0, 32, W);
            break;
        case 1:
        case 2:
            if (ImGui::BeginTabBar(bar)) {
                // Mode 1 shows two 16-bit timers and mode 2 shows four 8-bit ones.
                int n = c.mode == 1 ? 2 : 4, bits = c.mode == 1 ? 16 : 8;
                for (int i = 0; i < n; i++)
                    tab(str_format("Timer #%d##%d", i, ch), [&] { DrawTimerEditor(ch, i, bits, W); });
                ImGui::EndTabBar();
            }
            break;
        case 3:
            DrawPWMEditor(ch, 16, W);
            break;
        case 4:
            if (ImGui::BeginTabBar(bar)) {
                tab(str_format("Timer (16bit)##%d", ch), [&] { DrawTimerEditor(ch, 0, 16, W); });
                // In mode 4 the PWM half has 8-bit periods.
                tab(str_format("PWM##%d", ch), [&] { DrawPWMEditor(ch, 8, W); });
                ImGui::EndTabBar();
            }
            break;
        case 5:
            if (ImGui::BeginTabBar(bar)) {
                for (int i = 0; i < 2; i++)
                    tab(str_format("Timer (8bit) #%d##%d", i, ch), [&] { DrawTimerEditor(ch, i, 8, W); });
                tab(str_format("PWM##%d", ch), [&] { DrawPWMEditor(ch, 8, W); });
                ImGui::EndTabBar();
            }
            break;
        // A mode outside 0 to 5 shows only the Work mode combo.
        default:
            break;
        }
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
