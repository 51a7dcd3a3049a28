#include <imgui.h>

#include "periph_util.h"

static bool sections_open_at_first = false;

void open_editor_sections(bool open) { sections_open_at_first = open; }

bool section_header(const std::string& id)
{
    if (sections_open_at_first) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    return ImGui::CollapsingHeader(id.c_str());
}

void draw_activation_status(const CPeripheral& p)
{
    if (p.enableClk)
        ImGui::BulletText("Activated");
    else
        ImGui::TextDisabled("Clock Gated");
}
