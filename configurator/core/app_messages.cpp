#include "app_messages.h"

#include <cstdarg>
#include <cstdio>

ErrorWindowState& error_window()
{
    static ErrorWindowState state;
    return state;
}

void show_error(const char* fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    error_window().text = buf;
    error_window().open = true;
}
