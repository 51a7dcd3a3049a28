// Binary records in design text: standard-alphabet base64 with "." as the
// padding character, so "=" stays the only key/value separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text of `len` bytes.
std::string base64_encode(const void* data, int len);
// Appends "key=<text>," to a design line.
void append_base64(std::string& out, const char* key, const void* data, int len);
// Permissive inverse: both alphabets, unknown characters read as 0, padding
// ends only its own group, a dangling single character is dropped.
std::vector<uint8_t> base64_decode(const std::string& text);
