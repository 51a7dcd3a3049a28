#include "line_server.h"

#include <cerrno>
#include <cstdlib>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kChunk = 512;

void say(std::FILE* log, const char* format, int value) {
    std::fprintf(log, format, value);
    std::fflush(log);
}

// True for a port text that the resolver reads as a number (as strtoul
// does) but that is no port: above 65535 or negative. The resolver would
// take its low 16 bits, so the server would listen on another port than
// the one it names.
bool numeric_port_out_of_range(const char* text) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0') return false;  // a service name
    return errno == ERANGE || value > 65535;
}

}  // namespace

int run_server(LineServer& server) {
    std::FILE* log = server.log;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* result = nullptr;
    const int rc = numeric_port_out_of_range(server.port_text)
                       ? EAI_SERVICE
                       : getaddrinfo("localhost", server.port_text, &hints, &result);
    if (rc != 0) {
        say(log, "getaddrinfo failed with error: %d\n", rc);
        return 1;
    }

    const int listener = socket(result->ai_family, result->ai_socktype, result->ai_protocol);
    if (listener < 0) {
        std::fprintf(log, "socket failed with error: %ld\n", static_cast<long>(errno));
        std::fflush(log);
        freeaddrinfo(result);
        return 1;
    }
    // Lets the server listen again at once after a client has left.
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    if (bind(listener, result->ai_addr, result->ai_addrlen) != 0) {
        say(log, "bind failed with error: %d\n", errno);
        freeaddrinfo(result);
        close(listener);
        return 1;
    }
    freeaddrinfo(result);

    if (listen(listener, SOMAXCONN) != 0) {
        say(log, "listen failed with error: %d\n", errno);
        close(listener);
        return 1;
    }
    std::fprintf(log, "listening on %s\n", server.port_text);
    std::fflush(log);

    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) {
        say(log, "accept failed with error: %d\n", errno);
        close(listener);
        return 1;
    }
    std::fputs("connected\n", log);
    std::fflush(log);
    close(listener);  // while this client is connected, others are refused

    char chunk[kChunk];
    for (;;) {
        const ssize_t n = recv(client, chunk, sizeof chunk, 0);
        if (n > 0) {
            server.assembler.feed(chunk, static_cast<std::size_t>(n), server.slot);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            std::fputs("Connection closing...\n", log);
            std::fflush(log);
            if (shutdown(client, SHUT_WR) != 0) {
                say(log, "shutdown failed with error: %d\n", errno);
                close(client);
                return 1;
            }
            close(client);
            return 0;
        }
        say(log, "recv failed with error: %d\n", errno);
        close(client);
        return 0;
    }
}

unsigned serve(LineServer& server, int max_cycles) {
    for (int cycle = 0; max_cycles < 0 || cycle < max_cycles; ++cycle)
        if (run_server(server) != 0) break;
    return 0;
}
