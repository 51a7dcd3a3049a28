// The watchdog's box status and its properties editor.
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"
#include "wdt.h"

namespace Birch {

// The box status is handed entirely to draw_clock_status with this peripheral; the position, size
// and draw list are unused.
void CWDT::DoDraw(float, float, float, float, ImDrawList*) { draw_clock_status(*this); }

void CWDT::DoDrawEditor()
{
    const float W = 200;
    const char* fn = editorFunction;
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    // The two timeout rows appear only while the clock is enabled, and UpdateTimings runs before
    // their combos on each such frame.
    if (enableClk) {
        UpdateTimings();
        EditorRow("IRQ Timeout (s)", W);
        // Each id joins this object, the function name and the source line, so the two combos with
        // empty labels stay distinct.
        index_combo(unique_id("", this, fn, __LINE__).c_str(), &int_timeout, intTimeoutItems, kIntChoices);
        EditorRow("Reset Timeout (s)", W);
        index_combo(unique_id("", this, fn, __LINE__).c_str(), &reset_timeout, resetTimeoutItems, kResetChoices);
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
