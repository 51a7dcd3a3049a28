#include "console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "console_writer.h"
#include "key_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_mutex;
bool g_open = false;     // standard output's last line has no line feed yet
bool g_closing = false;  // the closing line has been printed
std::optional<Clock::time_point> g_closed_at;  // when the closing began

// Standard output and standard error, set up at the first text. With the
// lock held.
ConsoleWriter &writer() {
    static ConsoleWriter w(STDOUT_FILENO, STDERR_FILENO);
    return w;
}

// With the lock held. Text left out does not change the line that shows.
void out(const std::string &text) {
    if (!text.empty() && writer().write(ConsoleWriter::kOut, text)) g_open = text.back() != '\n';
}

void end_line() {
    if (g_open) out("\n");
}

// The first stop: an armed stop signal, or the closing.
std::optional<Clock::time_point> first_stop() {
    std::optional<Clock::time_point> signal = stop_signal_time();
    if (signal && g_closed_at) return std::min(*signal, *g_closed_at);
    return signal ? signal : g_closed_at;
}

// Waits until the console has taken what it keeps, or until kStopGrace after
// the first stop; room is looked for once more when the time is up. The lock
// is let go while waiting.
void settle(std::unique_lock<std::mutex> &lock) {
    using namespace std::chrono;
    for (;;) {
        if (writer().flush()) return;
        auto wait = milliseconds(100);  // how often a stop is looked for
        if (std::optional<Clock::time_point> stop = first_stop()) {
            Clock::time_point end = *stop + duration_cast<Clock::duration>(kStopGrace);
            Clock::time_point now = Clock::now();
            if (now >= end) return;
            wait = std::min(wait, duration_cast<milliseconds>(end - now) + milliseconds(1));
        }
        std::vector<pollfd> fds = writer().waiting();
        lock.unlock();
        ::poll(fds.data(), fds.size(), int(wait.count()));
        lock.lock();
    }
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
    if (!g_closed_at) g_closed_at = Clock::now();
    end_line();
    g_closing = true;
    out(text);
}

void console_error(const std::string &line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    end_line();
    writer().write(ConsoleWriter::kErr, line);
}

void console_error_inline(const std::string &text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    writer().write(ConsoleWriter::kErr, text);
}

void console_finish() {
    std::unique_lock<std::mutex> lock(g_mutex);
    settle(lock);
    writer().drop_kept();
    std::string told;
    const std::pair<ConsoleWriter::Stream, const char *> streams[] = {{ConsoleWriter::kOut, "standard output"},
                                                                      {ConsoleWriter::kErr, "standard error"}};
    for (const auto &[stream, name] : streams)
        if (uint64_t n = writer().dropped(stream))
            told += "WARNING: " + std::to_string(n) + " bytes of console text could not be written to " + name +
                    " and were left out.\n";
    if (told.empty()) return;
    writer().write(ConsoleWriter::kErr, told);
    settle(lock);
    writer().drop_kept();
}
