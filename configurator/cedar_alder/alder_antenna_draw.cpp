// The antenna's box status, pin links and properties editor.
#include "alder_antenna.h"
#include "periph_util.h"
#include "text_util.h"

namespace Alder {

void CAntenna::DoDraw(float, float, float, float, ImDrawList*)
{
    // When the editor is open, each enabled bit is also linked to its pad as kind 1, the kind the
    // Misc peripheral uses for its outputs.
    if (AnyEnabled())
        ImGui::BulletText("Activated");
    else
        ImGui::TextDisabled("Not used.");
    if (!showEditor) return;
    for (int i = 0; i < kBits; i++)
        if (bitEnabled[i]) draw_io_link(*this, antennaPins[i]->io, 1);
}

void CAntenna::DoDrawEditor()
{
    const char* fn = "Alder::CAntenna::DoDrawEditor";
    // Enable All reaches only bits that have a pad, because SetAll masks the rest.
    if (ImGui::Button(unique_id("Enable All", this, fn, __LINE__).c_str())) SetAll(true);
    ImGui::SameLine();
    if (ImGui::Button(unique_id("Disable All", this, fn, __LINE__).c_str())) SetAll(false);
    for (size_t i = 0; i < kBits; i++) {
        // Padless bits get a greyed line and no checkbox, so the editor can never turn them on.
        if (!antennaPins[i]) {
            ImGui::TextDisabled("Bit %d (not available)", (int)i);
            continue;
        }
        char label[50];
        // The label names the bit and its pad; snprintf truncates a pad name that does not fit in
        // 50 bytes.
        snprintf(label, sizeof label, "Bit %zd (%s)", i, antennaPins[i]->name.c_str());
        ImGui::Checkbox(unique_id(label, this, fn, __LINE__).c_str(), &bitEnabled[i]);
    }
}

}  // namespace Alder
