#include "stop_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "child.h"

extern char **environ;

namespace stopgen {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Console filler: a byte the program never prints, taken out afterwards.
constexpr char kFiller = '\x01';
// Nothing has moved for this long: the moment waited for will not come.
constexpr auto kNoProgress = 1500ms;
constexpr auto kMomentLimit = 20s;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void check(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void set_nonblocking(int fd) { check(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl"); }

// A second, non-blocking way into the pipe or terminal behind `fd`, of its
// own (setting O_NONBLOCK on a dup would change the program's end too).
int reopen_for_filling(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    check(fd >= 0, "reopen");
    return fd;
}

// Writes filler until `limit` bytes are in or nothing more fits; the count.
size_t fill(int fd, size_t limit, char byte) {
    std::vector<char> chunk(4096, byte);
    size_t done = 0;
    struct stat st {};
    const bool socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    while (done < limit) {
        size_t n = std::min(chunk.size(), limit - done);
        ssize_t w = socket ? send(fd, chunk.data(), n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, chunk.data(), n);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (n == 1) break;  // not even one byte fits
        // Fill the rest of a partly used page byte by byte.
        chunk.resize(1);
    }
    return done;
}

// A terminal hands what it holds over to its reading side in the background,
// making room again: filled until it takes nothing for a while.
size_t fill_terminal(int fd) {
    size_t done = 0, n;
    do {
        n = fill(fd, SIZE_MAX, kFiller);
        done += n;
        usleep(20000);
    } while (n > 0);
    return done;
}

// Reads up to `room` bytes of a full terminal's filler, so that the
// program finds room for about as many; returns how many were read.
size_t free_room(int fd, size_t room) {
    char buf[4096];
    size_t got = 0;
    for (int idle = 0; got < room && idle < 50;) {
        ssize_t n = read(fd, buf, std::min(sizeof buf, room - got));
        if (n > 0) {
            got += size_t(n);
            idle = 0;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            ++idle;
            usleep(2000);
        } else {
            break;
        }
    }
    return got;
}

// Reads what is there; false at the end of the stream.
bool read_available(int fd, std::string &into) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;  // 0: end; EIO: the terminal's other side is gone
    }
}

std::string without(std::string s, char c) {
    s.erase(std::remove(s.begin(), s.end(), c), s.end());
    return s;
}

// A terminal turns each line end into CR LF.
std::string terminal_text(const std::string &s) {
    std::string t;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) t += s[i];
    return t;
}

// One console stream or the log FIFO, as the test sees it.
struct Stream {
    int fd = -1;       // the test's reading end
    int filler = -1;   // the test's own writing end, for filling
    std::string path;  // how to open another writing end
    Stall stall;
    bool reading = true;
    std::string data;
    size_t prefill = 0;  // filler bytes put in before the start (the log's are counted out)

    ~Stream() {
        if (fd >= 0) close(fd);
        if (filler >= 0) close(filler);
    }
    void read_on() {
        if (fd >= 0 && reading) read_available(fd, data);
    }
};

std::vector<char *> pointers(std::vector<std::string> &v) {
    std::vector<char *> p;
    for (auto &s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

int signal_of(StopKind k) {
    switch (k) {
    case StopKind::Int: return SIGINT;
    case StopKind::Term: return SIGTERM;
    case StopKind::Hup: return SIGHUP;
    case StopKind::Key: return 0;
    }
    return 0;
}

class Run {
public:
    explicit Run(const Case &c) : c_(c) {}

    Outcome go() {
        o_.sent = c_.stop;
        set_up();
        start();
        follow();
        collect();
        return o_;
    }

private:
    const Layout &layout() const { return c_.layout; }

    void set_up() {
        record_ = dir_.file("record");
        scenario_ = dir_.write("scenario.ini", "record = " + record_ + "\n" + c_.setup->scenario);
        int in[2];
        check(pipe2(in, O_CLOEXEC) == 0, "pipe");
        child_in_ = in[0];
        key_ = in[1];
        if (layout().console == ConsoleForm::Terminal) {
            int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            check(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0, "pty");
            char name[128];
            check(ptsname_r(master, name, sizeof name) == 0, "ptsname");
            out_.path = name;
            int slave = open(out_.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            check(slave >= 0, "pty slave");
            close(in[0]);
            close(in[1]);
            child_in_ = child_out_ = child_err_ = slave;
            key_ = master;
            out_.fd = master;
            set_nonblocking(master);
            // Held open to the end, so the terminal stays readable after the
            // program has gone.
            out_.filler = reopen_for_filling(out_.path);
        } else {
            console_pipe(out_, child_out_);
            if (separate_streams(layout().console))
                console_pipe(err_, child_err_);
            else
                child_err_ = child_out_;
        }
        out_.stall = layout().out;
        err_.stall = layout().err;
        for (Stream *s : {&out_, &err_})
            if (s->fd >= 0 && s->stall.kind == StallKind::Room) {
                if (s->filler < 0) s->filler = reopen_for_filling(s->path);
                s->prefill = terminal()  ? fill_terminal(s->filler)
                             : sockets() ? fill(s->filler, SIZE_MAX, kFiller)  // room 0 only
                                         : fill(s->filler, capacity(s->fd, s->stall.room), kFiller);
                if (terminal()) s->prefill -= free_room(s->fd, s->stall.room);
                s->reading = false;
                if (layout().console != ConsoleForm::Terminal) {
                    close(s->filler);
                    s->filler = -1;
                }
            }
        set_up_log();
    }

    // Bytes to put in so that `room` more fit.
    static size_t capacity(int fd, size_t room) {
        int size = fcntl(fd, F_GETPIPE_SZ);
        check(size > 0, "F_GETPIPE_SZ");
        return room >= size_t(size) ? 0 : size_t(size) - room;
    }

    void console_pipe(Stream &s, int &child_end) {
        int p[2];
        if (sockets()) {
            check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p) == 0, "socketpair");
            s.fd = p[0];
            set_nonblocking(s.fd);
            child_end = p[1];
            // A socket cannot be opened again: filled through a copy of the
            // program's end, without waiting (fill).
            s.filler = fcntl(p[1], F_DUPFD_CLOEXEC, 3);
            check(s.filler >= 0, "dup");
            return;
        }
        check(pipe2(p, O_CLOEXEC) == 0, "pipe");
        s.fd = p[0];
        set_nonblocking(s.fd);
        child_end = p[1];
        s.path = "/proc/self/fd/" + std::to_string(p[1]);
        s.filler = reopen_for_filling(s.path);
    }

    void set_up_log() {
        log_.stall = layout().log_stall;
        if (layout().log == LogForm::File) {
            log_path_ = dir_.file("s.log");
            return;
        }
        log_path_ = dir_.file("log.fifo");
        check(mkfifo(log_path_.c_str(), 0600) == 0, "mkfifo");
        log_.fd = open(log_path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        check(log_.fd >= 0, "open FIFO");
        if (log_.stall.kind == StallKind::AtMoment) {
            // One page: the stream fills it at once when its reader stops.
            check(fcntl(log_.fd, F_SETPIPE_SZ, 4096) >= 0, "F_SETPIPE_SZ");
        } else if (log_.stall.kind == StallKind::Room) {
            int w = reopen_for_filling(log_path_);
            log_.prefill = fill(w, capacity(log_.fd, log_.stall.room), '\0');
            close(w);
            log_.reading = false;
        }
    }

    void start() {
        std::vector<std::string> argv;
        if (layout().other_user) {
            check(geteuid() == 0, "a run as another user needs root (sudo bash scripts/test.sh)");
            // The user nobody makes its log and record in the run's folder.
            check(chmod(dir_.path().c_str(), 0777) == 0, "chmod");
            if (layout().log == LogForm::Fifo) check(chmod(log_path_.c_str(), 0666) == 0, "chmod");
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        argv.push_back(TAPSCRIBE_EXE);
        argv.insert(argv.end(), c_.setup->args.begin(), c_.setup->args.end());
        argv.push_back(log_path_);
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "DAPBRIDGE_SCENARIO=", 19) != 0) env.push_back(*e);
        env.push_back("DAPBRIDGE_SCENARIO=" + scenario_);
        auto argp = pointers(argv), envp = pointers(env);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, child_in_, 0);
        posix_spawn_file_actions_adddup2(&fa, child_out_, 1);
        posix_spawn_file_actions_adddup2(&fa, child_err_, 2);
        // As from a shell: default handling of every signal the run meets,
        // none blocked, whatever this test process does with them.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        int r = posix_spawn(&pid_, argp[0], &fa, &attr, argp.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        if (r != 0) throw std::runtime_error("spawn");
        started_ = Clock::now();
        for (int fd : std::set<int>{child_in_, child_out_, child_err_})
            if (fd >= 0) close(fd);
        child_in_ = child_out_ = child_err_ = -1;
        ::signal(SIGPIPE, SIG_IGN);
    }

    bool terminal() const { return layout().console == ConsoleForm::Terminal; }
    bool sockets() const { return layout().console == ConsoleForm::Sockets; }

    std::string out_text() const { return terminal() ? terminal_text(out_.data) : out_.data; }

    uint64_t log_bytes() const {
        if (layout().log == LogForm::Fifo) return log_.data.size();
        struct stat st {};
        return stat(log_path_.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    }

    bool log_watchable() const { return layout().log == LogForm::File || log_.reading; }

    // Whether the trigger's condition holds now (`since` keeps when it
    // first held, for its `after_ms`).
    bool met(const Trigger &t, Clock::time_point &since) {
        bool holds = false;
        switch (t.kind) {
        case Trigger::Line: holds = out_text().find(t.text) != std::string::npos; break;
        case Trigger::Call: holds = record_now_.get(t.text) >= t.count; break;
        case Trigger::LogBytes: holds = log_bytes() >= t.count; break;
        case Trigger::Time: holds = Clock::now() - started_ >= std::chrono::milliseconds(t.count); break;
        case Trigger::Settled:
            holds = record_now_.get("dap_write_word") >= 1 ||
                    (record_now_.valid && Clock::now() - record_changed_ >= std::chrono::milliseconds(t.count));
            break;
        }
        if (!holds) return false;
        if (since == Clock::time_point{}) since = Clock::now();
        return Clock::now() - since >= std::chrono::milliseconds(t.after_ms);
    }

    bool stalls_at_moment() const {
        return layout().out.kind == StallKind::AtMoment || layout().err.kind == StallKind::AtMoment ||
               layout().log_stall.kind == StallKind::AtMoment;
    }

    // The AtMoment streams: read what is there, then fill them and read no
    // more. A FIFO log's reader just stops.
    void stall_now() {
        for (Stream *s : {&out_, &err_})
            if (s->fd >= 0 && s->stall.kind == StallKind::AtMoment) {
                s->read_on();
                if (terminal())
                    fill_terminal(s->filler);
                else
                    fill(s->filler, SIZE_MAX, kFiller);
                s->reading = false;
            }
        if (log_.stall.kind == StallKind::AtMoment) {
            log_.read_on();
            log_.reading = false;
        }
        stalled_ = true;
    }

    void send(StopKind k) {
        if (int sig = signal_of(k)) {
            kill(pid_, sig);
        } else if (write(key_, "k", 1) != 1) {
            // the program may have closed its input already
        }
    }

    void pump() {
        std::vector<pollfd> fds;
        for (Stream *s : {&out_, &err_, &log_})
            if (s->fd >= 0 && s->reading) fds.push_back({s->fd, POLLIN, 0});
        size_t before = out_.data.size() + err_.data.size() + log_.data.size();
        if (!fds.empty()) poll(fds.data(), fds.size(), 2);
        for (Stream *s : {&out_, &err_, &log_}) s->read_on();
        // Nothing came (or a stream has ended): do not spin.
        if (out_.data.size() + err_.data.size() + log_.data.size() == before) usleep(1000);
    }

    // Notes when anything last moved: the record, the output, the log.
    void watch_progress() {
        std::ifstream in(record_);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        if (text != record_text_) {
            record_text_ = text;
            record_now_ = read_record(record_);
            record_changed_ = Clock::now();
        }
        size_t sizes = out_.data.size() + err_.data.size() + log_.data.size() + size_t(log_bytes());
        if (sizes != sizes_) {
            sizes_ = sizes;
            moved_ = Clock::now();
        }
        if (record_changed_ > moved_) moved_ = record_changed_;
    }

    bool exited() {
        if (exited_) return true;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }

    void follow() {
        Clock::time_point stall_since{}, stop_since{}, stopped_at{};
        moved_ = record_changed_ = started_;
        bool second_sent = false;
        for (;;) {
            pump();
            watch_progress();
            if (exited()) {
                if (!o_.stopped) o_.ended_before_stop = true;
                o_.ended = true;
                break;
            }
            if (!o_.stopped) {
                bool stuck = c_.stop_at.kind != Trigger::Time && !c_.patient && Clock::now() - moved_ > kNoProgress;
                bool too_long = Clock::now() - started_ > kMomentLimit;
                if (stalls_at_moment() && !stalled_ && (met(c_.stall_at, stall_since) || stuck || too_long))
                    stall_now();
                bool now = met(c_.stop_at, stop_since);
                if (now || stuck || too_long) {
                    if (stalls_at_moment() && !stalled_) stall_now();
                    o_.reached = now;
                    o_.stopped = true;
                    stopped_at = Clock::now();
                    o_.at_stop = read_record(record_);
                    o_.log_at_stop = log_bytes();
                    o_.log_seen = log_watchable();
                    o_.out_at_stop = out_.data.size();
                    o_.err_at_stop = err_.data.size();
                    // A key before the program waits for one stops nothing.
                    o_.sent = c_.stop == StopKind::Key && !now ? StopKind::Term : c_.stop;
                    send(o_.sent);
                }
                continue;
            }
            if (c_.second && !second_sent &&
                Clock::now() - stopped_at >= std::chrono::milliseconds(c_.second_after_ms)) {
                send(c_.second_stop);
                second_sent = true;
            }
            if (seconds_since(stopped_at) > kill_after_seconds(c_)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                exited_ = true;
                break;
            }
        }
        o_.seconds = o_.stopped ? seconds_since(stopped_at) : 0;
        if (WIFEXITED(status_)) o_.exit_code = int(int8_t(WEXITSTATUS(status_)));
        if (WIFSIGNALED(status_)) o_.signal = WTERMSIG(status_);
    }

    // Everything left in the pipes, the terminal and the FIFO, now that the
    // program has gone.
    void collect() {
        for (Stream *s : {&out_, &err_, &log_}) {
            s->reading = true;
            if (s == &out_ && terminal()) continue;
            if (s->filler >= 0) {
                close(s->filler);
                s->filler = -1;
            }
            if (s->fd < 0) continue;
            auto limit = Clock::now() + 10s;
            while (read_available(s->fd, s->data) && Clock::now() < limit) {
                pollfd p{s->fd, POLLIN, 0};
                if (poll(&p, 1, 100) == 0 && s == &log_) break;  // a FIFO: no writer, nothing more
            }
        }
        if (terminal()) drain_terminal();
        o_.out = without(out_text(), kFiller);
        o_.err = without(err_.data, kFiller);
        if (layout().log == LogForm::Fifo) {
            o_.log = log_.data.size() > log_.prefill ? log_.data.substr(log_.prefill) : std::string();
            o_.log_made = !o_.log.empty();
        } else {
            o_.log_made = access(log_path_.c_str(), F_OK) == 0;
            o_.log = o_.log_made ? read_file(log_path_) : std::string();
        }
        o_.at_end = read_record(record_);
    }

    // The kernel hands the program's last bytes over to the terminal's
    // reading side in the background: a marker written behind them tells
    // when all have arrived.
    void drain_terminal() {
        static const std::string kEnd = "\x02end of the program's output\x02";
        bool marked = false;
        auto limit = Clock::now() + 10s;
        while (Clock::now() < limit && out_.data.find(kEnd) == std::string::npos) {
            read_available(out_.fd, out_.data);
            if (!marked) marked = write(out_.filler, kEnd.data(), kEnd.size()) == ssize_t(kEnd.size());
            pollfd p{out_.fd, POLLIN, 0};
            poll(&p, 1, 20);
        }
        size_t at = out_.data.find(kEnd);
        if (at != std::string::npos) out_.data.erase(at);
    }

    const Case &c_;
    Outcome o_;
    TempDir dir_;
    std::string record_, scenario_, log_path_;
    Stream out_, err_, log_;
    int child_in_ = -1, child_out_ = -1, child_err_ = -1;
    int key_ = -1;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
    bool stalled_ = false;
    Clock::time_point started_, moved_, record_changed_;
    std::string record_text_;
    RecordFigures record_now_;
    size_t sizes_ = 0;

public:
    ~Run() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (key_ >= 0 && key_ != out_.fd) close(key_);
    }
};

}  // namespace

uint64_t RecordFigures::get(const std::string &name) const {
    auto it = values.find(name);
    return it == values.end() ? 0 : it->second;
}

RecordFigures read_record(const std::string &path) {
    RecordFigures r;
    std::ifstream in(path);
    std::string pair;
    while (in >> pair) {
        size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        r.values[pair.substr(0, eq)] = std::strtoull(pair.c_str() + eq + 1, nullptr, 10);
    }
    r.valid = r.values.count("released") && r.values.count("unread");
    return r;
}

double kill_after_seconds(const Case &c) { return std::max(6.0, c.setup->slow_ms / 1000.0 + 3.0); }

Outcome run(const Case &c) { return Run(c).go(); }

}  // namespace stopgen
