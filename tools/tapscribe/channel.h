// The RTT up-channel: set-up, the log file and the reader thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "rtt_session.h"

// Results of open_channel besides 0 and the library's read error codes.
enum {
    kChannelNoControlBlock = -1,
    kChannelLogFile = -2,
    kChannelInvalid = -3,   // the target's values for the channel cannot be used
    kChannelLogWrite = -4,  // the log header could not be written
    kChannelThread = 11,
};

// Largest ring this program accepts from the target.
constexpr uint32_t kMaxChannelSize = 16u * 1024 * 1024;

int open_channel(RttSession &session, int channel, const char *log_name);

// Empties the channel once and writes the log header and the first block.
// false when the header did not reach the file (told at once).
bool first_drain(RttSession &session);

// Writes the log header (the time of day, the first block's length); false
// when it did not reach the file (told at once).
bool begin_log(RttSession &session, uint32_t time_of_day_ms, uint32_t first_block_length);
// The header of a log whose first block never came: its length is 0.
void begin_empty_log(RttSession &session);

// Writes `n` bytes to the log file and checks that they are there: no
// buffer of the C library stands between, so every byte either reached the
// file or is known not to have. A failed write is told at once (once, until
// a write succeeds again). Returns the bytes in the file.
size_t write_log(RttSession &session, const uint8_t *data, size_t n);

// What became of a block handed to log_block.
struct Logged {
    uint32_t bytes = 0;    // channel bytes now in the file and handed back
    bool written = true;   // every byte reached the file
    bool released = true;  // RdOff reached the target, or nothing was to go back
};

// The one road from the ring to the log file: the `n` channel bytes that
// start at read_offset go to the file (write_log); then read_offset passes
// the bytes that are in the file, and RdOff goes back to the target for
// them alone. Bytes that did not reach the file stay in the target's ring
// and are read again. With `to_disk` the bytes are also made to reach the
// disk itself before RdOff goes back (used for the first block, which often
// holds a boot banner that the target never repeats).
Logged log_block(RttSession &session, const uint8_t *data, uint32_t n, bool to_disk = false);

// Closes the log file; a failure to close is told like a failed write.
void close_log(RttSession &session);

int reader_thread(void *session);
void reader_loop(RttSession &session);

// One pass of the reader: nothing to read, bytes logged and handed back, a
// read the probe did not answer (tried again on the next pass), bytes read
// that the log file did not take (they stay in the ring; tried again), or
// RdOff could not be written (the reader ends).
enum class PassResult { Idle, Consumed, NoAnswer, NotWritten, Failed };
PassResult reader_pass(RttSession &session);

// After reads have failed this long without a break, the rate line says that
// the probe is not answering, until a read succeeds again.
constexpr std::chrono::seconds kNotAnsweringAfter{3};

// The rate line: "Transfer rate: ... kB/s Data written: ...", with the
// notice when `unanswered_seconds` is not 0, padded to cover the text of the
// line it overwrites (`shown`, the length of that text, is updated) and
// ended by a carriage return.
std::string rate_line(double rate_kbps, uint64_t total, int unanswered_seconds, size_t &shown);

// The 24-byte log header: magic, then the time of day in ms and the length
// of the first block, each byte after an FF.
std::array<uint8_t, 24> log_header(uint32_t time_of_day_ms, uint32_t first_block_length);

// "1.50 kB", "2.50 MB", "999 B".
std::string format_amount(uint64_t bytes);
