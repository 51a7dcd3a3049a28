#include "file_write.h"

#include <sys/stat.h>

#include <cstring>

#include "file_save.h"
#include "text_util.h"

std::string not_a_file_reason(mode_t mode)
{
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "it names a folder, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    if (S_ISFIFO(mode)) return "it is a pipe, not a file";
    return "it is not a regular file";
}

std::string save_file(const std::string& path, const std::string& content)
{
    const filesave::Result r = filesave::save_file(path, content.data(), content.size());
    if (r.ok()) return {};
    const std::string reason = r.not_file ? not_a_file_reason(r.not_file) : std::string(strerror(r.error));
    return str_format("cannot write %s: %s", r.path.c_str(), reason.c_str());
}
