// azimuthstream: streams synthetic report lines of tags moving around the
// antenna array to a running viewer, at a chosen rate.
#include "stream_options.h"

#include <plane_wave_synth.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Any name other than PRO, CTE and ACTE gives Ext; the parser admits only these four.
AngleSynth::Layout layout_of(const std::string& name) {
    if (name == "PRO") return AngleSynth::Layout::Pro;
    if (name == "CTE") return AngleSynth::Layout::Cte;
    if (name == "ACTE") return AngleSynth::Layout::Acte;
    return AngleSynth::Layout::Ext;
}

// Connects only to the loopback address. On failure, errno still holds connect's error after
// close, for the caller's message.
int connect_to_viewer(const std::string& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Loops until every byte is sent, since send may take only part of the text. EINTR is retried, and
// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool send_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Tag k circles the array at 10 degrees a second, each at its own
// elevation and starting azimuth.
AngleSynth::Source source_of(int k, int tags, double seconds) {
    AngleSynth::Source s;
    // For example, tag k = 1 of 3 at 9 s is at 120 + 90 = 210 degrees.
    s.azimuth_deg = std::fmod(360.0 * k / tags + 10.0 * seconds, 360.0);
    // Elevations run from 15 up to below 75: tags 0, 1, 2 and 3 get 15, 40, 65 and 30.
    s.elevation_deg = 15.0 + std::fmod(25.0 * k, 60.0);
    return s;
}

}  // namespace

// Exits with 2 on bad options or synths, with 1 when the connection fails or breaks, and with 0
// after count lines.
int main(int argc, char** argv) {
    StreamOptions options;
    std::string error;
    if (!parse_stream_options(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "azimuthstream: %s\n%s", error.c_str(), kStreamUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kStreamUsage, stdout);
        return 0;
    }

    // One synth per tag, each with its own seed and its own first address byte (0x10 + k, at most
    // 0x4F for 64 tags).
    std::vector<std::unique_ptr<AngleSynth::PlaneWaveSynth>> synths;
    try {
        for (int k = 0; k < options.tags; ++k) {
            AngleSynth::SynthOptions so;
            so.array = options.array;
            so.layout = layout_of(options.layout);
            so.snr_db = options.snr_db;
            so.seed = options.seed + static_cast<unsigned>(k);
            so.random_address = false;
            so.address[0] = static_cast<uint8_t>(0x10 + k);
            synths.push_back(std::make_unique<AngleSynth::PlaneWaveSynth>(so));
        }
    } catch (const std::exception& e) {
        // A synth that cannot be made for the array ends the program with code 2.
        std::fprintf(stderr, "azimuthstream: cannot make reports for array \"%s\": %s\n", options.array.c_str(),
                     e.what());
        return 2;
    }

    const int fd = connect_to_viewer(options.port);
    if (fd < 0) {
        std::fprintf(stderr, "azimuthstream: cannot connect to 127.0.0.1:%s: %s\n", options.port.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("azimuthstream: streaming %d tag(s) to 127.0.0.1:%s at %g lines/s\n", options.tags,
                options.port.c_str(), options.rate);
    std::fflush(stdout);

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto next_report = start + std::chrono::seconds(5);
    long sent = 0;
    while (options.count == 0 || sent < options.count) {
        const auto due = start + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(sent / options.rate));
        std::this_thread::sleep_until(due);
        // Positions follow the real elapsed time, not the scheduled one.
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        // Tags take turns, one line each.
        const int k = static_cast<int>(sent % options.tags);
        const std::string line = synths[k]->Line(source_of(k, options.tags, seconds)) + "\n";
        if (!send_all(fd, line)) {
            std::fprintf(stderr, "azimuthstream: the viewer closed the connection after %ld lines: %s\n", sent,
                         std::strerror(errno));
            close(fd);
            return 1;
        }
        ++sent;
        // Progress is printed about every 5 seconds.
        if (clock::now() >= next_report) {
            std::printf("azimuthstream: %ld lines sent\n", sent);
            std::fflush(stdout);
            next_report += std::chrono::seconds(5);
        }
    }
    std::printf("azimuthstream: %ld lines sent\n", sent);
    close(fd);
    return 0;
}
