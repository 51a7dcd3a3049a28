// Assembles report lines from the byte stream of the line server.
//
// NUL, LF and CR end a line; an end byte right after another closes an empty
// line, which is ignored (so CR LF ends one line). Lines of 1 to 9999 bytes
// go to the line slot; longer ones are discarded whole. Bytes of an
// unfinished line stay pending across connections.
#pragma once

#include "line_slot.h"

#include <cstddef>

class LineAssembler {
public:
    // Feeds one received chunk, byte after byte.
    void feed(const char* data, std::size_t size, LineSlot& slot);

    std::size_t pending_length() const { return pending_length_; }

private:
    char pending_line_[kLineCapacity];
    std::size_t pending_length_ = 0;
};
