// The line server on loopback TCP with its real thread (built with
// ThreadSanitizer).
#include "loopback.h"
#include "line_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Connects, retrying while the server is not listening yet.
int connect_to_server(const std::string& port) {
    const int fd = connect_when_listening(port, 20s);
    if (fd < 0) ADD_FAILURE() << "server did not listen on " << port;
    return fd;
}

void send_text(int fd, const std::string& text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Waits for the next line in the slot and takes it, as the UI thread does.
std::string take_line(LineSlot& slot) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (const char* line = slot.peek()) {
            std::string text = line;
            slot.release();
            return text;
        }
        std::this_thread::sleep_for(1ms);
    }
    return "<no line>";
}

// The program's console as a pipe that the test reads on, or stops reading
// (a terminal held with Ctrl-S, a pager with a full screen): then the
// server's next message waits until the test reads on.
class StallableConsole {
public:
    StallableConsole() {
        if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        file_ = fdopen(fds_[1], "w");
        reader_ = std::thread([this] { run(); });
    }
    ~StallableConsole() {
        done_ = true;
        reader_.join();
        std::fclose(file_);
        close(fds_[0]);
    }
    std::FILE* file() { return file_; }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    bool wait_for(const std::string& what) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (text().find(what) == std::string::npos)
            if (std::chrono::steady_clock::now() > until) return false;
            else std::this_thread::sleep_for(1ms);
        return true;
    }
    // Stops reading and fills the pipe: the server's next message waits.
    // Only while the server is not writing.
    void stall() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reading_ = false;
        }
        const int flags = fcntl(fds_[1], F_GETFL);
        fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
        const std::string fill(4096, '#');
        while (write(fds_[1], fill.data(), fill.size()) > 0) {
        }
        fcntl(fds_[1], F_SETFL, flags);
    }
    void read_on() {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = true;
    }

private:
    void run() {
        char buf[65536];
        while (!done_) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                const ssize_t n = reading_ ? read(fds_[0], buf, sizeof buf) : 0;
                if (n > 0) text_.append(buf, static_cast<size_t>(n));
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    int fds_[2] = {-1, -1};
    std::FILE* file_ = nullptr;
    std::mutex mutex_;
    bool reading_ = true;
    std::string text_;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

class LineServerLoopback : public ::testing::Test {
protected:
    LineServerLoopback() : port_(free_port()), log_(std::tmpfile()) {}
    ~LineServerLoopback() override {
        if (thread_.joinable()) thread_.join();
        std::fclose(log_);
    }

    // Serves `cycles` clients (a port it cannot serve is tried again every
    // 50 ms meanwhile).
    void start(int cycles) {
        thread_ = std::thread([this, cycles] {
            LineServer server{port_.c_str(), assembler_, slot_, log_, &notice_, 0.05};
            serve(server, cycles);
        });
    }
    void join() { thread_.join(); }

    std::string take_line() { return ::take_line(slot_); }

    // Waits until the log holds `text`.
    bool wait_for_log(const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (log_text().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    std::string log_text() {
        std::fflush(log_);
        std::rewind(log_);
        std::string text;
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, log_)) > 0) text.append(buf, n);
        return text;
    }

    std::string port_;
    std::FILE* log_;
    ServerNotice notice_;
    LineSlot slot_;
    LineAssembler assembler_;
    std::thread thread_;
};

TEST_F(LineServerLoopback, SecondClientRefusedNextOneAcceptedWithPendingBytes) {
    start(2);
    const int first = connect_to_server(port_);
    ASSERT_GE(first, 0);
    send_text(first, "A1\n");
    EXPECT_EQ(take_line(), "A1");  // the server is in its receive loop now

    EXPECT_EQ(try_connect(port_), -1);
    EXPECT_EQ(errno, ECONNREFUSED);

    send_text(first, "AB");  // unfinished when the client leaves
    close(first);
    const int next = connect_to_server(port_);
    ASSERT_GE(next, 0);
    send_text(next, "C\r\n");
    EXPECT_EQ(take_line(), "ABC");
    close(next);
    join();

    const std::string listening = "listening on " + port_ + "\n";
    EXPECT_EQ(log_text(), listening + "connected\nConnection closing...\n" + listening +
                              "connected\nConnection closing...\n");
}

TEST_F(LineServerLoopback, ResetConnectionIsReportedAndTheServerListensAgain) {
    start(2);
    const int first = connect_to_server(port_);
    ASSERT_GE(first, 0);
    send_text(first, "X\n");
    EXPECT_EQ(take_line(), "X");
    const linger reset{1, 0};  // close with RST
    setsockopt(first, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(first);

    const int next = connect_to_server(port_);
    ASSERT_GE(next, 0);
    send_text(next, "Y\n");
    EXPECT_EQ(take_line(), "Y");
    close(next);
    join();
    const std::string log = log_text();
    EXPECT_NE(log.find("connected\nrecv failed with error: " + std::to_string(ECONNRESET) + "\nlistening on " +
                       port_ + "\n"),
              std::string::npos)
        << log;
}

TEST_F(LineServerLoopback, LineArrivingWhileOneWaitsIsDropped) {
    start(1);
    const int fd = connect_to_server(port_);
    ASSERT_GE(fd, 0);
    send_text(fd, "L1\nL2\n");
    close(fd);
    join();  // everything received; the UI thread has not taken L1 yet
    ASSERT_NE(slot_.peek(), nullptr);
    EXPECT_STREQ(slot_.peek(), "L1");
    slot_.release();
    EXPECT_EQ(slot_.peek(), nullptr);
}

TEST_F(LineServerLoopback, PortInUseIsToldInWordsAndTriedAgainUntilItIsFree) {
    const int other = listen_on(port_);  // another program
    ASSERT_GE(other, 0);
    start(1);
    const std::string words = "port " + port_ + " is in use by another program: trying again every 0.05 s";
    ASSERT_TRUE(wait_for_log(words + "\n")) << log_text();
    EXPECT_EQ(notice_.text(), words);
    // Tried again and again: told once.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log_text(), "bind failed with error: " + std::to_string(EADDRINUSE) + "\n" + words + "\n");

    close(other);  // the other program ends
    ASSERT_TRUE(wait_for_log("listening on " + port_ + "\n")) << log_text();
    EXPECT_EQ(notice_.text(), "listening on port " + port_ + " now");
    const int fd = connect_to_server(port_);
    ASSERT_GE(fd, 0);
    send_text(fd, "Z\n");
    EXPECT_EQ(take_line(), "Z");
    EXPECT_EQ(notice_.text(), "");
    close(fd);
    join();
}

TEST_F(LineServerLoopback, UnknownPortTextFailsResolution) {
    port_ = "no-such-port";
    LineServer server{port_.c_str(), assembler_, slot_, log_, &notice_};
    EXPECT_EQ(run_server(server), 1);
    EXPECT_EQ(log_text().rfind("getaddrinfo failed with error: ", 0), 0u);
    EXPECT_EQ(notice_.text().rfind("port no-such-port cannot be found for localhost: ", 0), 0u) << notice_.text();
}

TEST(LineServer, NumericPortTextOutsideThePortRangeFailsResolution) {
    // The first 9 characters of a long "-p" text, and other numbers that are
    // no port: never listened on under another port number.
    for (const char* text : {"123456789", "65536", "-1", "99999999999999999999999", "0"}) {
        std::FILE* log = std::tmpfile();
        LineSlot slot;
        LineAssembler assembler;
        LineServer server{text, assembler, slot, log};
        EXPECT_EQ(run_server(server), 1) << text;
        std::rewind(log);
        char line[128] = {};
        std::fgets(line, sizeof line, log);
        EXPECT_EQ(std::string(line), "getaddrinfo failed with error: " + std::to_string(EAI_SERVICE) + "\n") << text;
        std::fgets(line, sizeof line, log);
        EXPECT_EQ(std::string(line),
                  std::string("port ") + text + " is no port number from 1 to 65535: trying again every 3 s\n");
        std::fclose(log);
    }
}

// Further clients while one is connected: right after it connected, before
// the server took it; while the server's console is stalled as it tells of
// the connection (its standard output a terminal held with Ctrl-S, or a full
// pager); and while the client is served. One rule: none of them is served,
// each sees its connection refused or closed within a second, and the first
// client's lines all arrive. CI runs one round of each; with
// VIEWER_FULL_SWEEP=1 in the environment (server_sweep.sh) twenty.
enum class When { RightAfterTheFirst, WhileTheConsoleIsStalled, WhileTheFirstIsServed };

struct FurtherClients {
    int connects = 0;      // further connection attempts
    int accepted = 0;      // of them, taken by the system before they were refused
    int left_open = 0;     // of them, not closed within a second
    int first_lost = 0;    // lines of the first client that did not arrive
};

FurtherClients further_clients(When when) {
    const std::string port = free_port();
    StallableConsole console;
    LineSlot slot;
    LineAssembler assembler;
    ServerNotice notice;
    std::thread server([&] {
        LineServer s{port.c_str(), assembler, slot, console.file(), &notice, 0.05};
        serve(s, 1);
    });
    FurtherClients r;
    EXPECT_TRUE(console.wait_for("listening on " + port + "\n"));
    if (when == When::WhileTheConsoleIsStalled) console.stall();
    const int first = connect_to_server(port);
    send_text(first, "A0\n");
    if (when == When::WhileTheFirstIsServed) r.first_lost += take_line(slot) != "A0";

    r.connects = 300;
    r.left_open = connections_left_open(port, r.connects, &r.accepted);

    console.read_on();
    if (when != When::WhileTheFirstIsServed) r.first_lost += take_line(slot) != "A0";
    for (int k = 1; k <= 5; ++k) {
        send_text(first, "A" + std::to_string(k) + "\n");
        r.first_lost += take_line(slot) != "A" + std::to_string(k);
    }
    close(first);
    server.join();
    return r;
}

TEST(LineServer, FurtherClientsWhileOneIsConnectedAreNeverServedAndSeeTheirConnectionClosed) {
    const int rounds = std::getenv("VIEWER_FULL_SWEEP") ? 20 : 1;
    const std::pair<When, const char*> moments[] = {
        {When::RightAfterTheFirst, "right after the first connected"},
        {When::WhileTheConsoleIsStalled, "while the console is stalled"},
        {When::WhileTheFirstIsServed, "while the first is served"},
    };
    FurtherClients all;
    for (const auto& [when, name] : moments) {
        for (int round = 0; round < rounds; ++round) {
            const FurtherClients r = further_clients(when);
            EXPECT_EQ(r.left_open, 0) << name << ": " << r.left_open << " of " << r.accepted
                                      << " connections left open for a second";
            EXPECT_EQ(r.first_lost, 0) << name;
            all.connects += r.connects;
            all.accepted += r.accepted;
            all.left_open += r.left_open;
            all.first_lost += r.first_lost;
        }
    }
    std::printf("further clients: %d connects, %d taken by the system, %d of them left open, %d lines of the first "
                "client lost\n",
                all.connects, all.accepted, all.left_open, all.first_lost);
}

}  // namespace
