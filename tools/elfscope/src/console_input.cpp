#include "console_input.h"

#include <cstdio>
#include <vector>

namespace elfscope {

bool read_input_line(std::string& line, size_t max_chars) {
    std::fflush(stdout);
    std::vector<char> buf(max_chars + 1);
    if (std::fgets(buf.data(), static_cast<int>(buf.size()), stdin) == nullptr) return false;
    line.assign(buf.data());
    return true;
}

}  // namespace elfscope
