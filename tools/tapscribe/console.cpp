#include "console.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_mutex;
bool g_open = false;     // standard output's last line has no line feed yet
bool g_closing = false;  // the closing line has been printed

// With the lock held.
void out(const std::string &text) {
    if (text.empty()) return;
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    g_open = text.back() != '\n';
}

void end_line() {
    if (g_open) out("\n");
}

}  // namespace

void console_out(const std::string &text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    out(text);
}

void console_rate_line(const std::string &line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_closing) out(line);
}

void console_end_line() {
    std::lock_guard<std::mutex> lock(g_mutex);
    end_line();
}

void console_closing(const std::string &text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    end_line();
    g_closing = true;
    out(text);
}

void console_error(const std::string &line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    end_line();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}
