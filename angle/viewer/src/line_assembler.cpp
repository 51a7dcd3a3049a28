/*
 * Splits received bytes into lines and offers each finished non-empty line that fits the slot's
 * capacity.
 */
#include "line_assembler.h"

void LineAssembler::feed(const char* data, std::size_t size, LineSlot& slot) {
    for (std::size_t i = 0; i < size; ++i) {
        const char b = data[i];
        if (b == '\0' || b == '\n' || b == '\r') {
            // A line that filled all kLineCapacity bytes is discarded whole, since its later bytes
            // were never stored.
            if (pending_length_ > 0 && pending_length_ < kLineCapacity) {
                pending_line_[pending_length_] = '\0';
                slot.offer(pending_line_, pending_length_);  // dropped while a line waits
            }
            pending_length_ = 0;
        } else if (pending_length_ < kLineCapacity) {
            pending_line_[pending_length_++] = b;
        }
    }
}
