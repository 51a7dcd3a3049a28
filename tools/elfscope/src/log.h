// Tagged console log lines filtered by a process-wide level.
#pragma once

namespace elfscope {

#define LOG_TAG_ERR "[\033[31;1mERR \033[0m] "
#define LOG_TAG_WARN "[\033[33;1mWARN\033[0m] "
#define LOG_TAG_INFO "[INFO] "
#define LOG_TAG_DBG "[DBG ] "
#define LOG_TAG_OK "[\033[32;1m OK \033[0m] "
#define LOG_TAG_PROGRESS "[....] "

#define RED_TEXT(s) "\033[31;1m" s "\033[0m"
#define YELLOW_TEXT(s) "\033[33;1m" s "\033[0m"

// Level 1 shows debug lines and everything above, 2 (default) info, 3 warnings,
// 4 errors only; 5 or higher leaves only OK and progress lines.
int log_level();
void set_log_level(int level);

// printf-style output to standard output; a format that starts with one of the
// tags above is dropped when the level hides that tag.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While one lives, log_printf prints nothing (a walk tried only to judge it).
class LogMute {
public:
    LogMute();
    ~LogMute();
    LogMute(const LogMute&) = delete;
    LogMute& operator=(const LogMute&) = delete;
};

}  // namespace elfscope

// One log line: the tagged text and its line end.
#define LOG_ERR(fmt, ...) (::elfscope::log_printf(LOG_TAG_ERR fmt, ##__VA_ARGS__), ::elfscope::log_printf("\n"))
#define LOG_WARN(fmt, ...) (::elfscope::log_printf(LOG_TAG_WARN fmt, ##__VA_ARGS__), ::elfscope::log_printf("\n"))
#define LOG_INFO(fmt, ...) (::elfscope::log_printf(LOG_TAG_INFO fmt, ##__VA_ARGS__), ::elfscope::log_printf("\n"))
#define LOG_DBG(fmt, ...) (::elfscope::log_printf(LOG_TAG_DBG fmt, ##__VA_ARGS__), ::elfscope::log_printf("\n"))
#define LOG_OK(fmt, ...) (::elfscope::log_printf(LOG_TAG_OK fmt, ##__VA_ARGS__), ::elfscope::log_printf("\n"))
#define LOG_PROGRESS(fmt, ...) (::elfscope::log_printf(LOG_TAG_PROGRESS fmt, ##__VA_ARGS__), ::elfscope::log_printf("\n"))
