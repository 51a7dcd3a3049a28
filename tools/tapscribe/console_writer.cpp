#include "console_writer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "key_wait.h"

namespace {

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

}  // namespace

ConsoleWriter::ConsoleWriter(int out, int err, size_t backlog, bool reopen) : backlog_(backlog), reopen_(reopen) {
    set_up(sinks_[kOut], out);
    set_up(sinks_[kErr], err);
    note_shared();
}

ConsoleWriter::~ConsoleWriter() {
    for (Sink &sink : sinks_)
        if (sink.own >= 0) ::close(sink.own);
}

void ConsoleWriter::follow_streams() {
    bool moved = false;
    for (Sink &sink : sinks_) {
        // A stream that was not open stays without one: a file opened later
        // in its place is not the console.
        if (sink.kind == Kind::Absent) continue;
        struct stat st;
        bool open = ::fcntl(sink.fd, F_GETFD) >= 0 && ::fstat(sink.fd, &st) == 0;
        if (open && st.st_dev == sink.dev && st.st_ino == sink.ino && st.st_rdev == sink.rdev) continue;
        set_up(sink, sink.fd);
        moved = true;
    }
    if (moved) note_shared();
}

void ConsoleWriter::note_shared() {
    const Sink &a = sinks_[kOut], &b = sinks_[kErr];
    shared_ = a.kind != Kind::Absent && b.kind != Kind::Absent && a.dev == b.dev && a.ino == b.ino;
}

void ConsoleWriter::set_up(Sink &sink, int fd) {
    if (sink.own >= 0) ::close(sink.own);
    sink.own = -1;
    sink.kind = Kind::Absent;
    sink.fd = fd;
    struct stat st;
    if (::fcntl(fd, F_GETFD) < 0 || ::fstat(fd, &st) != 0) return;  // not open
    sink.dev = st.st_dev;
    sink.ino = st.st_ino;
    sink.rdev = st.st_rdev;
    if (S_ISSOCK(st.st_mode)) {
        sink.kind = Kind::Socket;
        return;
    }
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
        sink.kind = Kind::Plain;  // a file: it never waits for a reader
        return;
    }
    sink.kind = Kind::Switched;
    // Opening a terminal's master side again would make a new terminal.
    int pty_number;
    if (!reopen_ || ::ioctl(fd, TIOCGPTN, &pty_number) == 0) return;
    // O_NONBLOCK on a descriptor of its own: setting it on `fd` would change
    // it for every program that shares the pipe or terminal (the shell too).
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0 || !above_standard_streams(own)) return;
    struct stat again;
    if (::fstat(own, &again) != 0 || !same_file(st, again)) {
        ::close(own);
        return;
    }
    sink.own = own;
    sink.kind = Kind::Reopened;
}

long ConsoleWriter::write_some(Sink &sink, const char *data, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = -1;
        switch (sink.kind) {
        case Kind::Absent: return long(n);
        case Kind::Plain: w = ::write(sink.fd, data + done, n - done); break;
        case Kind::Reopened: w = ::write(sink.own, data + done, n - done); break;
        case Kind::Socket: w = ::send(sink.fd, data + done, n - done, MSG_DONTWAIT); break;
        case Kind::Switched: {
            // Room that poll has seen may be gone by the write (a terminal
            // with room for a few bytes, a pipe that another program fills
            // too): the shared description is non-blocking for this one write
            // and is put back as it was at once.
            int flags = ::fcntl(sink.fd, F_GETFL);
            if (flags < 0) return done ? long(done) : -1;
            bool switched = !(flags & O_NONBLOCK) && ::fcntl(sink.fd, F_SETFL, flags | O_NONBLOCK) == 0;
            w = ::write(sink.fd, data + done, n - done);
            int saved = errno;
            if (switched) ::fcntl(sink.fd, F_SETFL, flags);
            errno = saved;
            break;
        }
        }
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && sink.kind != Kind::Plain) return long(done);
        // A file that takes nothing without an error takes nothing ever.
        return done ? long(done) : -1;
    }
    return long(done);
}

bool ConsoleWriter::flush() {
    follow_streams();
    bool blocked[2] = {false, false};
    for (auto it = chunks_.begin(); it != chunks_.end() && !(blocked[kOut] && blocked[kErr]);) {
        Sink &sink = sinks_[it->stream];
        if (blocked[it->stream]) {
            ++it;
            continue;
        }
        size_t left = it->text.size() - it->done;
        long n = write_some(sink, it->text.data() + it->done, left);
        if (n < 0) {  // refused: dropped
            sink.kept -= left;
            sink.dropped += left;
            refused_ = it->id;
            it = chunks_.erase(it);
            continue;
        }
        it->done += size_t(n);
        sink.kept -= size_t(n);
        if (it->done == it->text.size()) {
            it = chunks_.erase(it);
            continue;
        }
        // The rest waits; so does what follows it into the same stream (or,
        // when both lead to one place, into either).
        blocked[it->stream] = true;
        if (shared_) blocked[kOut] = blocked[kErr] = true;
        ++it;
    }
    return chunks_.empty();
}

bool ConsoleWriter::write(Stream stream, const std::string &text) {
    if (text.empty()) return true;
    uint64_t id = ++last_id_;
    chunks_.push_back(Chunk{stream, text, 0, id});
    Sink &sink = sinks_[stream];
    sink.kept += text.size();
    flush();
    if (!chunks_.empty() && chunks_.back().id == id) {
        if (sink.kept <= backlog_) return true;
        size_t left = chunks_.back().text.size() - chunks_.back().done;
        sink.kept -= left;
        sink.dropped += left;
        chunks_.pop_back();
        return false;
    }
    return refused_ != id;
}

std::vector<pollfd> ConsoleWriter::waiting() const {
    std::vector<pollfd> fds;
    for (const Sink &sink : sinks_)
        if (sink.kept > 0 && sink.kind != Kind::Absent)
            fds.push_back(pollfd{sink.kind == Kind::Reopened ? sink.own : sink.fd, POLLOUT, 0});
    return fds;
}

void ConsoleWriter::drop_kept() {
    for (const Chunk &c : chunks_) sinks_[c.stream].dropped += c.text.size() - c.done;
    for (Sink &sink : sinks_) sink.kept = 0;
    chunks_.clear();
}
