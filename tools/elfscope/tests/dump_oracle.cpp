/*
 * Serves as the test oracle for reading Intel HEX dump captures, with or without damage. It parses
 * the text: sound records, whole and broken register lines, assertion lines and console text. From
 * the intact layout it predicts the byte image and registers the reader should produce. For a
 * damaged capture, damaged_files splices each replacement into the layout, re-splits the text, and
 * marks which lines are damaged and which stand among the records. judge_capture turns that into
 * allowed register states and bytes whose place is sure. load_capture runs the real reader on the
 * texts through the global elfscope::mem(), and check_rules or check_same compare the result,
 * counting faults per rule in RuleFaults.
 */
#include "dump_oracle.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "mem.h"
#include "test_support.h"

namespace elfscope_test {

// The order gives each register its index reg everywhere in this file. A line names a register by
// its name followed directly by a colon.
const char* const kRegisterNames[kRegisters] = {"PC", "MSP", "PSP", "CTL"};

namespace {

// Accepts digits of either case, so "d9" and "D9" decode alike.
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Meaningful only for a character hex_digit accepts: OR-ing 0x20 turns 'A'..'F' into 'a'..'f', so
// 'D' gives 13 just as 'd' does.
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool capital(char c) { return c >= 'A' && c <= 'Z'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// Only spaces are skipped, not tabs, so a tab before the colon or register name makes the line
// neither a record nor a whole register line.
size_t after_spaces(std::string_view line) {
    size_t p = 0;
    while (p < line.size() && line[p] == ' ') ++p;
    return p;
}

// Callers pass exactly eight checked digits, so the value always fits; the value is built most
// significant digit first.
uint32_t hex_u32(std::string_view digits) {
    uint32_t v = 0;
    for (char c : digits) v = v * 16 + static_cast<uint32_t>(hex_value(c));
    return v;
}

// Formats 0x20001000 as "0x20001000", ten characters plus the terminator in a sixteen-byte buffer.
std::string format_u32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

// The series is matched by substring, so any name containing "alder" gets the two alder regions,
// for example 0x20000000 to 0x20010000. Any other series gets no region, and every byte model
// built on it is then empty.
std::vector<FamilyRegion> family_regions(const std::string& series) {
    if (series.find("alder") != std::string::npos) return {{0x20000000, 0x10000}, {0x400A0000, 0x10000}};
    if (series.find("birch") != std::string::npos) return {{0x20000000, 0x14000}, {0x40120000, 0x8000}};
    return {};
}

// A lone \n, a lone \r, or \r\n each end one line, and \r\n counts once. Text after the last
// terminator forms a line, while a terminator at the very end adds none. Terminators in a row give
// empty lines: "a\r\nb\rc" gives starts 0, 3, 5, and "a\n\n" gives 0, 2.
std::vector<size_t> capture_line_starts(std::string_view text) {
    std::vector<size_t> starts;
    size_t begin = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        starts.push_back(begin);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    if (begin < text.size()) starts.push_back(begin);
    return starts;
}

// Each line runs from its start to the next \n or \r, without the terminator, so lines match
// capture_line_starts one for one.
std::vector<std::string> capture_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (size_t begin : capture_line_starts(text)) {
        size_t end = begin;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        lines.emplace_back(text.substr(begin, end - begin));
    }
    return lines;
}

// Returns the decoded bytes (count, offset high, offset low, type, data, checksum), or an empty
// vector for anything that is not a sound record. An empty result can never be a sound record,
// since a sound one has at least five bytes. Leading spaces and trailing spaces or tabs are
// allowed. The bytes must sum to zero modulo 256: ":020000042001D9" gives 02+00+00+04+20+01+D9 =
// 0x100, and its count 2 fits its seven bytes.
std::vector<uint8_t> sound_record(std::string_view line) {
    size_t p = after_spaces(line);
    if (p == line.size() || line[p] != ':') return {};
    size_t end = line.size();
    while (end > p + 1 && blank(line[end - 1])) --end;
    std::string_view digits = line.substr(p + 1, end - p - 1);
    if (digits.size() < 10 || digits.size() % 2 != 0) return {};
    std::vector<uint8_t> b;
    uint8_t sum = 0;
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (!hex_digit(digits[i]) || !hex_digit(digits[i + 1])) return {};
        b.push_back(static_cast<uint8_t>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1])));
        sum = static_cast<uint8_t>(sum + b.back());
    }
    if (sum != 0 || b[0] + 5u != b.size() || b[0] > kMaxRecordData) return {};
    // The length each type must have: data any, the end none, segment and
    // extended addresses two bytes, start addresses four; no other type.
    static const int kLength[] = {-1, 0, 2, 4, 2, 4};
    // Types above 5 are refused; the data type (-1 in the table) may have any length up to
    // kMaxRecordData.
    if (b[3] > 5 || (kLength[b[3]] >= 0 && b[0] != kLength[b[3]])) return {};
    return b;
}

// The name must be followed by a colon and must not follow a capital letter, so it is not the tail
// of a longer capitalised word. It may stand anywhere in the line. That is enough for
// register_lines to treat the line as naming the register, even when whole_register_value cannot
// read it.
bool names_register(std::string_view line, int reg) {
    const std::string_view name = kRegisterNames[reg];
    for (size_t p = line.find(name); p != std::string_view::npos; p = line.find(name, p + 1))
        if (p + name.size() < line.size() && line[p + name.size()] == ':' && (p == 0 || !capital(line[p - 1])))
            return true;
    return false;
}

// Only a line of leading spaces, the name, a colon, at least one blank, exactly eight hex digits
// and trailing blanks counts. "PC: 0800ABCD" gives 0x0800ABCD. "PC:0800ABCD", nine digits, and
// trailing text are all refused.
std::optional<uint32_t> whole_register_value(std::string_view line, int reg) {
    const std::string_view name = kRegisterNames[reg];
    size_t p = after_spaces(line);
    if (line.substr(p, name.size()) != name || p + name.size() >= line.size() || line[p + name.size()] != ':')
        return std::nullopt;
    size_t q = p + name.size() + 1;
    const size_t blanks = q;
    while (q < line.size() && blank(line[q])) ++q;
    const size_t digits = q;
    while (q < line.size() && hex_digit(line[q])) ++q;
    if (digits == blanks || q - digits != 8) return std::nullopt;
    const size_t value_end = q;
    while (q < line.size() && blank(line[q])) ++q;
    if (q != line.size()) return std::nullopt;
    return hex_u32(line.substr(digits, value_end - digits));
}

// True when the line is a whole value line for any register.
bool is_bare_register_line(std::string_view line) {
    for (int reg = 0; reg < kRegisters; ++reg)
        if (whole_register_value(line, reg)) return true;
    return false;
}

// Accepts "[ASSERTION]", blanks, '@', blanks, a non-empty file text up to the first colon, then
// one or more decimal digits and only blanks, as in "[ASSERTION] @ main.c:42". The file text may
// hold spaces; only the colon ends it.
bool is_assertion_line(std::string_view line) {
    size_t p = after_spaces(line);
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

// An empty line counts as blank.
bool is_blank(std::string_view line) {
    for (char c : line)
        if (!blank(c)) return false;
    return true;
}

namespace {

// Text before a file's first record that is no blank, bare register or
// assertion line: it stands where an extended address may have been.
bool is_console_text(std::string_view line) {
    // A broken colon line also counts here, since only lines that fail sound_record are passed in.
    return !is_blank(line) && !is_bare_register_line(line) && !is_assertion_line(line);
}

// Skips only spaces, as sound_record does, so every line this accepts reaches sound_record's colon
// check.
bool begins_with_colon(std::string_view line) {
    const size_t p = after_spaces(line);
    return p < line.size() && line[p] == ':';
}

}  // namespace

// Each line gets the layout's terminator, the last one of a file included, so joining Texts gives
// Text unchanged.
std::vector<std::string> Layout::Texts() const {
    std::vector<std::string> texts;
    for (size_t f = 0; f < file_starts.size(); ++f) {
        std::string text;
        for (size_t i = file_starts[f]; i < FileEnd(f); ++i) text += lines[i] + end;
        texts.push_back(std::move(text));
    }
    return texts;
}

std::string Layout::Text() const {
    std::string text;
    for (const std::string& t : Texts()) text += t;
    return text;
}

// Assumes file_starts rises. A line before the second start belongs to file 0; the scan is linear.
size_t Layout::FileOf(size_t line) const {
    size_t f = 0;
    while (f + 1 < file_starts.size() && file_starts[f + 1] <= line) ++f;
    return f;
}

// The last file runs to the end of lines.
size_t Layout::FileEnd(size_t file) const {
    return file + 1 < file_starts.size() ? file_starts[file + 1] : lines.size();
}

// Walks each file's lines and emits each Replacement's text in place of its lines first..last. The
// parts are consumed in the order given, each matched only when the walk reaches its first line,
// so they must rise by first and not overlap. The spliced text is then re-split, since a
// replacement may hold several lines, none, or a changed terminator. Each resulting line records
// the part it came from, or -1.
DamagedFiles damaged_files(const Layout& layout, const DamagedCapture& d) {
    DamagedFiles out;
    size_t part = 0;
    for (size_t f = 0; f < layout.file_starts.size(); ++f) {
        const size_t begin = layout.file_starts[f], end = layout.FileEnd(f);
        // The file's last record line (its end record, in the layouts).
        size_t last = end;
        for (size_t i = begin; i < end; ++i)
            if (!sound_record(layout.lines[i]).empty()) last = i;
        // at is the offset in text where the segment begins, part the replacement index or -1, and
        // holds_last whether it stands for the file's last record line.
        struct Segment {
            size_t at;
            int part;
            bool holds_last;
        };
        std::vector<Segment> segments;
        std::string text;
        for (size_t i = begin; i < end; ++i) {
            if (part < d.parts.size() && d.parts[part].first == i) {
                const Replacement& r = d.parts[part];
                // A part covering the last record line stands in for the end record, so the
                // records are taken to run through whatever it produced.
                segments.push_back({text.size(), static_cast<int>(part), r.first <= last && r.last >= last});
                text += r.text + layout.end;
                i = r.last;
                ++part;
                continue;
            }
            segments.push_back({text.size(), -1, i == last});
            text += layout.lines[i] + layout.end;
        }
        const std::vector<size_t> starts = capture_line_starts(text);
        const std::vector<std::string> lines = capture_lines(text);
        std::vector<CaptureLine> file_lines;
        std::vector<bool> holds_last;
        // s follows the segment of the current line; lf is a 1-based line number counting only \n,
        // so a bare \r does not advance it; counted marks how far \n has been counted.
        size_t s = 0, lf = 1, counted = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            while (s + 1 < segments.size() && segments[s + 1].at <= starts[n]) ++s;
            lf += static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                                 text.begin() + static_cast<std::ptrdiff_t>(starts[n]), '\n'));
            counted = starts[n];
            file_lines.push_back({lines[n], f, n + 1, lf, segments[s].part, false, false});
            holds_last.push_back(segments[s].holds_last);
        }
        // The records run from the first line that begins with a colon to
        // the end record (what stands in its place); before and after them
        // stands console text. A file of no record: to its end.
        size_t colon = file_lines.size(), records_end = last == end ? file_lines.size() : 0;
        // The colon search sees every line, so console text before the first colon line stays
        // outside the records. If that first colon line follows records_end, no line is marked.
        for (size_t n = 0; n < file_lines.size(); ++n) {
            if (holds_last[n]) records_end = n + 1;
            if (colon == file_lines.size() && begins_with_colon(file_lines[n].text)) colon = n;
        }
        for (size_t n = colon; n < records_end; ++n) file_lines[n].in_records = true;
        for (CaptureLine& line : file_lines) {
            // A colon line that is no sound record is damage wherever it stands.
            const bool sound = !sound_record(line.text).empty();
            // Inside the records, console text counts as damage too; blank, bare register and
            // assertion lines do not.
            line.damaged =
                !sound && (begins_with_colon(line.text) || (line.in_records && !is_bare_register_line(line.text) &&
                                                            !is_assertion_line(line.text) && !is_blank(line.text)));
            out.lines.push_back(std::move(line));
        }
        out.texts.push_back(std::move(text));
    }
    return out;
}

// Predicts the image of the intact capture. A byte is Given if a placed data record lying wholly
// inside a region wrote it. It is LeftOut if a record entered its region, no data record anywhere
// was unplaced, no cut reaches it, and no record ran past the region end over it. Every other byte
// is Unknown. Later records overwrite earlier ones, and the base and the known place carry over
// from file to file.
ByteModel expected_image(const std::string& series, const std::vector<std::vector<std::string>>& files) {
    ByteModel m;
    m.regions = family_regions(series);
    std::vector<std::vector<uint8_t>> written, spanned;
    std::vector<bool> entered(m.regions.size(), false);
    for (const FamilyRegion& r : m.regions) {
        m.value.emplace_back(r.size, 0);
        written.emplace_back(r.size, 0);
        spanned.emplace_back(r.size, 0);
    }
    uint32_t base = 0;
    bool place_known = true, unplaced = false;
    // Console text since the base was set (the start or the last extended
    // address), in this file or an earlier one.
    bool text_since_base = false;
    // An address from which every byte no record wrote becomes Unknown. A file is cut when its
    // last sound record is not the end record, and the cut starts after the last data record it
    // placed, or at 0 (the whole image) if it placed none.
    std::vector<uint64_t> cut_from;  // files cut short: unknown from there on
    for (const std::vector<std::string>& file : files) {
        bool any_record = false, ended = false, base_named = false;
        std::optional<uint64_t> last_end;  // of the last data record the file placed
        for (const std::string& line : file) {
            std::vector<uint8_t> b = sound_record(line);
            if (b.empty()) {
                text_since_base = text_since_base || is_console_text(line);
                continue;
            }
            any_record = true;
            // This tracks only the latest record, so records after an end record leave the file
            // counted as unended.
            ended = b[3] == 0x01;
            // Console text between the records that rest on the base the file
            // carries in and the place that base came from may have been the
            // extended address they (and the next file) rest on.
            if (text_since_base && !base_named && (b[3] == 0x01 || (b[3] == 0x00 && b[0] > 0))) place_known = false;
            // The sound-record check fixes an extended address at two bytes. ":020000042001D9"
            // sets base 0x20010000, and a data record at offset 0x0010 then lands at 0x20010010.
            if (b[3] == 0x04 && b[0] >= 2) {
                text_since_base = false;
                base_named = true;
                base = static_cast<uint32_t>(b[4] << 8 | b[5]) << 16;
                place_known = true;
            } else if (b[3] == 0x02) {
                // A segment address makes every following data record unplaced until the next
                // extended address.
                place_known = false;
            } else if (b[3] == 0x00 && b[0] > 0) {
                if (!place_known) {
                    // Any unplaced data record anywhere stops every byte from being LeftOut, since
                    // it may have filled any gap.
                    unplaced = true;
                    continue;
                }
                const uint64_t address = static_cast<uint64_t>(base) + (b[1] << 8 | b[2]);
                for (size_t r = 0; r < m.regions.size(); ++r) {
                    const uint64_t begin = m.regions[r].base, end = begin + m.regions[r].size;
                    if (address < begin || address >= end) continue;
                    // A record running past the region end writes nothing. Its bytes up to the end
                    // are marked spanned, so they stay Unknown rather than LeftOut.
                    if (address + b[0] > end) {
                        for (uint64_t a = address; a < end; ++a) spanned[r][a - begin] = 1;
                        continue;
                    }
                    for (size_t i = 0; i < b[0]; ++i) {
                        m.value[r][address - begin + i] = b[4 + i];
                        written[r][address - begin + i] = 1;
                    }
                    entered[r] = true;
                    last_end = address + b[0];
                }
            }
        }
        // For example, if a file stops without an end record after data ending at 0x20000100,
        // every unwritten byte from 0x20000100 upward is Unknown.
        if (any_record && !ended) cut_from.push_back(last_end.value_or(0));
    }
    for (size_t r = 0; r < m.regions.size(); ++r) {
        m.state.emplace_back(m.regions[r].size, ByteState::Unknown);
        for (size_t i = 0; i < m.regions[r].size; ++i) {
            const uint64_t address = m.regions[r].base + i;
            bool cut = false;
            // Cuts from every file count, in every region.
            for (uint64_t from : cut_from) cut = cut || address >= from;
            if (written[r][i])
                m.state[r][i] = ByteState::Given;
            else if (entered[r] && !unplaced && !cut && !spanned[r][i])
                m.state[r][i] = ByteState::LeftOut;
        }
    }
    return m;
}

namespace {

// Splits the layout's lines into per-file lists, the input expected_image and register_lines take.
std::vector<std::vector<std::string>> layout_files(const Layout& layout) {
    std::vector<std::vector<std::string>> files;
    for (size_t f = 0; f < layout.file_starts.size(); ++f)
        files.emplace_back(layout.lines.begin() + static_cast<std::ptrdiff_t>(layout.file_starts[f]),
                           layout.lines.begin() + static_cast<std::ptrdiff_t>(layout.FileEnd(f)));
    return files;
}

// Regroups the damaged lines by file index, giving one list per spliced text, including a text
// that produced no line.
std::vector<std::vector<std::string>> files_of(const DamagedFiles& d) {
    std::vector<std::vector<std::string>> files(d.texts.size());
    for (const CaptureLine& line : d.lines) files[line.file].push_back(line.text);
    return files;
}

}  // namespace

ByteModel expected_image(const Layout& layout) { return expected_image(layout.series, layout_files(layout)); }

// For each register and file, a file names the register if any line does so. A naming line that is
// not a whole value line marks it broken. broken_readable is set when such a line does not begin
// with a colon. Distinct whole values are kept in order of first appearance. The last file that
// names the register replaces earlier files' findings wholesale; files that never name it change
// nothing.
std::array<RegisterLines, kRegisters> register_lines(const std::vector<std::vector<std::string>>& files) {
    std::array<RegisterLines, kRegisters> out;
    for (int reg = 0; reg < kRegisters; ++reg) {
        for (const std::vector<std::string>& file : files) {
            RegisterLines here;
            for (const std::string& line : file) {
                if (!names_register(line, reg)) continue;
                here.named = true;
                std::optional<uint32_t> v = whole_register_value(line, reg);
                if (!v) {
                    here.broken = true;
                    const size_t p = after_spaces(line);
                    here.broken_readable = here.broken_readable || p == line.size() || line[p] != ':';
                } else if (std::find(here.values.begin(), here.values.end(), *v) == here.values.end())
                    here.values.push_back(*v);
            }
            // A later file's lines win.
            if (here.named) out[reg] = here;
        }
    }
    return out;
}

// A broken line wins over any values: one value is given, several conflict, and none named is
// absent. Every register here counts a wrong state against rule 2.
RegisterExpectations intact_registers(const Layout& layout) {
    RegisterExpectations out;
    const auto lines = register_lines(layout_files(layout));
    for (int reg = 0; reg < kRegisters; ++reg) {
        RegisterExpectation& e = out[reg];
        e.rule_if_not = 2;
        if (lines[reg].broken) {
            e.damaged = true;
        } else if (lines[reg].values.size() == 1) {
            e.given = true;
            e.value = lines[reg].values[0];
        } else if (lines[reg].values.size() > 1) {
            e.conflicting = true;
        } else {
            e.absent = true;
        }
    }
    return out;
}

// Indexes by the enum's value, so the names must follow the order None, AnotherRecord,
// AnotherRegisterLine.
const char* excuse_name(Excuse e) {
    static const char* const kNames[] = {"none", "another record", "another register line"};
    return kNames[static_cast<int>(e)];
}

// Decides what the reader may do with the damaged capture. It reports an excuse when noise formed
// new valid content, the first damaged line, and whether the damage can be told at all. It also
// finds the bytes whose place is sure and what each register may read.
Judgement judge_capture(const Layout& layout, const DamagedCapture& d) {
    Judgement j;
    j.files = damaged_files(layout, d);
    const std::vector<CaptureLine>& lines = j.files.lines;

    // Noise that made another sound record or another whole register line.
    for (const CaptureLine& line : lines) {
        // Only lines produced by a replacement are checked, and only the first excuse found is
        // kept.
        if (line.part < 0 || j.excuse != Excuse::None) continue;
        const Replacement& part = d.parts[static_cast<size_t>(line.part)];
        std::vector<uint8_t> b = sound_record(line.text);
        if (!b.empty()) {
            bool source = false;
            // A record counts as made by noise only if none of the lines the part replaced held
            // the very same bytes.
            for (size_t i = part.first; i <= part.last; ++i) source = source || sound_record(layout.lines[i]) == b;
            if (!source) {
                j.excuse = Excuse::AnotherRecord;
                j.excuse_what = escaped(line.text);
            }
        }
        for (int reg = 0; reg < kRegisters && j.excuse == Excuse::None; ++reg) {
            std::optional<uint32_t> v = whole_register_value(line.text, reg);
            if (!v) continue;
            bool source = false;
            for (size_t i = part.first; i <= part.last; ++i)
                source = source || whole_register_value(layout.lines[i], reg) == v;
            if (!source) {
                j.excuse = Excuse::AnotherRegisterLine;
                j.excuse_what = escaped(line.text);
            }
        }
    }

    // The earliest damaged line in file order, as its file and its 1-based number in the spliced
    // text.
    for (const CaptureLine& line : lines)
        if (line.damaged && !j.first_damaged) j.first_damaged = std::make_pair(line.file, line.number);

    bool damaged_in_records = false;
    for (const CaptureLine& line : lines) damaged_in_records = damaged_in_records || (line.damaged && line.in_records);
    const auto intact_lines = register_lines(layout_files(layout));
    const auto damaged_lines = register_lines(files_of(j.files));
    // Nothing to tell the damage by: a line lost whole, or cut to blanks.
    // A damaged line or a broken register line that the intact capture holds
    // as well (a colon line of console text after the end record) tells none.
    size_t intact_damaged = 0, kept_damaged = 0;
    bool made_damaged = false;
    // An empty DamagedCapture gives the intact classification, which counts the lines already
    // damaged in the intact text.
    for (const CaptureLine& line : damaged_files(layout, DamagedCapture{}).lines) intact_damaged += line.damaged;
    for (const CaptureLine& line : lines) {
        if (!line.damaged) continue;
        if (line.part >= 0)
            made_damaged = true;
        else
            ++kept_damaged;
    }
    bool broken = false;
    for (int reg = 0; reg < kRegisters; ++reg)
        broken = broken || (damaged_lines[reg].broken && !intact_lines[reg].broken);
    // Untellable means the damage produced no new content and no damaged line from a replacement,
    // left no more damaged untouched lines than the intact capture had, and broke no register line
    // that the intact capture holds whole.
    j.untellable = j.excuse == Excuse::None && !made_damaged && kept_damaged <= intact_damaged && !broken;

    // The bytes whose place is sure.
    const std::vector<FamilyRegion> regions = family_regions(layout.series);
    for (const FamilyRegion& r : regions) {
        j.sure.emplace_back(r.size, 0);
        j.sure_value.emplace_back(r.size, 0);
    }
    // The capture whose record made each sure byte so. A capture is a dump
    // file, or the records after a sound end record in one: later records
    // overwrite earlier ones, across files too, while one capture writes
    // each address once, in rising order.
    std::vector<std::vector<size_t>> sure_capture;
    for (const FamilyRegion& r : regions) sure_capture.emplace_back(r.size, 0);
    // The gap around damaged lines of one capture: between the records
    // placed before them (or the extended address after those) and the next
    // sure place after them (the next sound extended address; none: to the
    // end). A damaged line may have held a record anywhere in it, over what
    // an earlier capture gave there; where the neighbours do not rise, it may
    // lie anywhere.
    struct Gap {
        size_t capture;
        // The address range the lost record may have covered, end exclusive.
        uint64_t begin, end;
    };
    std::vector<Gap> gaps;
    std::optional<Gap> open_gap;
    uint64_t gap_from = 0;  // where a record missing now would begin at the earliest
    auto close_gap = [&](uint64_t end) {
        if (!open_gap) return;
        open_gap->end = end;
        // Neighbours that do not rise, such as records ending at 0x20000110 followed by an
        // extended address naming 0x20000000, make the gap the whole address space.
        if (open_gap->end <= open_gap->begin) open_gap->begin = 0, open_gap->end = UINT64_MAX;
        gaps.push_back(*open_gap);
        open_gap.reset();
    };
    // Data records of unknown place: each may lie at its 16-bit offset in
    // any page.
    struct Unplaced {
        size_t capture;
        uint32_t offset, count;
    };
    std::vector<Unplaced> unplaced;
    uint32_t base = 0;
    bool place_known = true;
    // A damaged line or console text since the base was set (the start or
    // the last sound extended address, in any file), and whether the file
    // named its own base.
    bool doubt = false, base_named = false;
    // SIZE_MAX marks that no file has been seen yet, so the first file neither closes a gap nor
    // advances the capture.
    size_t file = SIZE_MAX, capture = 0;
    bool capture_ended = false;
    for (const CaptureLine& line : lines) {
        if (line.file != file) {
            if (file != SIZE_MAX) {
                // A gap never crosses into another file, and each file starts a new capture.
                close_gap(UINT64_MAX);
                ++capture;
            }
            file = line.file;
            base_named = false;
            capture_ended = false;
            gap_from = 0;
        }
        std::vector<uint8_t> b = sound_record(line.text);
        if (b.empty()) {
            if (line.damaged) {
                place_known = false;
                // Several damaged lines in a row share one gap, which opens where the last placed
                // record ended.
                if (!open_gap) open_gap = Gap{capture, gap_from, UINT64_MAX};
            }
            doubt = doubt || line.damaged || is_console_text(line.text);
            continue;
        }
        if (capture_ended) {
            // Records after a sound end record: another capture.
            close_gap(UINT64_MAX);
            ++capture;
            capture_ended = false;
            gap_from = 0;
        }
        // Records that rest on the base the file carries in, with such a
        // line between them and the place that base came from.
        if (doubt && !base_named && (b[3] == 0x01 || (b[3] == 0x00 && b[0] > 0))) place_known = false;
        if (b[3] == 0x04 && b[0] >= 2) {
            base = static_cast<uint32_t>(b[4] << 8 | b[5]) << 16;
            // The gap closes at the named base; base must be set first. For example, after data
            // ending at 0x20000110, a damaged line, then base 0x20010000, the gap is [0x20000110,
            // 0x20010000).
            close_gap(base);
            gap_from = std::max<uint64_t>(gap_from, base);
            place_known = true;
            doubt = false;
            base_named = true;
        } else if (b[3] == 0x01) {
            // Anything after a sound end record is a new capture, so no gap may run past it.
            close_gap(UINT64_MAX);
            capture_ended = true;
        } else if (b[3] == 0x02) {
            place_known = false;
        } else if (b[3] == 0x00 && b[0] > 0 && !place_known) {
            // Offsets are kept so every page holding that offset can lose its sure bytes later.
            unplaced.push_back({capture, static_cast<uint32_t>(b[1] << 8 | b[2]), b[0]});
        } else if (b[3] == 0x00 && place_known) {
            const uint64_t address = static_cast<uint64_t>(base) + (b[1] << 8 | b[2]);
            // The next missing record can begin no earlier than where this one ends.
            gap_from = address + b[0];
            for (size_t r = 0; r < regions.size(); ++r) {
                const uint64_t begin = regions[r].base, end = begin + regions[r].size;
                // Only records lying wholly inside a region make bytes sure; a record crossing the
                // region end makes none.
                if (address < begin || address + b[0] > end) continue;
                for (size_t i = 0; i < b[0]; ++i) {
                    j.sure[r][address - begin + i] = 1;
                    j.sure_value[r][address - begin + i] = b[4 + i];
                    sure_capture[r][address - begin + i] = capture;
                }
            }
        }
    }
    close_gap(UINT64_MAX);
    for (const Gap& g : gaps)
        for (size_t r = 0; r < regions.size(); ++r) {
            const uint64_t begin = regions[r].base, end = begin + regions[r].size;
            for (uint64_t a = std::max(begin, g.begin); a < std::min(end, g.end); ++a)
                if (sure_capture[r][a - begin] < g.capture) j.sure[r][a - begin] = 0;
        }
    for (const Unplaced& u : unplaced)
        for (size_t r = 0; r < regions.size(); ++r) {
            const uint64_t begin = regions[r].base, end = begin + regions[r].size;
            // Starting from the 64 KiB page containing the region base, each page is tried. For
            // offset 0x0100, count 4 and region 0x20000000 of size 0x14000, bytes
            // 0x20000100..0x20000103 and 0x20010100..0x20010103 lose sureness.
            for (uint64_t page = begin & ~uint64_t{0xFFFF}; page < end; page += 0x10000)
                for (uint64_t a = page + u.offset; a < page + u.offset + u.count; ++a)
                    if (a >= begin && a < end && sure_capture[r][a - begin] < u.capture) j.sure[r][a - begin] = 0;
        }

    // The registers.
    for (int reg = 0; reg < kRegisters; ++reg) {
        RegisterExpectation& e = j.registers[reg];
        const RegisterLines& got = damaged_lines[reg];
        const RegisterLines& intact = intact_lines[reg];
        // The intact capture gives the register only if its lines are whole and agree on one
        // value.
        const bool intact_given = !intact.broken && intact.values.size() == 1;
        if (got.values.size() == 1 && intact_given && intact.values[0] == got.values[0]) {
            // Whole lines give it as the intact capture does: it stays known.
            e.value = got.values[0];
            e.given = true;
            e.rule_if_not = 2;
            e.damaged = e.conflicting = got.broken;
        } else if (got.values.size() == 1 && !got.broken) {
            // Another value with no broken line: the line of another value
            // was lost whole; it may then be given.
            e.value = got.values[0];
            e.given = true;
            e.damaged = e.conflicting = true;
        } else {
            e.damaged = e.conflicting = true;
            // A register that only a damaged line inside the records could
            // have given is damaged, not absent.
            e.absent = !got.named && !damaged_in_records;
            // A line that names it without giving it whole (and begins with
            // no colon) may still be read as the intact value: nothing is
            // invented then.
            if (got.broken_readable && intact_given) {
                e.given = true;
                e.value = intact.values[0];
            }
        }
    }
    return j;
}

// Runs the reader on each text in turn, into one temporary directory and the global mem, so later
// files build on earlier ones and calls share both. Loading stops at the first file the reader
// refuses. Standard output goes to a file when keep_output is set, or is discarded otherwise, and
// is restored afterwards. It then turns each region into a ByteModel and resets mem for the next
// call.
LoadedCapture load_capture(const std::string& series, const std::vector<std::string>& texts, bool keep_output) {
    static TempDir dir;
    const std::string out_path = dir / "output.txt";
    elfscope::Mem& mem = elfscope::mem();
    mem.Reset();
    mem.SetupFamilyRegions(series);
    LoadedCapture loaded;
    {
        // Flushing before the redirect keeps earlier buffered output on the real stdout; the flush
        // after the loads sends the reader's output to the sink before restoring.
        std::fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        int sink =
            keep_output ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : open("/dev/null", O_WRONLY);
        dup2(sink, STDOUT_FILENO);
        close(sink);
        for (size_t f = 0; f < texts.size() && !loaded.refused; ++f) {
            const std::string path = dir / ("dump" + std::to_string(f + 1) + ".txt");
            write_file(path, texts[f]);
            loaded.refused = !elfscope::load_dump_file(path, loaded.registers);
        }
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
        // Bytes start as Given. Unwritten runs become LeftOut with their value zeroed, to match
        // expected_image's zero. Unknown runs are marked after them and so win.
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
        // A capture the reader refused gives nothing: the commands stop.
        if (loaded.refused) mark(base, base + region->size, ByteState::Unknown);
        m.state.push_back(std::move(state));
    }
    // A refused capture reports no register state at all.
    if (loaded.refused) loaded.registers = elfscope::RegisterSet();
    mem.Reset();
    return loaded;
}

LoadedCapture load_capture(const std::string& series, const std::string& text, bool keep_output) {
    return load_capture(series, std::vector<std::string>{text}, keep_output);
}

// Counts every fault of a rule but keeps only the first one's text.
void RuleFaults::add(int rule, const std::string& text) {
    if (count[rule]++ == 0) first[rule] = text;
}

// Rules appear in order 1 to 3, one line each. A count of 3 adds "[and 2 more]", and rule 3 is
// labelled "(file:line)" instead of its number.
std::string RuleFaults::Text() const {
    std::string text;
    for (int rule = 1; rule <= 3; ++rule)
        if (count[rule] != 0)
            text += (rule == 3 ? std::string("(file:line) ") : "(" + std::to_string(rule) + ") ") + first[rule] +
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

std::string byte_fault(uint64_t address, ByteState got, uint8_t got_value, ByteState want, uint8_t want_value,
                       const char* also = "") {
    char text[200];
    // The address is eight lowercase hex digits; also is appended after the intact capture's
    // state.
    std::snprintf(text, sizeof text, "@%08llx: the reader's image: %s, the intact capture: %s%s",
                  static_cast<unsigned long long>(address), byte_text(got, got_value).c_str(),
                  byte_text(want, want_value).c_str(), also);
    return text;
}

// Regions must match in order, base and size; one mismatch adds a single fault and skips the byte
// comparison.
bool same_regions(const ByteModel& a, const ByteModel& b, RuleFaults& faults, int rule) {
    bool same = a.regions.size() == b.regions.size();
    for (size_t r = 0; same && r < a.regions.size(); ++r)
        same = a.regions[r].base == b.regions[r].base && a.regions[r].size == b.regions[r].size;
    if (!same) faults.add(rule, "the image has other regions than the family's");
    return same;
}

// Indexed by the elfscope::RegisterState value, so it must follow that enum's order.
const char* const kStates[] = {"Absent", "Given", "Damaged", "Conflicting"};

// refused: the reader read nothing, and gives no register (not: calls it absent).
void check_registers(const RegisterExpectations& expected, const elfscope::RegisterSet& loaded, bool refused,
                     RuleFaults& faults) {
    for (int r = 0; r < kRegisters; ++r) {
        const RegisterExpectation& e = expected[r];
        const auto reg = static_cast<elfscope::Register>(r);
        const elfscope::RegisterState state = loaded.state[r];
        int rule = 0;
        // A Given state is wrong if the expectation allows no value or a different one. Absent,
        // when no load was refused, is wrong unless allowed, counting under rule_if_not if a value
        // was expected and under rule 1 otherwise. Damaged and Conflicting count under rule_if_not
        // when not allowed.
        switch (state) {
            case elfscope::RegisterState::Given:
                // A value the capture does not give is invented.
                if (!e.given || loaded.value(reg) != e.value) rule = 1;
                break;
            case elfscope::RegisterState::Absent:
                if (refused)
                    rule = e.given && e.rule_if_not == 2 ? 2 : 0;
                else if (!e.absent)
                    rule = e.given ? e.rule_if_not : 1;
                break;
            case elfscope::RegisterState::Damaged:
                if (!e.damaged) rule = e.rule_if_not;
                break;
            case elfscope::RegisterState::Conflicting:
                if (!e.conflicting) rule = e.rule_if_not;
                break;
        }
        if (rule == 0) continue;
        std::string got = kStates[static_cast<int>(state)];
        if (state == elfscope::RegisterState::Given) got += " " + format_u32(loaded.value(reg));
        std::string allowed;
        if (e.absent) allowed += " or Absent";
        if (e.given) allowed += " or Given " + format_u32(e.value);
        if (e.damaged) allowed += " or Damaged";
        if (e.conflicting) allowed += " or Conflicting";
        // substr(4) drops the leading " or ", giving messages like "PC: Absent, expected Given
        // 0x08000000 or Damaged".
        faults.add(rule, std::string(kRegisterNames[r]) + ": " + got + ", expected " + allowed.substr(4));
    }
}

}  // namespace

// Rule 1: the reader set a byte to something other than Unknown while the intact capture has it
// Unknown, or with another value; LeftOut compares as 0. Rule 2: a sure byte that the intact
// capture also gives with the same value must be Given with that value. The register checks
// follow.
RuleFaults check_rules(const ByteModel& intact, const Judgement& j, const LoadedCapture& loaded) {
    RuleFaults faults;
    const ByteModel& got = loaded.bytes;
    if (same_regions(intact, got, faults, 1)) {
        for (size_t r = 0; r < intact.regions.size(); ++r)
            for (size_t i = 0; i < intact.regions[r].size; ++i) {
                const ByteState want = intact.state[r][i], have = got.state[r][i];
                const uint8_t want_value = intact.value[r][i], have_value = got.value[r][i];
                const uint64_t address = intact.regions[r].base + i;
                if (have != ByteState::Unknown && (want == ByteState::Unknown || have_value != want_value))
                    faults.add(1, byte_fault(address, have, have_value, want, want_value));
                // A sure record's byte, unless a later record of the intact capture wrote another value there.
                if (j.sure[r][i] && want == ByteState::Given && want_value == j.sure_value[r][i] &&
                    !(have == ByteState::Given && have_value == want_value))
                    faults.add(2, byte_fault(address, have, have_value, want, want_value,
                                             " (a record of sure place gives it)"));
            }
    }
    check_registers(j.registers, loaded.registers, loaded.refused, faults);
    // Prefixing explains a rule 2 fault caused by a refused load.
    if (loaded.refused && faults.count[2] != 0) faults.first[2] = "the reader refused the capture: " + faults.first[2];
    return faults;
}

// Requires the reader's image to equal the intact one byte for byte, in state and value. Any
// difference, including in regions, counts under rule 2.
RuleFaults check_same(const ByteModel& intact, const RegisterExpectations& registers, const LoadedCapture& loaded) {
    RuleFaults faults;
    const ByteModel& got = loaded.bytes;
    if (same_regions(intact, got, faults, 2)) {
        for (size_t r = 0; r < intact.regions.size(); ++r)
            for (size_t i = 0; i < intact.regions[r].size; ++i)
                if (intact.state[r][i] != got.state[r][i] || intact.value[r][i] != got.value[r][i])
                    faults.add(2, byte_fault(intact.regions[r].base + i, got.state[r][i], got.value[r][i],
                                             intact.state[r][i], intact.value[r][i]));
    }
    check_registers(registers, loaded.registers, loaded.refused, faults);
    if (loaded.refused && faults.count[2] != 0) faults.first[2] = "the reader refused the capture: " + faults.first[2];
    return faults;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        char esc[8];
        // Control bytes, bytes from 0x7f up, quotes and backslashes become \xNN, so "\r" reads
        // "\x0d"; the eight-byte buffer holds the four characters and the terminator.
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
