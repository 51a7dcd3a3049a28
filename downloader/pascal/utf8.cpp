/*
 * Converts between character codes and UTF-8 text: CharText encodes a code in one to three bytes,
 * Utf8Length counts characters by skipping continuation bytes, and FirstChar decodes the leading
 * sequence.
 */
#include "utf8.h"

namespace pascal {

std::string CharText(int64_t code) {
  std::string out;
  // Only the low 16 bits are kept, so $10041 encodes as 'A'.
  const uint32_t c = uint32_t(code) & 0xFFFF;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

int64_t Utf8Length(const std::string& text) {
  int64_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

int64_t FirstChar(const std::string& text) {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  int64_t code = c & (0x3F >> extra);
  for (int i = 1; i <= extra && size_t(i) < text.size(); ++i) code = (code << 6) | (text[size_t(i)] & 0x3F);
  return code;
}

}  // namespace pascal
