/*
 * offer copies a line and publishes it, peek reads it while published, and release frees the slot
 * for the next offer.
 */
#include "line_slot.h"

#include <cstring>

bool LineSlot::offer(const char* text, std::size_t length) {
    if (ready.load(std::memory_order_acquire)) return false;
    // Longer text is cut to 9999 bytes, leaving room for the zero.
    if (length >= kLineCapacity) length = kLineCapacity - 1;
    std::memcpy(line, text, length);
    line[length] = '\0';
    ready.store(1, std::memory_order_release);
    return true;
}

const char* LineSlot::peek() const {
    return ready.load(std::memory_order_acquire) ? line : nullptr;
}

void LineSlot::release() { ready.store(0, std::memory_order_release); }
