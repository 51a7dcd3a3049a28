#include "dump_damage_gen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include "dump_builder.h"
#include "dump_file.h"
#include "dump_oracle.h"
#include "mem.h"
#include "test_support.h"
#include "text_util.h"

namespace elfscope_test {

namespace {

// The bytes of a line that is nothing but an Intel HEX record, whole and
// sound (count, length, type and checksum agree); empty otherwise.
std::vector<uint8_t> whole_record(std::string_view line) {
    line = elfscope::strip_line_end(line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) return {};
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::vector<uint8_t> b;
    uint8_t sum = 0;
    for (size_t i = 1; i < line.size(); i += 2) {
        if (!elfscope::is_hex(line[i]) || !elfscope::is_hex(line[i + 1])) return {};
        b.push_back(static_cast<uint8_t>(digit(line[i]) * 16 + digit(line[i + 1])));
        sum = static_cast<uint8_t>(sum + b.back());
    }
    if (sum != 0 || b[0] + 5u != b.size() || b[3] > 5) return {};
    return b;
}

// Split into lines, without their ends (LF, CR LF or a lone CR).
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    elfscope::for_each_line(text, 0, [&](std::string_view line) { lines.emplace_back(elfscope::strip_line_end(line)); });
    return lines;
}

// The ranges the sound data records of a text fill, in address order.
std::vector<std::pair<uint64_t, uint64_t>> data_record_ranges(const std::string& text) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    uint32_t upper = 0;
    for (const std::string& line : split_lines(text)) {
        std::vector<uint8_t> b = whole_record(line);
        if (b.empty()) continue;
        if (b[3] == 0x04) upper = static_cast<uint32_t>(b[4] << 8 | b[5]) << 16;
        uint64_t address = upper + (b[1] << 8 | b[2]);
        if (b[3] == 0x00 && b[0] > 0) ranges.emplace_back(address, address + b[0]);
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

}  // namespace

std::string dump_of_two_regions() {
    DumpBuilder d;
    d.line("PC: 00001234").line("MSP: 20000F00");
    auto pattern = [&](uint32_t begin, uint32_t end) {
        for (uint32_t at = begin; at < end; ++at) d.u8(at, static_cast<uint8_t>(at * 7 + (at >> 8) + 1));
    };
    pattern(0x20000000, 0x20000400);
    pattern(0x2000FF80, 0x20010080);  // across a change of the extended address
    pattern(0x40120000, 0x40120200);
    return d.Text();
}

std::vector<TestDump> damage_test_dumps() {
    std::vector<TestDump> dumps;
    for (const char* series : {"birche", "aldere"}) {
        std::string text = read_file(fixture(std::string("firmware/") + series + "/dump.txt"));
        dumps.push_back({std::string(series) + " firmware", series, text});
        dumps.push_back({std::string(series) + " firmware without zero records", series, without_zero_records(text)});
    }
    for (const char* variant : {"msp_basic", "psp_basic", "msp_extended", "psp_extended"})
        dumps.push_back({std::string("call-stack ") + variant, "birche",
                         read_file(fixture(std::string("firmware/callstack_") + variant + ".txt"))});
    dumps.push_back({"generated Birch fixture", "birche", read_file(fixture("dump_birch.txt"))});
    dumps.push_back({"two regions", "birche", dump_of_two_regions()});
    return dumps;
}

const std::vector<ConsoleLine>& console_kinds() {
    static const char* const kTexts[] = {
        // Boot and log text.
        "trace dump",
        "boot v2.1.0 (build 3f2a1b4c5d6e7f8091a2b3c4d5e6f708192a3b4c)",
        "[00:00:01.234] adv start, interval 100 ms",
        "12:34:56.789 connected",
        "2024-01-15T12:34:56Z reset cause 0x04",
        "I (1234) main: heap 4424 free",
        "heap: 4424 free, min 372",
        "Task list:",
        "  Tmr Svc   R  2  372",
        ">>> ",
        "OK",
        "key: value",
        "Fehler: \xc3\x9c"
        "berlauf \xe2\x80\x94 \xce\xa9",
        "\xef\xbf\xbd\xef\xbf\xbd boot",
        "\t\tsp=20003e5c lr=0000154d",
        "",
        "   ",
        "\r",
        // Registers, faults and assertions.
        "R0 = 0x20001000  R1 = 0x00000000  R12 = 0xFFFFFFFF",
        "D0 = 0x3ff0000000000000",
        "xPSR: 61000000 LR:0000154D",
        "PC: 0000154C",
        "R0: 00000001",
        "Hard fault at 0x0000154C",
        "assert failed: x != 0, file rtos.c, line 88",
        "[ASSERTION] @ src/main.c:42",
        "#0 0x0000154c in leaf () at app.c:12",
        "$1 = 0x20001000",
        "0x20001000 <ucHeap+16>: 0xdeadbeef",
        "E000ED28: 00000400",
        // Colour codes.
        "\x1b[31;1mERROR\x1b[0m heap low",
        "\x1b[0;32mI (1234) main: ok\x1b[0m",
        // Addresses, identifiers, hex dumps and hex runs.
        "uuid:0000180a00001000800000805f9b34fb",
        "0000180a-0000-1000-8000-00805f9b34fb",
        "C0:FF:EE:12:34:56",
        "addr C0:FF:EE:12:34:56 rssi -42",
        "bt: conn 0x0001 param 24:0:400",
        "ble_hs: adv_data: 02 01 06 03 03 0a 18",
        "20001000: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF  |.\"3DUfw.........|",
        "20001000: 0011223344556677 8899AABBCCDDEEFF",
        "3f2a1b4c5d6e7f8091a2b3c4d5e6f708192a3b4c",
        "DEADBEEFCAFEBABE0123456789ABCDEF",
        "deadbeef",
        "A5A5A5A5",
        "crc 0xA5B6: ok",
        "10:20:30:40",
        // Lines that begin with a colon.
        ":3c4F7acd",
        ":DEADBEEF~Hard fault at 0x0800",
        ":DEADBEEF is the value at 0x20001234 and 0xcafe, see the address table",
        ":6+DEADBEEF: 4",
        ":12:30 tick",
        ":) ok",
    };
    // Whether a line may stand for a record is the oracle's record evidence.
    static const std::vector<ConsoleLine> kinds = [] {
        std::vector<ConsoleLine> lines;
        for (const char* text : kTexts) lines.push_back({text, elfscope_test::holds_record_evidence(text)});
        return lines;
    }();
    return kinds;
}

DamageGenerator::DamageGenerator(const std::string& text, uint32_t seed)
    : lines_(split_lines(text)), end_(text.find("\r\n") != std::string::npos ? "\r\n" : "\n"), random_(seed) {
    // Where the records go on without a gap: a data record that starts where
    // the one before it ended.
    no_gap_after_.assign(lines_.size(), false);
    for (const std::string& line : lines_)
        if (whole_record(line).empty()) console_.insert(elfscope::strip_line_end(line));
    uint32_t upper = 0;
    bool have_end = false;
    uint64_t end = 0;
    size_t after_previous = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::vector<uint8_t> b = whole_record(lines_[i]);
        if (b.empty()) continue;
        sound_.insert(b);
        records_.push_back(i);
        // A line after an extended address may have held another one: the
        // records on either side of it do not follow each other.
        if (b[3] == 0x04) {
            upper = static_cast<uint32_t>(b[4] << 8 | b[5]) << 16;
            have_end = false;
        }
        if (b[3] == 0x01) {
            std::fill(no_gap_after_.begin() + static_cast<std::ptrdiff_t>(i), no_gap_after_.end(), true);
            break;
        }
        if (b[3] != 0x00) continue;
        uint64_t address = upper + (b[1] << 8 | b[2]);
        if (have_end && address == end)
            std::fill(no_gap_after_.begin() + static_cast<std::ptrdiff_t>(after_previous),
                      no_gap_after_.begin() + static_cast<std::ptrdiff_t>(i), true);
        have_end = true;
        end = address + b[0];
        after_previous = i;
    }
}

std::string DamageGenerator::Noise() {
    static const std::vector<std::string> kUnits = {
        "~", "!", "#", "z", "G", "x", " ", ".", "-", ";", "+", "\t", ":", std::string(1, '\0'), "\x1b", "\x7f",
        // Single bytes of 0x80 and above, as a terminal that keeps bytes writes them.
        "\x80", "\xa5", "\xbe", "\xff",
        // Whole UTF-8 sequences: the replacement character a terminal that
        // saves UTF-8 writes for such a byte, and Windows-1252 characters.
        "\xef\xbf\xbd", "\xc2\xba", "\xe2\x82\xac", "\xe2\x80\x99", "\xc3\xbf", "\xc3\x82",
        // Digits.
        "0", "7", "A", "f", "E"};
    return kUnits[random_() % kUnits.size()];
}

void DamageGenerator::Apply(std::vector<std::string>& lines, size_t at, DamageForm form, std::string& what) {
    std::string& line = lines[at];
    auto pick = [&](size_t below) { return below == 0 ? 0 : static_cast<size_t>(random_() % below); };
    size_t k = 1 + pick(4);
    if (form == kJoin && at + 1 == lines.size()) form = kCut;  // no line after the last
    if (line.size() < 2 && (form == kBreak || form == kCut)) form = kInsert;
    if (line.size() <= k && (form == kDelete || form == kReplace)) k = line.size() - 1;
    char place[80];
    switch (form) {
        case kInsert:
        case kReplace: {
            size_t p = form == kInsert ? pick(line.size() + 1) : pick(line.size() - k + 1);
            std::string noise;
            for (size_t i = 0; i < k; ++i) noise += Noise();
            line.replace(p, form == kInsert ? 0 : k, noise);
            std::snprintf(place, sizeof place, " %zu at %zu: \"", k, p);
            what += (form == kInsert ? "insert" : "replace") + std::string(place) + escaped(noise) + "\"";
            break;
        }
        case kDelete: {
            size_t p = pick(line.size() - k + 1);
            line.erase(p, k);
            std::snprintf(place, sizeof place, "delete %zu at %zu", k, p);
            what += place;
            break;
        }
        case kJoin:
            line += lines[at + 1];
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            what += "join with the next line";
            break;
        case kBreak: {
            static const char* kBreaks[] = {"\n", "\r", "\r\n"};
            const char* brk = kBreaks[pick(3)];
            size_t p = 1 + pick(line.size() - 1);
            line.insert(p, brk);
            std::snprintf(place, sizeof place, "line break \"%s\" at %zu", escaped(brk).c_str(), p);
            what += place;
            break;
        }
        case kCut: {
            size_t p = 1 + pick(line.size() - 1);
            line.erase(p);
            std::snprintf(place, sizeof place, "cut at %zu", p);
            what += place;
            break;
        }
        default:
            break;
    }
}

std::string DamageGenerator::Damage(size_t record, DamageForm form, std::string& what, bool& blind) {
    std::vector<std::string> lines = lines_;
    size_t at = records_[record];
    what = "line " + std::to_string(at + 1) + ": ";
    if (form != kTwo) {
        Apply(lines, at, form, what);
    } else {
        auto first = static_cast<DamageForm>(random_() % kTwo), second = static_cast<DamageForm>(random_() % kTwo);
        if (random_() % 2 == 0 || record + 1 == records_.size()) {
            Apply(lines, at, first, what);
            what += ", then ";
            Apply(lines, at, second, what);
        } else {
            // The next record first, so that this line keeps its place.
            std::string next = "; line " + std::to_string(records_[record + 1] + 1) + ": ";
            Apply(lines, records_[record + 1], second, next);
            Apply(lines, at, first, what);
            what += next;
        }
    }
    // The lines the damage made: a line break it added may be a lone CR. A
    // console line of the text that follows them, untouched, is no trace of it.
    bool new_record = false, all_sound = true, trace = false;
    for (size_t i = at; i < std::min(lines.size(), at + 3); ++i) {
        for (size_t begin = 0; begin <= lines[i].size();) {
            size_t end = std::min(lines[i].find_first_of("\r\n", begin), lines[i].size());
            std::string_view piece = std::string_view(lines[i]).substr(begin, end - begin);
            std::vector<uint8_t> b = whole_record(piece);
            new_record = new_record || (!b.empty() && sound_.count(b) == 0);
            all_sound = all_sound && (!b.empty() || piece.empty());
            trace = trace || (b.empty() && console_.count(piece) == 0 && holds_record_evidence(piece));
            begin = end + 1;
        }
    }
    const std::vector<uint8_t> hit = whole_record(lines_[at]);
    const bool end_of_file = !hit.empty() && hit[3] == 0x01;
    blind = new_record || (all_sound && lines.size() < lines_.size()) || (!all_sound && !trace && !end_of_file);
    std::string text;
    for (const std::string& line : lines) text += line + end_;
    return text;
}

std::string DamageGenerator::WithConsole() {
    std::vector<std::vector<const std::string*>> after(lines_.size());
    std::vector<size_t> no_gap;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (no_gap_after_[i]) no_gap.push_back(i);
    for (const ConsoleLine& kind : console_kinds()) {
        size_t at = kind.may_fill ? no_gap[random_() % no_gap.size()] : random_() % lines_.size();
        after[at].push_back(&kind.text);
    }
    std::string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i] + end_;
        for (const std::string* line : after[i]) text += *line + end_;
    }
    return text;
}

LoadedImage load_dump_text(const std::string& series, const std::string& text) {
    static TempDir dir;
    const std::string path = dir / "dump.txt";
    write_file(path, text);
    elfscope::mem().Reset();
    elfscope::mem().SetupFamilyRegions(series);
    elfscope::RegisterSet regs;
    {
        // What the loader prints is no part of the rules (and a damaged
        // extended address may make it print an error for every record).
        std::fflush(stdout);
        int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
        elfscope::load_dump_file(path, regs);
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    LoadedImage image;
    for (const auto& r : elfscope::mem().regions()) {
        image.data.push_back(r->data);
        image.written.emplace_back(r->written.begin(), r->written.end());
        image.bases.push_back(r->base);
    }
    for (const elfscope::AddressRange& r : elfscope::mem().LostIn(0, 1ull << 32)) image.lost.emplace_back(r.begin, r.end);
    for (const auto& r : elfscope::mem().regions()) {
        // Lost ranges come whole: the part inside the region.
        const uint64_t base = r->base;
        image.unknown.emplace_back(r->size, 0);
        for (const elfscope::UnknownRun& run : elfscope::mem().UnknownIn(r->base, r->size))
            for (uint64_t a = std::max(run.range.begin, base); a < std::min(run.range.end, base + r->size); ++a)
                image.unknown.back()[a - base] = 1;
    }
    for (const elfscope::AddressRange& r : elfscope::mem().cut_off()) image.cut_off.emplace_back(r.begin, r.end);
    image.unplaced = elfscope::mem().unplaced_records();
    image.records = data_record_ranges(text);
    elfscope::mem().Reset();
    return image;
}

namespace {

std::string at_address(const char* format, uint64_t address) {
    char text[120];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(address));
    return text;
}

}  // namespace

std::string check_damaged(const LoadedImage& intact, const LoadedImage& damaged) {
    uint64_t missing = 0, first_missing = 0;
    for (size_t r = 0; r < intact.data.size(); ++r) {
        for (size_t i = 0; i < intact.data[r].size(); ++i) {
            uint64_t address = intact.bases[r] + i;
            bool same = intact.written[r][i] && intact.data[r][i] == damaged.data[r][i];
            bool unknown = damaged.unknown[r][i] != 0;
            if (damaged.written[r][i] && !unknown && !same)
                return at_address("(1) the byte @%08llx is written with a value the intact dump does not give", address);
            if (!intact.written[r][i] || (damaged.written[r][i] && same) || unknown) continue;
            if (missing++ == 0) first_missing = address;
        }
    }
    if (missing > 0)
        return at_address("(2) the byte @%08llx", first_missing) + " and " + std::to_string(missing - 1) +
               " more the intact dump gives are neither written nor unknown";
    return "";
}

std::string check_console(const LoadedImage& intact, const LoadedImage& loaded) {
    if (loaded.written != intact.written) return "(3) other bytes are written than the intact dump's";
    for (size_t r = 0; r < intact.data.size(); ++r)
        for (size_t i = 0; i < intact.data[r].size(); ++i)
            if (intact.written[r][i] && intact.data[r][i] != loaded.data[r][i])
                return at_address("(3) the byte @%08llx differs from the intact dump's", intact.bases[r] + i);
    if (loaded.lost != intact.lost) return "(3) ranges are lost that the intact dump does not lose";
    if (loaded.cut_off != intact.cut_off) return "(3) ranges are cut off that the intact dump does not cut off";
    if (loaded.unplaced != intact.unplaced) return "(3) records are of unknown place";
    return "";
}

}  // namespace elfscope_test

namespace elfscope_test {

namespace {

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The characters of Windows-1252 from 0x80 to 0x9F that it defines.
const uint32_t kCp1252[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                            0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};

void put_noise_char(std::string& out, std::mt19937& random, Encoding e) {
    static const std::string kPunctuation = "~!#$%&*+-./;<=>?@[]^_`{|}'\"(), :";
    static const std::string kLetters = "ghijklmnopqrstuvwxyzGHIJKLMNOPQRSTUVWXYZ";
    static const std::string kHex = "0123456789ABCDEFabcdef";
    static const std::string kControl =
        "\x01\x02\x03\x04\x05\x06\x07\x08\t\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15"
        "\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";
    switch (e) {
        case Encoding::Punctuation: out += kPunctuation[random() % kPunctuation.size()]; break;
        case Encoding::Letters: out += kLetters[random() % kLetters.size()]; break;
        case Encoding::HexDigits: out += kHex[random() % kHex.size()]; break;
        case Encoding::HighBytes: out += static_cast<char>(0x80 + random() % 0x80); break;
        case Encoding::Replacement: put_utf8(out, 0xFFFD); break;
        case Encoding::Cp1252: {
            uint32_t pick = random() % (std::size(kCp1252) + 0x60);
            put_utf8(out, pick < std::size(kCp1252) ? kCp1252[pick] : 0xA0 + (pick - std::size(kCp1252)));
            break;
        }
        case Encoding::Cjk: put_utf8(out, 0x4E00 + random() % 0x5200); break;
        case Encoding::Emoji: put_utf8(out, 0x1F300 + random() % 0x600); break;
        case Encoding::Control: out += kControl[random() % kControl.size()]; break;
        case Encoding::Nul: out += '\0'; break;
        default: put_noise_char(out, random, static_cast<Encoding>(random() % static_cast<int>(Encoding::Mixed)));
    }
}

// The widths noise takes for a line of n characters: one character to past a
// whole line, and past what a reader takes as one line.
std::vector<size_t> noise_widths(size_t n) {
    std::vector<size_t> w;
    for (size_t i = 1; i <= 24; ++i) w.push_back(i);
    for (size_t x : {n / 4, n / 2, n - 2, n - 1, n, n + 1, n + 2, 2 * n, 3 * n + 1, size_t{1100}})
        if (x >= 1 && x < 1u << 20) w.push_back(x);
    std::sort(w.begin(), w.end());
    w.erase(std::unique(w.begin(), w.end()), w.end());
    return w;
}

std::string shown(std::string_view text, size_t limit = 110) {
    std::string out = escaped(text.substr(0, limit));
    if (text.size() > limit) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

constexpr uint64_t kEncodings = static_cast<uint64_t>(Encoding::kCount);

}  // namespace

const char* encoding_name(Encoding e) {
    static const char* const kNames[] = {
        "punctuation", "letters", "hex digits", "bytes >= 0x80", "U+FFFD", "Windows-1252 as UTF-8",
        "CJK",         "emoji",   "control",    "NUL",           "mixed"};
    return kNames[static_cast<int>(e)];
}

std::string noise_text(std::mt19937& random, Encoding e, size_t chars) {
    std::string out;
    for (size_t i = 0; i < chars; ++i) put_noise_char(out, random, e);
    return out;
}

const char* form_name(Form f) {
    static const char* const kNames[] = {"noise before", "noise for colon", "noise inside", "noise after",
                                         "replace",      "delete",          "cut",          "line break",
                                         "join",         "cut and join",    "combined"};
    return kNames[static_cast<int>(f)];
}

const char* line_kind_name(LineKind k) {
    static const char* const kNames[] = {
        "data", "extended address", "segment address", "start address", "end of file", "register", "other"};
    return kNames[static_cast<int>(k)];
}

LineKind line_kind(std::string_view line) {
    std::vector<uint8_t> b = sound_record(line);
    if (!b.empty()) {
        switch (b[3]) {
            case 0x00: return LineKind::Data;
            case 0x01: return LineKind::EndOfFile;
            case 0x02: return LineKind::Segment;
            case 0x04: return LineKind::ExtendedAddress;
            default: return LineKind::Start;
        }
    }
    return is_register_line(line) && names_walk_register(line) ? LineKind::Register : LineKind::Other;
}

CaptureDamager::CaptureDamager(const Layout& layout) : layout_(layout) {
    const std::vector<std::string>& lines = layout.lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (line_kind(lines[i]) != LineKind::Other) targets_.push_back(i);
        // Two data records on neighbouring lines are in one page.
        std::vector<uint8_t> b = sound_record(lines[i]);
        if (b.empty() || b[3] != 0x00 || i + 1 >= lines.size()) continue;
        std::vector<uint8_t> next = sound_record(lines[i + 1]);
        if (!next.empty() && next[3] == 0x00 && (b[1] << 8 | b[2]) + b[0] == (next[1] << 8 | next[2]))
            no_gap_after_.push_back(i);
    }
}

void CaptureDamager::Apply(std::vector<Seg>& segs, size_t at, Form form, uint64_t step, std::mt19937& random,
                           std::string& what) {
    std::string& t = segs[at].text;
    const size_t n = t.size();
    const std::vector<size_t> widths = noise_widths(std::max<size_t>(n, 2));
    // Every width in turn; the encoding moves on with each step and each round of widths.
    const size_t width = widths[step % widths.size()];
    const auto encoding = static_cast<Encoding>((step + step / widths.size()) % kEncodings);
    auto noise = [&](const char* how) {
        std::string text = noise_text(random, encoding, width);
        what += std::string(how) + " " + std::to_string(width) + " " + encoding_name(encoding) + " \"" +
                shown(text, 40) + "\"";
        return text;
    };
    auto join = [&] {
        if (at + 1 == segs.size()) {
            if (segs[at].last + 1 >= layout_.lines.size()) return false;
            segs.push_back({segs[at].last + 1, segs[at].last + 1, layout_.lines[segs[at].last + 1]});
        }
        segs[at].text += segs[at + 1].text;
        segs[at].last = segs[at + 1].last;
        segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        return true;
    };
    switch (form) {
        case Form::NoiseBefore: t.insert(0, noise("noise before:")); break;
        case Form::NoiseForColon: {
            size_t colon = t.find(':');
            std::string text = noise("noise for the colon:");
            if (colon == std::string::npos)
                t.insert(0, text);
            else
                t.replace(colon, 1, text);
            break;
        }
        case Form::NoiseInside: {
            size_t p = n < 2 ? n : 1 + random() % (n - 1);
            std::string text = noise("noise inside:");
            t.insert(p, text);
            what += " at " + std::to_string(p);
            break;
        }
        case Form::NoiseAfter: t += noise("noise after:"); break;
        case Form::Replace: {
            std::string text = noise("replace:");
            if (width >= n) {
                t = text;
                what += " for the whole line";
            } else {
                size_t p = random() % (n - width + 1);
                t.replace(p, width, text);
                what += " at " + std::to_string(p);
            }
            break;
        }
        case Form::Delete: {
            if (n == 0) break;
            size_t count = 1 + step % n, p = random() % (n - count + 1);
            t.erase(p, count);
            what += "delete " + std::to_string(count) + " at " + std::to_string(p);
            break;
        }
        case Form::Cut: {
            size_t length = n == 0 ? 0 : step % n;
            t.erase(length);
            what += "cut at " + std::to_string(length);
            break;
        }
        case Form::Break: {
            static const char* const kBreaks[] = {"\n", "\r", "\r\n"};
            if (n < 2) break;
            size_t p = 1 + step % (n - 1);
            const char* brk = kBreaks[(step / (n - 1)) % 3];
            t.insert(p, brk);
            what += "line break \"" + escaped(brk) + "\" at " + std::to_string(p);
            break;
        }
        case Form::Join: what += join() ? "joined with the next line" : "(no next line)"; break;
        case Form::CutJoin: {
            size_t length = n == 0 ? 0 : step % n;
            t.erase(length);
            what += "cut at " + std::to_string(length) + (join() ? " and joined with the next line" : "");
            break;
        }
        default: break;
    }
}

DamagedCapture CaptureDamager::Finish(const std::vector<Seg>& segs, std::string what) const {
    DamagedCapture d;
    for (const Seg& seg : segs)
        if (seg.first != seg.last || seg.text != layout_.lines[seg.first])
            d.parts.push_back({seg.first, seg.last, seg.text});
    for (const Replacement& part : d.parts) what += " -> \"" + shown(part.text) + "\"";
    d.what = std::move(what);
    return d;
}

DamagedCapture CaptureDamager::Damage(size_t line, Form form, uint64_t step) {
    std::mt19937 random(static_cast<uint32_t>(step * 7919 + line * 104729 + static_cast<uint64_t>(form) * 15485863));
    std::vector<Seg> segs = {{line, line, layout_.lines[line]}};
    std::string what = "line " + std::to_string(line + 1) + " (" + line_kind_name(line_kind(layout_.lines[line])) +
                       " \"" + shown(layout_.lines[line], 60) + "\"): ";
    if (form != Form::Combined) {
        Apply(segs, 0, form, step, random, what);
        return Finish(segs, what);
    }
    auto next_target = std::upper_bound(targets_.begin(), targets_.end(), line);
    int count = 2 + static_cast<int>(random() % 2);
    for (int i = 0; i < count; ++i) {
        auto sub = static_cast<Form>(random() % static_cast<int>(Form::Combined));
        size_t on = line;
        if (next_target != targets_.end() && random() % 2 == 0) on = *next_target;
        // The lines up to the one damaged, as segments of their own.
        while (segs.back().last < on)
            segs.push_back({segs.back().last + 1, segs.back().last + 1, layout_.lines[segs.back().last + 1]});
        size_t at = 0;
        while (segs[at].last < on) ++at;
        what += (i == 0 ? "" : "; ") + std::string("on line ") + std::to_string(on + 1) + ": ";
        Apply(segs, at, sub, step + random() % 1024, random, what);
    }
    return Finish(segs, "combined, " + what);
}

std::vector<DamagedCapture> CaptureDamager::SingleCharacterDamages(size_t line) const {
    static const std::vector<std::string> kChars = {"0",
                                                    "1",
                                                    "2",
                                                    "3",
                                                    "4",
                                                    "5",
                                                    "6",
                                                    "7",
                                                    "8",
                                                    "9",
                                                    "A",
                                                    "B",
                                                    "C",
                                                    "D",
                                                    "E",
                                                    "F",
                                                    "a",
                                                    "~",
                                                    " ",
                                                    ":",
                                                    "\xc2\xba",
                                                    "\xef\xbf\xbd",
                                                    std::string(1, '\x80'),
                                                    std::string(1, '\0')};
    const std::string& t = layout_.lines[line];
    const std::string next = line + 1 < layout_.lines.size() ? layout_.lines[line + 1] : std::string();
    std::vector<DamagedCapture> out;
    auto add = [&](std::string text, const std::string& what, bool joined = false) {
        DamagedCapture d;
        d.parts.push_back({line, joined ? line + 1 : line, std::move(text)});
        d.what = "line " + std::to_string(line + 1) + " \"" + shown(t) + "\": " + what + " -> \"" +
                 shown(d.parts[0].text) + "\"";
        out.push_back(std::move(d));
    };
    for (size_t p = 0; p <= t.size(); ++p) {
        const std::string at = " at " + std::to_string(p);
        for (const std::string& c : kChars) {
            add(t.substr(0, p) + c + t.substr(p), "insert \"" + escaped(c) + "\"" + at);
            if (p < t.size() && c != t.substr(p, 1))
                add(t.substr(0, p) + c + t.substr(p + 1), "replace with \"" + escaped(c) + "\"" + at);
        }
        if (p == t.size()) break;
        add(t.substr(0, p) + t.substr(p + 1), "delete" + at);
        add(t.substr(0, p), "cut" + at);
        if (line + 1 < layout_.lines.size()) add(t.substr(0, p) + next, "cut and joined" + at, true);
        if (p > 0)
            for (const char* brk : {"\n", "\r"})
                add(t.substr(0, p) + brk + t.substr(p), "line break \"" + escaped(brk) + "\"" + at);
    }
    return out;
}

std::string CaptureDamager::WithConsole(uint32_t seed) const {
    std::mt19937 random(seed);
    const std::vector<std::string>& lines = layout_.lines;
    std::vector<std::vector<const std::string*>> before(lines.size() + 1);
    for (const std::string& console : capture_console_lines()) {
        if (names_walk_register(console)) continue;
        if (!holds_record_evidence(console)) {
            before[random() % (lines.size() + 1)].push_back(&console);
        } else if (!no_gap_after_.empty()) {
            before[no_gap_after_[random() % no_gap_after_.size()] + 1].push_back(&console);
        }
    }
    std::string text;
    for (size_t i = 0; i <= lines.size(); ++i) {
        for (const std::string* console : before[i]) text += *console + layout_.end;
        if (i < lines.size()) text += lines[i] + layout_.end;
    }
    return text;
}

const std::vector<std::string>& capture_console_lines() {
    static const std::vector<std::string> kLines = [] {
        std::vector<std::string> lines = {
            // Boot and log text.
            "trace dump", "boot v2.1.0 (build 3f2a1b4c)", "I (1234) main: heap 4424 free", "heap: 4424 free, min 372",
            "Task list:", "  Tmr Svc   R  2  372", ">>> ", "OK", "key: value", "adv start, interval 100 ms",
            // Timestamps.
            "[00:00:01.234] adv start", "12:34:56.789 connected", "2024-01-15T12:34:56Z reset cause 0x04",
            "2024-01-15 12:34:56,789 INFO link up", "uptime 3600 s",
            // Assertion and fault lines.
            "[ASSERTION] @ src/main.c:42", "[ASSERTION] @ app/rtos_app.c:38",
            "assert failed: x != 0, file rtos.c, line 88", "Hard fault at 0x0000154C", "R0: 00000001", "R12: FFFFFFFF",
            "xPSR: 61000000 LR:0000154D", "#0 0x0000154c in leaf () at app.c:12", "$1 = 0x20001000",
            "0x20001000 <ucHeap+16>: 0xdeadbeef", "E000ED28: 00000400",
            // Hashes, hex runs and addresses.
            "3f2a1b4c5d6e7f8091a2b3c4d5e6f708192a3b4c", "DEADBEEFCAFEBABE0123456789ABCDEF", "deadbeef", "DEADBEEF",
            "A5A5A5A5", "ff", "1234", "FFFF", "0x1234", "C0:FF:EE:12:34:56", "c0ffee123456", "C0-FF-EE-12-34-56",
            "addr C0:FF:EE:12:34:56 rssi -42", "0000180a-0000-1000-8000-00805f9b34fb",
            "20001000: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF", "ble_hs: adv_data: 02 01 06 03 03 0a 18",
            // Colons.
            ": ok", ":)", ":", "::", ": 1", ":12:30 tick", "crc 0xA5B6: ok",
            // Text in several scripts and encodings.
            "Fehler: \xc3\x9c"
            "berlauf \xe2\x80\x94 \xce\xa9",
            "\xd0\x97\xd0\xb0\xd0\xb3\xd1\x80\xd1\x83\xd0\xb7\xd0\xba\xd0\xb0 ok",
            "\xce\x95\xce\xba\xce\xba\xce\xaf\xce\xbd\xce\xb7\xcf\x83\xce\xb7",
            "\xd8\xaa\xd9\x85 \xd8\xa7\xd9\x84\xd8\xaa\xd8\xb4\xd8\xba\xd9\x8a\xd9\x84",
            "\xd7\x94\xd7\x90\xd7\xaa\xd7\x97\xd7\x95\xd7\x9c",
            "\xe0\xa4\xac\xe0\xa5\x82\xe0\xa4\x9f \xe0\xa4\xaa\xe0\xa5\x82\xe0\xa4\xb0\xe0\xa5\x8d\xe0\xa4\xa3",
            "\xe5\x90\xaf\xe5\x8a\xa8\xe5\xae\x8c\xe6\x88\x90 \xe5\x86\x85\xe5\xad\x98 4424 \xe5\xad\x97\xe8\x8a\x82",
            "\xe8\xb5\xb7\xe5\x8b\x95\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f",
            "\xeb\xb6\x80\xed\x8c\x85 \xec\x99\x84\xeb\xa3\x8c", "\xe0\xb8\x9a\xe0\xb8\xb9\xe0\xb8\x95",
            "\xf0\x9f\x94\xa5 heap low \xf0\x9f\x9a\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd boot",
            "\xc3\x83\xc2\xbc"
            "berlauf \xc3\xa2\xe2\x82\xac\xe2\x80\x9d",
            std::string("\x80\xa5\xbe\xff raw bytes"),
            // Colour codes, control characters, a NUL, blanks.
            "\x1b[31;1mERROR\x1b[0m heap low", "\x1b[0;32mI (1234) main: ok\x1b[0m", "\x07\x08\x0b\x0c bell",
            std::string("a\0b", 3), "", "   ", "\t\t", std::string(1, '\x7f')};
        // Long lines: past what a reader takes as one line.
        lines.push_back(std::string(2500, '='));
        std::string log = "log:";
        for (int i = 0; i < 300; ++i) log += " value=" + std::to_string(i % 10);
        lines.push_back(log);
        return lines;
    }();
    return kLines;
}

bool whole_damage_sweep() {
    const char* sweep = std::getenv("ELFSCOPE_DAMAGE_SWEEP");
    return sweep != nullptr && std::string(sweep) == "all";
}

bool in_damage_slice(size_t index) {
    const char* slice = std::getenv("ELFSCOPE_DAMAGE_SLICE");
    unsigned k = 0, n = 0;
    if (slice == nullptr || std::sscanf(slice, "%u/%u", &k, &n) != 2 || n == 0) return true;
    return index % n == k;
}

}  // namespace elfscope_test
