#include "console.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "key_wait.h"

namespace {

std::mutex g_mutex;
bool g_open = false;     // standard output's last line has no line feed yet
bool g_closing = false;  // the closing line has been printed
std::atomic<bool> g_stopping{false};  // the closing has begun
std::optional<std::chrono::steady_clock::time_point> g_deadline;  // for writes once a stop has come

// Writes `text` once `stream` takes bytes. A console whose reader has
// stalled (standard output piped to a pager with a full screen) holds no
// stop: once one has come, what it does not take within the grace is left
// out. With the lock held.
bool put(std::FILE *stream, const std::string &text) {
    if (!wait_for_room(fileno(stream), g_stopping, g_deadline)) return false;
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
    return true;
}

// With the lock held.
void out(const std::string &text) {
    if (!text.empty() && put(stdout, text)) g_open = text.back() != '\n';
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
    g_stopping = true;  // heard by a write that holds the lock
    std::lock_guard<std::mutex> lock(g_mutex);
    end_line();
    g_closing = true;
    out(text);
}

void console_error(const std::string &line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    end_line();
    put(stderr, line);
}
