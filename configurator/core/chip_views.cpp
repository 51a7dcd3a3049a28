#include "chip_views.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

#include "chip.h"
#include "clock_block.h"
#include "package.h"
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

// The room for the users of a pin, in package units: beside the pin on its
// outer side, twice the pin's length outward. Above and below the package,
// that room is as wide as the distance to the pin's neighbour on the same
// side (its own width when it has none), centred on the pin, for the labels
// are wider than a pin. It ends before the next pin on its way (the balls
// of a grid package stand close).
static PackRect users_rect(const CPackage& package, int pin)
{
    PackRect l = package.GetPinLabelRect(pin, 2.0f);
    int side = package.GetPinSide(pin);
    PackRect own = package.GetPinRect(pin);
    for (int j = 0; j < package.pinCount; j++) {
        PackRect o = package.GetPinRect(j);
        if (j == pin) continue;
        bool sameRow = o.y0 < own.y1 && o.y1 > own.y0, sameColumn = o.x0 < own.x1 && o.x1 > own.x0;
        if (side == 0 && sameRow && o.x1 <= own.x0) l.x0 = std::max(l.x0, o.x1);
        if (side == 2 && sameRow && o.x0 >= own.x1) l.x1 = std::min(l.x1, o.x0);
        if (side == 3 && sameColumn && o.y1 <= own.y0) l.y0 = std::max(l.y0, o.y1);
        if (side == 1 && sameColumn && o.y0 >= own.y1) l.y1 = std::min(l.y1, o.y0);
    }
    if (side != 1 && side != 3) return l;
    float x = package.GetPinPos(pin).x, pitch = 0;
    for (int j : {pin - 1, pin + 1}) {
        if (j < 0 || j >= package.pinCount || package.GetPinSide(j) != side) continue;
        float d = std::fabs(package.GetPinPos(j).x - x);
        if (d > 0 && (pitch == 0 || d < pitch)) pitch = d;
    }
    if (pitch > l.x1 - l.x0) {
        l.x0 = x - pitch / 2;
        l.x1 = x + pitch / 2;
    }
    return l;
}

std::vector<std::string> pin_user_lines(const std::vector<PinUse>& users, bool oneLine, int capacity)
{
    if (users.empty() || capacity < 1) return {};
    if (oneLine) return {join_pin_users(users)};
    int n = (int)users.size();
    if (n > 1 && capacity == 1) return {str_format("%d users", n)};
    int shown = n <= capacity ? n : capacity - 1;
    std::vector<std::string> lines;
    for (int k = 0; k < shown; k++) lines.push_back(users[k].label + (k + 1 < n ? "," : ""));
    if (shown < n) lines.push_back(str_format("+%d more", n - shown));
    return lines;
}

// The users of a pin beside it on its outer side, within the part of the
// view that shows (the draw list's clipping rectangle): on one line when
// they fit its width, else one a line; as many lines as the room holds.
// Above and below the package the lines run outward from the pin; left and
// right of it they stand centred on the pin, moved inside the view when
// they would leave it.
static void draw_pin_users(const CChip& chip, ImDrawList* dl, int pin, const std::vector<PinUse>& users)
{
    PackRect l = users_rect(*chip.package, pin);
    ImVec2 a = chip.CanvasToScreen(ImVec2(l.x0, l.y0)), b = chip.CanvasToScreen(ImVec2(l.x1, l.y1));
    // A pixel inside, for a glyph's shape may reach a little past its pen.
    ImVec2 view0 = dl->GetClipRectMin(), view1 = dl->GetClipRectMax();
    view0 = ImVec2(view0.x + 1, view0.y + 1);
    view1 = ImVec2(view1.x - 1, view1.y - 1);
    int side = chip.package->GetPinSide(pin);
    // Outward from a pin above or below the package, the room goes on to
    // the edge of the view.
    if (side == 3) a.y = view0.y;
    if (side == 1) b.y = view1.y;
    a = ImVec2(std::max(a.x, view0.x), std::max(a.y, view0.y));
    b = ImVec2(std::min(b.x, view1.x), std::min(b.y, view1.y));
    bool across = side == 1 || side == 3;
    float height = across ? b.y - a.y : view1.y - view0.y;
    // One pixel clear of the room's edges on either side.
    float width = b.x - a.x - 2;
    float F = ImGui::GetFontSize();
    if (width < 1 || height < 1 || F <= 0) return;
    // One a line, the longest label sets the size at which they all fit
    // the width; a room lower than one line takes one smaller line.
    bool oneLine = ImGui::CalcTextSize(join_pin_users(users).c_str()).x <= width;
    float size = F;
    if (!oneLine)
        for (const PinUse& u : users) size = std::min(size, F * width / ImGui::CalcTextSize((u.label + ",").c_str()).x);
    size = std::min(size, height);
    FontSizeScope font(size < F ? size : 0);
    F = ImGui::GetFontSize();
    std::vector<std::string> lines = pin_user_lines(users, oneLine, std::max(1, (int)(height / F)));
    float h = lines.size() * F;
    if (side == 3) a.y = b.y - h;
    if (side == 1) b.y = a.y + h;
    if (!across) {
        float middle = chip.CanvasToScreen(chip.package->GetPinPos(pin)).y;
        if (middle < view0.y || middle > view1.y) return;
        a.y = std::clamp(middle - h / 2, view0.y, std::max(view0.y, view1.y - h));
        b.y = a.y + h;
    }
    draw_text_fitted(join(lines, "\n"), a.x, a.y, b.x, b.y);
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
        draw_text_fitted(pin->name, a.x, a.y, b.x, b.y);
        if (!showPinUsage) continue;
        auto it = pinUses.find(pin->pinIndex);
        if (it != pinUses.end()) draw_pin_users(*this, dl, i, it->second);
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

// The extent of the package drawing with its pins, in package units.
static PackRect package_extent(const CPackage& package)
{
    ImVec2 size = package.GetSize();
    PackRect e{0, 0, size.x, size.y};
    for (int i = 0; i < package.pinCount; i++) {
        PackRect r = package.GetPinRect(i);
        e = {std::min(e.x0, r.x0), std::min(e.y0, r.y0), std::max(e.x1, r.x1), std::max(e.y1, r.y1)};
    }
    return e;
}

// The view is at the default of some UI scale s (scale 170 s, origin 100 s,
// 100 s): a new chip's, the one "View > Reset" gives, or such values read
// from a design.
static bool at_default_view(float scale, ImVec2 origin)
{
    float s = scale / 170;
    return s > 0 && origin.x == origin.y && std::fabs(origin.x / 100 - s) <= s * 1e-5f;
}

void fit_default_top_view(CChip& chip, ImVec2 viewMin, ImVec2 viewMax)
{
    float& scale = chip.scalePinPeripherals;
    ImVec2& origin = chip.originPinPeripherals;
    if (!at_default_view(scale, origin)) return;
    PackRect e = package_extent(*chip.package);
    // The view's corners relative to the canvas, a little inside.
    float margin = 4 * chip.uiScale;
    float x0 = viewMin.x - chip.canvasPos.x + margin, y0 = viewMin.y - chip.canvasPos.y + margin;
    float x1 = viewMax.x - chip.canvasPos.x - margin, y1 = viewMax.y - chip.canvasPos.y - margin;
    if (x1 <= x0 || y1 <= y0) return;
    auto shown = [&](float s, ImVec2 o) {
        return s * e.x0 + o.x >= x0 && s * e.y0 + o.y >= y0 && s * e.x1 + o.x <= x1 && s * e.y1 + o.y <= y1;
    };
    if (shown(scale, origin)) return;
    float s = std::min({scale, (x1 - x0) / (e.x1 - e.x0), (y1 - y0) / (e.y1 - e.y0)});
    s = std::max(s, chip.MinViewScale());  // no smaller than the wheel can reach
    scale = s;
    origin = ImVec2((x0 + x1) / 2 - s * (e.x0 + e.x1) / 2, (y0 + y1) / 2 - s * (e.y0 + e.y1) / 2);
}

void draw_top_view_tab(CChip& chip)
{
    chip.canvasPos = ImGui::GetWindowPos();
    ImVec2 viewMin = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    fit_default_top_view(chip, viewMin, ImVec2(viewMin.x + avail.x, viewMin.y + avail.y));
    chip.curScale = chip.scalePinPeripherals;
    chip.curOrigin = chip.originPinPeripherals;
    chip.activeView = 0;
    FontSizeScope font(layout_text_size(zoom_ratio(chip) * 16 * content_scale()));
    PackRect body = chip.package->GetBodyRect();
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

void fit_default_clock_tree_view(CChip& chip, float top)
{
    if (!at_default_view(chip.scaleClockTree, chip.originClockTree) || chip.blocks.empty()) return;
    chip.curScale = chip.scaleClockTree;
    chip.curOrigin = chip.originClockTree;
    float drawn = FLT_MAX;
    for (ClockBlock* b : chip.blocks) drawn = std::min(drawn, b->DrawnTop());
    float wanted = top + 4 * chip.uiScale;
    if (drawn < wanted) chip.originClockTree.y += wanted - drawn;
}

void draw_clock_tree_tab(CChip& chip)
{
    chip.curScale = chip.scaleClockTree;
    chip.curOrigin = chip.originClockTree;
    chip.activeView = 1;
    FontSizeScope font(layout_text_size(zoom_ratio(chip) * 16 * content_scale()));
    ImVec2 cursor = ImGui::GetCursorPos();
    chip.canvasPos = ImGui::GetWindowPos();
    // The filter's row is drawn over the canvas at the cursor.
    fit_default_clock_tree_view(chip, ImGui::GetCursorScreenPos().y + ImGui::GetFrameHeight());
    chip.curOrigin = chip.originClockTree;
    chip.DrawClockTree(ImGui::GetWindowDrawList());
    ImGui::SetCursorPos(cursor);
    chip.DrawPeripheralFilter();
}
