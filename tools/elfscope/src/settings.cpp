#include "settings.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "log.h"
#include "text_util.h"

namespace elfscope {

namespace {

// A settings file holds three settings and comments: this many lines that are
// none mean that the file is no settings file (a binary file, say).
constexpr size_t kMaxSettingsWarnings = 300;

}  // namespace

Settings& settings() {
    static Settings s;
    return s;
}

void load_settings_file(const std::string& path, Settings& into) {
    // Opened without waiting for a writer: a pipe is refused below.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // no file: the defaults stay
    struct stat st;
    if (fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        close(fd);
        LOG_ERR("settings file %s is no list of settings: %s", path.c_str(),
                S_ISDIR(st.st_mode) ? "a folder" : "a pipe");
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* in = fdopen(fd, "rb");
    if (in == nullptr) {
        close(fd);
        return;
    }
    // Applied, and its bad lines told, only once the whole file has been read
    // and found to be text.
    Settings read = into;
    std::vector<std::string> warnings;
    auto no_settings = [&](const std::string& why) {
        std::fclose(in);
        LOG_ERR("settings file %s is %s", path.c_str(), why.c_str());
    };
    TextLines lines(in, kMaxInputLineChars + 1);
    std::string line;
    while (lines.Next(line)) {
        if (!lines.within_bounds()) {
            no_settings("no list of settings: larger than 64 MiB, or a line longer than " +
                        std::to_string(kMaxInputLineChars) + " characters");
            return;
        }
        std::string number = std::to_string(lines.line_number());
        if (line.find('\0') != std::string::npos) {
            no_settings("no text: line " + number + " holds a NUL byte");
            return;
        }
        std::string_view text = strip_line_end(line);
        if (text.empty() || text[0] == '#') continue;
        size_t eq = text.find('=');
        std::string key(text.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view() : text.substr(eq + 1));
        std::string warning;
        if (eq == std::string_view::npos)
            warning = "expected key=value";
        else if (key == "archive_password")
            read.archive_password = value;
        else if (key == "name_salt")
            read.name_salt = value;
        else if (key == "assertion_page")
            read.assertion_page = value;
        else
            warning = "unknown setting `" + key + "`";
        if (warning.empty()) continue;
        if (warnings.size() == kMaxSettingsWarnings) {
            no_settings("no list of settings: more than " + std::to_string(kMaxSettingsWarnings) +
                        " of its lines are no setting");
            return;
        }
        warnings.push_back(path + ":" + number + ": " + warning);
    }
    std::fclose(in);
    for (const std::string& w : warnings) LOG_WARN("%s", w.c_str());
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
