#include "file_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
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
// finds it unlocked takes it for a leftover. The random part of its name is
// `tag` when that name is free. -1 with errno set when none can be made
// there.
int make_beside(const std::string& path, mode_t mode, std::string& tmp, std::string& tag) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 35);
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string chars = attempt == 0 ? tag : std::string();
        if (chars.size() != kRandomChars)
            for (chars.clear(); chars.size() < kRandomChars;) chars += kRandomAlphabet[pick(random)];
        const std::string name = path + kTmpMark + chars + kTmpSuffix;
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
            tag = chars;
            return fd;
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// The leftovers of saves of `given`'s file that no running save holds, each
// with the random part of its name, open and locked (closed by the caller).
struct Leftover {
    std::string path, tag;
    int fd;
};
std::vector<Leftover> unheld_leftovers(const std::string& given) {
    std::vector<Leftover> found;
    const std::string path = through_links(given);
    const std::string folder = folder_of(path);
    const std::string name = name_of(path);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = readdir(dir)) {
        if (!is_leftover_name(entry->d_name, name)) continue;
        const std::string leftover = folder + '/' + entry->d_name;
        int fd = open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held, named;
        // Unlocked: the save that made it is over without its rename.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(leftover.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            found.push_back(
                {leftover, std::string(entry->d_name).substr(name.size() + strlen(kTmpMark), kRandomChars), fd});
        else
            close(fd);
    }
    closedir(dir);
    return found;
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
    for (const Leftover& l : unheld_leftovers(given)) {
        unlink(l.path.c_str());
        close(l.fd);
    }
}

std::vector<std::string> leftover_tags(const std::string& given) {
    std::vector<std::string> tags;
    for (const Leftover& l : unheld_leftovers(given)) {
        tags.push_back(l.tag);
        close(l.fd);
    }
    return tags;
}

PreparedSave::PreparedSave(PreparedSave&& other) noexcept { *this = std::move(other); }

PreparedSave& PreparedSave::operator=(PreparedSave&& other) noexcept {
    if (this != &other) {
        Abandon();
        result_ = std::move(other.result_);
        path_ = std::move(other.path_);
        tmp_ = std::move(other.tmp_);
        tag_ = std::move(other.tag_);
        data_ = std::move(other.data_);
        filler_ = std::move(other.filler_);
        lock_ = other.lock_;
        inPlace_ = other.inPlace_;
        newFile_ = other.newFile_;
        exists_ = other.exists_;
        other.lock_ = -1;
        other.tmp_.clear();
    }
    return *this;
}

PreparedSave::~PreparedSave() { Abandon(); }

void PreparedSave::Abandon() {
    if (!tmp_.empty()) unlink(tmp_.c_str());
    if (lock_ >= 0) close(lock_);
    tmp_.clear();
    lock_ = -1;
}

PreparedSave prepare_save(const std::string& given, const void* bytes, size_t size, const std::string& filler,
                          const std::string& tag) {
    PreparedSave p;
    const char* data = static_cast<const char*>(bytes);
    // A link is written through: replacing it would leave the file it points
    // to as it was.
    p.path_ = through_links(given);
    p.filler_ = filler;
    p.data_.assign(data, size);
    struct stat old;
    p.exists_ = stat(p.path_.c_str(), &old) == 0;
    if (!p.exists_ && errno != ENOENT) {
        p.result_ = failed(p.path_, errno);
        return p;
    }
    if (p.exists_) {
        if (!S_ISREG(old.st_mode)) {
            p.result_.path = p.path_;
            p.result_.not_file = old.st_mode;
            return p;
        }
        // Replacing needs only the folder's permission: the file's own is
        // asked first.
        if (faccessat(AT_FDCWD, p.path_.c_str(), W_OK, AT_EACCESS) != 0) {
            p.result_ = failed(p.path_, errno);
            return p;
        }
        if (old.st_nlink > 1) {
            p.inPlace_ = true;
            return p;
        }
    }
    // A new file takes the permissions the file mask leaves; a replaced
    // one keeps its own, set once the owner is.
    p.tag_ = tag;
    const int fd = make_beside(p.path_, p.exists_ ? 0600 : 0666, p.tmp_, p.tag_);
    if (fd < 0) {
        p.tag_.clear();
        (p.exists_ ? p.inPlace_ : p.newFile_) = true;
        return p;
    }
    // The lock stays with this second descriptor until the new file has its
    // name, so that no other save takes it for a leftover.
    p.lock_ = dup(fd);
    // Owner and group first (changing them clears the set-id bits), where
    // the process may set them; else the new file is the user's.
    if (p.exists_ && fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, (uid_t)-1, old.st_gid) != 0) errno = 0;
    // On the disk before it takes the old file's place: a rename may reach
    // the disk before the data it names.
    int err = 0;
    if ((p.exists_ && fchmod(fd, old.st_mode & 07777) != 0) || !write_all(fd, data, size) || fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err) {
        p.result_ = failed(p.path_, err);
        p.Abandon();
    }
    return p;
}

Result commit_save(PreparedSave& p) {
    Result r = p.result_;
    if (!r.ok()) return r;
    const std::string& path = p.path_;
    const bool renamed = !p.inPlace_ && !p.newFile_;
    if (p.inPlace_) {
        r = write_in_place(path, p.data_.data(), p.data_.size(), p.filler_);
    } else if (p.newFile_) {
        r = write_new(path, p.data_.data(), p.data_.size());
    } else if (rename(p.tmp_.c_str(), path.c_str()) != 0) {
        r = failed(path, errno);
    } else {
        p.tmp_.clear();  // it is the file now
    }
    p.Abandon();
    // The new file may not take the name of a writable file that another
    // user owns in a folder that keeps its files from other users (the
    // sticky bit, as /tmp): that file is written in place.
    if (renamed && p.exists_ && (r.error == EPERM || r.error == EACCES))
        r = write_in_place(path, p.data_.data(), p.data_.size(), p.filler_);
    if (r.ok()) remove_leftovers(path);
    p.result_ = r;
    return r;
}

Result save_file(const std::string& given, const void* bytes, size_t size, const std::string& filler) {
    PreparedSave p = prepare_save(given, bytes, size, filler);
    return commit_save(p);
}

void ignore_file_size_signal()
{
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace filesave
