#include "line_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kChunk = 512;

void say(std::FILE* log, const char* format, long value) {
    std::fprintf(log, format, value);
    std::fflush(log);
}

// True for a port text that the resolver reads as a number (as strtoul
// does) but that is no port: 0, above 65535 or negative. The resolver would
// take its low 16 bits, so the server would listen on another port than
// the one it names (on 0: on any free one).
bool numeric_port_out_of_range(const char* text) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0') return false;  // a service name
    return errno == ERANGE || value == 0 || value > 65535;
}

std::string printed(const char* format, const char* port, const char* reason = "") {
    char text[256];
    std::snprintf(text, sizeof text, format, port, reason);
    return text;
}

// A set-up step failed with the message `format` and `value`, for which
// `words` say why: on the log both, but only when the words are not the
// ones told last (the server tries again and again), and in the window the
// words with the retry.
void tell_failure(LineServer& server, const char* format, long value, const std::string& words) {
    char retry[96];
    std::snprintf(retry, sizeof retry, ": trying again every %g s", server.retry_seconds);
    if (server.notice) server.notice->set(words + retry);
    if (words != server.failure) {
        say(server.log, format, value);
        std::fprintf(server.log, "%s%s\n", words.c_str(), retry);
        std::fflush(server.log);
        server.failure = words;
    }
}

std::string port_failure(const char* port, int error) {
    if (error == EADDRINUSE) return printed("port %s is in use by another program", port);
    return printed("port %s cannot be used: %s", port, std::strerror(error));
}

}  // namespace

bool is_port_number(const char* text) {
    if (!text || !*text) return false;
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = std::min(10 * value + (*c - '0'), 65536L);
    }
    return value >= 1 && value <= 65535;
}

int run_server(LineServer& server) {
    std::FILE* log = server.log;
    const char* port = server.port_text;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* result = nullptr;
    const bool out_of_range = numeric_port_out_of_range(port);
    const int rc = out_of_range ? EAI_SERVICE : getaddrinfo("localhost", port, &hints, &result);
    if (rc != 0) {
        tell_failure(server, "getaddrinfo failed with error: %ld\n", rc,
                     out_of_range ? printed("port %s is no port number from 1 to 65535", port)
                                  : printed("port %s cannot be found for localhost: %s", port, gai_strerror(rc)));
        return 1;
    }

    const int listener = socket(result->ai_family, result->ai_socktype, result->ai_protocol);
    if (listener < 0) {
        const int error = errno;
        freeaddrinfo(result);
        tell_failure(server, "socket failed with error: %ld\n", error,
                     printed("no socket can be opened for port %s: %s", port, std::strerror(error)));
        return 1;
    }
    // Lets the server listen again at once after a client has left.
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    if (bind(listener, result->ai_addr, result->ai_addrlen) != 0) {
        const int error = errno;
        freeaddrinfo(result);
        close(listener);
        tell_failure(server, "bind failed with error: %ld\n", error, port_failure(port, error));
        return 1;
    }
    freeaddrinfo(result);

    if (listen(listener, SOMAXCONN) != 0) {
        const int error = errno;
        close(listener);
        tell_failure(server, "listen failed with error: %ld\n", error, port_failure(port, error));
        return 1;
    }
    if (!server.failure.empty()) {
        server.failure.clear();
        if (server.notice) server.notice->set(printed("listening on port %s now", port));
    }
    std::fprintf(log, "listening on %s\n", port);
    std::fflush(log);

    const int client = accept(listener, nullptr, nullptr);
    const int accept_error = errno;
    // While this client is connected, others are refused: at once, before
    // anything is told (a console that takes no text would hold the server
    // here). Connections the system took meanwhile are closed with it.
    close(listener);
    if (client < 0) {
        tell_failure(server, "accept failed with error: %ld\n", accept_error,
                     printed("no connection can be accepted on port %s: %s", port, std::strerror(accept_error)));
        return 1;
    }
    if (server.notice) server.notice->clear();
    std::fputs("connected\n", log);
    std::fflush(log);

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
                say(log, "shutdown failed with error: %ld\n", errno);
                close(client);
                return 1;
            }
            close(client);
            return 0;
        }
        say(log, "recv failed with error: %ld\n", errno);
        close(client);
        return 0;
    }
}

unsigned serve(LineServer& server, int max_served) {
    for (int served = 0; max_served < 0 || served < max_served;) {
        if (run_server(server) == 0) {
            ++served;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(server.retry_seconds));
    }
    return 0;
}
