#include "console_input.h"

#include <cstdio>

#include "log.h"
#include "mem.h"
#include "text_util.h"

namespace elfscope {

bool read_input_line(std::string& line, size_t max_chars) {
    std::fflush(stdout);
    // One reader for the whole session: what it has read ahead stays with it.
    static TextLines input(stdin, max_chars);
    input.set_piece_chars(max_chars);
    return input.Next(line);
}

void run_prompt_step(const std::function<void()>& step) {
    try {
        step();
    } catch (const MemAccessException& e) {
        LOG_ERR("%s", e.what());
    }
}

}  // namespace elfscope
