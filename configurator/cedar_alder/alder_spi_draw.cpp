// The SPI's box status, pin links and properties editor.
#include "alder_spi.h"
#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Alder {

// Width of the label column passed to every EditorRow.
static constexpr float kLabelWidth = 150;

void CSPI::DoDraw(float, float, float, float, ImDrawList*)
{
    // A gated block shows only this. A format number outside the names is shown as unknown, with
    // its value.
    if (!enableClk) {
        ImGui::TextDisabled("Clock Gated");
        return;
    }
    if (const char* format = FormatName())
        ImGui::BulletText("Format: %s", format);
    else
        ImGui::BulletText("Format: (unknown %d)", frameFormat);
    ImGui::BulletText("Freq: %s", format_freq(frequency).c_str());
}

void CSPI::DoDrawEditor()
{
    const char* fn = "Alder::CSPI::DoDrawEditor";
    auto id = [&](const char* label, int line) { return unique_id(label, this, fn, line).c_str(); };
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(kLabelWidth);
    // Basic settings are offered only while the clock is on; the Pins section always appears.
    if (enableClk && section_header(id("Basic Settings", __LINE__))) {
        EditorRow("Role", kLabelWidth);
        ImGui::TextDisabled("Master");
        ImGui::SameLine();
        help_marker("SPI of this chip can only be used as Master.");
        EditorRow("Clock frequency", kLabelWidth);
        int f = frequency;
        const char* hz = id("Hz", __LINE__);
        leave_room_for_label(hz);
        // The typed value reaches SetFrequency only when it changes, and frequency becomes the
        // value reached. Example: at a 24000000 Hz clock, 1000001 Hz gives prescale 22, rate 0 and
        // 1090909 Hz.
        if (ImGui::InputInt(hz, &f, 1, 100)) SetFrequency(f);
        EditorRow("Frame Format", kLabelWidth);
        index_combo(id("", __LINE__), &frameFormat, spi_format_names, kFormatCount);
        // Polarity and phase are asked for only in the Motorola format; in the other formats they
        // keep their values.
        if (frameFormat == 0) {
            static const char* const polarities[] = {"Idle Low (0)", "Idle High (1)"};
            static const char* const phases[] = {"Changes on trailing edge (captures on leading) (0)",
                                                 "Changes on leading edge (captures on trailing) (1)"};
            EditorRow("Polarity (CPOL)", kLabelWidth);
            index_combo(id("", __LINE__), &polarity, polarities, 2);
            EditorRow("Phase (CPHA)", kLabelWidth);
            index_combo(id("", __LINE__), &phase, phases, 2);
        }
        EditorRow("Data Width", kLabelWidth);
        const char* bits = id("bits", __LINE__);
        leave_room_for_label(bits);
        ImGui::SliderInt(bits, &dataWidth, 4, 16);
        DoDrawEditIsr(kLabelWidth);
    }
    if (section_header(id("Pins", __LINE__))) {
        const std::pair<const char*, int*> rows[] = {
            {"CLK", &pinClk}, {"MOSI", &pinMOSI}, {"MISO", &pinMISO}, {"CSn", &pinCSn}};
        for (const auto& [label, pin] : rows) {
            EditorRow(label, kLabelWidth);
            // The label is the extra part of the id, because all four combos share one source
            // line.
            pin_combo(unique_id("", this, fn, __LINE__, label).c_str(), pin, ioPins);
        }
    }
    ImGui::PopItemWidth();
    // The third argument is 0 only for MISO, the one input pin, as in DoCollectPins.
    draw_io_link(*this, pinClk, 1);
    draw_io_link(*this, pinMOSI, 1);
    draw_io_link(*this, pinMISO, 0);
    draw_io_link(*this, pinCSn, 1);
}

}  // namespace Alder
