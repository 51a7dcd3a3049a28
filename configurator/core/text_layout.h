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

// Breaks text into lines no wider than maxWidth: at "\n", and otherwise only
// right after one of the break strings (after ", " keeps the names of a list
// whole, after "/" a path's folder names). A line's blanks at its end are not
// part of it. A piece without a break wider than a line on its own is broken
// between its characters (never inside a UTF-8 sequence). `width` measures
// the characters [begin, end).
std::vector<TextLine> wrap_text_lines(const std::string& text, float maxWidth,
                                      const std::function<float(const char*, const char*)>& width,
                                      const std::vector<std::string>& breakAfter);
