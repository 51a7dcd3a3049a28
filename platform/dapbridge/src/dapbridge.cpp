// The exported calls of the bridge, over the simulated world.
#include "dapbridge.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "callbacks.h"
#include "record.h"
#include "scenario.h"
#include "target.h"

using dapsim::Injection;
using dapsim::Target;
using Clock = std::chrono::steady_clock;

namespace {

// Each transfer step moves at most this many bytes: a 10000-byte range goes as 4096, 4096 and
// 1808, so the progress callback sees 4096, 8192 and then 10000.
constexpr uint32_t kBlock = 4096;  // transfer block between progress reports
// dap_open accepts a dap_device id only when its upper 16 bits equal this value; list_dap_devices
// puts the probe index plus one into the lower 16 bits.
constexpr uint32_t kDeviceTag = 0x0DA90000;

// What the scenario's injections make of one call.
struct Outcome {
    // Zero lets the call go ahead. The first matching fail injection sets a non-zero code, and
    // later fail matches do not overwrite it.
    int code = DAP_OK;
    // Set by a matching corrupt injection, where the last match wins; only dap_read_word and
    // dap_read_memory look at it.
    std::optional<uint32_t> corrupt;
};

// dap_init has no link yet: its injections count process-wide.
std::atomic<uint64_t> g_init_calls{0};

// Waits until the link's deadline. Plain sleeps overshoot by tens of
// microseconds, which would make the simulated probe slower than its
// scenario says; the last stretch is spent yielding instead.
void wait_until(Clock::time_point deadline) {
    // With a deadline 1 ms away, the thread sleeps for about 800 µs and then yields through the
    // last 200 µs.
    constexpr auto kSpin = std::chrono::microseconds(200);
    if (deadline - Clock::now() > kSpin) std::this_thread::sleep_until(deadline - kSpin);
    while (Clock::now() < deadline) std::this_thread::yield();
}

// The text a say entry sends at the matching call numbered `n`: the call
// and its number, padded with dots (or cut) to `bytes`.
std::string said_text(const char *call, uint64_t n, uint32_t bytes) {
    // For example, call dap_open, n 3 and bytes 10 start as the 18 characters "sim: dap_open #3: "
    // and are cut to "sim: dap_o"; with bytes 30 the text gets 12 dots.
    std::string text = "sim: " + std::string(call) + " #" + std::to_string(n) + ": ";
    text.resize(bytes, '.');
    return text;
}

// Lowercases byte by byte for serial matching; the cast to unsigned char keeps tolower defined for
// bytes above 127.
std::string lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// One handle from dap_init, holding its own copy of the scenario. Every exported call that takes a
// link, except dap_free, holds the mutex for its whole run; transfer only lets it go around
// progress callbacks.
struct dap_link {
    std::mutex mutex;  // one call at a time
    dapsim::Scenario scenario;
    // Each Target made on this link is handed the same record when it is created.
    std::shared_ptr<dapsim::Record> record;  // null without one in the scenario
    // Runs parallel to scenario.injections and is sized in dap_init. A count grows only when the
    // call, target and address filters all match, so from= and count= count the matching calls of
    // that one injection.
    std::vector<uint64_t> injection_calls;  // matching calls seen, per injection
    // Per probe, its targets by number, each made when it first sits there.
    std::vector<std::map<uint32_t, std::unique_ptr<Target>>> targets;
    // -1 until dap_open succeeds; once set, it indexes both scenario.probes and targets.
    int open = -1;  // index of the open probe
    uint32_t seated = 0;  // number of the target on the open probe, 0: none
    // Set by dap_enable and cleared when the seated target changes or is reset, so memory calls
    // need a fresh dap_enable after either.
    bool enabled = false;
    // Set by dap_prepare_downloading; while it is false, flash writes return DAP_ERR_NOT_PREPARED.
    bool prepared = false;
    // The time at which the simulated link is next free. Each access queues behind it, so
    // back-to-back calls add their costs.
    Clock::time_point link_free = Clock::now();

    // Only valid while open >= 0; each caller checks that first.
    const dapsim::ProbeConfig &probe() const { return scenario.probes[size_t(open)]; }
    Target *target() {
        // Null when no probe is open, when no target sits there, or when no Target has been made
        // for that number yet.
        if (open < 0 || !seated) return nullptr;
        auto it = targets[size_t(open)].find(seated);
        return it == targets[size_t(open)].end() ? nullptr : it->second.get();
    }

    // The target that sits on the open probe now, as its target file says.
    uint32_t sitting() const {
        const std::string &file = probe().target_file;
        // An empty target_file means target 1 always sits there. An unreadable file, a non-number
        // or a value above UINT32_MAX gives 0, meaning no target; a file holding 2 seats target 2.
        if (file.empty()) return 1;
        std::ifstream in(file);
        unsigned long n = 0;
        if (!(in >> n) || n > UINT32_MAX) return 0;
        return uint32_t(n);
    }

    // Takes a target that was removed off the probe (its firmware stops) and
    // powers the one that sits there now; the debug connection and the flash
    // algorithm are lost on a change. True when a target sits there.
    bool reseat() {
        // The file is read on every reseat, so a test can swap targets between calls by rewriting
        // it.
        uint32_t n = sitting();
        if (n != seated) {
            // The old target must be stopped before seated changes, because target() looks the
            // target up by seated.
            if (Target *t = target()) t->stop();
            seated = n;
            enabled = false;
            prepared = false;
            if (n) {
                // operator[] makes an empty slot the first time a number appears. A number that
                // returns later gets its earlier Target back, with that Target's state.
                std::unique_ptr<Target> &slot = targets[size_t(open)][n];
                if (!slot) slot = std::make_unique<Target>(probe(), record);
                // start runs on every change, including when a known target comes back.
                slot->start();
            }
        }
        return seated != 0;
    }

    // Counts the call in the record, if there is one.
    void begun(const char *call) {
        // Callers count the call right after their argument checks, so a call that later fails on
        // state or on an injection still shows up in the record.
        if (record) record->call(call);
    }

    // Applies the scenario's faults, corruptions and delays to this call.
    Outcome inject(const char *call, uint32_t address = 0, uint32_t size = 0, bool has_range = false) {
        Outcome out;
        uint32_t delay_us = 0;
        std::vector<std::string> said;
        for (size_t i = 0; i < scenario.injections.size(); ++i) {
            const Injection &inj = scenario.injections[i];
            // The filters apply in order: call name, then target number if given, then an address
            // inside [address, address + max(size, 1)).
            if (inj.call != call) continue;
            if (inj.target && *inj.target != seated) continue;
            if (inj.address) {
                if (!has_range) continue;
                uint64_t a = *inj.address;
                // For example, addr=0x20000010 matches a read at 0x20000000 of size 0x20 but not
                // one of size 0x10, and a size of 0 still matches its own address.
                if (a < address || a >= uint64_t(address) + std::max<uint32_t>(size, 1)) continue;
            }
            // The call is counted after the filters but before the from/count window, so calls
            // outside the window still advance the count.
            uint64_t n = ++injection_calls[i];
            // With from=3 and count=2, only the third and fourth matching calls are affected;
            // count 0 means every call from `from` on.
            if (n < inj.from || (inj.count != 0 && n >= inj.from + inj.count)) continue;
            if (inj.delay_us) {
                delay_us += inj.delay_us;
            } else if (inj.say_bytes) {
                said.push_back(said_text(call, n, inj.say_bytes));
            } else if (inj.corrupt) {
                out.corrupt = inj.value;
            } else if (out.code == DAP_OK) {
                out.code = inj.code;
            }
        }
        // Delays from all matching entries add up. The caller usually holds the link mutex here,
        // so other calls on the link wait as well.
        if (delay_us) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        // Said texts go out after the delay, in injection order.
        for (const std::string &text : said) dapsim::emit_text(text);
        return out;
    }

    // The probe's transfer time: a fixed latency per access plus the bytes at
    // the link's bandwidth. Deadlines are absolute so sleep overshoot does not
    // add up over many calls.
    Clock::time_point charge(uint64_t bytes, bool with_latency, Clock::time_point from) {
        const dapsim::ProbeConfig &c = probe();
        // For example, latency 100 µs, bandwidth 1000000 bytes/s and 4096 bytes give a deadline
        // 4196 µs after `from`. A bandwidth of 0 adds no cost per byte.
        double us = (with_latency ? c.latency_us : 0) +
                    (c.bandwidth ? double(bytes) * 1e6 / double(c.bandwidth) : 0.0);
        return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(us));
    }

    void wait_link(uint64_t bytes) {
        const dapsim::ProbeConfig &c = probe();
        // With no timing configured there is no wait, and link_free is left as it is.
        if (!c.latency_us && !c.bandwidth) return;
        // Counting starts from the later of now and link_free, so a call first waits for the
        // previous call's deadline.
        link_free = charge(bytes, true, std::max(Clock::now(), link_free));
        wait_until(link_free);
    }
};

namespace {

// Common checks for calls that need a connected target.
int need_target(dap_link *link) {
    if (link->open < 0) return DAP_ERR_NOT_OPEN;
    // Reseating first means a swapped target clears enabled, and the caller then gets
    // DAP_ERR_NO_TARGET.
    link->reseat();
    if (!link->enabled) return DAP_ERR_NO_TARGET;
    return DAP_OK;
}

// Copies the ProbeConfig string chosen by the member pointer into buf. It is cut to size - 1 bytes
// and always terminated, so a size of 1 gives an empty string.
int info(dap_link *link, const char *call, char *buf, int size, std::string dapsim::ProbeConfig::*field) {
    if (!link || !buf || size <= 0) return DAP_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(link->mutex);
    link->begun(call);
    if (link->open < 0) return DAP_ERR_NOT_OPEN;
    // A fail injection returns before buf is touched.
    if (int code = link->inject(call).code) return code;
    const std::string &text = link->probe().*field;
    size_t n = std::min(text.size(), size_t(size) - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return DAP_OK;
}

// Moves a memory range in blocks, with the link's timing and a progress
// report after each block. The link lock is let go around the callback and
// the probe state checked again afterwards.
template <typename Step>
int transfer(dap_link *link, std::unique_lock<std::mutex> &lock, uint32_t size, Step step) {
    // Callers have passed need_target, so target is non-null here.
    Target *target = link->target();
    const dapsim::ProbeConfig &c = target->config();
    bool timed = c.latency_us || c.bandwidth;
    // Every block is timed from this one start: charge(done, true, start) adds the latency once
    // plus all bytes so far. With 10000 bytes, 100 µs latency and 1000000 bytes/s, the deadlines
    // fall 4196, 8292 and 10100 µs after start.
    Clock::time_point start = std::max(Clock::now(), link->link_free);
    uint32_t done = 0;
    // A do-while is used because callers return earlier when size is 0.
    do {
        uint32_t n = std::min(kBlock, size - done);
        // A failing step stops the transfer there; blocks already moved stay moved.
        if (!step(done, n)) return DAP_ERR_MEMORY;
        done += n;
        if (timed) {
            link->link_free = link->charge(done, true, start);
            wait_until(link->link_free);
        }
        // The mutex is unlocked so the progress callback can call the library on this link without
        // deadlocking.
        lock.unlock();
        dapsim::emit_progress(link, int(done));
        lock.lock();
        // During the callback another call such as dap_open or dap_reset_and_run may have swapped
        // the target or cleared enabled; the transfer then stops with DAP_ERR_NOT_OPEN.
        if (link->target() != target || !link->enabled) return DAP_ERR_NOT_OPEN;
    } while (done < size);
    return DAP_OK;
}

}  // namespace

extern "C" {

// Needs no link, so it can be called before dap_init.
void libdap_set_puts_callback(dap_puts_cb cb, void *user) { dapsim::set_puts_callback(cb, user); }

void libdap_set_download_progress_cb(dap_progress_cb cb, void *user) {
    dapsim::set_progress_callback(cb, user);
}

// Uses the scenario file named by DAPBRIDGE_SCENARIO when that is set and non-empty, and the
// one-probe default otherwise.
dap_link *dap_init(void) {
    dapsim::Scenario scenario;
    const char *path = std::getenv("DAPBRIDGE_SCENARIO");
    if (path && *path) {
        std::string error;
        auto loaded = dapsim::load_scenario(path, error);
        if (!loaded) {
            dapsim::emit_text(error);
            return nullptr;
        }
        scenario = std::move(*loaded);
    } else {
        scenario = dapsim::default_scenario();
    }
    std::shared_ptr<dapsim::Record> record;
    // The record is opened, and truncated, before the injections are looked at, so a dap_init that
    // fails still gets counted.
    if (!scenario.record.empty()) {
        std::string error;
        record = dapsim::Record::open(scenario.record, error);
        if (!record) {
            dapsim::emit_text("scenario " + std::string(path) + ": " + error);
            return nullptr;
        }
        // No link exists yet, so dap_init is counted directly in the record.
        record->call("dap_init");
    }
    // The count is process-wide, so from=2 fails the second dap_init in the process, even if the
    // first one made a separate link.
    uint64_t n = ++g_init_calls;
    uint32_t delay_us = 0;
    bool fail = false;
    std::vector<std::string> said;
    for (const Injection &inj : scenario.injections) {
        // No target or addr filter is applied here. Any matching entry that is neither delay nor
        // say is a fail entry, because the parser rejects corrupt on dap_init.
        if (inj.call != "dap_init" || n < inj.from || (inj.count != 0 && n >= inj.from + inj.count)) continue;
        if (inj.delay_us) {
            delay_us += inj.delay_us;
        } else if (inj.say_bytes) {
            said.push_back(said_text("dap_init", n, inj.say_bytes));
        } else {
            fail = true;
        }
    }
    if (delay_us) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    for (const std::string &text : said) dapsim::emit_text(text);
    // Any matching fail entry makes init return null; its code= value is not used here.
    if (fail) {
        dapsim::emit_text("no CMSIS-DAP interface found");
        return nullptr;
    }
    auto *link = new dap_link;
    link->record = std::move(record);
    // The counters are sized while the scenario is still local, and the scenario is moved in last
    // because these lines read its sizes.
    link->injection_calls.assign(scenario.injections.size(), 0);
    link->targets.resize(scenario.probes.size());
    link->scenario = std::move(scenario);
    return link;
}

// Matches probes whose lowercase serial contains the lowercase filter or is contained in it; a
// null or empty filter matches every probe.
int list_dap_devices(dap_link *link, dap_device *selected, const char *filter, char *text, int text_size) {
    if (!link || !selected || text_size < 0 || (text_size > 0 && !text)) return DAP_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(link->mutex);
    link->begun("list_dap_devices");
    if (text_size > 0) text[0] = '\0';
    if (int code = link->inject("list_dap_devices").code) return code;
    std::string want = lower(filter ? filter : "");
    std::vector<size_t> matches;
    for (size_t i = 0; i < link->scenario.probes.size(); ++i) {
        std::string serial = lower(link->scenario.probes[i].serial);
        // For example, the filter "sim00002-extra" matches serial SIM00002 through the second
        // test. An empty serial is left out of that test, because an empty string is found in any
        // text.
        if (want.empty() || serial.find(want) != std::string::npos ||
            (!serial.empty() && want.find(serial) != std::string::npos))
            matches.push_back(i);
    }
    if (matches.size() == 1) {
        // The lower 16 bits hold the index plus one, so the first probe gives 1 and a low half of
        // 0 is never handed out.
        selected->id = kDeviceTag | uint32_t(matches[0] + 1);
        selected->index = int32_t(matches[0]);
        return DAP_OK;
    }
    // With no match, text stays empty.
    if (matches.empty()) return DAP_ERR_NO_DEVICE;
    std::string list;
    for (size_t i : matches) {
        const auto &p = link->scenario.probes[i];
        std::string line = p.serial + " " + p.product;
        size_t need = list.size() + (list.empty() ? 0 : 1) + line.size();
        // A line that would not fit together with the terminator ends the list there. With
        // text_size 20 and two 10-character lines, the first needs 11 bytes and is kept, while the
        // second would need 22 and is dropped. A text_size of 0 keeps nothing.
        if (need + 1 > size_t(text_size)) break;
        if (!list.empty()) list += '\n';
        list += line;
    }
    if (text_size > 0) std::memcpy(text, list.c_str(), list.size() + 1);
    // Returned even when the list was cut short.
    return DAP_ERR_MULTIPLE_DEVICES;
}

int dap_open(dap_link *link, dap_device *device, int mode, int clock_hz) {
    if (!link || !device || mode != 0 || clock_hz <= 0) return DAP_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(link->mutex);
    link->begun("dap_open");
    // The id must round-trip exactly: the tag in the upper half, a lower half from 1 to the probe
    // count, and index equal to that lower half minus one.
    size_t index = device->id & 0xFFFF;
    if ((device->id & 0xFFFF0000u) != kDeviceTag || index == 0 || index > link->targets.size() ||
        device->index != int32_t(index - 1))
        return DAP_ERR_ARGUMENT;
    if (int code = link->inject("dap_open").code) return code;
    if (Target *t = link->target()) t->stop();
    link->open = int(index - 1);
    // seated is set to 0 so that reseat always starts the target on the new probe, even when it
    // has the same number as before.
    link->seated = 0;
    // The result is ignored: dap_open succeeds without a target, and dap_enable reports that case.
    link->reseat();
    return DAP_OK;
}

int dap_enable(dap_link *link, uint32_t *idcode) {
    if (!link) return DAP_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(link->mutex);
    link->begun("dap_enable");
    if (link->open < 0) return DAP_ERR_NOT_OPEN;
    if (!link->reseat()) return DAP_ERR_NO_TARGET;
    if (int code = link->inject("dap_enable").code) return code;
    link->wait_link(0);
    link->enabled = true;
    // target() is non-null here because reseat returned true.
    if (idcode) *idcode = link->target()->config().idcode;
    return DAP_OK;
}

int dap_info_get_vendor(dap_link *link, char *buf, int size) {
    return info(link, "dap_info_get_vendor", buf, size, &dapsim::ProbeConfig::vendor);
}
int dap_info_get_product(dap_link *link, char *buf, int size) {
    return info(link, "dap_info_get_product", buf, size, &dapsim::ProbeConfig::product);
}
int dap_info_get_ser_num(dap_link *link, char *buf, int size) {
    return info(link, "dap_info_get_ser_num", buf, size, &dapsim::ProbeConfig::serial);
}
int dap_info_get_capabilities(dap_link *link, char *buf, int size) {
    return info(link, "dap_info_get_capabilities", buf, size, &dapsim::ProbeConfig::capabilities);
}

int dap_prepare_downloading(dap_link *link, const char *family_key) {
    if (!link || !family_key) return DAP_ERR_ARGUMENT;
    std::unique_lock<std::mutex> lock(link->mutex);
    link->begun("dap_prepare_downloading");
    // The target check comes before the family check, so a missing target is reported ahead of an
    // unknown key.
    if (int code = need_target(link)) return code;
    std::string key = family_key;
    // Only these three family keys are accepted.
    if (key != "alder" && key != "birch" && key != "cedar") {
        // The lock is let go before the message, so the puts callback can call back into the
        // library; the function returns with the lock released.
        lock.unlock();
        dapsim::emit_text("unknown chip family `" + key + "`");
        return DAP_ERR_UNKNOWN_FAMILY;
    }
    if (int code = link->inject("dap_prepare_downloading").code) return code;
    link->wait_link(0);
    link->prepared = true;
    lock.unlock();
    dapsim::emit_text("flash algorithm for " + key + " loaded");
    return DAP_OK;
}

int dap_download_data(dap_link *link, uint32_t address, const void *data, uint32_t size) {
    if (!link || (!data && size)) return DAP_ERR_ARGUMENT;
    std::unique_lock<std::mutex> lock(link->mutex);
    link->begun("dap_download_data");
    if (int code = need_target(link)) return code;
    Target *t = link->target();
    // RAM takes precedence: a range in RAM is written directly, and any other range has to be in
    // flash and prepared.
    bool ram = t->in_ram(address, size);
    if (!ram && !t->in_flash(address, size)) return DAP_ERR_MEMORY;
    if (!ram && !link->prepared) return DAP_ERR_NOT_PREPARED;
    // Injections are applied after the range and prepare checks, so a rejected call never advances
    // an injection's count.
    if (int code = link->inject("dap_download_data", address, size, true).code) return code;
    // A size of 0 means no transfer, no progress report and no link time.
    if (size == 0) return DAP_OK;
    const auto *src = static_cast<const uint8_t *>(data);
    return transfer(link, lock, size, [&](uint32_t off, uint32_t n) {
        return ram ? t->write_ram(address + off, n, src + off) : t->write_flash(address + off, n, src + off);
    });
}

int dap_read_memory(dap_link *link, uint32_t address, uint32_t size, void *dest) {
    if (!link || (!dest && size)) return DAP_ERR_ARGUMENT;
    std::unique_lock<std::mutex> lock(link->mutex);
    link->begun("dap_read_memory");
    if (int code = need_target(link)) return code;
    Target *t = link->target();
    if (!t->in_ram(address, size) && !t->in_flash(address, size)) return DAP_ERR_MEMORY;
    Outcome out = link->inject("dap_read_memory", address, size, true);
    if (out.code) return out.code;
    if (size == 0) return DAP_OK;
    auto *dst = static_cast<uint8_t *>(dest);
    int code = transfer(link, lock, size, [&](uint32_t off, uint32_t n) { return t->read(address + off, n, dst + off); });
    // The corruption is applied after a complete read. Up to four leading bytes are replaced
    // little-endian, so value 0x11223344 with size 2 gives 0x44 and then 0x33.
    if (code == DAP_OK && out.corrupt)
        for (uint32_t i = 0; i < std::min<uint32_t>(4, size); ++i) dst[i] = uint8_t(*out.corrupt >> (8 * i));
    return code;
}

int dap_read_word(dap_link *link, uint32_t address, uint32_t *value) {
    if (!link || !value || address % 4) return DAP_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(link->mutex);
    link->begun("dap_read_word");
    if (int code = need_target(link)) return code;
    uint8_t b[4];
    // The read happens before the injections, so an address outside memory returns DAP_ERR_MEMORY
    // without counting toward from/count.
    if (!link->target()->read(address, 4, b)) return DAP_ERR_MEMORY;
    Outcome out = link->inject("dap_read_word", address, 4, true);
    if (out.code) return out.code;
    // Costs four bytes plus the latency.
    link->wait_link(4);
    *value = out.corrupt ? *out.corrupt
                         : uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return DAP_OK;
}

int dap_write_word(dap_link *link, uint32_t address, uint32_t value) {
    if (!link || address % 4) return DAP_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(link->mutex);
    link->begun("dap_write_word");
    if (int code = need_target(link)) return code;
    // Only RAM is accepted; a flash address returns DAP_ERR_MEMORY.
    if (!link->target()->in_ram(address, 4)) return DAP_ERR_MEMORY;
    if (int code = link->inject("dap_write_word", address, 4, true).code) return code;
    link->wait_link(4);
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    link->target()->write_ram(address, 4, b);
    return DAP_OK;
}

int dap_reset_and_run(dap_link *link, int mode) {
    if (!link || mode != 0) return DAP_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(link->mutex);
    link->begun("dap_reset_and_run");
    if (link->open < 0) return DAP_ERR_NOT_OPEN;
    if (!link->reseat()) return DAP_ERR_NO_TARGET;
    if (int code = link->inject("dap_reset_and_run").code) return code;
    link->wait_link(0);
    link->target()->start();
    // The caller has to call dap_enable again after a reset, and dap_prepare_downloading again
    // before writing flash.
    link->enabled = false;
    link->prepared = false;
    return DAP_OK;
}

// Takes no lock and deletes the link, so no other call on it may be running or come afterwards.
void dap_free(dap_link *link) {
    if (!link) return;
    link->begun("dap_free");
    // Injections still count here and may delay or say, but a fail code has no effect.
    link->inject("dap_free");
    // Stops every Target ever made on every probe, not only the seated one.
    for (auto &probe_targets : link->targets)
        for (auto &numbered : probe_targets) numbered.second->stop();
    delete link;
}

}  // extern "C"
