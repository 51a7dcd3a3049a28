// Standard output sent to /dev/null while the benchmarks time a command.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

class Quiet {
public:
    Quiet() : saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int saved_;
};
