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
// A damaged record text of no more hex digits than an extended address
// record's 14, and the 8 that noise may add, may have been one.
constexpr size_t kAddressDigits = 22;
// A damaged data record keeps at least this many of its digits; console text
// that begins with a colon seldom has as many.
constexpr size_t kDataDigits = 24;

// The count each record type has (-1: any).
constexpr int kTypeCount[] = {-1, 0, 2, 4, 2, 4};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint8_t hex_byte(std::string_view s, size_t at) { return static_cast<uint8_t>(hex_digit(s[at]) * 16 + hex_digit(s[at + 1])); }

size_t hex_run(std::string_view s, size_t from) {
    size_t i = from;
    while (i < s.size() && is_hex(s[i])) ++i;
    return i - from;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where the character at i ends: a UTF-8 sequence (a lead byte and its
// continuation bytes) is one character, as a terminal shows it.
size_t char_end(std::string_view s, size_t i) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(s[at]); };
    size_t length = byte(i) >= 0xF0 && byte(i) <= 0xF4 ? 4 : byte(i) >= 0xE0 && byte(i) <= 0xEF ? 3
                    : byte(i) >= 0xC2 && byte(i) <= 0xDF                                      ? 2
                                                                                               : 1;
    size_t end = i + 1;
    while (end < s.size() && end < i + length && (byte(end) & 0xC0) == 0x80) ++end;
    return end;
}

// The hex digits of a text and its other characters, in its first `window`
// characters (a record's text and the noise it may hold; console text
// joined after a record is no part of it).
struct Shape {
    size_t digits = 0, noise = 0;
};
constexpr size_t kRecordWindow = 2 * kMaxRecordBytes + 8;
Shape shape_of(std::string_view s, size_t window = SIZE_MAX) {
    Shape shape;
    for (size_t i = 0; i < s.size() && shape.digits + shape.noise < window;
         i = is_hex(s[i]) ? i + 1 : char_end(s, i))
        ++(is_hex(s[i]) ? shape.digits : shape.noise);
    return shape;
}

// Record text, not console text: no more noise than damage leaves in a
// record, and mostly hex digits.
bool record_like(const Shape& shape) {
    return shape.noise <= std::max<size_t>(4, shape.digits / 4) && shape.noise <= shape.digits + 1;
}

// Decodes a run of hex digits (an odd last digit is ignored), at most `limit` bytes.
std::vector<uint8_t> decode(std::string_view digits, size_t limit) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < digits.size() && bytes.size() < limit; i += 2) bytes.push_back(hex_byte(digits, i));
    return bytes;
}

// True when the bytes are a sound record: the count agrees with the length,
// the type is one of the six and its length the type's, the checksum holds.
bool sound_bytes(const std::vector<uint8_t>& b) {
    if (b.size() < 5 || b.size() > kMaxRecordBytes || b[0] + 5u != b.size() || b[3] > 5) return false;
    if (kTypeCount[b[3]] >= 0 && b[0] != kTypeCount[b[3]]) return false;
    uint8_t sum = 0;
    for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
    return sum == 0;
}

// The bytes of a run of hex digits that spells out a whole record.
std::optional<std::vector<uint8_t>> whole_record(std::string_view digits) {
    if (digits.size() < 10 || digits.size() % 2 != 0 || digits.size() / 2 > kMaxRecordBytes) return std::nullopt;
    std::vector<uint8_t> bytes = decode(digits, kMaxRecordBytes);
    if (!sound_bytes(bytes)) return std::nullopt;
    return bytes;
}

// The data record a head of count, offset and type names, when its type is
// 00 and its count one a record can have.
std::optional<RecordHead> data_head(const std::vector<uint8_t>& b) {
    if (b.size() < 4 || b[3] != 0x00 || b[0] + 5u > kMaxRecordBytes) return std::nullopt;
    return RecordHead{static_cast<uint16_t>(b[1] << 8 | b[2])};
}

// The text from a colon on (the colon at `colon`) that holds no whole record.
void colon_text(std::string_view line, size_t colon, RecordDamage& damage) {
    std::string_view text = line.substr(colon + 1);
    size_t run = hex_run(text, 0);
    bool at_start = colon == 0;
    // A colon and hex digits only, as long as a record at least: a record
    // whose checksum, count, type or length fails.
    bool record_line = run == text.size() && run >= 10;
    std::vector<uint8_t> head;  // count, offset, type, as far as they can be read
    if (record_line)
        parse_hex_record(line.substr(colon), head);
    else if (run >= 8)
        head = decode(text.substr(0, 8), 4);
    // As far as the record its count gives reaches (a dump's 16 bytes at
    // least: noise may have changed the count), and the noise it may hold.
    Shape shape = shape_of(text, run >= 2 ? 2 * (std::max(hex_byte(text, 0), uint8_t{16}) + 5u) + 8 : kRecordWindow);
    // Hex digits only, as many digits as a data record keeps, or as much
    // noise as damage leaves: record text.
    bool record_text = run == text.size() || (at_start && (run >= kDataDigits || shape.noise <= 4)) || record_like(shape);
    bool type_damaged = false;
    if (head.size() >= 4 && head[3] > 5) {
        // No record's type: noise changed a record's, where the line begins
        // with its colon and holds a record's digits. A shorter line there
        // whose count a record can have may be a record that noise cut and
        // whose type it changed, or console text: the data record its count
        // and offset name.
        record_text = record_text && at_start && (record_line || shape.digits >= kDataDigits);
        type_damaged = !record_text && at_start;
        if (type_damaged) head[3] = 0x00;
    } else {
        // Or a record's colon and head.
        record_text = record_text || (at_start && !head.empty());
    }
    // A type noise changed: the line is damage only in a gap that holds the
    // place its head names; with no count a record can have, console text.
    if (type_damaged && !data_head(head)) return;
    if (!record_text && !type_damaged) return;
    // A record of another type, or more digits than console text holds.
    damage.unreadable = !type_damaged &&
                        ((head.size() >= 4 && head[3] != 0x00) || record_line || shape.digits >= kDataDigits);
    damage.uncertain = !damage.unreadable;
    // A data record's head read as written is damage in any gap (noise may
    // have changed its offset, as it may the checksum of an unreadable
    // record); one whose type noise changed, only where it names a place in the gap.
    damage.head = damage.unreadable || type_damaged ? data_head(head) : std::nullopt;
    damage.fills_nothing = head.size() >= 4 && head[3] >= 0x01 && head[3] <= 0x05 && head[0] == kTypeCount[head[3]];
    damage.address_head = damage.fills_nothing && (head[3] == 0x02 || head[3] == 0x04);
    damage.may_be_address = shape.digits <= kAddressDigits || damage.address_head;
}

// Where a whole record was found in a line: its digits, and the colon before them.
struct Span {
    size_t begin, end;
};

// The whole records of a line: after a colon, or where a run of hex digits
// begins (noise of up to four hex digits may stand before the record's own).
std::vector<Span> whole_records(std::string_view line, std::vector<std::vector<uint8_t>>& records) {
    std::vector<Span> found;
    for (size_t i = 0; i < line.size();) {
        bool colon = line[i] == ':';
        if (!colon && !is_hex(line[i])) {
            ++i;
            continue;
        }
        size_t begin = colon ? i + 1 : i, run = hex_run(line, begin);
        for (size_t skip = 0; skip <= 4 && skip + 10 <= run; ++skip) {
            // The record's length is the one its count gives: text joined
            // after it may begin with hex digits.
            size_t length = 2 * (hex_byte(line, begin + skip) + 5u);
            if (skip + length > run) continue;
            auto record = whole_record(line.substr(begin + skip, length));
            // A data record of no bytes fills nothing: ten zeros are no record found.
            if (!record || (begin + skip > 1 && (*record)[0] == 0 && (*record)[3] == 0x00)) continue;
            found.push_back({skip == 0 && colon ? i : begin + skip, begin + skip + length});
            records.push_back(*record);
            break;
        }
        i = !found.empty() && found.back().end > i ? found.back().end : run > 0 ? begin + run : i + 1;
    }
    return found;
}

// A line that holds whole records: the sound one it begins with is placed;
// record text besides them is a broken record before the first (a colon,
// or more hex digits than noise leaves, where the line begins; not console
// text), or anything after one.
void text_around_records(std::string_view line, const std::vector<Span>& found, RecordDamage& damage) {
    // Not one that hex digits follow: those may be its own, shifted by noise.
    if (found.front().begin == 0 && line[0] == ':' && (found.front().end == line.size() || !is_hex(line[found.front().end]))) {
        damage.first = damage.whole.front();
        damage.whole.erase(damage.whole.begin());
    }
    size_t digits = 0;
    std::string_view before = line.substr(0, found.front().begin);
    Shape shape = shape_of(before);
    if ((!before.empty() && before[0] == ':') ||
        (shape.digits > 4 && record_like(shape) && !find_register_entry(before))) {
        damage.unreadable = true;
        digits += shape.digits;
    }
    for (size_t k = 0; k < found.size(); ++k) {
        size_t end = k + 1 < found.size() ? found[k + 1].begin : line.size();
        if (end == found[k].end) continue;
        damage.unreadable = true;
        digits += shape_of(line.substr(found[k].end, end - found[k].end)).digits;
    }
    damage.may_be_address = damage.unreadable && digits <= kAddressDigits;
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

int parse_hex_record(std::string_view line, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (line.empty() || line[0] != ':') return -1;
    size_t digits = hex_run(line, 1);
    bytes = decode(line.substr(1, digits), kMaxRecordBytes + 1);
    if (bytes.size() < 4) return -1;
    return sound_bytes(bytes) ? 0 : kDamagedRecord;
}

RecordDamage find_record_damage(std::string_view line) {
    line = strip_line_end(line);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    RecordDamage damage;
    if (line.empty()) return damage;
    std::vector<Span> found = whole_records(line, damage.whole);
    if (!found.empty()) {
        text_around_records(line, found, damage);
        return damage;
    }
    bool register_line = find_register_entry(line).has_value();
    // A record's colon, after up to four characters of noise.
    size_t colon = line.find(':');
    size_t before_colon = 0;
    for (size_t i = 0; i < colon && i < line.size(); i = char_end(line, i)) ++before_colon;
    if (colon != std::string_view::npos && before_colon <= 4) {
        if (colon == 0 || !register_line) colon_text(line, colon, damage);
        // Else a colon of the noise before a record that lost its own.
        if (colon == 0 || damage.unreadable || damage.uncertain || register_line) return damage;
    }
    // The colon lost: hex digits where a record's head would be (a run of
    // at least six, or one that ends the line, after up to four characters
    // of noise; as many digits as a data record keeps after up to eight, as
    // two damages leave, in a line with no colon), or a line that begins
    // with its longest run of hex digits.
    size_t longest = 0, longest_at = 0, before = 0;  // characters before, a shorter run of digits one
    size_t noise_before = 0;                         // the characters before that are no hex digits
    bool head_place = false, no_colon = colon == std::string_view::npos;
    for (size_t i = 0; i < line.size(); ++before) {
        size_t run = hex_run(line, i);
        head_place = head_place || (run > 0 && before <= 4 && (run >= 6 || i + run == line.size())) ||
                     (run >= kDataDigits && noise_before <= 8 && no_colon);
        if (run == 0) ++noise_before;
        if (run > longest) {
            longest = run;
            longest_at = i;
        }
        i = run > 0 ? i + run : char_end(line, i);
    }
    Shape shape = shape_of(line, kRecordWindow);
    head_place = head_place || (longest > 0 && longest_at == 0);
    if (head_place && record_like(shape) && !register_line) {
        damage.uncertain = true;
        damage.may_be_address = shape.digits <= kAddressDigits;
    }
    return damage;
}

int Mem::LoadHexLine(const std::string& line) {
    RecordDamage damage = find_record_damage(line);
    int type = damage.first.empty() ? -1 : LoadRecord(damage.first);
    if (damage.damaged()) {
        LOG_ERR("bad hex line: %s", printable(line).c_str());
        for (const std::vector<uint8_t>& record : damage.whole) DropRecord(record);
        if (damage.unreadable) DropUnreadableRecord(damage);
        hex_in_file_ = true;
        file_ended_ = false;
    } else if (damage.uncertain) {
        HoldUncertainLine(printable(line), damage);
    } else if (type >= 0) {
        hex_in_file_ = true;
        file_ended_ = type == 0x01;
    }
    return type >= 0 ? 0 : -1;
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
    regs.state[target == &regs.pc ? kRegPc : target == &regs.msp ? kRegMsp : target == &regs.psp ? kRegPsp : kRegControl] =
        RegisterState::Given;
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

const char* register_name(Register r) {
    static const char* const names[kRegisterCount] = {"PC", "MSP", "PSP", "CTL"};
    return names[r];
}

std::string RegisterSet::Cause(Register r) const {
    if (state[r] == RegisterState::Absent) return std::string("the dump gives no ") + register_name(r);
    return why[r];
}

void merge_registers(const RegisterSet& dump, RegisterSet& command) {
    for (int i = 0; i < kRegisterCount; ++i) {
        Register r = static_cast<Register>(i);
        if (command.value(r) != 0) {
            command.state[r] = RegisterState::Given;
            command.why[r].clear();
            continue;
        }
        command.value(r) = dump.value(r);
        command.state[r] = dump.state[r];
        command.why[r] = dump.why[r];
    }
}

}  // namespace elfscope
