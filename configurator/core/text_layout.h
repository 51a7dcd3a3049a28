// Line breaking of short labels drawn centred in a rectangle.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TextLine {
    size_t begin;
    size_t end;  // one past the last character
};

// Breaks at "\n" (which belongs to no line) and before the character whose
// width makes the running width exceed maxWidth. Always at least one line.
std::vector<TextLine> break_text_lines(const std::string& text, float maxWidth,
                                       const std::function<float(char)>& charWidth);
