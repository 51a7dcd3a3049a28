// Answers typed (or piped) on standard input for the interactive commands.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace elfscope {

// Flushes standard output, then reads one line of at most max_chars characters
// (a longer line arrives in pieces), as text files are read: LF, CR LF or a
// lone CR ends it and arrives as "\n". False at end of input.
bool read_input_line(std::string& line, size_t max_chars);

// Runs one step of an interactive session: a read outside the memory image
// ends the step with its error lines and leaves the session to go on.
void run_prompt_step(const std::function<void()>& step);

}  // namespace elfscope
