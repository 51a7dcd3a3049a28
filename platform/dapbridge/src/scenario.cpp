/*
 * Turns scenario text into a Scenario, line by line. Parser holds the scenario being built, the
 * current line number for error messages and a pointer to the last [probe] section, which probe
 * keys fill in. Injection entries and record may appear anywhere, while probe keys need a [probe]
 * before them. After the last line, each probe's RTT layout and memory pokes are checked against
 * its RAM, and any error is reported at that probe's section line. load_scenario reads the file
 * and prefixes its path to any error.
 */
#include "scenario.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dapsim {
namespace {

// The simulated target holds its memory in this process: flash and RAM of one
// probe together stay within this much.
constexpr uint64_t kMaxTargetMemory = 256ull << 20;
// Longest text a say entry makes the library send.
constexpr int64_t kMaxSayBytes = 16 << 20;

// An injection naming a call that is not in this list is rejected.
const char *const kCalls[] = {
    "dap_init",           "list_dap_devices",      "dap_open",
    "dap_enable",         "dap_info_get_vendor",   "dap_info_get_product",
    "dap_info_get_ser_num", "dap_info_get_capabilities", "dap_prepare_downloading",
    "dap_download_data",  "dap_read_memory",       "dap_read_word",
    "dap_write_word",     "dap_reset_and_run",     "dap_free",
};

bool known_call(const std::string &name) {
    for (const char *c : kCalls)
        if (name == c) return true;
    return false;
}

std::string trim(const std::string &s) {
    // Only spaces, tabs and CR are trimmed, so CRLF files still parse.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> words(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Decimal or 0x-prefixed hexadecimal, optionally negative (for codes).
bool parse_int(const std::string &text, int64_t &out, int64_t lo, int64_t hi) {
    if (text.empty()) return false;
    const char *s = text.c_str();
    // The sign comes first and then an optional 0x, so "-0x10" gives -16.
    bool neg = *s == '-';
    if (neg) ++s;
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    // Rejects an empty number and a second sign, which strtoull would otherwise accept; "0x" alone
    // and "--1" fail here.
    if (*s == '\0' || *s == '-' || *s == '+') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(s, &end, base);
    if (errno != 0 || *end != '\0') return false;
    // Limiting to INT64_MAX before negating keeps the conversion in range.
    if (v > static_cast<unsigned long long>(INT64_MAX)) return false;
    int64_t r = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    // The range is checked as signed, so "-1" fails wherever lo is 0.
    if (r < lo || r > hi) return false;
    out = r;
    return true;
}

struct Parser {
    Scenario sc;
    std::string error;
    int line_no = 0;
    ProbeConfig *probe = nullptr;

    // Returns false so that callers can return fail(...) in one step; the message starts with the
    // line number.
    bool fail(const std::string &what) {
        error = std::to_string(line_no) + ": " + what;
        return false;
    }

    bool u32(const std::string &key, const std::string &text, uint32_t &out) {
        int64_t v;
        if (!parse_int(text, v, 0, UINT32_MAX))
            return fail("'" + key + "' needs a 32-bit unsigned number, got '" + text + "'");
        out = static_cast<uint32_t>(v);
        return true;
    }

    bool u64(const std::string &key, const std::string &text, uint64_t &out) {
        int64_t v;
        if (!parse_int(text, v, 0, INT64_MAX))
            return fail("'" + key + "' needs an unsigned number, got '" + text + "'");
        out = static_cast<uint64_t>(v);
        return true;
    }

    bool region(const std::string &key, const std::string &value, uint32_t &base, uint32_t &size) {
        auto w = words(value);
        if (w.size() != 2) return fail("'" + key + "' needs 'address size'");
        if (!u32(key, w[0], base) || !u32(key, w[1], size)) return false;
        // For example, 0xFFFFF000 with size 0x1000 ends exactly at 2^32 and is accepted, while
        // size 0x1001 fails.
        if (size == 0 || uint64_t(base) + size > 0x100000000ull)
            return fail("'" + key + "' region is empty or runs past the 32-bit address space");
        return true;
    }

    bool injection(const std::string &key, const std::string &value) {
        auto w = words(value);
        if (w.empty()) return fail("'" + key + "' needs a call name");
        Injection inj;
        inj.call = w[0];
        if (!known_call(inj.call)) return fail("unknown call '" + inj.call + "'");
        // fail entries have no corrupt flag, no delay and no say bytes, which is how inject tells
        // them apart.
        inj.corrupt = key == "corrupt";
        // delay and say apply to every matching call from `from` on unless count= is given; fail
        // and corrupt keep Injection's own default.
        if (key == "delay" || key == "say") inj.count = 0;
        bool have_value = false, have_us = false, have_bytes = false;
        for (size_t i = 1; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            if (eq == std::string::npos) return fail("expected name=value, got '" + w[i] + "'");
            std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
            int64_t n;
            if (k == "from") {
                // from counts from 1, like the per-injection call numbers in inject.
                if (!parse_int(v, n, 1, INT64_MAX)) return fail("'from' needs a number from 1");
                inj.from = uint64_t(n);
            } else if (k == "count") {
                if (!parse_int(v, n, 0, INT64_MAX)) return fail("'count' needs a number");
                inj.count = uint64_t(n);
            } else if (k == "code" && key == "fail") {
                // 0 is refused because it is DAP_OK, which inject treats as no fault.
                if (!parse_int(v, n, INT32_MIN, INT32_MAX) || n == 0)
                    return fail("'code' needs a non-zero number");
                inj.code = int(n);
            } else if (k == "value" && key == "corrupt") {
                if (!u32("value", v, inj.value)) return false;
                have_value = true;
            } else if (k == "us" && key == "delay") {
                if (!parse_int(v, n, 0, 10000000)) return fail("'us' needs microseconds up to 10 s");
                inj.delay_us = uint32_t(n);
                have_us = true;
            } else if (k == "bytes" && key == "say") {
                if (!parse_int(v, n, 1, kMaxSayBytes)) return fail("'bytes' needs a number from 1 to 16 MiB");
                inj.say_bytes = uint32_t(n);
                have_bytes = true;
            } else if (k == "target") {
                // Matched against the number of the seated target, as read from the probe's target
                // file.
                if (!parse_int(v, n, 1, UINT32_MAX)) return fail("'target' needs a target number from 1");
                inj.target = uint32_t(n);
            } else if (k == "addr") {
                uint32_t a;
                if (!u32("addr", v, a)) return false;
                inj.address = a;
            } else {
                return fail("'" + k + "' is not known for '" + key + "'");
            }
        }
        if (inj.corrupt && !have_value) return fail("'corrupt' needs value=");
        // Only the two read calls consult the corrupt value.
        if (inj.corrupt && inj.call != "dap_read_word" && inj.call != "dap_read_memory")
            return fail("'corrupt' applies to dap_read_word and dap_read_memory only");
        if (key == "delay" && !have_us) return fail("'delay' needs us=");
        if (key == "say" && !have_bytes) return fail("'say' needs bytes=");
        sc.injections.push_back(inj);
        return true;
    }

    bool probe_key(const std::string &key, const std::string &value) {
        ProbeConfig &p = *probe;
        // Text keys are stored as given. Numeric keys return the parser's result directly; region
        // keys and the multi-branch keys fall through to the final true.
        if (key == "serial") p.serial = value;
        else if (key == "vendor") p.vendor = value;
        else if (key == "product") p.product = value;
        else if (key == "capabilities") p.capabilities = value;
        else if (key == "idcode") return u32(key, value, p.idcode);
        else if (key == "flash" || key == "ram") {
            bool flash = key == "flash";
            if (!region(key, value, flash ? p.flash_base : p.ram_base, flash ? p.flash_size : p.ram_size))
                return false;
            // Checked after each region, so whichever key goes over the limit reports it: a 200
            // MiB flash plus a 64 MiB RAM comes to 264 MiB and fails.
            if (uint64_t(p.flash_size) + p.ram_size > kMaxTargetMemory)
                return fail("'" + key + "' region of " + std::to_string(flash ? p.flash_size : p.ram_size) +
                            " bytes: flash and RAM of a probe may hold at most 256 MiB together");
        } else if (key == "flash_image") p.flash_image = value;
        else if (key == "target_file") p.target_file = value;
        else if (key == "special_page") {
            uint32_t a;
            if (!u32(key, value, a)) return false;
            p.special_page = a;
        }
        else if (key == "rtt") {
            // Any value other than none is parsed as the control block address.
            if (value == "none") p.rtt = false;
            else { p.rtt = true; return u32(key, value, p.rtt_address); }
        } else if (key == "rtt_up") return u32(key, value, p.rtt_up);
        else if (key == "rtt_down") return u32(key, value, p.rtt_down);
        else if (key == "rtt_channel") return u32(key, value, p.rtt_channel);
        else if (key == "rtt_name") p.rtt_name = value;
        else if (key == "rtt_size") return u32(key, value, p.rtt_size);
        else if (key == "rtt_buffer") {
            uint32_t a;
            if (!u32(key, value, a)) return false;
            p.rtt_buffer = a;
        } else if (key == "stream") {
            if (value == "none") p.stream = StreamKind::None;
            else if (value == "text") p.stream = StreamKind::Text;
            else if (value == "counter") p.stream = StreamKind::Counter;
            else return fail("'stream' is none, text or counter");
        } else if (key == "stream_bytes") return u64(key, value, p.stream_bytes);
        else if (key == "stream_rate") return u64(key, value, p.stream_rate);
        else if (key == "stream_report") {
            if (value == "yes") p.stream_report = true;
            else if (value == "no") p.stream_report = false;
            else return fail("'stream_report' is yes or no");
        }
        else if (key == "latency_us") return u32(key, value, p.latency_us);
        else if (key == "bandwidth") return u64(key, value, p.bandwidth);
        else if (key == "word") {
            auto w = words(value);
            uint32_t a, v;
            if (w.size() != 2) return fail("'word' needs 'address value'");
            if (!u32(key, w[0], a) || !u32(key, w[1], v)) return false;
            Poke pk{a, std::string(4, '\0')};
            // Stored as four little-endian bytes, so 0x12345678 becomes 78 56 34 12.
            for (int i = 0; i < 4; ++i) pk.bytes[i] = char((v >> (8 * i)) & 0xFF);
            p.pokes.push_back(pk);
        } else if (key == "text") {
            size_t sp = value.find(' ');
            uint32_t a;
            if (sp == std::string::npos) return fail("'text' needs 'address text'");
            if (!u32(key, value.substr(0, sp), a)) return false;
            // Everything after the first space is kept, inner spaces included, and a terminating
            // NUL is added.
            p.pokes.push_back(Poke{a, value.substr(sp + 1) + std::string(1, '\0')});
        } else {
            return fail("unknown key '" + key + "'");
        }
        return true;
    }

    // Checks that the firmware's RTT layout fits the RAM it was given.
    bool check_probe(const ProbeConfig &p) {
        if (!p.rtt) return true;
        uint64_t ram_end = uint64_t(p.ram_base) + p.ram_size;
        // The control block is taken as 24 bytes plus 24 per up and per down buffer, then the name
        // with its NUL. With rtt_up 1 and rtt_down 1 the name starts 72 bytes after rtt_address.
        uint64_t table_end = uint64_t(p.rtt_address) + 24 + 24ull * p.rtt_up + 24ull * p.rtt_down;
        if (p.rtt_address < p.ram_base || table_end + p.rtt_name.size() + 1 > ram_end)
            return fail("probe '" + p.serial + "': RTT control block does not fit in RAM");
        if (p.rtt_channel >= p.rtt_up)
            return fail("probe '" + p.serial + "': rtt_channel is not below rtt_up");
        if (p.rtt_size < 2) return fail("probe '" + p.serial + "': rtt_size must be at least 2");
        if (p.rtt_buffer) {
            if (*p.rtt_buffer < p.ram_base || uint64_t(*p.rtt_buffer) + p.rtt_size > ram_end)
                return fail("probe '" + p.serial + "': RTT buffer does not fit in RAM");
        } else if (table_end + p.rtt_name.size() + 1 + 3 + p.rtt_size > ram_end) {
            return fail("probe '" + p.serial + "': RTT buffer does not fit in RAM");
        }
        // Every word and text poke has to lie wholly inside RAM.
        for (const Poke &pk : p.pokes)
            if (pk.address < p.ram_base || uint64_t(pk.address) + pk.bytes.size() > ram_end)
                return fail("probe '" + p.serial + "': word/text outside RAM");
        return true;
    }

    bool run(const std::string &text) {
        std::istringstream in(text);
        std::string raw;
        std::vector<int> probe_lines;
        while (std::getline(in, raw)) {
            ++line_no;
            std::string line = trim(raw);
            // Blank lines and lines starting with # or ; are skipped.
            if (line.empty() || line[0] == '#' || line[0] == ';') continue;
            if (line == "[probe]") {
                sc.probes.emplace_back();
                probe = &sc.probes.back();
                char serial[32];
                // The default serial comes from the section count, so the third probe gets
                // SIM00003 unless a serial= key overrides it.
                std::snprintf(serial, sizeof serial, "SIM%05zu", sc.probes.size());
                probe->serial = serial;
                probe_lines.push_back(line_no);
                continue;
            }
            if (line[0] == '[') return fail("unknown section " + line);
            size_t eq = line.find('=');
            if (eq == std::string::npos) return fail("expected 'key = value'");
            std::string key = trim(line.substr(0, eq));
            std::string value = trim(line.substr(eq + 1));
            // Injections and record belong to the whole scenario, so they may come before the
            // first [probe].
            if (key == "fail" || key == "corrupt" || key == "delay" || key == "say") {
                if (!injection(key, value)) return false;
            } else if (key == "record") {
                if (value.empty()) return fail("'record' needs a file name");
                sc.record = value;
            } else if (!probe) {
                return fail("'" + key + "' belongs in a [probe] section");
            } else if (!probe_key(key, value)) {
                return false;
            }
        }
        for (size_t i = 0; i < sc.probes.size(); ++i) {
            // check_probe errors are reported at the line of that probe's [probe] header.
            line_no = probe_lines[i];
            if (!check_probe(sc.probes[i])) return false;
        }
        return true;
    }
};

}  // namespace

// One probe with serial SIM00001 and every other ProbeConfig setting left at its default.
Scenario default_scenario() {
    Scenario sc;
    ProbeConfig p;
    p.serial = "SIM00001";
    sc.probes.push_back(p);
    return sc;
}

std::optional<Scenario> parse_scenario(const std::string &text, std::string &error) {
    Parser p;
    if (!p.run(text)) {
        error = p.error;
        return std::nullopt;
    }
    return std::move(p.sc);
}

std::optional<Scenario> load_scenario(const std::string &path, std::string &error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "scenario " + path + ": cannot be read";
        return std::nullopt;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    auto sc = parse_scenario(ss.str(), error);
    // The parser's error already starts with a line number, so the result reads "scenario path:12:
    // ...".
    if (!sc) error = "scenario " + path + ":" + error;
    return sc;
}

}  // namespace dapsim
