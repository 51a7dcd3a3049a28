// The peripheral's box in the top view, its editor pieces and pin links.
#include <cmath>

#include <imgui_internal.h>

#include "chip.h"
#include "peripheral.h"
#include "text_util.h"
#include "ui_helpers.h"

// The label width is in the layout's pixels: the editor's text size (16
// pixels times the chip's UI scale) and its font's character width scale it.
void CPeripheral::EditorRow(const char* label, float labelWidth) const { editor_row(label, fitted_pixels(labelWidth)); }

// Draw stores the box position, size and draw list that DrawPinLink uses later. Until Draw has run
// in a frame, DrawPinLink draws nothing. unique_id mixes in this pointer, so two peripherals with
// the same menu texts still get separate items.
void CPeripheral::Draw(ImDrawList* dl, float x, float y, float w, float h)
{
    boxPos = ImVec2(x, y);
    boxSize = ImVec2(w, h);
    drawList = dl;
    if (ImGui::BeginMenuBar()) {
        if (ImGui::BeginMenu(unique_id(name.c_str(), this, "CPeripheral::Draw", __LINE__).c_str())) {
            if (ImGui::MenuItem(unique_id("Configure...", this, "CPeripheral::Draw", __LINE__).c_str())) {
                showEditor = true;
                // A second "Configure..." brings an already open editor window to the front.
                if (ImGui::FindWindowByName(editorTitle.c_str())) ImGui::SetWindowFocus(editorTitle.c_str());
            }
            // Snippets and Help need a chip; without one, clicking them does nothing.
            if (ImGui::MenuItem(unique_id("Snippets...", this, "CPeripheral::Draw", __LINE__).c_str()) && chip)
                chip->ShowReport(this);
            if (ImGui::MenuItem(unique_id("Reset", this, "CPeripheral::Draw", __LINE__).c_str())) Reset();
            if (ImGui::MenuItem(unique_id("Help", this, "CPeripheral::Draw", __LINE__).c_str()) && chip)
                chip->OpenHelpFor(this);
            DoDrawMenu();
            ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }
    FontSizeScope font(layout_text_size(12.8f * content_scale()));
    DoDraw(x, y, w, h, dl);
}

void CPeripheral::DoDrawEditIsr(float labelWidth)
{
    EditorRow("Config ISR for me", labelWidth);
    ImGui::Checkbox(unique_id("", this, "CPeripheral::DoDrawEditIsr", __LINE__).c_str(), &configIsr);
    // The name and parameter fields appear only while the box is ticked; their values are kept
    // when it is unticked.
    if (!configIsr) return;
    // "," and "=" would cut the design pair: they are not accepted.
    auto filter = [](ImGuiInputTextCallbackData* d) -> int { return d->EventChar == ',' || d->EventChar == '='; };
    EditorRow("ISR Name", labelWidth);
    // kIsrTextSize is passed as the buffer size, so typing stops at 199 characters plus the
    // terminating zero.
    ImGui::InputText(unique_id("", this, "CPeripheral::DoDrawEditIsr", __LINE__).c_str(), isrName, kIsrTextSize,
                     ImGuiInputTextFlags_CallbackCharFilter, filter);
    EditorRow("User Param", labelWidth);
    ImGui::InputText(unique_id("", this, "CPeripheral::DoDrawEditIsr", __LINE__).c_str(), isrParam, kIsrTextSize,
                     ImGuiInputTextFlags_CallbackCharFilter, filter);
}

void CPeripheral::DoDrawEditClk(float labelWidth)
{
    EditorRow("Clock", labelWidth);
    ImGui::Checkbox(unique_id("", this, "CPeripheral::DoDrawEditClk", __LINE__).c_str(), &enableClk);
}

void CPeripheral::DoDrawEditDMA(float labelWidth)
{
    EditorRow("Enable DMA", labelWidth);
    ImGui::Checkbox(unique_id("", this, "CPeripheral::DoDrawEditDMA", __LINE__).c_str(), &useDMA);
}

// Filled arrow head with its tip on the point, pointing along (dx, dy).
static void arrow(ImDrawList* dl, ImVec2 tip, float dx, float dy, float scale, ImU32 col)
{
    // The base lies len back from the tip against the direction, and a and b lie half to either
    // side of it. For example, tip (100,50), direction (1,0) and scale 1 give base (93,50), a
    // (93,54) and b (93,46).
    float len = 7 * scale, half = 4 * scale;
    ImVec2 base(tip.x - dx * len, tip.y - dy * len);
    ImVec2 a(base.x - dy * half, base.y + dx * half), b(base.x + dy * half, base.y - dx * half);
    dl->AddTriangleFilled(tip, a, b, col);
}

void CPeripheral::DrawPinLink(int pinIndex, int direction)
{
    // Nothing is drawn without a pin, a chip or a draw list, or when the index is past the
    // package's pins.
    if (pinIndex < 0 || !chip || !drawList || pinIndex >= chip->package->pinCount) return;
    ImVec2 pp = chip->package->GetPinPos(pinIndex);
    // The pin position in package units is scaled and then shifted by the view origin and the
    // canvas position to give screen coordinates.
    ImVec2 P(pp.x * chip->curScale + chip->curOrigin.x + chip->canvasPos.x,
             pp.y * chip->curScale + chip->curOrigin.y + chip->canvasPos.y);
    float x = boxPos.x, y = boxPos.y, w = boxSize.x, h = boxSize.y;
    ImVec2 E, c1, c2;
    float inX, inY;  // direction of the arrow into the box
    // Side 0 joins the middle of the box's left edge, 1 its bottom, 2 its right edge and any other
    // side its top. The control points sit on the midway line, so the curve leaves the pin and
    // enters the box square to that edge. For example, P (10,200) and a box at x 110, y 40, h 80
    // give E (110,80), c1 (60,200) and c2 (60,80).
    switch (chip->package->GetPinSide(pinIndex)) {
    case 0:
        E = ImVec2(x, y + h / 2);
        c1 = ImVec2((P.x + x) / 2, P.y);
        c2 = ImVec2((P.x + x) / 2, E.y);
        inX = 1, inY = 0;
        break;
    case 1: {
        E = ImVec2(x + w / 2, y + h);
        float m = (y + h + P.y) / 2;
        c1 = ImVec2(P.x, m);
        c2 = ImVec2(E.x, m);
        inX = 0, inY = -1;
        break;
    }
    case 2: {
        E = ImVec2(x + w, y + h / 2);
        float m = (x + w + P.x) / 2;
        c1 = ImVec2(m, P.y);
        c2 = ImVec2(m, E.y);
        inX = -1, inY = 0;
        break;
    }
    default: {
        E = ImVec2(x + w / 2, y);
        float m = (P.y + y) / 2;
        c1 = ImVec2(P.x, m);
        c2 = ImVec2(E.x, m);
        inX = 0, inY = 1;
        break;
    }
    }
    // Direction 0 is red, 1 green, and every other value orange.
    ImU32 col = direction == 0 ? IM_COL32(200, 20, 20, 255)
                : direction == 1 ? IM_COL32(20, 150, 20, 255)
                                 : IM_COL32(200, 120, 20, 255);
    float s = chip->uiScale;
    drawList->AddBezierCubic(P, c1, c2, E, col, 2 * s);
    // Direction 0 gets a head at the box end pointing in, 1 a head at the pin pointing away from
    // the box, and 2 both. Other directions get the curve alone.
    if (direction == 0 || direction == 2) arrow(drawList, E, inX, inY, s, col);
    if (direction == 1 || direction == 2) arrow(drawList, P, -inX, -inY, s, col);
}

void draw_clock_status(const CPeripheral& p)
{
    if (p.enableClk)
        ImGui::BulletText("Enabled");
    else
        ImGui::TextDisabled("Clock Gated");
}

void CSimplePeripheral::DoDrawEditor()
{
    DoDrawEditClk(200);
    // The routine fields are shown only for peripherals with a callback id, the same condition
    // under which GenSetupCode writes anything.
    if (irqCallbackId.empty()) return;
    // A negative item width makes the inputs end two font sizes short of the window's right edge.
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditIsr(200);
    ImGui::PopItemWidth();
}

void CSimplePeripheral::DoDraw(float, float, float, float, ImDrawList*) { draw_clock_status(*this); }
