#include "text_layout.h"

std::vector<TextLine> break_text_lines(const std::string& text, float maxWidth,
                                       const std::function<float(char)>& charWidth)
{
    std::vector<TextLine> lines;
    size_t s = 0;
    float w = 0;
    for (size_t i = 0; i < text.size(); i++) {
        w += charWidth(text[i]);
        if (text[i] == '\n') {
            lines.push_back({s, i});
            s = i + 1;
            w = 0;
            continue;
        }
        if (w > maxWidth) {
            lines.push_back({s, i});
            s = i;
            w = 0;
        }
    }
    lines.push_back({s, text.size()});
    return lines;
}
