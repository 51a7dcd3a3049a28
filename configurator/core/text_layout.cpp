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

// Where the piece that starts at `from` ends: right after the first break
// string found at or after it, else at `end`.
static size_t piece_end(const std::string& text, size_t from, size_t end, const std::vector<std::string>& breakAfter)
{
    for (size_t i = from; i < end; i++)
        for (const std::string& b : breakAfter)
            if (!b.empty() && i + b.size() <= end && text.compare(i, b.size(), b) == 0) return i + b.size();
    return end;
}

static size_t without_trailing_blanks(const std::string& text, size_t begin, size_t end)
{
    while (end > begin && text[end - 1] == ' ') end--;
    return end;
}

// The end of the longest run of whole characters from `start` towards `end`
// that fits maxWidth, at least one character (a UTF-8 sequence stays whole).
static size_t characters_that_fit(const std::string& text, size_t start, size_t end, float maxWidth,
                                  const std::function<float(const char*, const char*)>& width)
{
    auto after = [&](size_t i) {
        for (i++; i < end && ((unsigned char)text[i] & 0xC0) == 0x80;) i++;
        return i;
    };
    size_t fits = after(start);
    while (fits < end && width(text.data() + start, text.data() + after(fits)) <= maxWidth) fits = after(fits);
    return fits;
}

std::vector<TextLine> wrap_text_lines(const std::string& text, float maxWidth,
                                      const std::function<float(const char*, const char*)>& width,
                                      const std::vector<std::string>& breakAfter)
{
    std::vector<TextLine> lines;
    size_t paragraph = 0;
    for (;;) {
        size_t stop = text.find('\n', paragraph);
        if (stop == std::string::npos) stop = text.size();
        size_t start = paragraph, end = paragraph;
        while (end < stop) {
            size_t next = piece_end(text, end, stop, breakAfter);
            size_t shown = without_trailing_blanks(text, start, next);
            // The line so far ends before this piece when both do not fit.
            if (end > start && width(text.data() + start, text.data() + shown) > maxWidth) {
                lines.push_back({start, without_trailing_blanks(text, start, end)});
                start = end;
            }
            // A piece wider than a line on its own is broken between its
            // characters, so that none of it is cut at the window's edge.
            while (start == end) {
                size_t shownEnd = without_trailing_blanks(text, start, next);
                if (width(text.data() + start, text.data() + shownEnd) <= maxWidth) break;
                size_t fits = characters_that_fit(text, start, shownEnd, maxWidth, width);
                if (fits >= shownEnd) break;  // one character wider than the line
                lines.push_back({start, fits});
                start = end = fits;
            }
            end = next;
        }
        lines.push_back({start, without_trailing_blanks(text, start, stop)});
        if (stop == text.size()) break;
        paragraph = stop + 1;
    }
    return lines;
}
