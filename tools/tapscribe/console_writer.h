// Writes the console's text, standard output and standard error, without
// ever waiting for their readers: a pager with a full screen, a terminal
// nobody reads or a pipe that stalled never holds the run. What a stream
// does not take at once is kept, in order, up to a backlog, and written as
// soon as it takes bytes again; text past the backlog, or that the stream
// refuses with an error, is dropped and counted.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Console text one stream keeps while it takes nothing; past it, text is
// dropped (and counted).
constexpr size_t kConsoleBacklog = 64 * 1024;

class ConsoleWriter {
public:
    enum Stream { kOut = 0, kErr = 1 };

    // `out` and `err` are the descriptors of the two streams (normally 1 and
    // 2). With `reopen`, a private non-blocking way into the same pipe or
    // terminal is opened first. Without it, or when that cannot be done
    // (another user's pipe or terminal, no /proc), the stream's own
    // description is made non-blocking for each write only.
    ConsoleWriter(int out, int err, size_t backlog = kConsoleBacklog, bool reopen = true);
    ~ConsoleWriter();
    ConsoleWriter(const ConsoleWriter &) = delete;
    ConsoleWriter &operator=(const ConsoleWriter &) = delete;

    // Writes what was kept before, then `text`, as far as the streams take
    // them now; keeps the rest. False when `text` was dropped, whole or the
    // part the stream had not taken: the backlog was full, or the stream
    // refused it.
    bool write(Stream stream, const std::string &text);

    // Writes what was kept, as far as the streams take it now. True when
    // nothing is kept any more.
    bool flush();

    // The descriptors to poll (POLLOUT) for room for what is kept.
    std::vector<pollfd> waiting() const;

    // Drops everything kept, counting it.
    void drop_kept();

    // Bytes dropped so far. A stream that was not open at all (`>&-`) takes
    // its text nowhere and counts none.
    uint64_t dropped(Stream stream) const { return sinks_[stream].dropped; }

private:
    enum class Kind { Absent, Plain, Reopened, Socket, Switched };
    struct Sink {
        int fd = -1;
        int own = -1;  // the private non-blocking descriptor (Reopened)
        Kind kind = Kind::Absent;
        dev_t dev = 0, rdev = 0;  // what `fd` led to when it was set up
        ino_t ino = 0;
        size_t kept = 0;  // bytes kept for it
        uint64_t dropped = 0;
    };
    struct Chunk {
        Stream stream;
        std::string text;
        size_t done = 0;  // bytes already written
        uint64_t id = 0;
    };

    void set_up(Sink &sink, int fd);
    // Sets a stream up again when its descriptor has come to lead elsewhere
    // (`dup2` over it, as a test's capture of the output does).
    void follow_streams();
    void note_shared();
    // Bytes of `n` that the stream took now; -1 when it refused them with
    // an error.
    long write_some(Sink &sink, const char *data, size_t n);

    Sink sinks_[2];
    bool shared_ = false;  // both streams lead to the same pipe, terminal or file
    size_t backlog_;
    bool reopen_;
    std::deque<Chunk> chunks_;  // kept, in the order written
    uint64_t last_id_ = 0;      // of the last chunk written
    uint64_t refused_ = 0;      // of the last chunk a stream refused
};
