#include "chip_views.h"

#include <imgui_internal.h>

#include "chip.h"
#include "clock_block.h"
#include "peripheral.h"
#include "text_util.h"
#include "ui_helpers.h"

static const ImU32 kPinKindColors[8] = {IM_COL32(200, 20, 20, 255),  IM_COL32(10, 10, 10, 255),
                                        IM_COL32(20, 150, 20, 255),  IM_COL32(20, 20, 200, 255),
                                        IM_COL32(100, 20, 100, 255), IM_COL32(130, 130, 20, 255),
                                        IM_COL32(200, 20, 200, 255), IM_COL32(90, 90, 90, 255)};

static float zoom_ratio(const CChip& chip) { return chip.curScale / (chip.uiScale * 170); }

BoxLayout peripheral_box_layout(const CChip& chip)
{
    float z = zoom_ratio(chip);
    return {z * 150 * chip.uiScale, z * 90 * chip.uiScale, z * 10 * chip.uiScale};
}

void CChip::DrawPinView(ImDrawList* dl)
{
    if (!dl) return;
    ImVec2 size = package->GetSize();
    dl->AddRectFilled(CanvasToScreen(ImVec2(0, 0)), CanvasToScreen(size), IM_COL32(40, 40, 40, 255));
    dl->AddText(CanvasToScreen(ImVec2(0, 0)), IM_COL32(220, 220, 220, 255), modelName.c_str());
    dl->AddCircleFilled(CanvasToScreen(ImVec2(0.04f * size.x, 0.04f * size.x)), 0.03f * curScale,
                        IM_COL32(80, 80, 80, 255));
    for (int i = 0; i < package->pinCount && i < (int)pins.size(); i++) {
        PackRect r = package->GetPinRect(i);
        ImVec2 a = CanvasToScreen(ImVec2(r.x0, r.y0)), b = CanvasToScreen(ImVec2(r.x1, r.y1));
        const PinDef* pin = pins[i];
        int kind = pin->kind >= 0 && pin->kind < 8 ? pin->kind : kPinNc;
        dl->AddRectFilled(a, b, kPinKindColors[kind]);
        dl->AddRect(a, b, IM_COL32(100, 100, 100, 255), 0, 0, 1.0f);
        draw_text_centered(pin->name, a.x, a.y, b.x, b.y);
        if (!showPinUsage) continue;
        auto it = pinUses.find(pin->pinIndex);
        if (it == pinUses.end()) continue;
        PackRect l = package->GetPinLabelRect(i, 2.0f);
        ImVec2 la = CanvasToScreen(ImVec2(l.x0, l.y0)), lb = CanvasToScreen(ImVec2(l.x1, l.y1));
        draw_text_centered(join_pin_users(it->second), la.x, la.y, lb.x, lb.y);
    }
}

void CChip::DrawClockTree(ImDrawList* dl)
{
    if (!dl) return;
    if (blocks.empty()) {
        ImGui::TextDisabled("Nothing is here.");
        return;
    }
    for (ClockBlock* b : blocks) b->Draw(dl);
}

void CChip::DrawEmpty()
{
    FontSizeScope font(80 * content_scale());
    ImGui::TextDisabled("Nothing is here.");
}

void CChip::DrawPeripheralFilter()
{
    static ImGuiTextFilter filter;
    bool edited = filter.Draw("Filter", 200);
    if (!filter.IsActive()) return;
    CPeripheral* first = nullptr;
    for (CPeripheral* p : peripherals) {
        if (!filter.PassFilter(p->name.c_str())) continue;
        ImGui::BulletText("%s", p->name.c_str());
        if (!first) first = p;
    }
    if (!edited || !first || !first->clockGate) return;
    ImVec2 region = ImGui::GetWindowContentRegionMax();
    ImVec2 h(region.x / 2, region.y / 2);
    ImVec2 q = first->clockGate->GetInputScreenPos(0);
    ImVec2& origin = activeView == 1 ? originClockTree : originPinPeripherals;
    origin.x += h.x - q.x;
    origin.y += h.y - q.y;
}

void draw_top_view_tab(CChip& chip)
{
    chip.curScale = chip.scalePinPeripherals;
    chip.curOrigin = chip.originPinPeripherals;
    chip.activeView = 0;
    FontSizeScope font(zoom_ratio(chip) * 16 * content_scale());
    PackRect body = chip.package->GetBodyRect();
    chip.canvasPos = ImGui::GetWindowPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    chip.DrawPinView(dl);
    ImVec2 b0 = chip.CanvasToScreen(ImVec2(body.x0, body.y0)), b1 = chip.CanvasToScreen(ImVec2(body.x1, body.y1));
    dl->AddRect(b0, b1, IM_COL32(60, 60, 60, 255), 0, 0, 1.0f);
    BoxLayout box = peripheral_box_layout(chip);
    float x = b0.x + box.gap, y = b0.y + box.gap, right = b1.x - box.gap;
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
    for (CPeripheral* p : chip.peripherals) {
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        ImGui::BeginChild(p->name.c_str(), ImVec2(box.width, box.height), true,
                          ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar);
        p->Draw(dl, x, y, box.width, box.height);
        ImGui::EndChild();
        x += box.width + box.gap;
        if (x + box.width > right) {
            x = b0.x + box.gap;
            y += box.height + box.gap;
        }
    }
    ImGui::PopStyleVar();
}

void draw_clock_tree_tab(CChip& chip)
{
    chip.curScale = chip.scaleClockTree;
    chip.curOrigin = chip.originClockTree;
    chip.activeView = 1;
    FontSizeScope font(zoom_ratio(chip) * 16 * content_scale());
    ImVec2 cursor = ImGui::GetCursorPos();
    chip.canvasPos = ImGui::GetWindowPos();
    chip.DrawClockTree(ImGui::GetWindowDrawList());
    ImGui::SetCursorPos(cursor);
    chip.DrawPeripheralFilter();
}
