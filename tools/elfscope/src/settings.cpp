#include "settings.h"

#include <cstdio>
#include <unistd.h>

#include "log.h"
#include "text_util.h"

namespace elfscope {

Settings& settings() {
    static Settings s;
    return s;
}

void load_settings_file(const std::string& path, Settings& into) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return;  // no file: the defaults stay
    // Applied only once the whole file has been read.
    Settings read = into;
    TextLines lines(in, kMaxInputLineChars + 1);
    std::string line;
    while (lines.Next(line)) {
        if (!lines.within_bounds()) {
            std::fclose(in);
            LOG_ERR(
                "settings file %s is no list of settings: larger than 64 MiB, or a line longer than %llu "
                "characters",
                path.c_str(), static_cast<unsigned long long>(kMaxInputLineChars));
            return;
        }
        int number = static_cast<int>(lines.line_number());
        std::string_view text = strip_line_end(line);
        if (text.empty() || text[0] == '#') continue;
        size_t eq = text.find('=');
        std::string key(text.substr(0, eq));
        if (eq == std::string_view::npos) {
            LOG_WARN("%s:%d: expected key=value", path.c_str(), number);
            continue;
        }
        std::string value(text.substr(eq + 1));
        if (key == "archive_password") {
            read.archive_password = value;
        } else if (key == "name_salt") {
            read.name_salt = value;
        } else if (key == "assertion_page") {
            read.assertion_page = value;
        } else {
            LOG_WARN("%s:%d: unknown setting `%s`", path.c_str(), number, key.c_str());
        }
    }
    std::fclose(in);
    into = read;
}

std::string default_settings_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "elfscope.ini";
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) + "elfscope.ini";
}

}  // namespace elfscope
