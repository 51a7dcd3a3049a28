// The GPIO's box status, pin links and properties editor.
#include "alder_gpio.h"
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Alder {

// Width of the label column in every GPIO editor row.
static constexpr float kLabelWidth = 200;

// Gated shows only a greyed note. Otherwise the box shows the used count, and while the editor is
// open it links each used pad as kind 0 for input, 2 for bi-direction and 1 for any other
// direction, so High-Z draws like output.
void CGPIO::DoDraw(float, float, float, float, ImDrawList*)
{
    if (!enableClk) {
        ImGui::TextDisabled("Clock Gated");
        return;
    }
    ImGui::BulletText("Used: %zd", UsedCount());
    if (!showEditor) return;
    for (const GpioPin& g : pins) {
        if (!g.used) continue;
        int kind = g.direction == kGpioInput ? 0 : g.direction == kGpioBoth ? 2 : 1;
        draw_io_link(*this, g.pin->io, kind);
    }
}

void CGPIO::DoDrawEditor()
{
    // The tables follow the stored numbers (direction 0 to 3, trigger 0 to 6, level 0 or 1), and
    // their sizes are the counts passed to index_combo.
    static const char* const directions[] = {"Input", "Output", "Bi-direction", "High-Z"};
    static const char* const triggers[] = {"(none)",     "Rising Edge", "Falling Edge", "Both Edge",
                                           "High Level", "Low Level",   "Always"};
    static const char* const levels[] = {"0", "1"};
    const char* fn = "Alder::CGPIO::DoDrawEditor";
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(kLabelWidth);
    if (enableClk) {
        DoDrawEditIsr(kLabelWidth);
        for (size_t i = 0; i < pins.size(); i++) {
            GpioPin& g = pins[i];
            char extra[24];
            // The pad index is passed as the extra part of every id, so rows built on the same
            // source line stay distinct from pad to pad.
            snprintf(extra, sizeof extra, "%zu", i);
            auto id = [&](const char* label, int line) { return unique_id(label, this, fn, line, extra).c_str(); };
            // A collapsed pad section skips all of its rows.
            if (!section_header(id(g.pin->name.c_str(), __LINE__))) continue;
            EditorRow("Enable", kLabelWidth);
            ImGui::Checkbox(id("", __LINE__), &g.used);
            // An unused pad shows only its Enable box; its other values are kept for when it is
            // enabled again.
            if (!g.used) continue;
            EditorRow("Direction:", kLabelWidth);
            index_combo(id("", __LINE__), &g.direction, directions, 4);
            // The trigger row appears only for directions that read and the level row only for
            // directions that drive, so High-Z shows neither.
            if (g.direction == kGpioInput || g.direction == kGpioBoth) {
                EditorRow("IRQ on:", kLabelWidth);
                index_combo(id("", __LINE__), &g.irq, triggers, 7);
            }
            if (g.direction == kGpioOutput || g.direction == kGpioBoth) {
                EditorRow("Set Value to ", kLabelWidth);
                index_combo(id("", __LINE__), &g.value, levels, 2);
            }
        }
    }
    ImGui::PopItemWidth();
}

}  // namespace Alder
