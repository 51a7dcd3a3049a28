#include "file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "text_util.h"

std::string through_links(std::string path)
{
    for (int i = 0; i < 40; i++) {
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || (size_t)n == sizeof target) break;
        size_t slash = path.find_last_of('/');
        path = target[0] == '/' || slash == std::string::npos
                   ? std::string(target, (size_t)n)
                   : path.substr(0, slash + 1) + std::string(target, (size_t)n);
    }
    return path;
}

std::string not_a_file_reason(mode_t mode)
{
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "it names a folder, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    if (S_ISFIFO(mode)) return "it is a pipe, not a file";
    return "it is not a regular file";
}

static std::string cannot_write(const std::string& path, const std::string& reason)
{
    return str_format("cannot write %s: %s", path.c_str(), reason.c_str());
}

// The text from `from` on, at the same place in the file; false with errno
// set.
static bool write_all(int fd, const std::string& content, size_t from = 0)
{
    size_t done = from;
    while (done < content.size()) {
        ssize_t n = pwrite(fd, content.data() + done, content.size() - done, (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

// Room on the disk for the whole text before a byte of the old one is
// overwritten. A file system that cannot reserve room gets what lies beyond
// the old end first, which overwrites nothing. Without the room the file
// keeps its old length (and text); 0 or the error.
static int reserve_room(int fd, const std::string& content)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (content.empty()) return 0;
    int err = fallocate(fd, 0, 0, (off_t)content.size()) == 0 ? 0 : errno;
    if (err == EOPNOTSUPP || err == ENOSYS)
        err = (uintmax_t)st.st_size >= content.size() || write_all(fd, content, (size_t)st.st_size) ? 0 : errno;
    if (err != 0 && ftruncate(fd, st.st_size) != 0) return errno;
    return err;
}

// Every name of the file sees the new text; a disk that cannot hold it
// leaves the file as it was.
static std::string write_in_place(const std::string& path, const std::string& content)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return cannot_write(path, strerror(errno));
    int err = reserve_room(fd, content);
    if (err == 0 && !(write_all(fd, content) && ftruncate(fd, (off_t)content.size()) == 0 && fsync(fd) == 0))
        err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    return err ? cannot_write(path, strerror(err)) : std::string();
}

std::string save_file(const std::string& given, const std::string& content)
{
    // A link is written through: replacing it would leave the file it points
    // to as it was.
    const std::string path = through_links(given);
    struct stat old;
    const bool exists = stat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return cannot_write(path, strerror(errno));
    if (exists) {
        std::string notFile = not_a_file_reason(old.st_mode);
        if (!notFile.empty()) return cannot_write(path, notFile);
        // Replacing needs only the folder's permission: the file's own is
        // asked first.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return cannot_write(path, strerror(errno));
        if (old.st_nlink > 1) return write_in_place(path, content);
    }
    // A new file: what an earlier save left there (another file's second
    // name, a link, a pipe that would wait for a reader) is not written into.
    const std::string tmp = path + ".tmp";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = open(tmp.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST && (unlink(tmp.c_str()) == 0 || errno == ENOENT)) fd = open(tmp.c_str(), flags, 0600);
    if (fd < 0) return cannot_write(tmp, strerror(errno));
    // Owner and group first (changing them clears the set-id bits), where
    // the process may set them; else the new file is the user's.
    if (exists && fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, (uid_t)-1, old.st_gid) != 0) errno = 0;
    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // On the disk before it takes the old file's place: a rename may reach
    // the disk before the data it names.
    int err = 0;
    if (fchmod(fd, mode) != 0 || !write_all(fd, content) || fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err) {
        unlink(tmp.c_str());
        return cannot_write(tmp, strerror(err));
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        unlink(tmp.c_str());
        return cannot_write(path, strerror(err));
    }
    return {};
}
