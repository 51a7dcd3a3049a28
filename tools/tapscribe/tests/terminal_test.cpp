// The key wait on a real (pseudo-)terminal: raw mode while waiting, the
// settings restored however the wait ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstring>
#include <thread>

#include "child.h"
#include "exit_codes.h"

namespace {

using namespace std::chrono_literals;

// Waits until the program has put the terminal into raw mode.
bool wait_raw(Child &c) {
    auto limit = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < limit) {
        termios t{};
        if (tcgetattr(c.terminal_fd(), &t) == 0 && !(t.c_lflag & (ICANON | ECHO))) return true;
        c.read_available();
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

}  // namespace

TEST(Terminal, KeyPressEndsTheRunAndRestoresTheTerminal) {
    TempDir dir;
    Child c({dir.file("t.log")}, dir.write("scenario.ini", "[probe]\n"), Child::Mode::Terminal);
    termios before{};
    ASSERT_EQ(tcgetattr(c.terminal_fd(), &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);
    ASSERT_TRUE(c.wait_for_output("Transfering ...\r"));
    ASSERT_TRUE(wait_raw(c));
    c.send("Z");  // no line end needed in raw mode
    EXPECT_EQ(c.wait_exit(), kExitOk) << c.out;
    termios after{};
    ASSERT_EQ(tcgetattr(c.terminal_fd(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_NE(c.out.find("stopped"), std::string::npos);
    EXPECT_EQ(c.out.find("Z", c.out.find("Transfering")), std::string::npos) << c.out;  // not echoed
}

TEST(Terminal, SignalDuringTheWaitRestoresTheTerminal) {
    // The stop signals end the session as the key does; others end the
    // program, after the terminal is put back.
    struct Case {
        int sig;
        int code;
    } cases[] = {{SIGTERM, kExitOk}, {SIGINT, kExitOk}, {SIGHUP, kExitOk}, {SIGPIPE, Child::kSignalled}};
    for (const Case &k : cases) {
        TempDir dir;
        Child c({dir.file("t.log")}, dir.write("scenario.ini", "[probe]\n"), Child::Mode::Terminal);
        termios before{};
        ASSERT_EQ(tcgetattr(c.terminal_fd(), &before), 0);
        ASSERT_TRUE(c.wait_for_output("Transfering ...\r"));
        ASSERT_TRUE(wait_raw(c));
        c.signal(k.sig);
        EXPECT_EQ(c.wait_exit(), k.code) << strsignal(k.sig);
        if (k.code == Child::kSignalled)
            EXPECT_EQ(c.term_signal, k.sig);
        else
            EXPECT_NE(c.out.find("stopped"), std::string::npos) << strsignal(k.sig);
        termios after{};
        ASSERT_EQ(tcgetattr(c.terminal_fd(), &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << strsignal(k.sig);
    }
}

TEST(Terminal, SignalsIgnoredByTheCallerStayIgnoredDuringTheWait) {
    TempDir dir;
    ::signal(SIGHUP, SIG_IGN);  // as under nohup: the program inherits it
    Child c({dir.file("t.log")}, dir.write("scenario.ini", "[probe]\n"), Child::Mode::Terminal);
    ::signal(SIGHUP, SIG_DFL);
    termios before{};
    ASSERT_EQ(tcgetattr(c.terminal_fd(), &before), 0);
    ASSERT_TRUE(c.wait_for_output("Transfering ...\r"));
    ASSERT_TRUE(wait_raw(c));
    // The logging goes on: two more rate lines, where a stop would have let
    // through one at most; then the key ends it.
    c.signal(SIGHUP);
    size_t at = c.out.size();
    ASSERT_TRUE(c.wait_for_output("Data written: ", 30s, at)) << c.out.substr(at);
    ASSERT_TRUE(c.wait_for_output("Data written: ", 30s, c.out.find("Data written: ", at) + 1)) << c.out.substr(at);
    EXPECT_EQ(c.out.find("Shuting down"), std::string::npos);
    c.send("k");
    EXPECT_EQ(c.wait_exit(), kExitOk) << c.out;
    termios after{};
    ASSERT_EQ(tcgetattr(c.terminal_fd(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}
