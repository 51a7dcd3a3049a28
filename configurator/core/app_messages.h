// The program's single message for the "Error" window. Anything may post a
// message; the main frame shows the window until the user closes it.
#pragma once

#include <string>

void show_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A text of any length, as it is (several messages, one a line).
void show_error_text(const std::string& text);
// The same report under the name some family code uses.
void show_message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

struct ErrorWindowState {
    bool show_error_window = false;  // the "Error" window is open
    std::string error_text;
};
ErrorWindowState& error_window();
