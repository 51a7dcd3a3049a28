// SHA-1 name keys under which the platform's hidden symbols are stored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace elfscope {

// SHA-1 of the bytes as 40 lower-case hex digits and a NUL in out[41];
// 0, or -1 when data or out is null.
int sha1_hex(const void* data, size_t length, char* out);

// "#" + sha1_hex(salt + name), with the salt from the settings.
std::string name_key(std::string_view name);

}  // namespace elfscope
