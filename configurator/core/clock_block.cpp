/*
 * Gives the clock-tree nodes their shared geometry and pull frequency and colour from upstream. A
 * base node's ports sit at its point (x, y), a rectangular node puts its input lead left of its
 * box and its output lead right of it, and a wire's ports are its first and last points. Every
 * screen position goes through ToScreen, so it follows the owning chip's current view.
 */
#include "clock_block.h"

#include <algorithm>

#include "chip.h"

// A null label becomes empty, so ShownLabel and every use of the label always have a string.
ClockBlock::ClockBlock(const char* label, float x, float y) : label(label ? label : ""), x(x), y(y) {}

void ClockBlock::Draw(ImDrawList*) {}
std::string ClockBlock::Save() { return {}; }
bool ClockBlock::Load(const std::string&, const std::string&) { return false; }
ImVec2 ClockBlock::GetInputScreenPos(int index) { return ToScreen(GetInputPort(index)); }
ImVec2 ClockBlock::GetOutputScreenPos() { return ToScreen(GetOutputPort()); }
ImVec2 ClockBlock::GetInputPort(int) { return ImVec2(x, y); }
ImVec2 ClockBlock::GetOutputPort() { return ImVec2(x, y); }
void ClockBlock::SetColor(ImU32 c) { color = c; }
ImU32 ClockBlock::GetInputColor(int) { return kClockDefaultColor; }
ImU32 ClockBlock::GetColor() { return color; }
void ClockBlock::SetInput(ClockBlock*, int) {}
int ClockBlock::GetFrequency() { return 0; }
void ClockBlock::Reset() {}
// A node left at its defaults writes no code; only a changed node reaches DoGenCode, which the
// kinds override.
std::string ClockBlock::GenCode() { return IsDefault() ? std::string() : DoGenCode(); }
std::string ClockBlock::GenCode2() { return IsDefault() ? std::string() : DoGenCode2(); }
bool ClockBlock::IsDefault() { return true; }
std::string ClockBlock::DoGenCode() { return {}; }
std::string ClockBlock::DoGenCode2() { return {}; }
float ClockBlock::DrawnTop() { return ToScreen(ImVec2(x, y)).y; }

// Without an owning chip the point comes back unchanged, in tree units.
ImVec2 ClockBlock::ToScreen(ImVec2 p) const { return chip ? chip->CanvasToScreen(p) : p; }

void ClockBlock::SetCursorToTree(float px, float py) const { ImGui::SetCursorScreenPos(ToScreen(ImVec2(px, py))); }

// find gives npos when there is no "##", and substr then keeps the whole label; "PLL##2" shows as
// "PLL".
std::string ClockBlock::ShownLabel() const { return label.substr(0, label.find("##")); }

// Style 2 goes vertically first, style 3 horizontally first, and style 4 bends twice at the middle
// x: for a = (0, 0), b = (4, 2), style 4 gives (2, 0) and (2, 2). Any other style gives no
// corners.
std::vector<ImVec2> link_corners(ImVec2 a, ImVec2 b, int style)
{
    float mx = (a.x + b.x) / 2;
    switch (style) {
    case 2: return {ImVec2(a.x, b.y)};
    case 3: return {ImVec2(b.x, a.y)};
    case 4: return {ImVec2(mx, a.y), ImVec2(mx, b.y)};
    default: return {};
    }
}

CRectClockBlock::CRectClockBlock(const char* label, float x, float y, float boxWidth, float boxHeight, float inLead,
                                 float outLead)
    : ClockBlock(label, x, y), boxWidth(boxWidth), boxHeight(boxHeight), inLead(inLead), outLead(outLead)
{
}

// For a box 0.5 wide at x = 1 with leads of 0.2, the input port is at x = 0.55 and the output port
// at 1.45, both at the box's middle y.
ImVec2 CRectClockBlock::GetInputPort(int) { return ImVec2(x - boxWidth / 2 - inLead, y); }
ImVec2 CRectClockBlock::GetOutputPort() { return ImVec2(x + boxWidth / 2 + outLead, y); }

ImVec2 CRectClockBlock::TextAboveOutput() const
{
    ImVec2 out = ToScreen(ImVec2(Right(), y));
    return ImVec2(out.x + kClockTextClearance, out.y - kClockTextClearance - ImGui::GetFontSize());
}

ImVec2 CRectClockBlock::TextBelowOutput() const
{
    ImVec2 out = ToScreen(ImVec2(Right(), y));
    return ImVec2(out.x + kClockTextClearance, out.y + kClockTextClearance);
}

float CRectClockBlock::DrawnTop()
{
    float top = ToScreen(ImVec2(x, Top())).y;
    // Screen y grows downwards, so the higher of the box top and the caption's top is the smaller
    // y.
    if (showCaption && !caption.empty()) top = std::min(top, TextAboveOutput().y);
    return top;
}

// With no points the wire sits at (0, 0); otherwise its node point is its first point.
CStraightWireBlock::CStraightWireBlock(const char* label, const std::vector<ImVec2>& points, ClockBlock* source)
    : ClockBlock(label, points.empty() ? 0 : points[0].x, points.empty() ? 0 : points[0].y),
      points(points),
      source(source)
{
}

ImVec2 CStraightWireBlock::GetInputPort(int) { return points.empty() ? ImVec2(x, y) : points.front(); }
ImVec2 CStraightWireBlock::GetOutputPort() { return points.empty() ? ImVec2(x, y) : points.back(); }
ImU32 CStraightWireBlock::GetInputColor(int) { return source ? source->GetColor() : kClockDefaultColor; }
ImU32 CStraightWireBlock::GetColor() { return GetInputColor(0); }
int CStraightWireBlock::GetFrequency() { return source ? source->GetFrequency() : 0; }

float CStraightWireBlock::DrawnTop()
{
    float top = ClockBlock::DrawnTop();
    for (const ImVec2& p : points) top = std::min(top, ToScreen(p).y);
    return top;
}
