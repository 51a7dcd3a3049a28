#include <imgui.h>

#include "periph_util.h"

bool byte_checkbox(const char* id, uint8_t* value)
{
    bool b = *value != 0;
    if (!ImGui::Checkbox(id, &b)) return false;
    *value = b ? 1 : 0;
    return true;
}

void draw_activation_status(const CPeripheral& p)
{
    if (p.enableClk)
        ImGui::BulletText("Activated");
    else
        ImGui::TextDisabled("Clock Gated");
}
