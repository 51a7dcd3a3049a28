/*
 * Stacks notice lines in dark boxes at the bottom right of the display, on the foreground draw
 * list so they stay above every window.
 */
#include "notice_overlay.h"

const ImU32 kNoticeText = IM_COL32(255, 200, 80, 255);

namespace {
const ImU32 kNoticeBox = IM_COL32(0, 0, 0, 200);
constexpr float kMargin = 8.0f;   // from the main window's edges
constexpr float kPadding = 4.0f;  // around the text in its box
}  // namespace

void draw_notices(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    float bottom = display.y - kMargin;
    // Walks from the last line to the first, so the last line sits lowest. Example: display height
    // 720 and text height 13 give bottom 712, text at 695, box 691 to 712, next bottom 687.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const ImVec2 size = ImGui::CalcTextSize(line->c_str());
        const ImVec2 text(display.x - kMargin - kPadding - size.x, bottom - kPadding - size.y);
        dl->AddRectFilled(ImVec2(text.x - kPadding, text.y - kPadding), ImVec2(text.x + size.x + kPadding, bottom),
                          kNoticeBox);
        dl->AddText(text, kNoticeText, line->c_str());
        bottom = text.y - kPadding - kPadding;
    }
}
