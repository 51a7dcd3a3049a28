// The simulated world behind the bridge: probes, their targets, and the
// faults to inject into calls. Read from a scenario file (README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dapsim {

enum class StreamKind { None, Text, Counter };

// One word or text planted in RAM after the firmware has set up its RTT
// control block (so it can also corrupt that block).
struct Poke {
    uint32_t address = 0;
    std::string bytes;
};

struct ProbeConfig {
    std::string serial;
    std::string vendor = "Suite simulation";
    std::string product = "DAPLink CMSIS-DAP (simulated)";
    std::string capabilities = "SWD, JTAG, SWO-UART";
    uint32_t idcode = 0x2BA01477;

    uint32_t flash_base = 0x00000000;
    uint32_t flash_size = 0x88000;
    uint32_t ram_base = 0x20000000;
    uint32_t ram_size = 0x10000;
    std::string flash_image;  // file that holds the flash contents across runs
    // File naming the target that sits on the probe (a number, none when
    // missing, empty or 0); read at the calls that reach the target. Every
    // number is a chip of its own. Empty: target 1 sits there always.
    std::string target_file;
    // Flash page whose last words the boot code reads at every start (entry
    // address at +0x1FFC, read-protection word at +0x1FF0); it reports them.
    std::optional<uint32_t> special_page;

    // RTT firmware.
    bool rtt = true;
    uint32_t rtt_address = 0x20000000;
    uint32_t rtt_up = 3;
    uint32_t rtt_down = 3;
    uint32_t rtt_channel = 0;
    std::string rtt_name = "Terminal";
    uint32_t rtt_size = 1024;
    std::optional<uint32_t> rtt_buffer;  // default: right after the names
    StreamKind stream = StreamKind::Text;
    uint64_t stream_bytes = 0;  // 0: endless
    uint64_t stream_rate = 2000;  // bytes per second, 0: as fast as drained
    // At its stop the firmware tells how many bytes it wrote and how many of
    // them the host had not read.
    bool stream_report = false;

    // Link timing.
    uint32_t latency_us = 0;  // per target access
    uint64_t bandwidth = 0;   // bytes per second of memory transfers, 0: unlimited

    std::vector<Poke> pokes;
};

// A fault planted on one library call: the matching calls numbered `from`
// (1-based) up to `from + count - 1` (count 0: all later ones) fail with
// `code`, or, for a corruption, return `value` in place of what was read.
// A delay adds a pause; a say entry makes the library talk: every matching
// call sends a text of `say_bytes` bytes to the text callback.
// With `target` only the calls made while that target sits on the probe
// match.
struct Injection {
    std::string call;
    bool corrupt = false;
    uint64_t from = 1;
    uint64_t count = 1;
    int code = 9;  // DAP_ERR_TRANSFER
    uint32_t value = 0;
    std::optional<uint32_t> address;  // only calls whose range holds it
    std::optional<uint32_t> target;   // only calls while this target sits
    uint32_t delay_us = 0;  // a delay entry: adds this to every matching call
    uint32_t say_bytes = 0;  // a say entry: the length of the text each matching call sends
};

struct Scenario {
    std::vector<ProbeConfig> probes;
    std::vector<Injection> injections;
    std::string record;  // file kept up to date with the calls and the stream (record.h)
};

// The world without a scenario file: one probe, RTT producer on channel 0.
Scenario default_scenario();

// Parses a scenario text. On error returns nullopt and sets `error` to
// "LINE: what was wrong".
std::optional<Scenario> parse_scenario(const std::string &text, std::string &error);

// Reads and parses the file; errors name the file and line.
std::optional<Scenario> load_scenario(const std::string &path, std::string &error);

}  // namespace dapsim
