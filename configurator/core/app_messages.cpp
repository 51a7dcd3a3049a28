/*
 * Holds one error-window state and posts text into it. Each new message replaces the previous text
 * and opens the window, and show_message behaves exactly as show_error does.
 */
#include "app_messages.h"

#include <cstdarg>
#include <cstdio>

ErrorWindowState& error_window()
{
    static ErrorWindowState state;
    return state;
}

static void post(const char* fmt, va_list args)
{
    char buf[1024];
    // Formatted text that does not fit the 1024-byte buffer is cut short by vsnprintf, which still
    // ends it with a terminating zero.
    vsnprintf(buf, sizeof buf, fmt, args);
    show_error_text(buf);
}

void show_error_text(const std::string& text)
{
    error_window().error_text = text;
    error_window().show_error_window = true;
}

void show_error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    post(fmt, args);
    va_end(args);
}

void show_message(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    post(fmt, args);
    va_end(args);
}
