// The Birch GPIO's box status, pin links and properties editor.
#include "birch_gpio.h"
#include "chip.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

// Shows only "Clock Gated" while the clock is off. Otherwise it shows the count of used pins and,
// while the editor is open, draws a link to every used pin.
void CGPIO::DoDraw(float, float, float, float, ImDrawList*)
{
    if (!enableClk) {
        ImGui::TextDisabled("Clock Gated");
        return;
    }
    ImGui::BulletText("Used: %zd", (size_t)UsedCount());
    if (!showEditor) return;
    for (const GpioPinConfig& p : pins) {
        if (!p.used) continue;
        // The link direction comes from the pin's direction: input gives 0 and bi-direction gives
        // 2. Every other value, output or High-Z, gives 1.
        int link = p.direction == kGpioInput ? 0 : p.direction == kGpioBoth ? 2 : 1;
        DrawPinLink(p.pin->pinIndex, link);
    }
}

// The clock section always draws. Everything after it is hidden while the clock is gated.
void CGPIO::DoDrawEditor()
{
    const float W = 250;
    const char* fn = "Birch::CGPIO::DoDrawEditor";
    DoDrawEditClk(W);
    if (!enableClk) return;
    // The width is pushed only after the gated return, so every path that pushes reaches the
    // PopItemWidth at the end.
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditIsr(W);
    // Widget ids combine the label, this object, the function name, the source line and the extra
    // text. The pin index passed as extra keeps the widgets of different pins apart, even though
    // they come from the same source line.
    auto id = [&](int line, const char* label = "", const char* extra = "") {
        return unique_id(label, this, fn, line, extra).c_str();
    };
    // Only models with Type-A IO offer this option. The trigger level is stored as the combo
    // index, 0 for low and 1 for high.
    if (hasTypeA) {
        EditorRow("Enable Type-A IO as Wake-up Source", W);
        ImGui::Checkbox(id(__LINE__, "(DEEPER sleep)"), &lowPower.asDeeperWakeupSource);
        if (lowPower.asDeeperWakeupSource) {
            static const char* const levels[] = {"Low Level", "High Level"};
            ImGui::SameLine();
            ImGui::TextDisabled("Trigger on");
            ImGui::SameLine();
            index_combo(id(__LINE__), &lowPower.deeperWakeupLevel, levels, 2);
        }
    }
    ImGui::Separator();
    ImGui::TextUnformatted("In Lower Power Mode:");
    EditorRow("\tRetain Type-A configuration", W);
    ImGui::Checkbox(id(__LINE__), &lowPower.retentionTypeA);
    EditorRow("\tRetain Type-B configuration", W);
    ImGui::Checkbox(id(__LINE__), &lowPower.retentionTypeB);
    EditorRow("\tHigh-Z for Type-B Outputs", W);
    ImGui::Checkbox(id(__LINE__), &lowPower.highZTypeB);
    ImGui::Separator();

    // Each combo stores the position in its list: direction 2 is "Bi-direction" and irqMode 0 is
    // "(none)".
    static const char* const directions[] = {"Input", "Output", "Bi-direction", "High-Z"};
    static const char* const irqModes[] = {"(none)",     "Rising Edge", "Falling Edge", "Both Edge",
                                           "High Level", "Low Level",   "Always"};
    static const char* const values[] = {"0", "1"};
    static const char* const wakeupModes[] = {"Low Level", "High Level", "Rising Edge", "Falling Edge",
                                              "Any Edge (rising or falling)"};
    // A collapsed section or a disabled pin skips the rest of that pin. IRQ shows for input and
    // bi-direction, the value for output and bi-direction, and High-Z shows neither. The wake-up
    // setting appears only for pure inputs marked wakeupCapable.
    for (size_t i = 0; i < pins.size(); i++) {
        GpioPinConfig& p = pins[i];
        std::string pos = str_format("%zd", i);
        std::string title = str_format("%s (%s)", p.pin->name.c_str(), p.typeName.c_str());
        if (!section_header(id(__LINE__, title.c_str(), pos.c_str()))) continue;
        EditorRow("Enable", W);
        ImGui::Checkbox(id(__LINE__, "", pos.c_str()), &p.used);
        if (!p.used) continue;
        EditorRow("Direction:", W);
        index_combo(id(__LINE__, "", pos.c_str()), &p.direction, directions, 4);
        if (p.direction == kGpioInput || p.direction == kGpioBoth) {
            EditorRow("IRQ on:", W);
            index_combo(id(__LINE__, "", pos.c_str()), &p.irqMode, irqModes, 7);
        }
        if (p.direction == kGpioOutput || p.direction == kGpioBoth) {
            EditorRow("Set Value to ", W);
            index_combo(id(__LINE__, "", pos.c_str()), &p.value, values, 2);
        }
        if (p.direction == kGpioInput && p.wakeupCapable) {
            ImGui::Separator();
            EditorRow("Use as Wake-up Source", W);
            ImGui::Checkbox(id(__LINE__, "(DEEP sleep)", pos.c_str()), &p.deepSleepWakeup);
            if (p.deepSleepWakeup) {
                EditorRow("Wake-up on", W);
                index_combo(id(__LINE__, "", pos.c_str()), &p.wakeupMode, wakeupModes, 5);
            }
        }
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
