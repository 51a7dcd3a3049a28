#include "target.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "callbacks.h"
#include "stream.h"

namespace dapsim {
namespace {

constexpr uint32_t kMaxChunk = 64 * 1024;  // bytes the firmware writes at once
constexpr uint32_t kFlagBlockIfFull = 2;

bool within(uint32_t base, uint32_t region_size, uint32_t address, uint32_t size) {
    uint64_t a = address, end = uint64_t(address) + size;
    return a >= base && end <= uint64_t(base) + region_size;
}

}  // namespace

Target::Target(const ProbeConfig &config, std::shared_ptr<Record> record)
    : config_(config), flash_(config.flash_size, 0xFF), ram_(config.ram_size, 0), record_(std::move(record)) {
    if (!config_.flash_image.empty()) {
        std::ifstream f(config_.flash_image, std::ios::binary);
        if (f) {
            f.read(reinterpret_cast<char *>(flash_.data()), std::streamsize(flash_.size()));
        }
    }
}

Target::~Target() { stop(); }

bool Target::in_flash(uint32_t address, uint32_t size) const {
    return within(config_.flash_base, config_.flash_size, address, size);
}

bool Target::in_ram(uint32_t address, uint32_t size) const {
    return within(config_.ram_base, config_.ram_size, address, size);
}

uint32_t Target::load_word(uint32_t address) const {
    const uint8_t *p = ram_.data() + (address - config_.ram_base);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Target::store_word(uint32_t address, uint32_t value) {
    uint8_t *p = ram_at(address);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

bool Target::read(uint32_t address, uint32_t size, uint8_t *dest) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_ram(address, size)) {
        std::memcpy(dest, ram_.data() + (address - config_.ram_base), size);
        return true;
    }
    if (in_flash(address, size)) {
        std::memcpy(dest, flash_.data() + (address - config_.flash_base), size);
        return true;
    }
    return false;
}

bool Target::write_ram(uint32_t address, uint32_t size, const uint8_t *src) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!in_ram(address, size)) return false;
    std::memcpy(ram_at(address), src, size);
    ++host_writes_;
    uint32_t rd_addr = descriptor_ + 16;
    if (descriptor_ && address <= rd_addr && uint64_t(rd_addr) + 4 <= uint64_t(address) + size) record_stream();
    changed_.notify_all();
    return true;
}

bool Target::write_flash(uint32_t address, uint32_t size, const uint8_t *src) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!in_flash(address, size)) return false;
        std::memcpy(flash_.data() + (address - config_.flash_base), src, size);
    }
    save_flash();
    return true;
}

// Keeps the flash contents in the scenario's image file, replaced whole so
// that a reader never sees a half-written file.
void Target::save_flash() {
    if (config_.flash_image.empty()) return;
    std::vector<uint8_t> copy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        copy = flash_;
    }
    std::string tmp = config_.flash_image + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(copy.data()), std::streamsize(copy.size()));
        if (!f.flush()) {
            emit_text("sim: cannot write flash image " + tmp);
            return;
        }
    }
    if (std::rename(tmp.c_str(), config_.flash_image.c_str()) != 0)
        emit_text("sim: cannot replace flash image " + config_.flash_image);
}

// The firmware's RTT start-up: control block, descriptors, channel name and
// ring, as the target library lays them out. Called with the lock held.
void Target::lay_out_rtt() {
    const ProbeConfig &c = config_;
    uint32_t cb = c.rtt_address;
    uint32_t table_end = cb + 24 + 24 * (c.rtt_up + c.rtt_down);
    uint32_t name = table_end;
    buffer_ = c.rtt_buffer ? *c.rtt_buffer : (name + uint32_t(c.rtt_name.size()) + 1 + 3) & ~3u;
    descriptor_ = cb + 24 + 24 * c.rtt_channel;

    std::memcpy(ram_at(name), c.rtt_name.c_str(), c.rtt_name.size() + 1);
    store_word(cb + 16, c.rtt_up);
    store_word(cb + 20, c.rtt_down);
    store_word(descriptor_ + 0, name);
    store_word(descriptor_ + 4, buffer_);
    store_word(descriptor_ + 8, c.rtt_size);
    store_word(descriptor_ + 12, 0);
    store_word(descriptor_ + 16, 0);
    store_word(descriptor_ + 20, kFlagBlockIfFull);
    // The identifier goes in last so that a host never finds a half-made block.
    std::memcpy(ram_at(cb), "SEGGER RTT\0\0\0\0\0\0", 16);
}

void Target::start() {
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    std::fill(ram_.begin(), ram_.end(), 0);
    if (config_.rtt) lay_out_rtt();
    for (const Poke &p : config_.pokes) std::memcpy(ram_at(p.address), p.bytes.data(), p.bytes.size());
    stopping_ = false;
    produced_ = 0;
    wr_ = 0;
    if (!config_.rtt) descriptor_ = 0;
    record_stream();
    bool rtt = config_.rtt && config_.stream != StreamKind::None;
    std::string boot = boot_report();
    if (rtt || !boot.empty())
        producer_ = std::thread([this, rtt, boot] {
            if (!boot.empty()) emit_text(boot);
            if (rtt) produce();
        });
}

// What the boot code finds in the special page as the target starts, when
// the scenario names one. Called with the lock held.
std::string Target::boot_report() const {
    if (!config_.special_page) return std::string();
    uint64_t words = uint64_t(*config_.special_page) + 0x1FF0;
    if (words > UINT32_MAX || !in_flash(uint32_t(words), 16)) return std::string();
    const uint8_t *p = flash_.data() + (uint32_t(words) - config_.flash_base);
    auto word = [p](int at) {
        return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
    };
    char text[96];
    std::snprintf(text, sizeof text, "sim: boot: entry 0x%08X, read protection word 0x%08X", word(12), word(0));
    return text;
}

void Target::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (producer_.joinable()) producer_.join();
}

// Puts the stream's figures into the record: the bytes behind WrOff and
// those of them that RdOff has not passed (all of them while RdOff lies
// outside the ring). Called with the lock held.
void Target::record_stream() {
    if (!record_) return;
    uint32_t size = config_.rtt_size;
    uint32_t rd = descriptor_ ? load_word(descriptor_ + 16) : 0;
    uint64_t unread = rd < size ? (wr_ + size - rd) % size : produced_;
    record_->stream(produced_, std::min(unread, produced_));
}

// The firmware's writer in blocking mode: bytes go into the ring first, then
// WrOff moves past them; it never writes into bytes the host has not read
// (one slot stays free, so WrOff == RdOff always means empty).
void Target::produce() {
    using clock = std::chrono::steady_clock;
    const uint32_t size = config_.rtt_size;
    const uint64_t limit = config_.stream_bytes;
    const uint64_t rate = config_.stream_rate;
    const uint32_t wr_addr = descriptor_ + 12, rd_addr = descriptor_ + 16;
    StreamSource source(config_.stream);
    std::vector<uint8_t> chunk;
    uint32_t &wr = wr_;
    uint64_t &produced = produced_;
    const auto started = clock::now();

    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (limit != 0 && produced >= limit) {
            changed_.wait(lock, [&] { return stopping_ || load_word(rd_addr) == wr; });
            if (stopping_) break;
            lock.unlock();
            emit_text("sim: stream of " + std::to_string(produced) + " bytes complete and drained");
            lock.lock();
            changed_.wait(lock, [&] { return stopping_; });
            break;
        }
        uint32_t rd = load_word(rd_addr);
        uint32_t room = rd < size ? (rd + size - wr - 1) % size : 0;
        if (room == 0) {
            uint64_t seen = host_writes_;
            changed_.wait(lock, [&] { return stopping_ || host_writes_ != seen; });
            continue;
        }
        uint64_t n = std::min<uint64_t>({room, size - wr, kMaxChunk});
        if (limit != 0) n = std::min<uint64_t>(n, limit - produced);
        if (rate != 0) {
            double seconds = std::chrono::duration<double>(clock::now() - started).count();
            uint64_t allowed = uint64_t(seconds * double(rate));
            if (allowed <= produced) {
                auto next = started + std::chrono::duration_cast<clock::duration>(
                                          std::chrono::duration<double>(double(produced + 1) / double(rate)));
                changed_.wait_until(lock, next, [&] { return stopping_; });
                continue;
            }
            n = std::min<uint64_t>(n, allowed - produced);
        }
        lock.unlock();
        chunk.resize(n);
        source.next(chunk.data(), n);
        lock.lock();
        if (stopping_) break;
        std::memcpy(ram_at(buffer_ + wr), chunk.data(), n);
        // Let the host see the bytes before the write offset that covers them.
        lock.unlock();
        lock.lock();
        wr = uint32_t((wr + n) % size);
        store_word(wr_addr, wr);
        produced += n;
        record_stream();
    }
    if (!config_.stream_report) return;
    uint32_t rd = load_word(rd_addr);
    std::string text = "sim: stream stopped after " + std::to_string(produced) + " bytes, ";
    text += rd < size ? std::to_string((wr + size - rd) % size) + " of them not read" : "RdOff outside the ring";
    lock.unlock();
    emit_text(text);
}

}  // namespace dapsim
