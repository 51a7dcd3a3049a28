/*
 * Generates the bytes the simulated firmware streams: little-endian counter words, or numbered
 * heartbeat text lines cut wherever a request ends.
 */
#include "stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dapsim {

void StreamSource::next(uint8_t *dst, size_t n) {
    if (kind_ == StreamKind::Counter) {
        for (size_t i = 0; i < n; ++i) dst[i] = counter_byte(position_ + i);
        position_ += n;
        return;
    }
    // Text: numbered lines, as a firmware's log output would look.
    size_t done = 0;
    while (done < n) {
        if (pending_.empty()) {
            char line[80];
            std::snprintf(line, sizeof line, "[%08u] sim: heartbeat, free heap %u bytes\n", line_,
                          8192u - (line_ * 37u) % 1024u);
            ++line_;
            pending_ = line;
        }
        // A line longer than the space left is split, and its tail waits in pending_ for the next
        // call.
        size_t take = std::min(n - done, pending_.size());
        std::memcpy(dst + done, pending_.data(), take);
        pending_.erase(0, take);
        done += take;
    }
    position_ += n;
}

}  // namespace dapsim
