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

std::vector<std::string> pin_user_lines(const std::vector<PinUse>& users, float width, int capacity,
                                        const std::function<float(const std::string&)>& measure)
{
    if (users.empty() || capacity < 1) return {};
    auto fits = [&](const std::string& s) { return measure(s) <= width; };
    // The names of each line, each but the list's last with its ",". A name
    // that fits no line ends the list: it and those after it are counted.
    std::vector<std::vector<std::string>> lines;
    auto text = [](const std::vector<std::string>& names) { return join(names, " "); };
    size_t n = users.size(), shown = 0;
    for (; shown < n; shown++) {
        std::string name = users[shown].label + (shown + 1 < n ? "," : "");
        if (!lines.empty()) {
            std::vector<std::string> longer = lines.back();
            longer.push_back(name);
            if (fits(text(longer))) {
                lines.back() = longer;
                continue;
            }
        }
        if ((int)lines.size() == capacity || !fits(name)) break;
        lines.push_back({name});
    }
    // How many more there are: after the last name, else on a line of its
    // own, else in place of names given up from the end.
    while (shown < n && !lines.empty()) {
        std::string more = str_format("+%d more", (int)(n - shown));
        std::vector<std::string>& last = lines.back();
        if (fits(text(last) + " " + more)) {
            last.push_back(more);
            break;
        }
        if ((int)lines.size() < capacity && fits(more)) {
            lines.push_back({more});
            break;
        }
        last.pop_back();
        shown--;
        if (last.empty()) lines.pop_back();
    }
    std::vector<std::string> out;
    for (const auto& names : lines) out.push_back(text(names));
    if (!out.empty()) return out;
    // No name fits beside the count: the count alone, if it fits.
    std::string count = n == 1 ? "1 user" : str_format("%d users", (int)n);
    if (fits(count)) out.push_back(count);
    return out;
}

static ImRect screen_rect(const CChip& chip, const PackRect& r)
{
    return ImRect(chip.CanvasToScreen(ImVec2(r.x0, r.y0)), chip.CanvasToScreen(ImVec2(r.x1, r.y1)));
}

float pin_users_smallest_text() { return kPinUsersSmallestText * 16 * content_scale(); }

static bool is_ball_grid(const CPackage& package) { return dynamic_cast<const CPackWLCSP*>(&package) != nullptr; }

// How far the room of a pin's users keeps from the middle between it and a
// pin beside it whose users stand on the same line: two lists side by side
// are a line's height apart (the view's text size), clearly more than the
// blank between two names of one list.
static float half_gap_between_lists() { return ImGui::GetFontSize() / 2; }

// The side of a pin where its users are written: its package side, but
// below the ball for a ball of a grid (left of it, between two balls, is no
// room for a name; the gap to the next row is as wide as a pitch).
static int users_side(const CPackage& package, int pin) { return is_ball_grid(package) ? 1 : package.GetPinSide(pin); }

// The room for the users of a ball of a grid: the gap below it down to the
// next row (below the last row, down to the view's edge); along the row
// halfway to the nearest ball of the row whose users are shown too, less
// half_gap_between_lists, between the package's left edge and the body's.
static ImRect ball_users_room(const CChip& chip, int ball, ImRect room, const std::function<bool(int)>& shows_users)
{
    const CPackage& package = *chip.package;
    auto screen = [&](int j) { return screen_rect(chip, package.GetPinRect(j)); };
    ImRect own = screen(ball);
    float c = own.GetCenter().x;
    PackRect body = package.GetBodyRect();
    room.Min.y = std::max(room.Min.y, own.Max.y);
    room.Min.x = std::max(room.Min.x, chip.CanvasToScreen(ImVec2(0, 0)).x);
    room.Max.x = std::min(room.Max.x, chip.CanvasToScreen(ImVec2(body.x0, 0)).x);
    for (int j = 0; j < package.pinCount; j++) {
        if (j == ball) continue;
        ImRect o = screen(j);
        if (o.Min.y >= own.Max.y) {
            room.Max.y = std::min(room.Max.y, o.Min.y);
        } else if (o.Min.y < own.Max.y && o.Max.y > own.Min.y && shows_users(j)) {
            float middle = (c + o.GetCenter().x) / 2;
            if (middle < c)
                room.Min.x = std::max(room.Min.x, middle + half_gap_between_lists());
            else
                room.Max.x = std::min(room.Max.x, middle - half_gap_between_lists());
        }
    }
    return room;
}

// The room for the users of a pin, in screen pixels, inside the view
// view0..view1: beside the pin on its outer side, from the pin's outer end
// outward to the next pin on the way or to the edge of the view; along the
// side, within the package's extent, halfway to the nearest pin beside it
// whose users are shown too (above and below the package less
// half_gap_between_lists); never over another pin. For a ball of a grid,
// see ball_users_room.
static ImRect users_room(const CChip& chip, int pin, ImVec2 view0, ImVec2 view1)
{
    const CPackage& package = *chip.package;
    auto screen = [&](int j) { return screen_rect(chip, package.GetPinRect(j)); };
    auto shows_users = [&](int j) { return j < (int)chip.pins.size() && chip.pinUses.count(chip.pins[j]->pinIndex); };
    if (is_ball_grid(package)) return ball_users_room(chip, pin, ImRect(view0, view1), shows_users);
    ImRect own = screen(pin), room(view0, view1);
    ImVec2 c = own.GetCenter();
    int side = package.GetPinSide(pin);
    bool across = side == 1 || side == 3;  // above or below: the lines run along x
    if (side == 0) room.Max.x = std::min(room.Max.x, own.Min.x);
    if (side == 1) room.Min.y = std::max(room.Min.y, own.Max.y);
    if (side == 2) room.Min.x = std::max(room.Min.x, own.Max.x);
    if (side == 3) room.Max.y = std::min(room.Max.y, own.Min.y);
    ImRect extent = screen_rect(chip, package_extent(package));
    if (across) {
        room.Min.x = std::max(room.Min.x, extent.Min.x);
        room.Max.x = std::min(room.Max.x, extent.Max.x);
    } else {
        room.Min.y = std::max(room.Min.y, extent.Min.y);
        room.Max.y = std::min(room.Max.y, extent.Max.y);
    }
    for (int j = 0; j < package.pinCount; j++) {
        if (j == pin) continue;
        ImRect o = screen(j);
        ImVec2 oc = o.GetCenter();
        bool sameRow = o.Min.y < own.Max.y && o.Max.y > own.Min.y;
        bool sameColumn = o.Min.x < own.Max.x && o.Max.x > own.Min.x;
        if (across ? sameColumn : sameRow) {
            // In line with the pin on the way out.
            if (side == 0 && o.Max.x <= own.Min.x) room.Min.x = std::max(room.Min.x, o.Max.x);
            if (side == 2 && o.Min.x >= own.Max.x) room.Max.x = std::min(room.Max.x, o.Min.x);
            if (side == 3 && o.Max.y <= own.Min.y) room.Min.y = std::max(room.Min.y, o.Max.y);
            if (side == 1 && o.Min.y >= own.Max.y) room.Max.y = std::min(room.Max.y, o.Min.y);
            continue;
        }
        float& before = across ? room.Min.x : room.Min.y;
        float& after = across ? room.Max.x : room.Max.y;
        float at = across ? c.x : c.y, theirs = across ? oc.x : oc.y;
        if (package.GetPinSide(j) == side && (across ? sameRow : sameColumn) && shows_users(j)) {
            // Beside it with a list of its own: each takes half the way,
            // lists on one line (above and below the package) kept apart.
            float middle = (at + theirs) / 2, apart = across ? half_gap_between_lists() : 0;
            if (theirs < at)
                before = std::max(before, middle + apart);
            else
                after = std::min(after, middle - apart);
        } else if (o.Overlaps(room)) {
            if (theirs < at)
                before = std::max(before, across ? o.Max.x : o.Max.y);
            else
                after = std::min(after, across ? o.Min.x : o.Min.y);
        }
    }
    return room;
}

// The users of a pin in its room, as many a line as fit its width, at the
// view's text size, smaller when a name is wider than the room or the room
// is lower than a line, but never smaller than pin_users_smallest_text() (nor
// than the view's text); as many lines as the room holds at that size; what
// does not fit is counted (pin_user_lines). Above and below the package (and
// below a ball) each line stands centred on the pin as far as the room
// allows; left and right of it the lines end or start at the pin, the block
// centred on it as far as the room allows. A pin whose outer end is out of
// the view shows none.
static void draw_pin_users(const CChip& chip, ImDrawList* dl, int pin, const std::vector<PinUse>& users)
{
    // A pixel inside the view, for a glyph's shape may reach a little past
    // its pen.
    ImVec2 view0 = dl->GetClipRectMin(), view1 = dl->GetClipRectMax();
    ImRect room = users_room(chip, pin, ImVec2(view0.x + 1, view0.y + 1), ImVec2(view1.x - 1, view1.y - 1));
    int side = users_side(*chip.package, pin);
    bool across = side == 1 || side == 3;
    ImRect own = screen_rect(chip, chip.package->GetPinRect(pin));
    ImVec2 c = own.GetCenter();
    bool atPin = side == 0   ? room.Max.x == own.Min.x
                 : side == 1 ? room.Min.y == own.Max.y
                 : side == 2 ? room.Min.x == own.Max.x
                             : room.Max.y == own.Min.y;
    if (!atPin || (across ? c.x < room.Min.x || c.x > room.Max.x : c.y < room.Min.y || c.y > room.Max.y)) return;
    // One pixel clear of the room's edges on either side.
    float width = room.GetWidth() - 2, height = room.GetHeight(), F = ImGui::GetFontSize();
    if (width < 1 || height < 1 || F <= 0) return;
    float size = F;
    for (const PinUse& u : users) size = std::min(size, F * width / ImGui::CalcTextSize((u.label + ",").c_str()).x);
    // A room lower than one line takes one smaller line.
    const float floor = std::min(F, pin_users_smallest_text());
    size = std::max(std::min(size, height), floor);
    auto measure = [](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; };
    auto lines_at = [&](float at) {
        FontSizeScope font(at < F ? at : 0);
        return pin_user_lines(users, width, (int)(height / ImGui::GetFontSize()), measure);
    };
    // Where not even the count fits at the size the names chose, it may at
    // the smallest readable one.
    std::vector<std::string> lines = lines_at(size);
    if (lines.empty() && size > floor) {
        size = floor;
        lines = lines_at(size);
    }
    FontSizeScope font(size < F ? size : 0);
    size = ImGui::GetFontSize();
    float h = lines.size() * size, top;
    if (side == 3)
        top = room.Max.y - h;
    else if (side == 1)
        top = room.Min.y;
    else
        top = std::clamp(c.y - h / 2, room.Min.y, std::max(room.Min.y, room.Max.y - h));
    for (size_t k = 0; k < lines.size(); k++) {
        float w = measure(lines[k]), x;
        if (across)
            x = std::clamp(c.x - w / 2, room.Min.x + 1, std::max(room.Min.x + 1, room.Max.x - 1 - w));
        else
            x = side == 0 ? room.Max.x - 1 - w : room.Min.x + 1;
        draw_text_fitted(lines[k], x - 1, top + k * size, x + w + 1, top + (k + 1) * size);
    }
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
    viewFitFrom[activeView == 1] = 0;  // moved for the user
}

bool is_default_view(float scale, ImVec2 origin)
{
    float s = scale / 170;
    return s > 0 && origin.x == origin.y && std::fabs(origin.x / 100 - s) <= s * 1e-5f;
}

// The default view that a view fitting itself starts from.
static void fit_start(const CChip& chip, int view, float& scale, ImVec2& origin)
{
    scale = chip.viewFitFrom[view];
    origin = ImVec2(scale * 100 / 170, scale * 100 / 170);
}

void fit_default_top_view(CChip& chip, ImVec2 viewMin, ImVec2 viewMax)
{
    if (chip.viewFitFrom[0] <= 0) return;
    float scale;
    ImVec2 origin;
    fit_start(chip, 0, scale, origin);
    PackRect e = package_extent(*chip.package);
    // The view's corners relative to the canvas, inside by a line of the
    // view's text, room for the users of the pins beside them.
    float margin = 4 * chip.uiScale + layout_text_size(16 * chip.uiScale);
    float x0 = viewMin.x - chip.canvasPos.x + margin, y0 = viewMin.y - chip.canvasPos.y + margin;
    float x1 = viewMax.x - chip.canvasPos.x - margin, y1 = viewMax.y - chip.canvasPos.y - margin;
    // No room at all: the view stays as it was fitted last.
    if (x1 <= x0 || y1 <= y0) {
        chip.topViewFitTooSmall = true;
        return;
    }
    auto shown = [&](float s, ImVec2 o) {
        return s * e.x0 + o.x >= x0 && s * e.y0 + o.y >= y0 && s * e.x1 + o.x <= x1 && s * e.y1 + o.y <= y1;
    };
    if (!shown(scale, origin)) {
        float s = std::min({scale, (x1 - x0) / (e.x1 - e.x0), (y1 - y0) / (e.y1 - e.y0)});
        s = std::max(s, chip.MinViewScale());  // no smaller than the wheel can reach
        origin = ImVec2((x0 + x1) / 2 - s * (e.x0 + e.x1) / 2, (y0 + y1) / 2 - s * (e.y0 + e.y1) / 2);
        scale = s;
    }
    chip.scalePinPeripherals = scale;
    chip.originPinPeripherals = origin;
    // Its text would be smaller than the view ever writes it for reading.
    chip.topViewFitTooSmall = scale < chip.viewFitFrom[0] * kPinUsersSmallestText;
}

void top_view_to_keep(const CChip& chip, float& scale, ImVec2& origin)
{
    if (chip.viewFitFrom[0] > 0 && chip.topViewFitTooSmall) {
        fit_start(chip, 0, scale, origin);
        return;
    }
    scale = chip.scalePinPeripherals;
    origin = chip.originPinPeripherals;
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
    if (chip.viewFitFrom[1] <= 0 || chip.blocks.empty()) return;
    fit_start(chip, 1, chip.scaleClockTree, chip.originClockTree);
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
