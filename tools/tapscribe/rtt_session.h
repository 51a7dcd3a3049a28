// The one record of probe and channel state that every step of a run works on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dapbridge.h"

struct RttSession {
    dap_link *probe = nullptr;      // from dap_init
    int speed = 10000000;           // probe clock in Hz
    uint32_t control_block = 0;     // 0 until found
    uint32_t descriptor = 0;        // selected up-buffer descriptor
    uint32_t read_offset = 0;       // our copy of the channel's RdOff
    uint32_t write_offset_address = 0;
    uint32_t read_offset_address = 0;
    uint32_t buffer = 0;            // target address of the ring
    dap_device selected_device{0, -1, 0, 0};
    std::vector<uint8_t> channel_data;  // host buffer of the ring's size
    std::atomic<bool> stop{false};
    std::thread reader;
    int channel = 0;
    std::FILE *log = nullptr;
    std::string log_name;  // for messages about the log file
    std::atomic<bool> log_begun{false};  // its header is written

    // Kept by the reader for whoever watches it, and for the exit code.
    std::atomic<uint64_t> logged{0};          // bytes logged after the first block
    std::atomic<bool> reader_failed{false};   // reader ended on an RdOff write failure
    std::atomic<bool> log_write_failed{false};  // a write of the log failed during the run
    bool log_failing = false;                   // the last write of the log failed (told once)
    // Once a stop has come, a write that waits for room waits until then at
    // most; kept by whichever thread writes the log.
    std::optional<std::chrono::steady_clock::time_point> stop_deadline;
    // Since when the probe has not answered a read, without a break; empty
    // while its last read succeeded. Kept by the first drain, then by the
    // reader; read by others once the reader has ended.
    std::optional<std::chrono::steady_clock::time_point> failing_since;

    uint32_t buffer_size() const { return uint32_t(channel_data.size()); }
};
