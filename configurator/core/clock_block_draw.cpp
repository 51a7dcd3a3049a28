// Drawing of the node base classes.
#include "clock_block.h"

#include "text_util.h"
#include "ui_helpers.h"

void ClockBlock::DrawLinks(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, int style)
{
    // Styles 2 to 4 run through the corners link_corners gives. Style 0 is a cubic curve whose
    // handles sit at the middle x, so it leaves and enters horizontally. Style 1 and any unknown
    // style are one straight line.
    std::vector<ImVec2> corners = link_corners(a, b, style);
    if (style == 0) {
        float mx = (a.x + b.x) / 2;
        dl->AddBezierCubic(a, ImVec2(mx, a.y), ImVec2(mx, b.y), b, col, 2.0f);
    } else {
        ImVec2 prev = a;
        for (const ImVec2& c : corners) {
            dl->AddLine(prev, c, col, 2.0f);
            prev = c;
        }
        dl->AddLine(prev, b, col, 2.0f);
    }
    // A fully transparent colour still draws its lines, which do not show, but no dots at the ends
    // and corners.
    if ((col & IM_COL32_A_MASK) == 0) return;
    for (const ImVec2& c : corners) dl->AddCircleFilled(c, 4.0f, col);
    dl->AddCircleFilled(a, 4.0f, col);
    dl->AddCircleFilled(b, 4.0f, col);
}

void CRectClockBlock::Draw(ImDrawList* dl)
{
    ImVec2 lt = ToScreen(ImVec2(Left(), Top())), rb = ToScreen(ImVec2(Right(), Bottom()));
    dl->AddRectFilled(lt, rb, fillColor);
    dl->AddRect(lt, rb, kClockOutline, 0.0f, 0, 1.0f);
    // The label is fitted inside the box's screen rectangle; the frequency and caption are drawn
    // outside it.
    if (showLabel) draw_text_fitted(ShownLabel(), lt.x, lt.y, rb.x, rb.y);
    ImVec2 mid = ToScreen(ImVec2(Left(), y));
    if (inLead != 0) dl->AddLine(mid, ToScreen(ImVec2(Left() - inLead, y)), GetInputColor(0), 2.0f);
    ImVec2 out = ToScreen(ImVec2(Right(), y));
    // The frequency is written only below an output lead of some length, so a node with outLead 0
    // never shows it.
    if (outLead != 0) {
        dl->AddLine(out, ToScreen(ImVec2(Right() + outLead, y)), GetColor(), 2.0f);
        if (showFrequency) {
            std::string f = format_freq(GetFrequency()) + "Hz";
            dl->AddText(TextBelowOutput(), ImGui::GetColorU32(ImGuiCol_Text), f.c_str());
        }
    }
    if (showCaption && !caption.empty())
        dl->AddText(TextAboveOutput(), ImGui::GetColorU32(ImGuiCol_Text), caption.c_str());
}

void CRectClockBlock::DrawInputLink(ImDrawList* dl, ClockBlock* input)
{
    if (input) DrawLinks(dl, input->GetOutputScreenPos(), GetInputScreenPos(0), GetInputColor(0), linkStyle);
}

void CStraightWireBlock::Draw(ImDrawList* dl)
{
    ImU32 c = GetInputColor(0);
    for (size_t i = 1; i < points.size(); i++) dl->AddLine(ToScreen(points[i - 1]), ToScreen(points[i]), c, 2.0f);
    // As with links, a transparent wire gets no end dots; a wire of one point draws no line but
    // still gets its dots.
    if ((c & IM_COL32_A_MASK) == 0 || points.empty()) return;
    dl->AddCircleFilled(ToScreen(points.front()), 3.0f, c);
    dl->AddCircleFilled(ToScreen(points.back()), 3.0f, c);
}
