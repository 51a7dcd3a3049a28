#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

sockaddr_in loopback_address(const std::string& port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // std::stoi throws when the text does not start with a number, and the cast to uint16_t keeps
    // only the low 16 bits of the result.
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

std::string free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback_address("0");
    // Binding to port 0 makes the kernel choose the port, and getsockname then reads that choice
    // back into a.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return std::to_string(ntohs(a.sin_port));
}

int listen_on(const std::string& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback_address(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0) return fd;
    close(fd);
    return -1;
}

int try_connect(const std::string& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback_address(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
    // close may change errno, so connect's error (for example ECONNREFUSED) is saved here and put
    // back for the caller.
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
}

int connect_when_listening(const std::string& port, std::chrono::milliseconds limit,
                           const std::function<bool()>& give_up) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const int fd = try_connect(port);
        if (fd >= 0) return fd;
        // give_up is asked only after an attempt fails, so a server that is already listening
        // still gets connected.
        if (give_up && give_up()) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

int connections_left_open(const std::string& port, int count, int* taken) {
    std::vector<int> connected;
    for (int i = 0; i < count; ++i) {
        const int fd = try_connect(port);
        if (fd < 0) continue;
        // Each connection sends its own line, "Z0\n", "Z1\n" and so on.
        const std::string line = "Z" + std::to_string(i) + "\n";
        // MSG_NOSIGNAL makes a send to a peer that has already reset return an error instead of
        // raising SIGPIPE.
        send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        connected.push_back(fd);
    }
    if (taken) *taken = static_cast<int>(connected.size());
    // The one-second wait happens only when at least one connection was taken. It gives the server
    // time to close the extra connections.
    if (!connected.empty()) std::this_thread::sleep_for(std::chrono::seconds(1));
    int open = 0;
    for (const int fd : connected) {
        // Closed: the end of the stream or a reset is waiting.
        pollfd p{fd, POLLIN, 0};
        char c;
        // A poll result of 0 means nothing is waiting, so the connection counts as open. A
        // readable socket counts as open only if recv returns data; a return of 0 (end of stream)
        // or -1 (reset) counts as closed.
        if (poll(&p, 1, 0) != 1 || recv(fd, &c, 1, MSG_DONTWAIT) > 0) ++open;
        close(fd);
    }
    return open;
}
