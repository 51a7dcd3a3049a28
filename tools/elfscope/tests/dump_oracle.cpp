#include "dump_oracle.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <unistd.h>

#include "mem.h"
#include "test_support.h"

namespace elfscope_test {

namespace {

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool letter(char c) { return upper_letter(c) || (c >= 'a' && c <= 'z'); }
bool blank(char c) { return c == ' ' || c == '\t'; }

const char* const kRegisterNames[elfscope::kRegisterCount] = {"PC", "MSP", "PSP", "CTL"};

// Whether the count and type read from eight digits make a record head.
bool record_head(uint8_t count, uint8_t type) {
    switch (type) {
        case 0x00: return count >= 1;
        case 0x01: return count == 0;
        case 0x02:
        case 0x04: return count == 2;
        case 0x03:
        case 0x05: return count == 4;
        default: return false;
    }
}

uint8_t byte_at(std::string_view digits, size_t at) {
    return static_cast<uint8_t>(hex_value(digits[at]) * 16 + hex_value(digits[at + 1]));
}

// The places where a line names the register: its name and a colon, with no
// capital letter before it (a longer name would hold it).
std::vector<size_t> mentions(std::string_view line, std::string_view name) {
    std::vector<size_t> at;
    for (size_t p = line.find(name); p != std::string_view::npos; p = line.find(name, p + 1))
        if (p + name.size() < line.size() && line[p + name.size()] == ':' && (p == 0 || !upper_letter(line[p - 1])))
            at.push_back(p);
    return at;
}

// The value of a whole register line of the name ("NAME: 8 hex digits"), as written.
bool clean_register_line(std::string_view line, std::string_view name, std::string& value) {
    size_t p = 0;
    while (p < line.size() && line[p] == ' ') ++p;
    if (line.substr(p, name.size()) != name || p + name.size() >= line.size() || line[p + name.size()] != ':')
        return false;
    p += name.size() + 1;
    size_t blanks = p;
    while (p < line.size() && blank(line[p])) ++p;
    if (p == blanks) return false;
    size_t digits = p;
    while (p < line.size() && hex_digit(line[p])) ++p;
    if (p - digits != 8) return false;
    value = std::string(line.substr(digits, 8));
    while (p < line.size() && blank(line[p])) ++p;
    return p == line.size();
}

std::vector<std::string> pieces_of(std::string_view text) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            pieces.emplace_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    return pieces;
}

std::string format_u32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

uint32_t hex_u32(std::string_view digits) {
    uint32_t v = 0;
    for (char c : digits) v = v * 16 + static_cast<uint32_t>(hex_value(c));
    return v;
}

}  // namespace

std::vector<FamilyRegion> family_regions(const std::string& series) {
    if (series.find("alder") != std::string::npos) return {{0x20000000, 0x10000}, {0x400A0000, 0x10000}};
    if (series.find("birch") != std::string::npos) return {{0x20000000, 0x14000}, {0x40120000, 0x8000}};
    return {};
}

std::vector<std::string> capture_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.substr(begin, i - begin));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    if (begin < text.size()) lines.emplace_back(text.substr(begin));
    return lines;
}

std::vector<uint8_t> sound_record(std::string_view line) {
    size_t p = 0;
    while (p < line.size() && line[p] == ' ') ++p;
    if (p == line.size() || line[p] != ':') return {};
    size_t end = line.size();
    while (end > p && blank(line[end - 1])) --end;
    std::string_view digits = line.substr(p + 1, end - p - 1);
    if (digits.size() < 10 || digits.size() % 2 != 0) return {};
    std::vector<uint8_t> b;
    uint8_t sum = 0;
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (!hex_digit(digits[i]) || !hex_digit(digits[i + 1])) return {};
        b.push_back(byte_at(digits, i));
        sum = static_cast<uint8_t>(sum + b.back());
    }
    if (sum != 0 || b[0] + 5u != b.size() || !(record_head(b[0], b[3]) || (b[3] == 0 && b[0] == 0))) return {};
    return b;
}

bool is_register_line(std::string_view line) {
    size_t p = 0;
    while (p < line.size() && line[p] == ' ') ++p;
    if (p == line.size() || !letter(line[p])) return false;
    while (p < line.size() && (letter(line[p]) || (line[p] >= '0' && line[p] <= '9'))) ++p;
    if (p == line.size() || line[p] != ':') return false;
    size_t blanks = ++p;
    while (p < line.size() && blank(line[p])) ++p;
    size_t digits = p;
    while (p < line.size() && hex_digit(line[p])) ++p;
    if (digits == blanks || p == digits) return false;
    while (p < line.size() && blank(line[p])) ++p;
    return p == line.size();
}

bool is_assertion_line(std::string_view line) {
    size_t p = 0;
    while (p < line.size() && line[p] == ' ') ++p;
    const std::string_view tag = "[ASSERTION]";
    if (line.substr(p, tag.size()) != tag) return false;
    p += tag.size();
    while (p < line.size() && blank(line[p])) ++p;
    if (p == line.size() || line[p] != '@') return false;
    ++p;
    while (p < line.size() && blank(line[p])) ++p;
    size_t file = p;
    while (p < line.size() && line[p] != ':') ++p;
    if (p == file || p == line.size()) return false;
    size_t number = ++p;
    while (p < line.size() && line[p] >= '0' && line[p] <= '9') ++p;
    if (p == number) return false;
    while (p < line.size() && blank(line[p])) ++p;
    return p == line.size();
}

bool holds_record_evidence(std::string_view line) {
    if (is_register_line(line) || is_assertion_line(line)) return false;
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if (line[i] == ':' && hex_digit(line[i + 1])) return true;
    for (size_t i = 0; i < line.size();) {
        if (!hex_digit(line[i])) {
            ++i;
            continue;
        }
        size_t run = i;
        while (i < line.size() && hex_digit(line[i])) ++i;
        for (size_t s = run; s + 8 <= i; ++s)
            if (record_head(byte_at(line, s), byte_at(line, s + 6))) return true;
    }
    return false;
}

bool names_walk_register(std::string_view line) {
    for (const char* name : kRegisterNames)
        if (!mentions(line, name).empty()) return true;
    return false;
}

ByteModel expected_image(const std::string& series, std::string_view text) {
    ByteModel m;
    m.regions = family_regions(series);
    std::vector<std::vector<uint8_t>> written;
    std::vector<bool> entered(m.regions.size(), false);
    for (const FamilyRegion& r : m.regions) {
        m.value.emplace_back(r.size, 0);
        written.emplace_back(r.size, 0);
    }
    uint32_t base = 0;
    bool place_known = true, unplaced = false, any_record = false, ended = false;
    uint64_t last_end = 0;  // of the last data record placed
    for (const std::string& line : capture_lines(text)) {
        std::vector<uint8_t> b = sound_record(line);
        if (b.empty()) continue;
        any_record = true;
        ended = b[3] == 0x01;
        if (b[3] == 0x04) {
            base = static_cast<uint32_t>(b[4] << 8 | b[5]) << 16;
            place_known = true;
        } else if (b[3] == 0x02) {
            place_known = false;
        } else if (b[3] == 0x00 && b[0] > 0) {
            if (!place_known) {
                unplaced = true;
                continue;
            }
            uint64_t address = static_cast<uint64_t>(base) + (b[1] << 8 | b[2]);
            for (size_t r = 0; r < m.regions.size(); ++r) {
                uint64_t begin = m.regions[r].base, end = begin + m.regions[r].size;
                if (address < begin || address + b[0] > end) continue;
                for (size_t i = 0; i < b[0]; ++i) {
                    m.value[r][address - begin + i] = b[4 + i];
                    written[r][address - begin + i] = 1;
                }
                entered[r] = true;
                last_end = address + b[0];
            }
        }
    }
    bool cut = any_record && !ended;
    for (size_t r = 0; r < m.regions.size(); ++r) {
        m.state.emplace_back(m.regions[r].size, ByteState::Unknown);
        for (size_t i = 0; i < m.regions[r].size; ++i) {
            uint64_t address = m.regions[r].base + i;
            if (written[r][i])
                m.state[r][i] = ByteState::Given;
            else if (entered[r] && !unplaced && !(cut && address >= last_end))
                m.state[r][i] = ByteState::LeftOut;
        }
    }
    return m;
}

std::string damaged_text(const std::vector<std::string>& lines, const std::string& end, const DamagedCapture& d) {
    std::string text;
    size_t size = 0;
    for (const std::string& line : lines) size += line.size() + end.size();
    text.reserve(size + 4096);
    size_t part = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (part < d.parts.size() && d.parts[part].first == i) {
            text.append(d.parts[part].text).append(end);
            i = d.parts[part++].last;
            continue;
        }
        text.append(lines[i]).append(end);
    }
    return text;
}

// Whether the piece is a whole register line whose value no line of the part
// gave that register: a damage that left another sound line, nothing to see.
static bool another_register_value(const std::vector<std::string>& lines, const Replacement& part,
                                   const std::string& piece) {
    for (const char* name : kRegisterNames) {
        std::string value;
        if (!clean_register_line(piece, name, value)) continue;
        for (size_t i = part.first; i <= part.last; ++i) {
            std::string source;
            if (clean_register_line(lines[i], name, source) && source == value) return false;
        }
        return true;
    }
    return false;
}

CaseClass classify(const std::vector<std::string>& lines, const DamagedCapture& d) {
    bool no_trace = false;
    for (const Replacement& part : d.parts) {
        std::vector<std::vector<uint8_t>> sources;  // the sound records the part's lines were
        for (size_t i = part.first; i <= part.last; ++i) sources.push_back(sound_record(lines[i]));
        std::vector<bool> survived(sources.size(), false);
        bool evidence = false;
        for (const std::string& piece : pieces_of(part.text)) {
            if (another_register_value(lines, part, piece)) return CaseClass::AnotherSound;
            std::vector<uint8_t> b = sound_record(piece);
            if (b.empty()) {
                evidence = evidence || holds_record_evidence(piece);
                continue;
            }
            auto same = std::find(sources.begin(), sources.end(), b);
            if (same == sources.end()) return CaseClass::AnotherSound;
            survived[static_cast<size_t>(same - sources.begin())] = true;
        }
        for (size_t s = 0; s < sources.size(); ++s)
            if (!sources[s].empty() && !survived[s] && sources[s][3] != 0x01 && !evidence) no_trace = true;
    }
    return no_trace ? CaseClass::NoTrace : CaseClass::Checked;
}

RegisterExpectations register_expectations(const std::vector<std::string>& lines, const DamagedCapture& d) {
    RegisterExpectations out;
    for (int r = 0; r < elfscope::kRegisterCount; ++r) {
        const std::string name = kRegisterNames[r];
        RegisterExpectation& e = out[r];
        e.checked = true;
        std::set<std::string> whole;
        bool broken = false, touched = false;
        auto in_part = [&](size_t i) {
            for (const Replacement& p : d.parts)
                if (i >= p.first && i <= p.last) return true;
            return false;
        };
        for (size_t i = 0; i < lines.size(); ++i) {
            if (in_part(i) || mentions(lines[i], name).empty()) continue;
            std::string value;
            if (clean_register_line(lines[i], name, value))
                whole.insert(value);
            else
                e.checked = false;
        }
        for (const Replacement& part : d.parts) {
            std::vector<std::string> source_values;
            for (size_t i = part.first; i <= part.last; ++i) {
                if (mentions(lines[i], name).empty()) continue;
                std::string value;
                if (!clean_register_line(lines[i], name, value)) e.checked = false;
                source_values.push_back(value);
            }
            std::set<std::string> matched;
            bool named = false;  // a line of the register keeps its name
            for (const std::string& piece : pieces_of(part.text)) {
                for (size_t at : mentions(piece, name)) {
                    named = named || !source_values.empty();
                    size_t p = at + name.size() + 1, blanks = p;
                    while (p < piece.size() && blank(piece[p])) ++p;
                    size_t digits = p;
                    while (p < piece.size() && hex_digit(piece[p])) ++p;
                    std::string value = piece.substr(digits, p - digits);
                    if (digits > blanks && std::count(source_values.begin(), source_values.end(), value) > 0) {
                        whole.insert(value);
                        matched.insert(value);
                    } else if (!source_values.empty() || (digits > blanks && p > digits)) {
                        // A line of the register that is not whole, or noise
                        // that reads as an entry of it with a value.
                        broken = true;
                    }
                }
            }
            touched = touched || named || !source_values.empty();
            for (const std::string& value : source_values)
                if (matched.count(value) == 0 && named) broken = true;
        }
        if (broken) {
            e.damaged = e.conflicting = true;
            continue;
        }
        e.damaged = touched;
        if (whole.size() >= 2) {
            e.conflicting = true;
        } else if (whole.size() == 1) {
            e.given = true;
            e.value = hex_u32(*whole.begin());
        } else {
            e.absent = true;
        }
    }
    return out;
}

LoadedCapture load_capture(const std::string& series, const std::string& text, bool keep_output) {
    static TempDir dir;
    const std::string path = dir / "capture.txt", out_path = dir / "output.txt";
    write_file(path, text);
    elfscope::Mem& mem = elfscope::mem();
    mem.Reset();
    mem.SetupFamilyRegions(series);
    LoadedCapture loaded;
    {
        std::fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        int sink =
            keep_output ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : open("/dev/null", O_WRONLY);
        dup2(sink, STDOUT_FILENO);
        close(sink);
        elfscope::load_dump_file(path, loaded.registers);
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (keep_output) loaded.output = read_file(out_path);
    ByteModel& m = loaded.bytes;
    for (const auto& region : mem.regions()) {
        const uint64_t base = region->base;
        m.regions.push_back({region->base, region->size});
        m.value.push_back(region->data);
        std::vector<ByteState> state(region->size, ByteState::Given);
        auto mark = [&](uint64_t begin, uint64_t end, ByteState s) {
            begin = std::max(begin, base);
            end = std::min(end, base + region->size);
            for (uint64_t a = begin; a < end; ++a) {
                state[a - base] = s;
                if (s == ByteState::LeftOut) m.value.back()[a - base] = 0;
            }
        };
        for (const elfscope::AddressRange& run : mem.UnwrittenIn(region->base, region->size))
            mark(run.begin, run.end, ByteState::LeftOut);
        for (const elfscope::UnknownRun& run : mem.UnknownIn(region->base, region->size))
            mark(run.range.begin, run.range.end, ByteState::Unknown);
        m.state.push_back(std::move(state));
    }
    mem.Reset();
    return loaded;
}

void RuleFaults::add(int rule, const std::string& text) {
    if (count[rule]++ == 0) first[rule] = text;
}

std::string RuleFaults::Text() const {
    std::string text;
    for (int rule = 1; rule <= 4; ++rule)
        if (count[rule] != 0)
            text += "(" + std::to_string(rule) + ") " + first[rule] +
                    (count[rule] > 1 ? " [and " + std::to_string(count[rule] - 1) + " more]" : "") + "\n";
    return text;
}

namespace {

std::string byte_text(ByteState state, uint8_t value) {
    char text[40];
    switch (state) {
        case ByteState::Given: std::snprintf(text, sizeof text, "given 0x%02X", value); break;
        case ByteState::LeftOut: std::snprintf(text, sizeof text, "left out (0)"); break;
        case ByteState::Unknown: std::snprintf(text, sizeof text, "unknown"); break;
    }
    return text;
}

std::string byte_fault(uint64_t address, const char* said, ByteState got, uint8_t got_value, ByteState want,
                       uint8_t want_value) {
    char text[160];
    std::snprintf(text, sizeof text, "@%08llx: %s %s, the intact capture: %s", static_cast<unsigned long long>(address),
                  said, byte_text(got, got_value).c_str(), byte_text(want, want_value).c_str());
    return text;
}

bool same_regions(const ByteModel& a, const ByteModel& b, RuleFaults& faults, int rule) {
    bool same = a.regions.size() == b.regions.size();
    for (size_t r = 0; same && r < a.regions.size(); ++r)
        same = a.regions[r].base == b.regions[r].base && a.regions[r].size == b.regions[r].size;
    if (!same) faults.add(rule, "the image has other regions than the family's");
    return same;
}

}  // namespace

void check_damaged_bytes(const ByteModel& intact, const ByteModel& loaded, RuleFaults& faults) {
    if (!same_regions(intact, loaded, faults, 1)) return;
    for (size_t r = 0; r < intact.regions.size(); ++r)
        for (size_t i = 0; i < intact.regions[r].size; ++i) {
            ByteState want = intact.state[r][i], got = loaded.state[r][i];
            uint8_t want_value = intact.value[r][i], got_value = loaded.value[r][i];
            uint64_t address = intact.regions[r].base + i;
            if (got != ByteState::Unknown && (want == ByteState::Unknown || got_value != want_value))
                faults.add(1, byte_fault(address, "the reader's image:", got, got_value, want, want_value));
            if (want == ByteState::Given && got != ByteState::Unknown &&
                !(got == ByteState::Given && got_value == want_value))
                faults.add(2, byte_fault(address, "the reader's image:", got, got_value, want, want_value));
        }
}

void check_same_bytes(const ByteModel& intact, const ByteModel& loaded, RuleFaults& faults) {
    if (!same_regions(intact, loaded, faults, 3)) return;
    for (size_t r = 0; r < intact.regions.size(); ++r)
        for (size_t i = 0; i < intact.regions[r].size; ++i) {
            ByteState want = intact.state[r][i], got = loaded.state[r][i];
            if (want != got || intact.value[r][i] != loaded.value[r][i])
                faults.add(3, byte_fault(intact.regions[r].base + i, "the reader's image:", got, loaded.value[r][i],
                                         want, intact.value[r][i]));
        }
}

void check_registers(const RegisterExpectations& expected, const elfscope::RegisterSet& loaded, RuleFaults& faults) {
    static const char* const kStates[] = {"Absent", "Given", "Damaged", "Conflicting"};
    for (int r = 0; r < elfscope::kRegisterCount; ++r) {
        const RegisterExpectation& e = expected[r];
        if (!e.checked) continue;
        auto reg = static_cast<elfscope::Register>(r);
        elfscope::RegisterState state = loaded.state[r];
        bool ok = (state == elfscope::RegisterState::Absent && e.absent) ||
                  (state == elfscope::RegisterState::Given && e.given && loaded.value(reg) == e.value) ||
                  (state == elfscope::RegisterState::Damaged && e.damaged) ||
                  (state == elfscope::RegisterState::Conflicting && e.conflicting);
        if (ok) continue;
        std::string got = kStates[static_cast<int>(state)];
        if (state == elfscope::RegisterState::Given) got += " " + format_u32(loaded.value(reg));
        std::string allowed;
        if (e.absent) allowed += " or Absent";
        if (e.given) allowed += " or Given " + format_u32(e.value);
        if (e.damaged) allowed += " or Damaged";
        if (e.conflicting) allowed += " or Conflicting";
        faults.add(4, std::string(kRegisterNames[r]) + ": " + got + ", expected " + allowed.substr(4));
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        char esc[8];
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace elfscope_test
