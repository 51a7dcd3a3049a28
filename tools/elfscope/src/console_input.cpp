#include "console_input.h"

#include <cstdio>
#include <vector>

#include "log.h"
#include "mem.h"

namespace elfscope {

bool read_input_line(std::string& line, size_t max_chars) {
    std::fflush(stdout);
    std::vector<char> buf(max_chars + 1);
    if (std::fgets(buf.data(), static_cast<int>(buf.size()), stdin) == nullptr) return false;
    line.assign(buf.data());
    return true;
}

void run_prompt_step(const std::function<void()>& step) {
    try {
        step();
    } catch (const MemAccessException& e) {
        LOG_ERR("%s", e.what());
    }
}

}  // namespace elfscope
