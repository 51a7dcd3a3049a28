// Legend of a chart: entry collection and drawing.
#include "plot_state.h"

#include <cstring>

namespace plot {

void add_legend_entry(CurrentPlot& p, const char* label, ImU32 colour) {
    // Null, empty and "##"-prefixed labels add no entry, but the caller has already given the item
    // its colour.
    if (!label || label[0] == '\0' || std::strncmp(label, "##", 2) == 0) return;
    // Only the text before the first "##" is shown, so "bars##1" becomes "bars".
    const char* end = std::strstr(label, "##");  // text after "##" only identifies
    p.legend.push_back({end ? std::string(label, end) : std::string(label), colour});
}

void draw_legend(const CurrentPlot& p) {
    if (p.legend.empty()) return;
    ImDrawList* dl = p.draw_list;
    const float line = ImGui::GetTextLineHeight();
    const float swatch = line * 0.7f;
    const float gap = 6.0f;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);

    auto entry_width = [&](const LegendEntry& e) {
        return swatch + gap + ImGui::CalcTextSize(e.label.c_str()).x;
    };
    auto draw_entry = [&](const LegendEntry& e, ImVec2 at) {
        // The swatch is 70% of the line height; the inset centres it vertically within the text
        // line.
        const float inset = (line - swatch) * 0.5f;
        dl->AddRectFilled(ImVec2(at.x, at.y + inset), ImVec2(at.x + swatch, at.y + inset + swatch), e.colour);
        dl->AddText(ImVec2(at.x + swatch + gap, at.y), text, e.label.c_str());
    };

    // Row layout: all entries on one line, centred under the plot area and placed just above the
    // bottom edge of the frame.
    if (p.setup.legend == LegendPlace::OutsideBelowInRow) {
        const float spacing = 16.0f;
        float total = 0.0f;
        for (const LegendEntry& e : p.legend) total += entry_width(e) + spacing;
        // n entries have n - 1 gaps, so the spacing added after the last entry is taken off again.
        total -= spacing;
        float x = p.area.GetCenter().x - total * 0.5f;
        const float y = p.frame.Max.y - line - 4.0f;
        for (const LegendEntry& e : p.legend) {
            draw_entry(e, ImVec2(x, y));
            x += entry_width(e) + spacing;
        }
        return;
    }

    // Default layout: a translucent box at the top-left of the plot area, as wide as the widest
    // entry, with one line per entry.
    float width = 0.0f;
    for (const LegendEntry& e : p.legend) width = ImMax(width, entry_width(e));
    const ImVec2 at(p.area.Min.x + 8.0f, p.area.Min.y + 8.0f);
    const float pad = 4.0f;
    dl->AddRectFilled(ImVec2(at.x - pad, at.y - pad),
                      ImVec2(at.x + width + pad, at.y + line * p.legend.size() + pad),
                      ImGui::GetColorU32(ImGuiCol_PopupBg, 0.8f));
    for (size_t i = 0; i < p.legend.size(); ++i) draw_entry(p.legend[i], ImVec2(at.x, at.y + line * i));
}

}  // namespace plot
