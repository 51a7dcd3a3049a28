#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace elfscope {

namespace {

int g_log_level = 2;

struct TagLevel {
    const char* tag;
    int max_level;  // shown while the log level is at most this
};

const TagLevel kTags[] = {
    {LOG_TAG_ERR, 4},
    {LOG_TAG_WARN, 3},
    {LOG_TAG_INFO, 2},
    {LOG_TAG_DBG, 1},
};

bool hidden(const char* format) {
    for (const TagLevel& t : kTags)
        if (std::strncmp(format, t.tag, std::strlen(t.tag)) == 0) return g_log_level > t.max_level;
    return false;
}

// The line end that follows a hidden line is dropped with it.
bool g_last_hidden = false;

int g_mutes = 0;

}  // namespace

int log_level() { return g_log_level; }

void set_log_level(int level) { g_log_level = level; }

LogMute::LogMute() { ++g_mutes; }

LogMute::~LogMute() { --g_mutes; }

void log_printf(const char* format, ...) {
    if (g_mutes > 0) return;
    if (std::strcmp(format, "\n") == 0 && g_last_hidden) {
        g_last_hidden = false;
        return;
    }
    g_last_hidden = hidden(format);
    if (g_last_hidden) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

}  // namespace elfscope
