#include "dump_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "log.h"
#include "mem.h"
#include "settings.h"
#include "text_util.h"

namespace elfscope {

namespace {

// A record holds its count, offset, type, at most 95 data bytes and the checksum.
constexpr size_t kMaxRecordBytes = 100;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace {

size_t hex_run(std::string_view s, size_t from) {
    size_t i = from;
    while (i < s.size() && is_hex(s[i])) ++i;
    return i - from;
}

// The bytes of a run of hex digits that spells out a whole record.
std::optional<std::vector<uint8_t>> whole_record(std::string_view digits) {
    if (digits.size() < 10 || digits.size() % 2 != 0 || digits.size() / 2 > kMaxRecordBytes) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t sum = 0;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(hex_digit(digits[i]) * 16 + hex_digit(digits[i + 1])));
        sum = static_cast<uint8_t>(sum + bytes.back());
    }
    if (bytes[0] + 5u != bytes.size() || bytes[3] > 5 || sum != 0) return std::nullopt;
    return bytes;
}

// The text after a whole record: further whole records joined to it, then
// anything else (blanks aside) as record text that cannot be read.
void joined_text(std::string_view line, size_t from, RecordDamage& damage) {
    while (from < line.size()) {
        if (line[from] == ' ' || line[from] == '\t') {
            ++from;
            continue;
        }
        if (line[from] == ':') {
            size_t run = hex_run(line, from + 1);
            if (auto record = whole_record(line.substr(from + 1, run))) {
                damage.whole.push_back(*record);
                from += 1 + run;
                continue;
            }
        }
        size_t digits = 0;
        for (size_t i = from; i < line.size(); ++i) digits += is_hex(line[i]);
        damage.unreadable = true;
        // An extended address record has 14 digits, one more or less after noise.
        damage.may_be_address = digits >= 13 && digits <= 15;
        return;
    }
}

// The first whole record after a ":" from `from` on, and the text joined
// after it.
void joined_after(std::string_view line, size_t from, RecordDamage& damage) {
    for (size_t colon = line.find(':', from); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
        size_t run = hex_run(line, colon + 1);
        if (auto record = whole_record(line.substr(colon + 1, run))) {
            damage.whole.push_back(*record);
            joined_text(line, colon + 1 + run, damage);
            return;
        }
    }
}

// The text with the characters that `escaped` picks written with the format
// (the byte's value its one argument).
template <typename Pick>
std::string escape_chars(std::string_view text, Pick escaped, const char* format) {
    std::string out;
    for (char c : text) {
        if (escaped(c)) {
            char esc[8];
            std::snprintf(esc, sizeof esc, format, static_cast<unsigned char>(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out;
}

// Bytes that cannot be printed (a NUL cuts a text) as "\xNN".
std::string printable(const std::string& line) {
    return escape_chars(
        line, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t'; },
        "\\x%02x");
}

}  // namespace

RecordDamage find_record_damage(std::string_view line) {
    line = strip_line_end(line);
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
    RecordDamage damage;
    if (line.empty()) return damage;
    if (line[0] == ':') {
        size_t run = hex_run(line, 1);
        if (run >= 6) {
            // Text after a complete record. A record cut or broken short is
            // judged by its own count and offset; one that lost its end with
            // its line break may have the next record joined to it.
            size_t count = static_cast<size_t>(hex_digit(line[1]) * 16 + hex_digit(line[2]));
            if (run == 2 * (count + 5))
                joined_text(line, 1 + run, damage);
            else
                joined_after(line, 1 + run, damage);
            return damage;
        }
        // A stray character in the count or offset, the record going on after it.
        size_t rest = 1 + run < line.size() ? hex_run(line, 2 + run) : 0;
        if (run + rest >= 9) {
            damage.head = damage.unreadable = true;
            damage.may_be_address = run + rest <= 15;
        }
        return damage;
    }
    // The ":" turned into another character, or noise before the ":".
    size_t run = hex_run(line, 1);
    if (auto record = whole_record(line.substr(1, run))) {
        damage.whole.push_back(*record);
        joined_text(line, 1 + run, damage);
        return damage;
    }
    joined_after(line, 0, damage);
    return damage;
}

int parse_hex_record(const std::string& line, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (line.empty() || line[0] != ':') return -1;
    size_t digits = hex_run(line, 1);
    if (digits == 0) return -1;
    for (size_t i = 0; i + 1 < digits && bytes.size() <= kMaxRecordBytes; i += 2)
        bytes.push_back(static_cast<uint8_t>(hex_digit(line[1 + i]) * 16 + hex_digit(line[2 + i])));
    if (digits / 2 > kMaxRecordBytes) {
        LOG_ERR("bad hex line: %s", printable(line).c_str());
        return kDamagedRecord;
    }
    if (bytes.empty()) return -1;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != static_cast<uint8_t>(-bytes.back())) {
        LOG_ERR("bad hex line: %s", printable(line).c_str());
        return kDamagedRecord;
    }
    if (bytes.size() < 4) return -1;
    return 0;
}

int Mem::LoadHexLine(const std::string& line) {
    RecordDamage damage = find_record_damage(line);
    bool told = false;
    int type = -1;
    if (!line.empty() && line[0] == ':' && !damage.head) type = LoadRecord(line, told);
    if (damage.any()) {
        if (!told) LOG_ERR("bad hex line: %s", printable(line).c_str());
        for (const std::vector<uint8_t>& record : damage.whole) DropRecord(record);
        if (damage.unreadable) DropUnreadableRecord(damage.may_be_address);
    }
    if (type >= 0 || told || damage.any()) {
        hex_in_file_ = true;
        file_ended_ = type == 0x01 && !damage.any();
    }
    return type >= 0 ? 0 : -1;
}

int Mem::LoadRecord(const std::string& line, bool& told) {
    std::vector<uint8_t> b;
    int parsed = parse_hex_record(line, b);
    told = parsed == kDamagedRecord;
    if (parsed == kDamagedRecord) DropRecord(b);
    if (parsed != 0) return -1;
    uint8_t count = b[0];
    uint16_t offset = static_cast<uint16_t>((b[1] << 8) | b[2]);
    uint8_t type = b[3];
    if (type == 0x00) {
        // The count must fit in the decoded record (data + checksum).
        if (static_cast<size_t>(count) + 5 > b.size()) {
            LOG_ERR("bad hex line: %s", printable(line).c_str());
            told = true;
            DropRecord(b);
            return -1;
        }
        if (!extended_base_known_) {
            ++unplaced_records_;
            return type;
        }
        uint64_t address = static_cast<uint64_t>(extended_base_) + offset;
        if (RegionHolding(address) != nullptr) CloseGap(&address);
        if (Write(static_cast<uint32_t>(address), b.data() + 4, count)) {
            record_seen_ = true;
            last_record_end_ = address + count;
        }
    } else if (type == 0x04) {
        if (b.size() < 7) {
            LOG_ERR("bad hex line: %s", printable(line).c_str());
            told = true;
            DropRecord(b);
            return -1;
        }
        extended_base_ = static_cast<uint32_t>((b[4] << 8) | b[5]) << 16;
        extended_base_known_ = true;
    }
    return type;
}

namespace {

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
// "\s": blank, tab, line feed, vertical tab, form feed, carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t skip(std::string_view s, size_t i, bool (*pred)(char)) {
    while (i < s.size() && pred(s[i])) ++i;
    return i;
}

}  // namespace

std::optional<RegisterEntry> find_register_entry(std::string_view line) {
    // A match starts at the start of a run of capitals (any later start in the
    // run meets the same colon), and the run must end at the colon; a run whose
    // tail does not fit gives way to the next run.
    for (size_t i = 0; i < line.size();) {
        if (!is_capital(line[i])) {
            ++i;
            continue;
        }
        size_t name = i;
        i = skip(line, i, is_capital);
        if (i == line.size() || line[i] != ':') continue;
        size_t value = skip(line, i + 1, is_space);
        if (value == i + 1) continue;
        size_t end = skip(line, value, is_hex);
        if (end == value) continue;
        return RegisterEntry{line.substr(name, i - name), line.substr(value, end - value)};
    }
    return std::nullopt;
}

std::optional<AssertionPlace> find_assertion(std::string_view line) {
    static constexpr std::string_view kTag = "[ASSERTION]";
    for (size_t from = 0;;) {
        size_t at = line.find(kTag, from);
        if (at == std::string_view::npos) return std::nullopt;
        from = at + 1;
        size_t i = skip(line, at + kTag.size(), is_space);
        if (i == line.size() || line[i] != '@') continue;
        size_t file = i + 1;
        size_t colon = line.find(':', file);
        // The file runs to the first colon: a later tag before that colon
        // meets the same colon, and no tag after a line's last colon has one.
        if (colon == std::string_view::npos) return std::nullopt;
        if (colon == file) continue;
        size_t digits_end = skip(line, colon + 1, is_digit);
        if (digits_end == colon + 1) {
            from = colon + 1;
            continue;
        }
        // The blanks before the file give way to it when nothing else is left.
        size_t start = skip(line, file, is_space);
        if (start == colon) --start;
        return AssertionPlace{line.substr(start, colon - start), line.substr(colon + 1, digits_end - colon - 1)};
    }
}

bool parse_register_line(const std::string& line, RegisterSet& regs) {
    auto entry = find_register_entry(line);
    if (!entry) return false;
    uint32_t* target = entry->name == "PC"    ? &regs.pc
                       : entry->name == "MSP" ? &regs.msp
                       : entry->name == "PSP" ? &regs.psp
                       : entry->name == "CTL" ? &regs.control
                                              : nullptr;
    if (target == nullptr) return false;
    uint32_t value;
    if (!parse_hex_u32(entry->value, value)) {
        LOG_ERR("bad register line: %s", std::string(strip_line_end(line)).c_str());
        return false;
    }
    *target = value;
    regs.read_from_dump = true;
    return true;
}

std::string assertion_query(const std::string& file, const std::string& line) {
    return escape_chars(
        "[ASSERTION] @ " + file + ":" + line,
        [](char c) { return std::string_view(" /:=?@[\\]").find(c) != std::string_view::npos; }, "%%%02X");
}

bool check_assertion_line(const std::string& line) {
    auto place = find_assertion(line);
    if (!place) return false;
    std::string query = assertion_query(std::string(place->file), std::string(place->line));
    LOG_INFO("ASSERTION found, more info: %s?q=%s", settings().assertion_page.c_str(), query.c_str());
    return true;
}

bool load_dump_file(const std::string& path, RegisterSet& regs) {
    FILE* f = std::fopen(path.c_str(), "rb");
    int error = f == nullptr ? errno : 0;
    struct stat st;
    bool have_stat = f != nullptr && fstat(fileno(f), &st) == 0;
    if (have_stat && S_ISDIR(st.st_mode)) error = EISDIR;
    if (error != 0) {
        if (f != nullptr) std::fclose(f);
        LOG_ERR("cannot read dump file %s: %s", path.c_str(), std::strerror(error));
        return false;
    }
    // No chip's memory comes near the bounds as text, nor any line of a dump
    // (an Intel HEX record holds at most 521 characters).
    auto too_large = [&] {
        std::fclose(f);
        LOG_ERR("dump file %s is larger than 64 MiB: no memory dump is that large", path.c_str());
        return false;
    };
    if (have_stat && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxInputTextBytes) return too_large();
    log_printf(LOG_TAG_PROGRESS "loading %s", path.c_str());
    log_printf("\n");
    mem().BeginDumpFile();
    TextLines reader(f, 1023);
    std::string line;
    int records = 0;
    while (reader.Next(line)) {
        // A device or a pipe has no size to test before: it is counted as read.
        if (reader.bytes_read() > kMaxInputTextBytes) return too_large();
        if (reader.line_length() > kMaxInputLineChars) {
            std::fclose(f);
            LOG_ERR("dump file %s: line %llu is longer than %llu characters: no memory dump has such lines",
                    path.c_str(), static_cast<unsigned long long>(reader.line_number()),
                    static_cast<unsigned long long>(kMaxInputLineChars));
            return false;
        }
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        if (start > 0) line.erase(0, start);
        // Any line may hold a record that noise made unusable.
        if (mem().LoadHexLine(line) == 0) {
            ++records;
        } else if (line[0] == ':' || line.find(':') == std::string::npos) {
            continue;  // no assertion or register line: both have a colon
        } else if (check_assertion_line(line) || parse_register_line(line, regs)) {
            ++records;
        }
    }
    mem().EndDumpFile();
    if (std::ferror(f)) error = errno != 0 ? errno : EIO;
    std::fclose(f);
    if (error != 0) {
        LOG_ERR("cannot read dump file %s: %s", path.c_str(), std::strerror(error));
        return false;
    }
    if (records == 0) {
        LOG_ERR("no record found in dump file %s", path.c_str());
        return false;
    }
    LOG_OK("done");
    return true;
}

void merge_registers(const RegisterSet& dump, RegisterSet& command) {
    if (command.pc == 0) command.pc = dump.pc;
    if (command.msp == 0) command.msp = dump.msp;
    if (command.psp == 0) command.psp = dump.psp;
    if (command.control == 0) command.control = dump.control;
}

}  // namespace elfscope
