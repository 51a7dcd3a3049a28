// The one-line hand-over between the server thread and the UI thread.
//
// The server thread writes `line` only while `ready` is clear and then sets
// `ready` (release); the UI thread reads `line` only while `ready` is set
// (acquire) and clears it when done. A line that is complete while `ready`
// is still set is dropped: nothing is queued.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kLineCapacity = 10000;  // lines of up to 9999 bytes and a zero

struct LineSlot {
    char line[kLineCapacity];
    std::atomic<std::uint8_t> ready{0};

    // Server side: hands over a zero-terminated line unless one is waiting.
    bool offer(const char* text, std::size_t length);
    // UI side: the waiting line, or null.
    const char* peek() const;
    // UI side: marks the waiting line as processed.
    void release();
};
