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
    kChannelInvalid = -3,  // the target's values for the channel cannot be used
    kChannelThread = 11,
};

// Largest ring this program accepts from the target.
constexpr uint32_t kMaxChannelSize = 16u * 1024 * 1024;

int open_channel(RttSession &session, int channel, const char *log_name);

// Empties the channel once and writes the log header and the first block.
void first_drain(RttSession &session);

int reader_thread(void *session);
void reader_loop(RttSession &session);

// One pass of the reader: nothing to read, bytes logged and handed back, a
// read the probe did not answer (tried again on the next pass), or RdOff
// could not be written (the reader ends).
enum class PassResult { Idle, Consumed, NoAnswer, Failed };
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
