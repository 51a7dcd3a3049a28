// The comparator's box status and its properties editor.
#include "comparator.h"

#include "periph_util.h"
#include "text_util.h"
#include "ui_helpers.h"

namespace Birch {

// Disabled shows that word alone; enabled adds links, direction 0, for the chosen inputs that have
// a pin, so none for internal references.
void CComparator::DoDraw(float, float, float, float, ImDrawList*)
{
    if (!cfg.enable) {
        ImGui::TextDisabled("Disabled");
        return;
    }
    ImGui::BulletText("Activated");
    if (PinDef* p = VinPPin()) draw_io_link(*this, p->io, 0);
    if (PinDef* p = VinNPin()) draw_io_link(*this, p->io, 0);
}

void CComparator::DoDrawEditor()
{
    const float W = 200;
    const char* fn = "Birch::CComparator::DoDrawEditor";
    // Each identity combines this object, the editor name and the source line, so every call site
    // gets a distinct widget.
    auto id = [&](int line) { return unique_id("", this, fn, line).c_str(); };
    static const char* const hysteresis[] = {"No", "30mV"};
    static const char* const modes[] = {"Low speed, ultra low power", "Low speed, low power",
                                        "Middle speed, middle power", "High speed, high power"};
    static const char* const polarity[] = {"1 when VinP > VinN; 0 when VinP < VinN",
                                           "0 when VinP > VinN; 1 when VinP < VinN"};
    // Entry n reads (n + 1) / 16, the vinNDivision encoding, sixteen entries for its 4-bit field.
    static const char* const divisions[] = {"1 / 16", "2 / 16", "3 / 16",  "4 / 16",  "5 / 16",  "6 / 16",
                                            "7 / 16", "8 / 16", "9 / 16",  "10 / 16", "11 / 16", "12 / 16",
                                            "13 / 16", "14 / 16", "15 / 16", "16 / 16"};
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    EditorRow("Enable", W);
    byte_checkbox(id(__LINE__), &cfg.enable);
    // The sections hide while disabled, but their values stay in cfg and are still saved.
    if (cfg.enable) {
        if (section_header(unique_id("Basic", this, fn, __LINE__))) {
            EditorRow("Hysteresis Voltage", W);
            index_combo(id(__LINE__), &cfg.hysteresis, hysteresis, 2);
            EditorRow("Work Mode", W);
            index_combo(id(__LINE__), &cfg.workMode, modes, 4);
            EditorRow("Output Polarity", W);
            index_combo(id(__LINE__), &cfg.polarity, polarity, 2);
        }
        if (section_header(unique_id("Inputs", this, fn, __LINE__))) {
            // index_combo takes arrays of const char*, so pointers to the name buffers are
            // gathered each frame; the names reflect the pins found at construction.
            const char* pNames[8];
            const char* nNames[8];
            for (int i = 0; i < 8; i++) pNames[i] = vinPNames[i], nNames[i] = vinNNames[i];
            EditorRow("VinP", W);
            index_combo(id(__LINE__), &cfg.vinP, pNames, 8);
            EditorRow("VinN", W);
            // All eight VinN names are offered, including the internal references 5..7 named in
            // the constructor.
            index_combo(id(__LINE__), &cfg.vinN, nNames, 8);
            EditorRow("Voltage division of VinN", W);
            index_combo(id(__LINE__), &cfg.vinNDivision, divisions, 16);
        }
        if (section_header(unique_id("Interrupts", this, fn, __LINE__))) {
            EditorRow("On rising edge of output", W);
            byte_checkbox(id(__LINE__), &cfg.irqRising);
            EditorRow("On falling edge of output", W);
            byte_checkbox(id(__LINE__), &cfg.irqFalling);
        }
    }
    ImGui::PopItemWidth();
}

}  // namespace Birch
