// Drawing and on-canvas controls of the clock-tree nodes.
#include <algorithm>

#include "chip.h"
#include "clock_nodes.h"
#include "editor_window.h"
#include "peripheral.h"
#include "text_util.h"
#include "ui_helpers.h"

static float cur_scale_of(const CChip* chip) { return chip ? chip->curScale : 1.0f; }

void CClockSourceMulti::Draw(ImDrawList* dl)
{
    CRectClockBlock::Draw(dl);
    // The Switch button sits at the block's lower left corner, and passing this node and the line
    // to unique_id keeps each node's button apart from the others.
    SetCursorToTree(Left(), Bottom());
    if (ImGui::Button(unique_id("Switch", this, "CClockSourceMulti::Draw", __LINE__).c_str())) Switch();
}

void CClockSink::Draw(ImDrawList* dl)
{
    CRectClockBlock::Draw(dl);
    // A sink with no input shows only its box: neither a link nor a frequency.
    if (!input) return;
    DrawInputLink(dl, input);
    SetCursorToTree(Left(), Bottom());
    ImGui::Text("%sHz", format_freq(GetFrequency()).c_str());
}

void CClockGate::Draw(ImDrawList* dl)
{
    CRectClockBlock::Draw(dl);
    if (input) DrawInputLink(dl, input);
    // With no peripheral, only the box and its input link are drawn, with no Toggle button.
    if (!peripheral) return;
    // The peripheral's name above the output lead, and while its clock runs
    // the frequency below it, both clear of the lead.
    ImGui::SetCursorScreenPos(TextAboveOutput());
    ImGui::TextUnformatted(peripheral->name.c_str());
    // A gate whose clock is off is crossed out corner to corner, while a running one draws a thick
    // line across at y in its input's colour.
    if (!ClockOn()) {
        dl->AddLine(ToScreen(ImVec2(Left(), Top())), ToScreen(ImVec2(Right(), Bottom())), kClockOutline, 1.0f);
        dl->AddLine(ToScreen(ImVec2(Left(), Bottom())), ToScreen(ImVec2(Right(), Top())), kClockOutline, 1.0f);
    } else {
        dl->AddLine(ToScreen(ImVec2(Left(), y)), ToScreen(ImVec2(Right(), y)), GetInputColor(0), 2.0f);
        ImGui::SetCursorScreenPos(TextBelowOutput());
        ImGui::Text("%sHz", format_freq(GetFrequency()).c_str());
    }
    SetCursorToTree(Left(), Bottom());
    if (ImGui::Button(unique_id("Toggle", this, "CClockGate::Draw", __LINE__).c_str())) Toggle();
}

float CClockGate::DrawnTop()
{
    float top = CRectClockBlock::DrawnTop();
    // The peripheral's name is drawn above the output, so the drawn top rises to that text when it
    // sits higher than the box.
    return peripheral ? std::min(top, TextAboveOutput().y) : top;
}

float CMux::DrawnTop()
{
    float top = ClockBlock::DrawnTop();
    // The mux is drawn from its outline, so its top is the highest of the outline's points on
    // screen.
    for (const ImVec2& p : outline) top = std::min(top, ToScreen(p).y);
    return top;
}

void CMux::Draw(ImDrawList* dl)
{
    size_t n = inputs.size();
    float h = SlotHeight();
    float s = stubLength * cur_scale_of(chip);
    ImVec2 pts[4];
    // The outline is taken as four points, filled and then stroked closed.
    for (int i = 0; i < 4; i++) pts[i] = ToScreen(outline[i]);
    dl->AddConvexPolyFilled(pts, 4, kClockBoxFill);
    dl->AddPolyline(pts, 4, kClockOutline, ImDrawFlags_Closed, 2.0f);
    for (size_t i = 0; i < n; i++) {
        ImVec2 p = GetInputScreenPos((int)i);
        ImU32 c = GetInputColor((int)i);
        // Each input gets a stub s pixels long; a stubLength of 10 at curScale 1.5 gives 15
        // pixels.
        dl->AddLine(p, ImVec2(p.x + s, p.y), c, 2.0f);
        if (inputs[i]) DrawLinks(dl, inputs[i]->GetOutputScreenPos(), p, c, linkStyles[i]);
    }
    ImVec2 q = GetOutputScreenPos();
    dl->AddLine(q, ImVec2(q.x - s, q.y), GetColor(), 2.0f);
    // The selected input is joined at the middle of its slot: with index 2 and a slot height of
    // 20, that point lies 50 below outline[0].
    ImVec2 sel = ToScreen(ImVec2(outline[0].x, outline[0].y + (index + 0.5f) * h));
    // This line runs from the inner end of the output stub to the selected slot, in that input's
    // colour, so the chosen path reads as one line.
    dl->AddLine(ImVec2(q.x - s, q.y), sel, GetInputColor(index), 2.0f);
    SetCursorToTree(outline[1].x, outline[1].y);
    if (ImGui::Button(unique_id("Switch", this, "CMux::Draw", __LINE__).c_str())) Switch();
    if (showCaption) {
        ImVec2 port = GetOutputPort();
        SetCursorToTree(port.x, port.y);
        ImGui::TextUnformatted(caption.c_str());
    }
}

void CPLL::Draw(ImDrawList* dl)
{
    CRectClockBlock::Draw(dl);
    if (!input) return;
    DrawInputLink(dl, input);
    SetCursorToTree(Left(), Bottom());
    // Clicking Config opens the editor, which stays open until its window's close control clears
    // editorOpen.
    if (ImGui::Button(unique_id("Config", this, DrawFunctionName(), __LINE__).c_str())) editorOpen = true;
    if (editorOpen) DrawEditor();
}

void CPLL::DrawEditor()
{
    FontSizeScope font(16.0f * content_scale());
    float fs = ImGui::GetFontSize();
    float column = fitted_pixels(150.0f);
    if (begin_editor_window(editorTitle.c_str(), &editorOpen)) {
        // The fields start at the column: their width runs to four font
        // sizes before the window's right edge, buttons included.
        ImGui::PushItemWidth(-4 * fs);
        if (ImGui::Button("Default")) Reset();
        for (const PllPreset& p : Presets()) {
            ImGui::SameLine();
            if (ImGui::Button(p.button)) ApplyPreset(p);
            if (p.tooltip) item_tooltip(p.tooltip);
        }
        editor_row("Enable", column);
        ImGui::Checkbox(unique_id("", this, "CPLL::DrawEditor", __LINE__).c_str(), &enable);
        if (enable) {
            editor_row("Pre-divider", column);
            // The three fields are clamped to 1..63, 1..255 and 1..63.
            input_int_clamped(unique_id("", this, "CPLL::DrawEditor", __LINE__).c_str(), &divPre, 1, 63);
            editor_row("Loop", column);
            input_int_clamped(unique_id("", this, "CPLL::DrawEditor", __LINE__).c_str(), &loop, 1, 255);
            editor_row("Output-divider", column);
            input_int_clamped(unique_id("", this, "CPLL::DrawEditor", __LINE__).c_str(), &divOutput, 1, 63);
            ImGui::Separator();
            // The formula text shows EditorVco and EditorPll, and both go through the 64-bit
            // formatter.
            ImGui::Text("\n                f_in\n  f_vco = ----------------- x loop = %sHz\n               div_pre\n\n"
                        "                    f_vco\n  f_pll = ------------------------ = %sHz\n                 "
                        "div_output",
                        format_freq64(EditorVco()).c_str(), format_freq64(EditorPll()).c_str());
        }
        ImGui::PopItemWidth();
    }
    // end_editor_window is called whether or not the window began, paired as ImGui's Begin/End
    // are.
    end_editor_window();
}

void CDivider::Draw(ImDrawList* dl)
{
    CRectClockBlock::Draw(dl);
    if (!input) return;
    DrawInputLink(dl, input);
    ImGui::PushItemWidth(boxWidth * cur_scale_of(chip));
    SetCursorToTree(Left(), Bottom());
    // x0 is kept so that the div field starts under the multi field, not beside it.
    float x0 = ImGui::GetCursorScreenPos().x;
    if (multiMax > multiMin) {
        // Multi is kept at most div: raising multi from 3 to 5 while div is 4 lifts div to 5.
        if (input_int_clamped(unique_id("", this, "CDivider::Draw", __LINE__).c_str(), &multi, multiMin, multiMax) &&
            multi > div)
            div = multi;
        ImGui::SetCursorScreenPos(ImVec2(x0, ImGui::GetCursorScreenPos().y));
    }
    if (divMax > divMin) {
        // Lowering div below multi pulls multi down with it, so the same order holds from either
        // side.
        if (input_int_clamped(unique_id("", this, "CDivider::Draw", __LINE__).c_str(), &div, divMin, divMax) &&
            multi > div)
            multi = div;
    }
    ImGui::PopItemWidth();
}

void CDivider2::Draw(ImDrawList* dl)
{
    CRectClockBlock::Draw(dl);
    if (!input) return;
    DrawInputLink(dl, input);
    SetCursorToTree(Left(), Bottom());
    ImGui::Checkbox(unique_id("", this, "CDivider2::Draw", __LINE__).c_str(), &enable);
    ImGui::SameLine();
    if (enable && divMax > divMin) {
        // The field spans from after the checkbox to the box's right edge.
        ImGui::PushItemWidth(ToScreen(ImVec2(Right(), y)).x - ImGui::GetCursorScreenPos().x);
        const std::string& id = unique_id("", this, "CDivider2::Draw", __LINE__);
        // A range whose top is below 20, such as 1..16, gets a slider, and a wider one gets a
        // stepped field clamped by hand.
        if (divMax < 20) {
            ImGui::SliderInt(id.c_str(), &div, divMin, divMax, "%d");
        } else if (ImGui::InputInt(id.c_str(), &div, 1, 10)) {
            if (div < divMin) div = divMin;
            if (div > divMax) div = divMax;
        }
        ImGui::PopItemWidth();
        // Multi is trimmed to div on every frame while the divider is enabled.
        if (multi > div) multi = div;
    }
}
