#include "dump_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "dump_line_scan.h"
#include "log.h"
#include "mem.h"
#include "settings.h"
#include "text_util.h"

namespace elfscope {

namespace {

// A record holds its count, offset, type, at most 95 data bytes and the checksum.
constexpr size_t kMaxRecordBytes = 100;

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
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// The line without its line end and the blanks around it.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || is_blank(line.back())))
        line.remove_suffix(1);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    return line;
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

}  // namespace

std::optional<size_t> assertion_file_start(std::string_view line) {
    static constexpr std::string_view kTag = "[ASSERTION]";
    if (line.substr(0, kTag.size()) != kTag) return std::nullopt;
    size_t p = kTag.size();
    while (p < line.size() && is_blank(line[p])) ++p;
    if (p == line.size() || line[p] != '@') return std::nullopt;
    ++p;
    while (p < line.size() && is_blank(line[p])) ++p;
    return p;
}

namespace {

// "[ASSERTION] @ file:line" and nothing else.
bool is_assertion_line(std::string_view line) {
    const std::optional<size_t> file = assertion_file_start(line);
    if (!file) return false;
    size_t colon = line.find(':', *file);
    if (colon == std::string_view::npos || colon == *file) return false;
    size_t digits = colon + 1, end = digits;
    while (end < line.size() && is_digit(line[end])) ++end;
    return end > digits && end == line.size();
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

}  // namespace

int parse_hex_record(std::string_view line, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (line.empty() || line[0] != ':') return -1;
    size_t digits = hex_run(line, 1);
    bytes = decode(line.substr(1, digits), kMaxRecordBytes + 1);
    if (bytes.size() < 4) return -1;
    return sound_bytes(bytes) ? 0 : kDamagedRecord;
}

namespace {

// The bytes of a line without blanks around it that is one sound record.
std::optional<std::vector<uint8_t>> sound_record_text(std::string_view line) {
    // The shortest record has five bytes.
    if (line.size() < 11 || line.size() % 2 == 0 || line[0] != ':' || hex_run(line, 1) + 1 != line.size())
        return std::nullopt;
    std::vector<uint8_t> bytes;
    if (parse_hex_record(line, bytes) != 0) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::vector<uint8_t>> sound_record_line(std::string_view line) {
    return sound_record_text(trimmed(line));
}

std::string printable_line(std::string_view line) {
    return escape_chars(
        line, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t'; },
        "\\x%02x");
}

bool is_whole_register_line(std::string_view line) {
    line = trimmed(line);
    size_t p = 0;
    while (p < line.size() && is_capital(line[p])) ++p;
    const std::string_view name = line.substr(0, p);
    if (name != "PC" && name != "MSP" && name != "PSP" && name != "CTL") return false;
    if (p == line.size() || line[p] != ':') return false;
    size_t blanks = ++p;
    while (p < line.size() && is_blank(line[p])) ++p;
    return p > blanks && hex_run(line, p) == 8 && p + 8 == line.size();
}

bool is_whole_assertion_line(std::string_view line) { return is_assertion_line(trimmed(line)); }

int Mem::LoadHexLine(std::string_view line, uint64_t number) {
    line_ = number != 0 ? static_cast<uint32_t>(number) : line_ + 1;
    std::string_view text = trimmed(line);
    if (text.empty()) return -1;
    if (text[0] != ':' && !in_records_) {
        // Console text; after a sound end record it stands between the
        // records if more follow in this file. Before the file's first
        // record, or after an end record, it stands where the extended
        // address of the records that rest on the base in force may have
        // been.
        if (file_ended_)
            HoldText(line);
        else
            text_before_records_ = current_line();
        DoubtBase(false);
        return -1;
    }
    TakeHeldText();
    if (std::optional<std::vector<uint8_t>> record = sound_record_text(text)) {
        in_records_ = true;
        LoadRecord(*record, text);
        return 0;
    }
    // The first line that begins with ':' opens the records; after a sound
    // end record only a sound record opens them again.
    if (!file_ended_) in_records_ = true;
    Damaged(line);
    return kDamagedLine;
}

namespace {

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
    if (!parse_hex_u32(entry->value, value)) return false;  // the loader tells it as a bad register line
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

namespace {

// What the lines of one dump file tell of each register a walk reads (see
// RegisterState for when a line names a register and when its value is whole).
class RegisterLines {
public:
    // True when the line names a register whose value it does not give
    // whole; a damaged line (damaged) gives none whole.
    // path, number, line: the line's file, number and text, named as
    // "FILE:LINE `TEXT`".
    bool Note(const std::vector<DumpLineScan::Mention>& mentions, bool damaged, const std::string& path,
              uint64_t number, std::string_view line) {
        bool bad = false;
        for (const DumpLineScan::Mention& m : mentions) {
            Seen& seen = seen_[m.reg];
            seen.named = true;
            if (damaged || !m.whole) {
                if (!seen.damaged)
                    seen.why = "the dump's line " + path + ":" + std::to_string(number) + " `" +
                               printable_line(strip_line_end(line)) + "` gives no whole value of " +
                               register_name(m.reg);
                seen.damaged = true;
                bad = true;
                continue;
            }
            if (std::find(seen.values.begin(), seen.values.end(), m.value) != seen.values.end()) continue;
            // A few values tell the conflict; more are only counted.
            if (seen.values.size() < kValuesTold)
                seen.values.push_back(m.value);
            else
                seen.more_values = true;
        }
        return bad;
    }
    // The states the file leaves: a register it names takes the state of
    // this file's lines (a later file wins, as its records do).
    void Apply(RegisterSet& regs) const {
        for (int i = 0; i < kRegisterCount; ++i) {
            const Seen& seen = seen_[i];
            std::string name = register_name(static_cast<Register>(i));
            if (!seen.named) continue;
            if (seen.damaged) {
                regs.state[i] = RegisterState::Damaged;
                regs.why[i] = seen.why;
            } else if (seen.values.size() > 1) {
                regs.state[i] = RegisterState::Conflicting;
                std::string values;
                for (uint32_t v : seen.values) values += format_hex8(values.empty() ? "" : ", ", v);
                if (seen.more_values) values += ", ...";
                regs.why[i] = "the dump's lines give " + name + " different values (" + values + ")";
            } else {
                regs.state[i] = RegisterState::Given;
                regs.why[i].clear();
            }
        }
    }

private:
    static constexpr size_t kValuesTold = 4;
    static std::string format_hex8(const char* before, uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%08X", before, v);
        return text;
    }
    struct Seen {
        bool named = false, damaged = false;
        std::vector<uint32_t> values;  // the first few whole values, each once
        bool more_values = false;      // and further ones
        std::string why;               // the first line that names it damaged
    };
    std::array<Seen, kRegisterCount> seen_;
};

// "bad register line" messages a dump file shows before it only counts them.
constexpr uint64_t kBadRegisterLinesTold = 300;

// The line read as UTF-16 text of ASCII characters (its NUL bytes and a
// byte-order mark dropped) is a sound record.
bool utf16_record(std::string_view line) {
    if (line.find('\0') == std::string_view::npos) return false;
    std::string text;
    for (char c : line)
        if (c != '\0' && c != '\xFF' && c != '\xFE') text += c;
    return sound_record_line(text).has_value();
}

}  // namespace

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
    // No chip's memory comes near the bound as text. A line longer than a
    // piece is read in pieces, each a line of its own: noise of any width
    // costs its place, not the file.
    auto too_large = [&] {
        std::fclose(f);
        LOG_ERR("dump file %s is larger than 64 MiB: no memory dump is that large", path.c_str());
        return false;
    };
    if (have_stat && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxInputTextBytes) return too_large();
    log_printf(LOG_TAG_PROGRESS "loading %s", path.c_str());
    log_printf("\n");
    mem().BeginDumpFile(path);
    // Each line is judged whole as it streams in pieces: only its head and a
    // small state are kept, whatever its length.
    TextLines reader(f, DumpLineScan::kHead);
    std::string piece;
    DumpLineScan scan;
    int records = 0;
    RegisterLines register_lines;
    uint64_t bad_register_lines = 0;
    bool utf16 = false;
    LineRef damaged_in_records;  // the first damaged line inside the records
    auto judge = [&](uint64_t number) {
        if (scan.blank()) return;
        const std::string& line = scan.text();
        // Only a file without records is told as UTF-16.
        if (records == 0 && !utf16) utf16 = utf16_record(line);
        const std::string_view text = trimmed(line);
        if (text.empty()) return;
        // Register and assertion lines are read wherever they stand; any
        // other line inside the records is a record or damage.
        const bool colon = text[0] == ':';
        const bool whole = !colon && ((!scan.long_line() && is_whole_register_line(text)) || scan.whole_assertion());
        const int kind = whole ? -1 : mem().LoadHexLine(line, number);
        if (kind == 0) {
            ++records;
            return;
        }
        const bool damaged = kind == Mem::kDamagedLine;
        if (damaged && mem().in_records() && !damaged_in_records) damaged_in_records = mem().current_line();
        // No assertion or register line: both have a colon.
        if (!scan.has_colon()) return;
        // A register line that is not whole is capture damage too: told, and
        // its register is left unknown. A damaged line gives no register.
        if (register_lines.Note(scan.mentions(), damaged, path, number, line) &&
            bad_register_lines++ < kBadRegisterLinesTold)
            LOG_ERR("bad register line: %s", printable_line(strip_line_end(line)).c_str());
        if (colon) return;
        bool assertion = false;
        if (!scan.long_line()) {
            assertion = check_assertion_line(line);
        } else if (const auto& place = scan.assertion()) {
            LOG_INFO("ASSERTION found, more info: %s?q=%s", settings().assertion_page.c_str(),
                     assertion_query(place->first, place->second).c_str());
            assertion = true;
        }
        bool given = false;
        if (!assertion && !damaged) {
            if (auto reg = scan.first_register()) {
                regs.value(reg->first) = reg->second;
                regs.read_from_dump = given = true;
            }
        }
        if (assertion || given) ++records;
    };
    bool open = false;
    uint64_t number = 0;
    while (reader.Next(piece)) {
        // A device or a pipe has no size to test before: it is counted as read.
        if (reader.bytes_read() > kMaxInputTextBytes) return too_large();
        if (open && reader.line_number() != number) judge(number), open = false;
        if (!open) {
            scan.Begin();
            number = reader.line_number();
            open = true;
        }
        scan.Feed(piece);
        if (piece.back() == '\n') judge(number), open = false;
    }
    if (open) {
        scan.Finish();
        judge(number);
    }
    mem().EndDumpFile();
    if (bad_register_lines > kBadRegisterLinesTold)
        LOG_ERR("%llu more bad register lines in %s, not shown",
                static_cast<unsigned long long>(bad_register_lines - kBadRegisterLinesTold), path.c_str());
    register_lines.Apply(regs);
    // A register that no line of the dumps names, where a damaged line
    // stands inside the records: that line may have been its register line.
    if (damaged_in_records) {
        for (int i = 0; i < kRegisterCount; ++i) {
            if (regs.state[i] != RegisterState::Absent) continue;
            regs.state[i] = RegisterState::Damaged;
            regs.why[i] = std::string("the dump gives no whole line of ") + register_name(static_cast<Register>(i)) +
                          "; the damaged line " + mem().LineText(damaged_in_records) + " may have held it";
        }
    }
    if (std::ferror(f)) error = errno != 0 ? errno : EIO;
    std::fclose(f);
    if (error != 0) {
        LOG_ERR("cannot read dump file %s: %s", path.c_str(), std::strerror(error));
        return false;
    }
    if (records == 0 && utf16) {
        LOG_ERR(
            "dump file %s is UTF-16 text: no record is found in it as it is; save the capture as UTF-8 or ASCII "
            "text",
            path.c_str());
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
