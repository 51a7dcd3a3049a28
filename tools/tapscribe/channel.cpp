#include "channel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

uint32_t word_at(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Local wall-clock time in nanoseconds (time-zone offset applied).
int64_t local_now_ns() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() +
           int64_t(tm.tm_gmtoff) * 1000000000;
}

void write_log(RttSession &s, const uint8_t *data, size_t n) {
    if (n && std::fwrite(data, 1, n, s.log) != n) s.log_write_failed = true;
}

// Hands what was written to the file. Bytes whose RdOff goes back to the
// target exist nowhere else, so they are in the file before it does: a kill
// of the program loses none of them.
void flush_log(RttSession &s) {
    if (std::fflush(s.log) != 0) s.log_write_failed = true;
}

// Reads WrOff; a value outside the ring is treated like a failed read.
bool read_write_offset(RttSession &s, uint32_t &w) {
    return dap_read_word(s.probe, s.write_offset_address, &w) == 0 && w < s.buffer_size();
}

}  // namespace

std::array<uint8_t, 24> log_header(uint32_t time_of_day_ms, uint32_t first_block_length) {
    std::array<uint8_t, 24> h{0xFF, 0x54, 0xFF, 0x52, 0xFF, 0x41, 0xFF, 0x01};
    for (int i = 0; i < 4; ++i) {
        h[8 + 2 * i] = 0xFF;
        h[9 + 2 * i] = uint8_t(time_of_day_ms >> (8 * i));
        h[16 + 2 * i] = 0xFF;
        h[17 + 2 * i] = uint8_t(first_block_length >> (8 * i));
    }
    return h;
}

std::string format_amount(uint64_t bytes) {
    char text[64];
    if (bytes > 1000000) std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / 1000000.0);
    else if (bytes > 1000) std::snprintf(text, sizeof text, "%.2f kB", double(bytes) / 1000.0);
    else std::snprintf(text, sizeof text, "%d B", int(bytes));
    return text;
}

// A failed read of the channel's set-up: says so and passes the code on.
static int read_failed(int code) {
    std::cerr << "ERROR: reading the RTT channel from the target failed (" << code << ").\n";
    return code;
}

int open_channel(RttSession &s, int channel, const char *log_name) {
    if (s.control_block == 0) return kChannelNoControlBlock;
    s.channel = channel;

    uint8_t header[24];
    if (int code = dap_read_memory(s.probe, s.control_block, sizeof header, header)) return read_failed(code);
    uint32_t max_up = word_at(header + 16);
    uint64_t descriptor = uint64_t(s.control_block) + 24ull * (uint64_t(int64_t(channel)) + 1);
    if (channel < 0 || uint32_t(channel) >= max_up || descriptor + 24 > 0x100000000ull) {
        std::cerr << "ERROR: RTT channel " << channel << " does not exist (the target has " << max_up
                  << " up-channels).\n";
        return kChannelInvalid;
    }
    s.descriptor = uint32_t(descriptor);
    s.write_offset_address = s.descriptor + 12;
    s.read_offset_address = s.descriptor + 16;
    uint8_t desc[24];
    if (int code = dap_read_memory(s.probe, s.descriptor, sizeof desc, desc)) return read_failed(code);
    uint32_t name_pointer = word_at(desc), buffer = word_at(desc + 4), size = word_at(desc + 8);
    uint32_t rd = word_at(desc + 16);

    // A name that cannot be read shows as empty: the channel itself works.
    char name[128] = {0};
    if (name_pointer == 0 || dap_read_memory(s.probe, name_pointer, 127, name) != 0) name[0] = '\0';
    name[127] = '\0';

    if (size == 0 || size > kMaxChannelSize || uint64_t(buffer) + size > 0x100000000ull) {
        std::cerr << "ERROR: RTT channel " << channel << " has an unusable buffer: " << size << " bytes at 0x"
                  << std::hex << buffer << std::dec << ".\n";
        return kChannelInvalid;
    }
    if (rd >= size) {
        std::cerr << "ERROR: RTT channel " << channel << " has a read offset of " << rd
                  << " in a buffer of " << size << " bytes.\n";
        return kChannelInvalid;
    }
    s.buffer = buffer;
    s.channel_data.assign(size, 0);

    std::cout << "Selected RTT Channel description:\n"
              << "  Index: " << channel << "\n"
              << "  Name:  " << name << "\n"
              << "  Size:  " << size << " bytes.\n\n"
              << std::flush;

    s.read_offset = rd;
    s.log = std::fopen(log_name, "wb");
    if (!s.log) {
        std::cerr << "ERROR: cannot create log file " << log_name << ": " << std::strerror(errno) << "\n";
        return kChannelLogFile;
    }
    first_drain(s);
    try {
        s.reader = std::thread(reader_thread, &s);
    } catch (const std::system_error &e) {
        std::cerr << "ERROR: cannot start the reader thread: " << e.what() << "\n";
        return kChannelThread;
    }
    return 0;
}

void first_drain(RttSession &s) {
    constexpr int64_t kDay = 86400000000000LL;
    int64_t local = local_now_ns();
    int64_t day_start = (local >= 0 ? local / kDay : (local - kDay + 1) / kDay) * kDay;

    std::vector<uint8_t> block(s.buffer_size());
    size_t length = 0;
    uint32_t w;
    if (read_write_offset(s, w)) {
        uint32_t r = s.read_offset;
        bool ok = true;
        if (w < r) {
            uint32_t n = s.buffer_size() - r;
            ok = dap_read_memory(s.probe, s.buffer + r, n, block.data()) == 0;
            if (ok) length = n;
            r = 0;
        }
        if (ok && w != r) {
            if (dap_read_memory(s.probe, s.buffer + r, w - r, block.data() + length) == 0) length += w - r;
        }
        s.read_offset = w;
        dap_write_word(s.probe, s.read_offset_address, w);
    }
    block.resize(length);

    for (int i = 0; i < 1000; ++i) {
        uint32_t now_w;
        if (dap_read_word(s.probe, s.write_offset_address, &now_w) != 0 || now_w != s.read_offset) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    uint32_t t = uint32_t((local_now_ns() - day_start) / 1000000);
    auto h = log_header(t, uint32_t(length));
    write_log(s, h.data(), h.size());
    write_log(s, block.data(), block.size());
    flush_log(s);
}

PassResult reader_pass(RttSession &s) {
    uint32_t w;
    if (dap_read_word(s.probe, s.write_offset_address, &w) != 0) return PassResult::NoAnswer;
    if (w >= s.buffer_size()) return PassResult::Idle;  // not an offset in the ring: wait for one
    uint32_t r = s.read_offset;
    bool consumed = false;
    if (w < r) {
        uint32_t n = s.buffer_size() - r;
        if (dap_read_memory(s.probe, s.buffer + r, n, s.channel_data.data()) != 0) return PassResult::NoAnswer;
        write_log(s, s.channel_data.data(), n);
        s.read_offset = r = 0;
        s.logged += n;
        consumed = true;
    }
    if (w != r) {
        uint32_t n = w - r;
        if (dap_read_memory(s.probe, s.buffer + r, n, s.channel_data.data()) == 0) {
            write_log(s, s.channel_data.data(), n);
            s.read_offset = w;
            s.logged += n;
            consumed = true;
        } else if (!consumed) {
            return PassResult::NoAnswer;
        }
    }
    if (!consumed) return PassResult::Idle;
    flush_log(s);
    if (dap_write_word(s.probe, s.read_offset_address, s.read_offset) != 0) {
        std::cerr << "failed to update RdOff\n";
        return PassResult::Failed;
    }
    return PassResult::Consumed;
}

std::string rate_line(double rate_kbps, uint64_t total, int unanswered_seconds, size_t &shown) {
    char text[160];
    int n = std::snprintf(text, sizeof text, "Transfer rate: %.2f kB/s Data written: %s", rate_kbps,
                          format_amount(total).c_str());
    size_t pad = 16;
    if (unanswered_seconds > 0) {
        n += std::snprintf(text + n, sizeof text - size_t(n), "  probe not answering for %d s", unanswered_seconds);
        pad = 0;  // the line stays within 80 columns
    }
    std::string line(text, size_t(n));
    if (shown > line.size()) pad = std::max(pad, shown - line.size());
    shown = line.size();
    return line + std::string(pad, ' ') + "\r";
}

void reader_loop(RttSession &s) {
    auto last_line = Clock::now();
    auto last_answer = last_line;  // end of the last pass in which the probe answered
    uint64_t at_last_line = s.logged;
    size_t shown = 0;
    auto unanswered = [&](Clock::time_point now) {
        auto silent = now - last_answer;
        return silent < kNotAnsweringAfter ? 0 : int(std::chrono::duration_cast<std::chrono::seconds>(silent).count());
    };
    while (!s.stop) {
        PassResult result = reader_pass(s);
        if (result == PassResult::Failed) {
            s.reader_failed = true;
            break;
        }
        auto now = Clock::now();
        if (result != PassResult::NoAnswer) last_answer = now;
        double elapsed = std::chrono::duration<double>(now - last_line).count();
        if (elapsed >= 1.0) {
            uint64_t total = s.logged;
            std::fputs(
                rate_line(double(total - at_last_line) / 1000.0 / elapsed, total, unanswered(now), shown).c_str(),
                stdout);
            std::fflush(stdout);
            last_line = now;
            at_last_line = total;
        }
    }
    s.unanswered_seconds = unanswered(Clock::now());
    std::printf("\n");
    std::fflush(stdout);
}

int reader_thread(void *session) {
    reader_loop(*static_cast<RttSession *>(session));
    return 0;
}
