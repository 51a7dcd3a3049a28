/*
 * Wraps the suite's filesave routines so that a failed write reads as one message in the program's
 * words, and reads a whole regular file within a byte limit. error_text turns a filesave result
 * into "cannot write P: REASON". The reason comes from the file's mode when the result names
 * something that is no regular file, else from errno. read_regular_file checks the opened
 * descriptor with fstat rather than the path, so what it checks is what it reads.
 */
#include "file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

static std::string error_text(const filesave::Result& r)
{
    if (r.ok()) return {};
    // A nonzero not_file is read as the mode of what stood at the path, and its reason outranks
    // errno.
    const std::string reason = r.not_file ? not_a_file_reason(r.not_file) : std::string(strerror(r.error));
    return str_format("cannot write %s: %s", r.path.c_str(), reason.c_str());
}

std::string save_file(const std::string& path, const std::string& content)
{
    return error_text(filesave::save_file(path, content.data(), content.size()));
}

filesave::PreparedSave prepare_file_save(const std::string& path, const std::string& content, const std::string& tag)
{
    return filesave::prepare_save(path, content.data(), content.size(), {}, tag);
}

std::string commit_file_save(filesave::PreparedSave& save) { return error_text(filesave::commit_save(save)); }

int read_regular_file(const std::string& path, std::string& text, size_t limit, mode_t* mode)
{
    // Without O_NONBLOCK a FIFO would keep the program waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    // Closes the descriptor on every return, the error returns included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (mode) *mode = st.st_mode;
    // A folder gives EISDIR, any other non-regular file ENODEV, with *mode already set so the
    // caller can word its message.
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    if ((uintmax_t)st.st_size > limit) return EFBIG;
    // The limit holds while reading too: the file may grow meanwhile.
    text.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // A read cut by a signal is tried again; any other error ends the read, and text keeps
        // what was read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (text.size() + (size_t)n > limit) return EFBIG;
        text.append(buf, (size_t)n);
    }
}
