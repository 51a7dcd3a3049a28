// The console's writer on real pipes: a stream whose reader has stopped
// never holds a write; what it does not take is kept in order up to the
// backlog and follows once it takes bytes again; past the backlog, or when
// refused, text is dropped and counted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "console_writer.h"

namespace {

// A pipe with the test's own non-blocking ends: one to read, one to fill it
// from (the writer's end is left as it is).
struct Pipe {
    int read_end = -1, write_end = -1, filler = -1;
    Pipe() {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        read_end = p[0];
        write_end = p[1];
        fcntl(read_end, F_SETFL, O_NONBLOCK);
        filler = open(("/proc/self/fd/" + std::to_string(write_end)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (filler < 0) throw std::runtime_error("reopen");
    }
    ~Pipe() {
        for (int fd : {read_end, write_end, filler})
            if (fd >= 0) close(fd);
    }
    // Fills it until it takes nothing more: its reader has stopped.
    size_t stall() {
        std::string page(4096, '#');
        size_t n = 0;
        for (ssize_t w; (w = write(filler, page.data(), page.size())) > 0 || (w < 0 && errno == EINTR);)
            n += w > 0 ? size_t(w) : 0;
        while (write(filler, "#", 1) == 1) ++n;
        return n;
    }
    // Everything in it now.
    std::string take() {
        std::string all;
        char buf[65536];
        for (ssize_t n; (n = read(read_end, buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
        return all;
    }
    // What it holds after the filler.
    std::string take_after(size_t filled) { return take().substr(filled); }
};

struct Form {
    const char *name;
    bool reopen;  // a descriptor of its own, or the stream's own made non-blocking per write
};
const Form kForms[] = {{"reopened", true}, {"switched", false}};

}  // namespace

TEST(ConsoleWriter, StalledStreamKeepsTextUpToTheBacklogAndDropsTheRest) {
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.name);
        Pipe out, err;
        ConsoleWriter w(out.write_end, err.write_end, 100, f.reopen);
        size_t filled = out.stall();
        const std::string a(60, 'a'), b(50, 'b'), c(40, 'c');
        EXPECT_TRUE(w.write(ConsoleWriter::kOut, a));   // kept: 60
        EXPECT_FALSE(w.write(ConsoleWriter::kOut, b));  // 110 would pass the backlog
        EXPECT_TRUE(w.write(ConsoleWriter::kOut, c));   // kept: 100
        EXPECT_EQ(w.dropped(ConsoleWriter::kOut), 50u);
        EXPECT_FALSE(w.flush());
        ASSERT_EQ(w.waiting().size(), 1u);
        // The reader reads on: the kept text follows, in order, whole.
        EXPECT_EQ(out.take().size(), filled);
        EXPECT_TRUE(w.flush());
        EXPECT_TRUE(w.waiting().empty());
        EXPECT_EQ(out.take(), a + c);
        // A text longer than the empty pipe and the backlog together: the
        // pipe takes what it holds, the rest is dropped.
        size_t capacity = size_t(fcntl(out.read_end, F_GETPIPE_SZ));
        EXPECT_FALSE(w.write(ConsoleWriter::kOut, std::string(capacity + 1000, 'x')));
        EXPECT_EQ(out.take(), std::string(capacity, 'x'));
        EXPECT_EQ(w.dropped(ConsoleWriter::kOut), 50u + 1000u);
        EXPECT_TRUE(w.flush());
        EXPECT_EQ(err.take(), "");
        // Dropping what is kept counts it.
        out.stall();
        EXPECT_TRUE(w.write(ConsoleWriter::kOut, "12345"));
        uint64_t before = w.dropped(ConsoleWriter::kOut);
        w.drop_kept();
        EXPECT_EQ(w.dropped(ConsoleWriter::kOut), before + 5);
        EXPECT_TRUE(w.flush());
    }
}

TEST(ConsoleWriter, AStreamWaitsOnlyForItsOwnReaderUnlessBothLeadToOnePlace) {
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.name);
        {
            // Two pipes: standard error goes on while standard output stalls.
            Pipe out, err;
            ConsoleWriter w(out.write_end, err.write_end, 1000, f.reopen);
            size_t filled = out.stall();
            EXPECT_TRUE(w.write(ConsoleWriter::kOut, "o1 "));
            EXPECT_TRUE(w.write(ConsoleWriter::kErr, "e1 "));
            EXPECT_TRUE(w.write(ConsoleWriter::kOut, "o2 "));
            EXPECT_EQ(err.take(), "e1 ");
            EXPECT_EQ(out.take_after(filled), "");
            EXPECT_TRUE(w.flush());
            EXPECT_EQ(out.take(), "o1 o2 ");
        }
        {
            // One pipe for both (`>out 2>&1`): the order of the text holds.
            Pipe both;
            int err_fd = fcntl(both.write_end, F_DUPFD_CLOEXEC, 3);
            ConsoleWriter w(both.write_end, err_fd, 1000, f.reopen);
            size_t filled = both.stall();
            for (auto [stream, text] : {std::pair{ConsoleWriter::kOut, "o1 "},
                                        {ConsoleWriter::kErr, "e1 "},
                                        {ConsoleWriter::kOut, "o2 "},
                                        {ConsoleWriter::kErr, "e2 "}})
                EXPECT_TRUE(w.write(stream, text));
            EXPECT_EQ(both.take_after(filled), "");
            EXPECT_TRUE(w.flush());
            EXPECT_EQ(both.take(), "o1 e1 o2 e2 ");
            close(err_fd);
        }
    }
}

TEST(ConsoleWriter, RefusedTextIsDroppedAndCountedAndAClosedStreamCountsNothing) {
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    char path[] = "/tmp/tapscribe-console-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    const int closed = 987;  // no descriptor there (the writer opens its own at the lowest free ones)
    ASSERT_LT(fcntl(closed, F_GETFD), 0);
    {
        ConsoleWriter w(full, closed, 1000);
        EXPECT_FALSE(w.write(ConsoleWriter::kOut, "no room\n"));
        EXPECT_TRUE(w.write(ConsoleWriter::kErr, "nowhere\n"));
        EXPECT_TRUE(w.flush());
        EXPECT_EQ(w.dropped(ConsoleWriter::kOut), 8u);
        EXPECT_EQ(w.dropped(ConsoleWriter::kErr), 0u);
    }
    {
        // A file takes everything at once, in order.
        ConsoleWriter w(file, file, 10);
        EXPECT_TRUE(w.write(ConsoleWriter::kOut, "a longer text than the backlog\n"));
        EXPECT_TRUE(w.write(ConsoleWriter::kErr, "e\n"));
        char buf[64] = {0};
        EXPECT_EQ(pread(file, buf, sizeof buf, 0), 33);
        EXPECT_STREQ(buf, "a longer text than the backlog\ne\n");
    }
    close(full);
    close(file);
}

// A terminal whose reader read a little and then stopped has room for fewer
// bytes than a piece: a blocking write there would wait for the reader. In
// both forms the writer takes what fits and keeps the rest, and the
// terminal's own flags (shared with the shell) are as they were.
// (Whatever the terminal did not take dies with the child.)
TEST(ConsoleWriter, TerminalWithLittleRoomNeverHoldsAWrite) {
    for (const Form &f : kForms) {
        for (size_t read_back : {1, 100, 3000}) {
            SCOPED_TRACE(std::string(f.name) + ", reader took " + std::to_string(read_back));
            int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(master, 0);
            ASSERT_EQ(grantpt(master), 0);
            ASSERT_EQ(unlockpt(master), 0);
            int slave = open(ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            int filler = open(ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(slave, 0);
            ASSERT_GE(filler, 0);
            // The terminal moves what it holds on in the background: fill it
            // until it takes nothing more, then let its reader take a little.
            const std::string page(4096, '#');
            for (int round = 0; round < 20; ++round) {
                while (write(filler, page.data(), page.size()) > 0) {
                }
                while (write(filler, "#", 1) == 1) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            char buf[4096];
            for (size_t got = 0; got < read_back;) {
                ssize_t n = read(master, buf, std::min(sizeof buf, read_back - got));
                ASSERT_GT(n, 0);
                got += size_t(n);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int flags = fcntl(slave, F_GETFL);
            // The writes go on in a child: one that waits is seen, not waited for.
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ConsoleWriter w(slave, slave, 65536, f.reopen);
                bool kept =
                    w.write(ConsoleWriter::kOut, std::string(6000, 'x') + "\n") && w.write(ConsoleWriter::kErr, "e\n");
                w.flush();
                _exit(kept && fcntl(slave, F_GETFL) == flags ? 0 : 1);
            }
            int status = -1;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(child, &status, WNOHANG) == 0) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "a write waited for the terminal's reader";
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            }
            for (int fd : {filler, slave, master}) close(fd);
        }
    }
}

// Another program writes into the same pipe: room that poll has seen may be
// taken before the write. When the reader then stops, no write may be left
// waiting for it. (The pipe's own description is the one shared with the
// other program; the writer may use it only without waiting.)
TEST(ConsoleWriter, PipeSharedWithAnotherWriterNeverHoldsAWrite) {
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.name);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int round = 0; round < 20; ++round) {
                Pipe p;
                std::atomic<bool> reading{true}, filling{true};
                std::thread other([&] {
                    while (filling)
                        if (write(p.filler, "#", 1) != 1) std::this_thread::yield();
                });
                std::thread reader([&] {
                    char buf[4096];
                    while (reading) {
                        if (read(p.read_end, buf, sizeof buf) < 0) std::this_thread::yield();
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                });
                {
                    ConsoleWriter w(p.write_end, p.write_end, 1 << 20, f.reopen);
                    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                    while (std::chrono::steady_clock::now() < end) {
                        w.write(ConsoleWriter::kOut, std::string(4096, 'x'));
                        if (std::chrono::steady_clock::now() > end - std::chrono::milliseconds(20)) reading = false;
                    }
                    reading = false;
                    for (int i = 0; i < 100; ++i) w.flush();
                }
                filling = false;
                other.join();
                reader.join();
            }
            _exit(0);
        }
        int status = -1;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(child, &status, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "a write waited for the pipe's reader";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }
}
