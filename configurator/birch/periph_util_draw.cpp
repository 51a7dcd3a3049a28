/*
 * Draws a box's status line depending on whether its clock is enabled.
 */
#include <imgui.h>

#include "periph_util.h"

void draw_activation_status(const CPeripheral& p)
{
    if (p.enableClk)
        ImGui::BulletText("Activated");
    else
        ImGui::TextDisabled("Clock Gated");
}
