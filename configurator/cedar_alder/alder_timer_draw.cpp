// The timer's box status and its properties editor.
#include "alder_timer.h"
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Alder {

// A gated clock hides every other status, and a watchdog timer shows only that word. Otherwise the
// mode is named, or shown by its raw number when a loaded mode has no name, and "Enabled" is added
// when set.
void CTimer::DoDraw(float, float, float, float, ImDrawList*)
{
    if (!enableClk) {
        ImGui::TextDisabled("Clock Gated");
        return;
    }
    if (asWatchdog) {
        ImGui::TextUnformatted("Watchdog");
        return;
    }
    if (const char* mode = ModeName())
        ImGui::BulletText("Mode: %s", mode);
    else
        ImGui::BulletText("Mode: (unknown %d)", workMode);
    if (enable) ImGui::BulletText("Enabled");
}

void CTimer::DrawIsr()
{
    // The function name with __LINE__ gives each widget its own id, so that equal empty labels do
    // not clash.
    const char* fn = "Alder::CTimer::DrawIsr";
    EditorRow("Enable IRQ", labelWidth);
    ImGui::Checkbox(unique_id("", this, fn, __LINE__).c_str(), &enableIrq);
    if (enableIrq) DoDrawEditIsr(labelWidth);
}

void CTimer::DoDrawEditor()
{
    const char* fn = "Alder::CTimer::DoDrawEditor";
    // Leaves two font sizes of room beside each field. Every return below must pop this width
    // first to balance the push.
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(labelWidth);
    if (!enableClk) {
        ImGui::PopItemWidth();
        return;
    }
    // The watchdog checkbox appears only where the instance allows it. Once asWatchdog is set, the
    // timeout is the only other setting shown.
    if (canBeWatchdog) {
        EditorRow("Use as Watchdog", labelWidth);
        ImGui::Checkbox(unique_id("", this, fn, __LINE__).c_str(), &asWatchdog);
    }
    if (asWatchdog) {
        EditorRow("Timeout after ", labelWidth);
        const char* seconds = unique_id("(s)", this, fn, __LINE__).c_str();
        leave_room_for_label(seconds);
        ImGui::InputFloat(seconds, &wdtTimeout, 0.1f, 0, "%.3f");
        // Negative timeouts are clamped to 0 as soon as they are typed.
        if (wdtTimeout < 0) wdtTimeout = 0;
        ImGui::SameLine();
        help_marker("System is reset after two times of this.");
        ImGui::PopItemWidth();
        return;
    }
    EditorRow("Enable", labelWidth);
    ImGui::Checkbox(unique_id("", this, fn, __LINE__).c_str(), &enable);
    EditorRow("Work mode", labelWidth);
    index_combo(unique_id("", this, fn, __LINE__).c_str(), &workMode, modeNames, kModeCount);
    switch (workMode) {
    case kWrapping: {
        EditorRow("Frequency", labelWidth);
        const char* hz = unique_id("(Hz)", this, fn, __LINE__).c_str();
        leave_room_for_label(hz);
        ImGui::InputFloat(hz, &frequency, 0, 0, "%.3f");
        DrawIsr();
        break;
    }
    case kOneShot: {
        EditorRow("Timeout after", labelWidth);
        const char* cycles = unique_id("cycles", this, fn, __LINE__).c_str();
        leave_room_for_label(cycles);
        ImGui::InputInt(cycles, &compareValue, 1, 100);
        // Shows the cycle count in seconds: 16000 cycles at a 16 MHz timer clock reads 0.001
        // seconds.
        ImGui::Text("(i.e. %.3f seconds)", (double)compareValue / (double)GetClock());
        DrawIsr();
        break;
    }
    // Free-run mode shows only the enable and mode rows, with no IRQ row.
    default: break;
    }
    ImGui::PopItemWidth();
}

}  // namespace Alder
