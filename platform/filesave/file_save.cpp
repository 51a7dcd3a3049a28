#include "file_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <random>

namespace filesave {

namespace {

// The new file beside NAME is "NAME.saving-XXXXXX.tmp": the fixed word
// marks it as this routine's, so that no file a person named is ever taken
// for a leftover.
constexpr const char* kTmpMark = ".saving-";
constexpr const char* kTmpSuffix = ".tmp";
constexpr size_t kRandomChars = 6;
constexpr const char* kRandomAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

Result failed(const std::string& path, int error)
{
    Result r;
    r.error = error ? error : EIO;
    r.path = path;
    return r;
}

// `size` bytes at `offset` in the file; false with errno set.
bool write_at(int fd, const char* data, size_t size, size_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

// The bytes from `from` on, at the same place in the file; false with errno
// set.
bool write_all(int fd, const char* data, size_t size, size_t from = 0) {
    return from >= size || write_at(fd, data + from, size - from, from);
}

// Room on the disk for the whole text before a byte of the old one is
// overwritten. A file system that cannot reserve room gets what lies beyond
// the old end first, which overwrites nothing. Without the room the file
// keeps its old length (and text); 0 or the error.
int reserve_room(int fd, const char* data, size_t size)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (size == 0) return 0;
    int err = fallocate(fd, 0, 0, (off_t)size) == 0 ? 0 : errno;
    if (err == EOPNOTSUPP || err == ENOSYS)
        err = (uintmax_t)st.st_size >= size || write_all(fd, data, size, (size_t)st.st_size) ? 0 : errno;
    if (err != 0 && ftruncate(fd, st.st_size) != 0) return errno;
    return err;
}

// `filler` repeated over the bytes from `from` to `to`, cut where they end.
std::string filled(const std::string& filler, size_t from, size_t to) {
    std::string bytes;
    bytes.reserve(to - from);
    for (size_t i = 0; from + i < to; i++) bytes += filler[i % filler.size()];
    return bytes;
}

// A text file written in place so that it reads as the old text or the new
// one at every moment: a longer text first gets its room as fillers after
// the old text (a disk or a size limit that refuses them leaves the old
// length), then the new text is written in one piece, followed by fillers
// up to the old length when it is shorter, which the file is then cut to.
int write_filled(int fd, const char* data, size_t size, const std::string& filler) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    const size_t old = (size_t)st.st_size;
    if (size > old) {
        const std::string room = filled(filler, old, size);
        if (!write_at(fd, room.data(), room.size(), old)) {
            const int err = errno;
            return ftruncate(fd, st.st_size) != 0 ? errno : err;
        }
    }
    std::string text(data, size);
    if (size < old) text += filled(filler, size, old);
    if (!write_all(fd, text.data(), text.size()) || ftruncate(fd, (off_t)size) != 0) return errno;
    return 0;
}

// Every name of the file sees the new text; a disk that cannot hold it
// leaves the file as it was. Saves in place at the same moment take turns:
// one's text never ends in the other's.
Result write_in_place(const std::string& path, const char* data, size_t size, const std::string& filler) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed(path, errno);
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    int err = 0;
    if (!filler.empty()) {
        err = write_filled(fd, data, size, filler);
    } else {
        err = reserve_room(fd, data, size);
        if (err == 0 && !(write_all(fd, data, size) && ftruncate(fd, (off_t)size) == 0)) err = errno;
    }
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    return err ? failed(path, err) : Result();
}

// A file that did not exist, made where no new file could be made beside
// it; removed again when it cannot be written whole.
Result write_new(const std::string& path, const char* data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return failed(path, errno);
    int err = write_all(fd, data, size) && fsync(fd) == 0 ? 0 : errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err) unlink(path.c_str());
    return err ? failed(path, err) : Result();
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "NAME.saving-" + 6 of [0-9a-z] + ".tmp": what a save of NAME makes beside
// it. The forms of earlier saves, without the mark, are left alone.
bool is_leftover_name(const std::string& entry, const std::string& name)
{
    const std::string mark = name + kTmpMark;
    const size_t suffix = std::char_traits<char>::length(kTmpSuffix);
    if (entry.size() != mark.size() + kRandomChars + suffix || entry.compare(0, mark.size(), mark) != 0) return false;
    if (entry.compare(entry.size() - suffix, suffix, kTmpSuffix) != 0) return false;
    for (size_t i = mark.size(); i < mark.size() + kRandomChars; i++)
        if (!((entry[i] >= '0' && entry[i] <= '9') || (entry[i] >= 'a' && entry[i] <= 'z'))) return false;
    return true;
}

// A new, empty file beside `path`, under this save's lock: a save that
// finds it unlocked takes it for a leftover. -1 with errno set when none can
// be made there.
int make_beside(const std::string& path, mode_t mode, std::string& tmp)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 35);
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = path + kTmpMark;
        for (size_t i = 0; i < kRandomChars; i++) name += kRandomAlphabet[pick(random)];
        name += kTmpSuffix;
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Another save may have taken it for a leftover between the open and
        // the lock: it is gone then, and another name is tried.
        struct stat st;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) {
            tmp = name;
            return fd;
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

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

void remove_leftovers(const std::string& given)
{
    const std::string path = through_links(given);
    const std::string folder = folder_of(path);
    const std::string name = name_of(path);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        if (!is_leftover_name(entry->d_name, name)) continue;
        const std::string leftover = folder + '/' + entry->d_name;
        int fd = open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held, named;
        // Unlocked: the save that made it is over without its rename.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(leftover.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlink(leftover.c_str());
        close(fd);
    }
    closedir(dir);
}

Result save_file(const std::string& given, const void* bytes, size_t size, const std::string& filler) {
    const char* data = static_cast<const char*>(bytes);
    // A link is written through: replacing it would leave the file it points
    // to as it was.
    const std::string path = through_links(given);
    struct stat old;
    const bool exists = stat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return failed(path, errno);
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            Result r;
            r.path = path;
            r.not_file = old.st_mode;
            return r;
        }
        // Replacing needs only the folder's permission: the file's own is
        // asked first.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return failed(path, errno);
        if (old.st_nlink > 1) return write_in_place(path, data, size, filler);
    }
    // A new file takes the permissions the file mask leaves; a replaced
    // one keeps its own, set once the owner is.
    std::string tmp;
    const int fd = make_beside(path, exists ? 0600 : 0666, tmp);
    if (fd < 0) {
        Result r = exists ? write_in_place(path, data, size, filler) : write_new(path, data, size);
        if (r.ok()) remove_leftovers(path);
        return r;
    }
    // The lock stays with this second descriptor until the new file has its
    // name, so that no other save takes it for a leftover.
    const int lock = dup(fd);
    // Owner and group first (changing them clears the set-id bits), where
    // the process may set them; else the new file is the user's.
    if (exists && fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, (uid_t)-1, old.st_gid) != 0) errno = 0;
    // On the disk before it takes the old file's place: a rename may reach
    // the disk before the data it names.
    int err = 0;
    if ((exists && fchmod(fd, old.st_mode & 07777) != 0) || !write_all(fd, data, size) || fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    Result r;
    if (err) {
        r = failed(path, err);
    } else if (rename(tmp.c_str(), path.c_str()) != 0) {
        r = failed(path, errno);
    }
    if (!r.ok()) unlink(tmp.c_str());
    if (lock >= 0) close(lock);
    // The new file may not take the name of a writable file that another
    // user owns in a folder that keeps its files from other users (the
    // sticky bit, as /tmp): that file is written in place.
    if (exists && !err && (r.error == EPERM || r.error == EACCES)) r = write_in_place(path, data, size, filler);
    if (r.ok()) remove_leftovers(path);
    return r;
}

void ignore_file_size_signal()
{
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace filesave
