// UTF-8 helpers of the checker: script text is UTF-8, character codes of
// Char values go up to $FFFF.
#pragma once

#include <cstdint>
#include <string>

namespace pascal {

// A character code as UTF-8.
std::string CharText(int64_t code);
// The number of characters of a UTF-8 text.
int64_t Utf8Length(const std::string& text);
// The code of the first character of a UTF-8 text.
int64_t FirstChar(const std::string& text);

}  // namespace pascal
