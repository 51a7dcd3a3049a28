#include "channel.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <system_error>
#include <thread>

#include "call_watch.h"
#include "console.h"
#include "key_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

uint32_t word_at(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Local wall-clock time in nanoseconds (time-zone offset applied).
int64_t local_now_ns() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() +
           int64_t(tm.tm_gmtoff) * 1000000000;
}

// Tells the first failed write of a run of them.
void tell_log_failure(RttSession &s, const std::string &reason) {
    s.log_write_failed = true;
    if (s.log_failing) return;
    s.log_failing = true;
    console_error("ERROR: writing the log file " + s.log_name + " failed: " + reason + ".\n");
}

void tell_log_failure(RttSession &s, int error) {
    tell_log_failure(s, std::error_code(error, std::generic_category()).message());
}

// One write(2) of the log. A write to a FIFO whose reader has gone fails
// with EPIPE, to be told like any failed write, instead of SIGPIPE ending the
// program without a word: the signal is held on this thread around the call
// and the one the call raised is taken back. Elsewhere SIGPIPE keeps the
// disposition the program was given.
ssize_t write_once(int fd, const uint8_t *data, size_t n) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    ssize_t written = ::write(fd, data, n);
    int error = errno;
    if (written < 0 && error == EPIPE) {
        timespec none{};
        sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

// Keeps `failing_since`: a read the probe answered ends a run of failed
// ones; the first failed read of a run dates it from `since`.
void note_answer(RttSession &s, bool answered, Clock::time_point since) {
    if (answered) s.failing_since.reset();
    else if (!s.failing_since) s.failing_since = since;
}

// Creates the log anew, as "wb" would, except that opening never waits and
// a log that another run holds is left whole. A FIFO that no program reads
// is refused: opening it would hold the run, deaf to a stop, until a reader
// came. A regular file is locked before it is emptied; one that another
// running Tapscribe holds locked is refused. The log stays non-blocking: a
// write that would wait waits in write_log, where a stop is heard.
bool open_log(RttSession &s, const char *log_name) {
    auto refuse = [log_name](const char *why) {
        console_error(std::string("ERROR: cannot create log file ") + log_name + ": " + why + "\n");
        return false;
    };
    int fd = ::open(log_name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat st;
    if (fd < 0) {
        int error = errno;
        if (error == ENXIO && ::stat(log_name, &st) == 0 && S_ISFIFO(st.st_mode))
            return refuse("it is a FIFO and no program reads it");
        return refuse(std::strerror(error));
    }
    // Started without standard output, the console's lines would go into
    // the log.
    if (!above_standard_streams(fd)) return refuse(std::strerror(errno));
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A file system without locks does not keep the log from being written.
    if (regular && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return refuse("another Tapscribe is logging into it");
    }
    if ((regular && ::ftruncate(fd, 0) != 0) || !(s.log = ::fdopen(fd, "wb"))) {
        int error = errno;
        ::close(fd);
        return refuse(std::strerror(error));
    }
    return true;
}

// Reads WrOff; a value outside the ring is treated like a failed read.
bool read_write_offset(RttSession &s, uint32_t &w) {
    return probe_call("dap_read_word", [&] { return dap_read_word(s.probe, s.write_offset_address, &w); }) == 0 &&
           w < s.buffer_size();
}

// Reads the unread bytes, from read_offset up to `w`, into `dest`: when the
// target has wrapped, first the part up to the ring's end, then the part
// from its start, each with one read. Stops at the first read that fails;
// returns the bytes read.
uint32_t read_ring(RttSession &s, uint32_t w, uint8_t *dest) {
    uint32_t r = s.read_offset, n = 0;
    if (w < r) {
        n = s.buffer_size() - r;
        if (probe_call("dap_read_memory", [&] { return dap_read_memory(s.probe, s.buffer + r, n, dest); }) != 0)
            return 0;
        r = 0;
    }
    if (w > r &&
        probe_call("dap_read_memory", [&] { return dap_read_memory(s.probe, s.buffer + r, w - r, dest + n); }) == 0)
        n += w - r;
    return n;
}

}  // namespace

std::array<uint8_t, 24> log_header(uint32_t time_of_day_ms, uint32_t first_block_length) {
    std::array<uint8_t, 24> h{0xFF, 0x54, 0xFF, 0x52, 0xFF, 0x41, 0xFF, 0x01};
    for (int i = 0; i < 4; ++i) {
        h[8 + 2 * i] = 0xFF;
        h[9 + 2 * i] = uint8_t(time_of_day_ms >> (8 * i));
        h[16 + 2 * i] = 0xFF;
        h[17 + 2 * i] = uint8_t(first_block_length >> (8 * i));
    }
    return h;
}

std::string format_amount(uint64_t bytes) {
    char text[64];
    if (bytes > 1000000) std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / 1000000.0);
    else if (bytes > 1000) std::snprintf(text, sizeof text, "%.2f kB", double(bytes) / 1000.0);
    else std::snprintf(text, sizeof text, "%d B", int(bytes));
    return text;
}

// A failed read of the channel's set-up: says so and passes the code on.
static int read_failed(int code) {
    console_error("ERROR: reading the RTT channel from the target failed (" + std::to_string(code) + ").\n");
    return code;
}

int open_channel(RttSession &s, int channel, const char *log_name) {
    if (s.control_block == 0) return kChannelNoControlBlock;
    s.channel = channel;

    uint8_t header[24];
    if (int code = probe_call("dap_read_memory",
                              [&] { return dap_read_memory(s.probe, s.control_block, sizeof header, header); }))
        return read_failed(code);
    uint32_t max_up = word_at(header + 16);
    uint64_t descriptor = uint64_t(s.control_block) + 24ull * (uint64_t(int64_t(channel)) + 1);
    if (channel < 0 || uint32_t(channel) >= max_up || descriptor + 24 > 0x100000000ull) {
        console_error("ERROR: RTT channel " + std::to_string(channel) + " does not exist (the target has " +
                      std::to_string(max_up) + " up-channels).\n");
        return kChannelInvalid;
    }
    s.descriptor = uint32_t(descriptor);
    s.write_offset_address = s.descriptor + 12;
    s.read_offset_address = s.descriptor + 16;
    uint8_t desc[24];
    if (int code =
            probe_call("dap_read_memory", [&] { return dap_read_memory(s.probe, s.descriptor, sizeof desc, desc); }))
        return read_failed(code);
    uint32_t name_pointer = word_at(desc), buffer = word_at(desc + 4), size = word_at(desc + 8);
    uint32_t rd = word_at(desc + 16);

    // A name that cannot be read shows as empty: the channel itself works.
    char name[128] = {0};
    if (name_pointer == 0 ||
        probe_call("dap_read_memory", [&] { return dap_read_memory(s.probe, name_pointer, 127, name); }) != 0)
        name[0] = '\0';
    name[127] = '\0';

    if (size == 0 || size > kMaxChannelSize || uint64_t(buffer) + size > 0x100000000ull) {
        std::ostringstream text;
        text << "ERROR: RTT channel " << channel << " has an unusable buffer: " << size << " bytes at 0x" << std::hex
             << buffer << ".\n";
        console_error(text.str());
        return kChannelInvalid;
    }
    if (rd >= size) {
        console_error("ERROR: RTT channel " + std::to_string(channel) + " has a read offset of " + std::to_string(rd) +
                      " in a buffer of " + std::to_string(size) + " bytes.\n");
        return kChannelInvalid;
    }
    s.buffer = buffer;
    s.channel_data.assign(size, 0);

    console_out("Selected RTT Channel description:\n  Index: " + std::to_string(channel) + "\n  Name:  " + name +
                "\n  Size:  " + std::to_string(size) + " bytes.\n\n");

    s.read_offset = rd;
    s.log_name = log_name;
    {
        WholeStep making;
        if (!open_log(s, log_name)) return kChannelLogFile;
    }
    if (!first_drain(s)) return kChannelLogWrite;
    try {
        s.reader = std::thread(reader_thread, &s);
    } catch (const std::system_error &e) {
        console_error(std::string("ERROR: cannot start the reader thread: ") + e.what() + "\n");
        return kChannelThread;
    }
    return 0;
}

size_t write_log(RttSession &s, const uint8_t *data, size_t n) {
    int fd = fileno(s.log);
    size_t done = 0;
    while (done < n) {
        ssize_t written = write_once(fd, data + done, n - done);
        if (written > 0) {
            done += size_t(written);
        } else if (written < 0 && errno == EAGAIN) {
            if (!wait_for_room(fd, s.stop, s.stop_deadline)) {
                char reason[80];
                std::snprintf(reason, sizeof reason, "its reader took nothing more in the %.1f s after the stop",
                              kStopGrace.count());
                tell_log_failure(s, reason);
                return done;
            }
        } else if (written == 0 || errno != EINTR) {
            tell_log_failure(s, written == 0 ? EIO : errno);
            return done;
        }
    }
    s.log_failing = false;
    return done;
}

Logged log_block(RttSession &s, const uint8_t *data, uint32_t n, bool to_disk) {
    Logged result;
    result.bytes = uint32_t(write_log(s, data, n));
    result.written = result.bytes == n;
    // A pipe or terminal cannot be synced (EINVAL); that is no failure.
    if (to_disk && result.bytes != 0 && ::fdatasync(fileno(s.log)) != 0 && errno != EINVAL && errno != EROFS)
        tell_log_failure(s, errno);
    if (result.bytes != 0) {
        s.read_offset = uint32_t((uint64_t(s.read_offset) + result.bytes) % s.buffer_size());
        result.released = probe_call("dap_write_word", [&] {
                              return dap_write_word(s.probe, s.read_offset_address, s.read_offset);
                          }) == 0;
    }
    return result;
}

void close_log(RttSession &s) {
    if (!s.log) return;
    if (std::fclose(s.log) != 0) tell_log_failure(s, errno);
    s.log = nullptr;
}

namespace {

// The start of the local day of `local`, in nanoseconds.
int64_t day_start_of(int64_t local) {
    constexpr int64_t kDay = 86400000000000LL;
    return (local >= 0 ? local / kDay : (local - kDay + 1) / kDay) * kDay;
}

}  // namespace

bool begin_log(RttSession &s, uint32_t time_of_day_ms, uint32_t first_block_length) {
    auto h = log_header(time_of_day_ms, first_block_length);
    if (write_log(s, h.data(), h.size()) != h.size()) return false;
    s.log_begun = true;
    return true;
}

void begin_empty_log(RttSession &s) {
    int64_t local = local_now_ns();
    begin_log(s, uint32_t((local - day_start_of(local)) / 1000000), 0);
}

bool first_drain(RttSession &s) {
    int64_t day_start = day_start_of(local_now_ns());

    // The first block goes to the file with its header before its RdOff
    // goes back; the wait for new data comes after.
    std::vector<uint8_t> block(s.buffer_size());
    auto began = Clock::now();
    uint32_t w, length = 0;
    bool answered = read_write_offset(s, w);
    if (answered) {
        length = read_ring(s, w, block.data());
        answered = length != 0 || w == s.read_offset;
    }
    uint32_t t = uint32_t((local_now_ns() - day_start) / 1000000);
    {
        WholeStep first;
        if (!begin_log(s, t, length)) return false;
        log_block(s, block.data(), length, true);
    }

    // A stop ends the wait: the block is in the file already.
    for (int i = 0; i < 1000 && !stop_requested(); ++i) {
        uint32_t now_w;
        if (probe_call("dap_read_word", [&] { return dap_read_word(s.probe, s.write_offset_address, &now_w); }) != 0) {
            answered = false;
            break;
        }
        if (now_w != s.read_offset) break;
        answered = true;  // nothing is left unread
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    note_answer(s, answered, began);
    return true;
}

PassResult reader_pass(RttSession &s) {
    uint32_t w;
    if (!read_write_offset(s, w)) return PassResult::NoAnswer;
    uint32_t n = read_ring(s, w, s.channel_data.data());
    if (n == 0) return w == s.read_offset ? PassResult::Idle : PassResult::NoAnswer;
    Logged logged;
    {
        WholeStep block;
        logged = log_block(s, s.channel_data.data(), n);
        s.logged += logged.bytes;
    }
    if (!logged.released) {
        console_error("ERROR: failed to update RdOff\n");
        return PassResult::Failed;
    }
    return logged.written ? PassResult::Consumed : PassResult::NotWritten;
}

std::string rate_line(double rate_kbps, uint64_t total, int unanswered_seconds, size_t &shown) {
    char text[160];
    int n = std::snprintf(text, sizeof text, "Transfer rate: %.2f kB/s Data written: %s", rate_kbps,
                          format_amount(total).c_str());
    size_t pad = 16;
    if (unanswered_seconds > 0) {
        n += std::snprintf(text + n, sizeof text - size_t(n), "  probe not answering for %d s", unanswered_seconds);
        pad = 0;  // the line stays within 80 columns
    }
    std::string line(text, size_t(n));
    if (shown > line.size()) pad = std::max(pad, shown - line.size());
    shown = line.size();
    return line + std::string(pad, ' ') + "\r";
}

void reader_loop(RttSession &s) {
    auto last_line = Clock::now();
    auto pass_began = last_line;
    uint64_t at_last_line = s.logged;
    size_t shown = 0;
    // The notice waits for the grace; the end of the run tells any failing.
    auto unanswered = [&](Clock::time_point now) {
        if (!s.failing_since) return 0;
        auto silent = now - *s.failing_since;
        return silent < kNotAnsweringAfter ? 0 : int(std::chrono::duration_cast<std::chrono::seconds>(silent).count());
    };
    while (!s.stop) {
        PassResult result = reader_pass(s);
        if (result == PassResult::Failed) {
            s.reader_failed = true;
            break;
        }
        auto now = Clock::now();
        note_answer(s, result != PassResult::NoAnswer, pass_began);
        pass_began = now;
        double elapsed = std::chrono::duration<double>(now - last_line).count();
        if (elapsed >= 1.0) {
            uint64_t total = s.logged;
            console_rate_line(
                rate_line(double(total - at_last_line) / 1000.0 / elapsed, total, unanswered(now), shown));
            last_line = now;
            at_last_line = total;
        }
    }
    console_end_line();
}

int reader_thread(void *session) {
    reader_loop(*static_cast<RttSession *>(session));
    return 0;
}
