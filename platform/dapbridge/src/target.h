// The simulated chip behind one probe: flash, RAM and a firmware that keeps
// an RTT control block and streams bytes into one up-channel.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record.h"
#include "scenario.h"

namespace dapsim {

class Target {
public:
    // `record` (may be null) is kept up to date with the firmware's stream.
    Target(const ProbeConfig &config, std::shared_ptr<Record> record);
    ~Target();
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    // Power-on or reset: RAM cleared, firmware sets up RTT, scenario pokes
    // applied, producer started. Stops a running firmware first.
    void start();
    // Stops the firmware (joins its thread).
    void stop();

    // Memory access from the probe. A range must lie wholly in one region.
    bool read(uint32_t address, uint32_t size, uint8_t *dest) const;
    bool write_ram(uint32_t address, uint32_t size, const uint8_t *src);
    bool write_flash(uint32_t address, uint32_t size, const uint8_t *src);
    bool in_flash(uint32_t address, uint32_t size) const;
    bool in_ram(uint32_t address, uint32_t size) const;

    const ProbeConfig &config() const { return config_; }

private:
    uint8_t *ram_at(uint32_t address) { return ram_.data() + (address - config_.ram_base); }
    uint32_t load_word(uint32_t address) const;
    void store_word(uint32_t address, uint32_t value);
    void lay_out_rtt();
    std::string boot_report() const;
    void produce();
    void save_flash();
    void record_stream();

    ProbeConfig config_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // host wrote RAM, or stop requested
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> ram_;
    uint64_t host_writes_ = 0;
    bool stopping_ = false;
    std::thread producer_;
    uint32_t descriptor_ = 0;  // address of the streamed up-buffer descriptor
    uint32_t buffer_ = 0;      // address of its ring
    std::shared_ptr<Record> record_;
    uint64_t produced_ = 0;  // bytes the firmware has put behind WrOff since it started
    uint32_t wr_ = 0;        // the firmware's WrOff
};

}  // namespace dapsim
