// Loopback TCP helpers shared by the server and program tests.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <string>

// 127.0.0.1 and the port.
sockaddr_in loopback_address(const std::string& port);

// A port nobody listens on right now.
std::string free_port();

// A socket listening on 127.0.0.1 at the port, as another program would hold
// it (programs started later do not inherit it); -1 when the port is taken.
int listen_on(const std::string& port);

// One connection attempt to 127.0.0.1: the socket, or -1 with errno set.
int try_connect(const std::string& port);

// Connects, retrying while nothing listens yet; -1 after the limit or as soon
// as give_up() says so (for example when the server's process has ended).
int connect_when_listening(const std::string& port, std::chrono::milliseconds limit,
                           const std::function<bool()>& give_up = {});

// Makes `count` further connections to the port, each sending a line at
// once, and returns how many of them were left open for a second: neither
// refused nor closed by then. `taken` receives how many the system took
// before they were refused or closed.
int connections_left_open(const std::string& port, int count, int* taken = nullptr);
