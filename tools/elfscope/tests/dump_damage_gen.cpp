/*
 * Makes damaged captures of a layout for the damage sweep. CaptureDamager targets the lines
 * line_kind classes as records or registers; Damage applies one Form to a line at a given step,
 * and for Form::Combined two or three random forms on the line and perhaps the next target of the
 * same file. Only changed or merged segments are returned, with a description. Steps tells how
 * many steps a form takes on a line, and each case seeds its generator from line, form and step,
 * so any case can be rebuilt. Single-character damages, console text around or between records,
 * and the environment-driven slicing of the sweep are built here too.
 */
#include "dump_damage_gen.h"

#include <algorithm>
#include <map>
#include <optional>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace elfscope_test {

namespace {

// Standard UTF-8 by range: 1 to 4 bytes. For 0xE9 (below 0x800): 0xC0 | 0x3 = 0xC3, then 0x80 |
// 0x29 = 0xA9.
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

// Appends one character of the given encoding; multi-byte encodings append several bytes.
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
            // Picks either one of the table's entries or a code point from 0xA0 to 0xFF (0x60
            // choices), both written as UTF-8.
            uint32_t pick = random() % (std::size(kCp1252) + 0x60);
            put_utf8(out, pick < std::size(kCp1252) ? kCp1252[pick] : 0xA0 + (pick - std::size(kCp1252)));
            break;
        }
        case Encoding::Cjk: put_utf8(out, 0x4E00 + random() % 0x5200); break;
        case Encoding::Emoji: put_utf8(out, 0x1F300 + random() % 0x600); break;
        case Encoding::Control: out += kControl[random() % kControl.size()]; break;
        case Encoding::Nul: out += '\0'; break;
        // Mixed, or any later value, picks one encoding below Mixed and recurses once.
        default: put_noise_char(out, random, static_cast<Encoding>(random() % static_cast<int>(Encoding::Mixed)));
    }
}

// The widths noise takes for a line of n characters: one character to past a
// whole line, and past what a reader takes as one line (1023 characters, 64
// KiB).
std::vector<size_t> noise_widths(size_t n) {
    // Widths 1 to 24 come first, then widths derived from n and fixed sizes, kept only in [1,
    // 2^20), sorted and deduplicated. For n = 40, 10 and 20 are already present, so 11 new widths
    // join the 24, giving 35.
    std::vector<size_t> w;
    for (size_t i = 1; i <= 24; ++i) w.push_back(i);
    for (size_t x : {n / 4, n / 2, n - 2, n - 1, n, n + 1, n + 2, 2 * n, 3 * n + 1, size_t{1023}, size_t{1025},
                     size_t{1100}, size_t{70000}})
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

// What takes the place of a colon dropped or replaced (the first: nothing).
const std::vector<std::string>& colon_replacements() {
    // Index 0, the empty string, drops the colon instead of replacing it.
    static const std::vector<std::string> k = {
        "", ";", ".", "~", " ", "x", "0", "\xc3\xaa", "\xea", "\xef\xbf\xbd", std::string(1, '\0'), "\t", "|"};
    return k;
}

// What replaces a character of a record's head; "digit": the next hex digit.
const std::vector<std::string>& head_replacements() {
    static const std::vector<std::string> k = {
        "~", "x", "G", " ", "\xc3\xaa", "\xea", "\t", ":", std::string(1, '\0'), "\xef\xbf\xbd", ".", "z", "digit"};
    return k;
}

constexpr size_t kHeadCharacters = 8;  // count, offset and type: the digits after the colon

// "Name: 8hex" lines of names that are no register the reader keeps; the
// first is of a ring's tick count, as firmware prints it.
const std::vector<std::string>& name_lines() {
    static const std::vector<std::string> k = {"Tick: 0001ABCD", "TICK: 0001ABCD", "LR: 0000154D",
                                               "R0: 20001000",   "xPSR: 61000000", "SP: 20003E5C",
                                               "Pc: 0000154C",   "PCX: 0000154C",  "CONTROL: 00000000"};
    return k;
}

// The console lines with no CR or LF in them, built once on first use.
const std::vector<std::string>& console_between() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (const std::string& line : capture_console_lines())
            if (line.find_first_of("\r\n") == std::string::npos) out.push_back(line);
        return out;
    }();
    return lines;
}

}  // namespace

// Indexed by the enum value, so this order must follow Encoding.
const char* encoding_name(Encoding e) {
    static const char* const kNames[] = {
        "punctuation", "letters", "hex digits", "bytes >= 0x80", "U+FFFD", "Windows-1252 as UTF-8",
        "CJK",         "emoji",   "control",    "NUL",           "mixed"};
    return kNames[static_cast<int>(e)];
}

// chars counts characters, not bytes: CJK noise of 5 characters is 15 bytes.
std::string noise_text(std::mt19937& random, Encoding e, size_t chars) {
    std::string out;
    for (size_t i = 0; i < chars; ++i) put_noise_char(out, random, e);
    return out;
}

// Indexed by the enum value, so this order must follow Form.
const char* form_name(Form f) {
    static const char* const kNames[] = {"noise before",
                                         "noise for colon",
                                         "colon dropped or replaced",
                                         "noise inside",
                                         "noise at places",
                                         "noise after",
                                         "head character",
                                         "colon first",
                                         "replace",
                                         "delete",
                                         "cut",
                                         "line break",
                                         "join",
                                         "cut and join",
                                         "console line before",
                                         "name line in place",
                                         "combined"};
    return kNames[static_cast<int>(f)];
}

const char* line_kind_name(LineKind k) {
    static const char* const kNames[] = {
        "data", "extended address", "segment address", "start address", "end of file", "register", "other"};
    return kNames[static_cast<int>(k)];
}

// A sound record is classed by its type byte, with every type other than 0x00, 0x01, 0x02 and 0x04
// counted as a start address. Otherwise the line is a register line if it gives any register
// whole.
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
    for (int reg = 0; reg < kRegisters; ++reg)
        if (whole_register_value(line, reg)) return LineKind::Register;
    return LineKind::Other;
}

// Targets are the indices, in ascending order, of every line that is not Other; Damage relies on
// this order for upper_bound. layout_ is a reference.
CaptureDamager::CaptureDamager(const Layout& layout) : layout_(layout) {
    for (size_t i = 0; i < layout.lines.size(); ++i)
        if (line_kind(layout.lines[i]) != LineKind::Other) targets_.push_back(i);
}

void CaptureDamager::Apply(std::vector<Seg>& segs, size_t at, Form form, uint64_t step, std::mt19937& random,
                           std::string& what) const {
    std::string& t = segs[at].text;
    const size_t n = t.size();
    const std::vector<size_t> widths = noise_widths(std::max<size_t>(n, 2));
    // Every width in turn; the encoding moves on with each step and each round of widths.
    const size_t width = widths[step % widths.size()];
    const auto encoding = static_cast<Encoding>((step + step / widths.size()) % kEncodings);
    auto noise = [&](const char* how, size_t chars) {
        std::string text = noise_text(random, encoding, chars);
        what += std::string(how) + " " + std::to_string(chars) + " " + encoding_name(encoding) + " \"" +
                shown(text, 40) + "\"";
        return text;
    };
    // Merges the next layout line into this segment and refuses at the last line or across a file
    // boundary. If this is the last segment, the next line is first appended as a segment of its
    // own, so segs[at + 1] is always the next line.
    auto join = [&] {
        const size_t next = segs[at].last + 1;
        if (next >= layout_.lines.size() || layout_.FileOf(next) != layout_.FileOf(segs[at].last)) return false;
        if (at + 1 == segs.size()) segs.push_back({next, next, layout_.lines[next]});
        segs[at].text += segs[at + 1].text;
        segs[at].last = segs[at + 1].last;
        segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        return true;
    };
    switch (form) {
        case Form::NoiseBefore: t.insert(0, noise("noise before:", width)); break;
        case Form::NoiseForColon: {
            size_t colon = t.find(':');
            std::string text = noise("noise for the colon:", width);
            // Without a colon the noise is put before the line instead.
            if (colon == std::string::npos)
                t.insert(0, text);
            else
                t.replace(colon, 1, text);
            break;
        }
        case Form::Colon: {
            const std::string& by = colon_replacements()[step % colon_replacements().size()];
            size_t colon = t.find(':');
            // A line with no colon is left as it is, and nothing is added to the description.
            if (colon == std::string::npos) break;
            t.replace(colon, 1, by);
            what += by.empty() ? "the colon dropped" : "the colon replaced by \"" + escaped(by) + "\"";
            break;
        }
        case Form::NoiseInside: {
            // p lies in 1..n-1, so the noise never goes before the first character or after the
            // last; a line shorter than 2 gets it at its end.
            size_t p = n < 2 ? n : 1 + random() % (n - 1);
            std::string text = noise("noise inside:", width);
            t.insert(p, text);
            what += " at " + std::to_string(p);
            break;
        }
        case Form::NoisePlaces: {
            const size_t places = 2 + step % 2;
            std::vector<size_t> at_places;
            for (size_t i = 0; i < places; ++i) at_places.push_back(random() % (n + 1));
            // Inserting from the highest place down keeps the lower places pointing at the
            // characters they were drawn for.
            std::sort(at_places.rbegin(), at_places.rend());
            what += "noise at " + std::to_string(places) + " places:";
            for (size_t i = 0; i < places; ++i) {
                // Each place gets 1 to 3 characters, shifting with step and with the place's
                // index.
                std::string text = noise("", 1 + (step / 2 + i) % 3);
                t.insert(at_places[i], text);
                what += " at " + std::to_string(at_places[i]);
            }
            break;
        }
        case Form::NoiseAfter: t += noise("noise after:", width); break;
        case Form::HeadCharacter: {
            const size_t first = !t.empty() && t[0] == ':' ? 1 : 0;
            // step % 8 picks one of the eight head digits after a leading colon, and step / 8
            // picks the replacement. For step 98 on ":10...", p is 3 and the replacement is
            // "digit".
            const size_t p = first + step % kHeadCharacters;
            if (p >= n) break;
            std::string by = head_replacements()[(step / kHeadCharacters) % head_replacements().size()];
            if (by == "digit") {
                static const char kDigits[] = "0123456789ABCDEF";
                // strchr also finds the terminating NUL, hence the *d check. A hex digit becomes
                // the next one, with F wrapping to 0; any other character becomes '0'.
                const char* d = std::strchr(kDigits, std::toupper(static_cast<unsigned char>(t[p])));
                by = std::string(1, d != nullptr && *d != '\0' ? kDigits[(d - kDigits + 1) % 16] : '0');
            }
            t.replace(p, 1, by);
            what += "character " + std::to_string(p) + " replaced by \"" + escaped(by) + "\"";
            break;
        }
        case Form::ColonFirst:
            t.insert(0, ":");
            what += "a colon before the line";
            break;
        case Form::Replace: {
            std::string text = noise("replace:", width);
            // A width of at least the line's length replaces the whole line.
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
            // count runs from 1 to n with step, and the start is random but always leaves room for
            // count characters.
            size_t count = 1 + step % n, p = random() % (n - count + 1);
            t.erase(p, count);
            what += "delete " + std::to_string(count) + " at " + std::to_string(p);
            break;
        }
        case Form::Cut: {
            if (n < 2) break;
            // Keeps the first 1 to n-1 characters.
            size_t length = 1 + step % (n - 1);
            t.erase(length);
            what += "cut at " + std::to_string(length);
            break;
        }
        case Form::Break: {
            static const char* const kBreaks[] = {"\n", "\r", "\r\n"};
            if (n < 2) break;
            size_t p = 1 + step % (n - 1);
            // The break kind moves on after each full round of the n-1 positions.
            const char* brk = kBreaks[(step / (n - 1)) % 3];
            t.insert(p, brk);
            what += "line break \"" + escaped(brk) + "\" at " + std::to_string(p);
            break;
        }
        case Form::Join: what += join() ? "joined with the next line" : "(no next line)"; break;
        case Form::CutJoin: {
            // length runs from 0 to n-1; at 0 only the next line's text remains in the merged
            // segment.
            size_t length = n == 0 ? 0 : step % n;
            t.erase(length);
            what += "cut at " + std::to_string(length) + (join() ? " and joined with the next line" : "");
            break;
        }
        case Form::Console: {
            const std::string& line = console_between()[step % console_between().size()];
            // The console line and its newline go in front, so this segment's text now spans two
            // lines.
            t.insert(0, line + "\n");
            what += "console line \"" + shown(line, 40) + "\" before it";
            break;
        }
        case Form::NameLine: {
            t = name_lines()[step % name_lines().size()];
            what += "replaced by \"" + t + "\"";
            break;
        }
        default: break;
    }
}

// Unchanged single-line segments are dropped, so parts hold only lines that were altered or
// merged.
DamagedCapture CaptureDamager::Finish(const std::vector<Seg>& segs, std::string what) const {
    DamagedCapture d;
    for (const Seg& seg : segs)
        if (seg.first != seg.last || seg.text != layout_.lines[seg.first])
            d.parts.push_back({seg.first, seg.last, seg.text});
    for (const Replacement& part : d.parts) what += " -> \"" + shown(part.text) + "\"";
    d.what = std::move(what);
    return d;
}

DamagedCapture CaptureDamager::Damage(size_t line, Form form, uint64_t step) const {
    // The seed depends only on step, line and form, so Damage gives the same capture each time for
    // the same arguments.
    std::mt19937 random(static_cast<uint32_t>(step * 7919 + line * 104729 + static_cast<uint64_t>(form) * 15485863));
    std::vector<Seg> segs = {{line, line, layout_.lines[line]}};
    std::string what = "line " + std::to_string(line + 1) + " (" + line_kind_name(line_kind(layout_.lines[line])) +
                       " \"" + shown(layout_.lines[line], 60) + "\"): ";
    if (form != Form::Combined) {
        Apply(segs, 0, form, step, random, what);
        return Finish(segs, what);
    }
    // The next target is used only if it is in the same dump file as this line.
    auto next_target = std::upper_bound(targets_.begin(), targets_.end(), line);
    if (next_target != targets_.end() && layout_.FileOf(*next_target) != layout_.FileOf(line))
        next_target = targets_.end();
    // Two or three sub-forms, each drawn from the forms before Combined, so Combined never nests.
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
        // Each sub-form gets its own step within 1024 of the case's step.
        Apply(segs, at, sub, step + random() % 1024, random, what);
    }
    return Finish(segs, "combined, " + what);
}

uint64_t CaptureDamager::Steps(size_t line, Form form) const {
    // Counts the steps a sweep runs, 0 to Steps-1, for this form on this line.
    const uint64_t n = layout_.lines[line].size();
    switch (form) {
        case Form::Colon: return colon_replacements().size();
        case Form::HeadCharacter: return kHeadCharacters * head_replacements().size();
        case Form::ColonFirst:
        case Form::Join: return 1;
        case Form::Cut: return n < 2 ? 1 : n - 1;
        case Form::CutJoin: return std::max<uint64_t>(n, 1);
        case Form::Console: return console_between().size();
        case Form::NameLine: return name_lines().size();
        // The noise forms and Combined take 3n + kEncodings steps: a 40-character line with 11
        // encodings takes 131.
        default: return 3 * n + kEncodings;
    }
}

// Every position gets an insert of each listed character, a replace by each one that differs, a
// delete, a cut, a cut-and-join when a next line exists, and a line break of each kind. The final
// position, past the end, gets only inserts.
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
    // A line is joined only to the next line of its own dump file.
    const bool joinable = line + 1 < layout_.lines.size() && layout_.FileOf(line + 1) == layout_.FileOf(line);
    const std::string next = joinable ? layout_.lines[line + 1] : std::string();
    std::vector<DamagedCapture> out;
    auto add = [&](std::string text, const std::string& what, bool joined = false) {
        DamagedCapture d;
        // A joined case covers this line and the next, so the part replaces both.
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
        if (joinable) add(t.substr(0, p) + next, "cut and joined" + at, true);
        if (p > 0)
            for (const char* brk : {"\n", "\r"})
                add(t.substr(0, p) + brk + t.substr(p), "line break \"" + escaped(brk) + "\"" + at);
    }
    return out;
}

std::vector<std::string> CaptureDamager::WithConsoleOutside(uint32_t seed) const {
    std::mt19937 random(seed);
    std::vector<std::string> texts;
    for (size_t f = 0; f < layout_.file_starts.size(); ++f) {
        // Console lines land before some line from the file's start to its first sound record
        // (lead slots), or after its last sound record up to the file's end (tail slots).
        const size_t begin = layout_.file_starts[f], end = layout_.FileEnd(f);
        size_t first = end, last = begin;
        for (size_t i = begin; i < end; ++i)
            if (!sound_record(layout_.lines[i]).empty()) {
                first = std::min(first, i);
                last = i;
            }
        // Console lines go before line i (begin <= i <= first) or after line i (last <= i < end).
        std::vector<std::vector<const std::string*>> before(end - begin + 1);
        // Before a first data record that rests on the base the file carries
        // in, console text stands where its extended address may have been:
        // inside the records.
        bool carried = false;
        // The scan runs from the first record until an extended address record or a data record
        // with bytes. If such a data record comes first, it rests on the carried base and no
        // console text may go before it.
        for (size_t i = first; i < end && !carried; ++i) {
            const std::vector<uint8_t> b = sound_record(layout_.lines[i]);
            if (!b.empty() && b[3] == 0x04) break;
            carried = !b.empty() && b[3] == 0x00 && b[0] > 0;
        }
        // After the end record, console text stands where the extended
        // address of the next file's records may have been when they rest on
        // the base this file passes on: inside the records too.
        bool next_carried = false;
        if (f + 1 < layout_.file_starts.size())
            for (size_t i = layout_.file_starts[f + 1]; i < layout_.FileEnd(f + 1); ++i) {
                const std::vector<uint8_t> b = sound_record(layout_.lines[i]);
                if (!b.empty() && b[3] == 0x04) break;
                if (!b.empty() && b[3] == 0x00 && b[0] > 0) {
                    next_carried = true;
                    break;
                }
            }
        // When the next file's first data record rests on this file's base, no console text goes
        // at this file's end either.
        const size_t tail = next_carried ? 0 : end - last;
        // A line that begins with a colon begins the records: it goes after the end record.
        for (const std::string& console : capture_console_lines()) {
            const size_t colon = console.find_first_not_of(' ');
            // A console line that begins with a colon (after spaces) could be read as a record, so
            // it only goes after the last record.
            const size_t lead =
                carried || (colon != std::string::npos && console[colon] == ':') ? 0 : first - begin + 1;
            // A console line with no slot allowed is dropped from this file.
            if (lead + tail == 0) continue;
            size_t pick = random() % (lead + tail);
            // A pick below lead puts the line before line begin + pick; otherwise it goes into the
            // slots after the last record.
            before[pick < lead ? pick : last - begin + 1 + (pick - lead)].push_back(&console);
        }
        std::string text;
        for (size_t i = begin; i <= end; ++i) {
            for (const std::string* console : before[i - begin]) text += *console + layout_.end;
            if (i < end) text += layout_.lines[i] + layout_.end;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// Each console line goes before a random record that is not the first record of its file. Several
// lines chosen for one record are joined with "\n" in front of it.
DamagedCapture CaptureDamager::WithConsoleBetween(uint32_t seed) const {
    std::mt19937 random(seed);
    // The record lines after the first record of their file.
    std::vector<size_t> between;
    std::vector<bool> file_has_record(layout_.file_starts.size(), false);
    for (size_t i = 0; i < layout_.lines.size(); ++i) {
        if (sound_record(layout_.lines[i]).empty()) continue;
        if (file_has_record[layout_.FileOf(i)]) between.push_back(i);
        file_has_record[layout_.FileOf(i)] = true;
    }
    std::vector<std::string> before(layout_.lines.size());
    // The console lines are placed using the seeded generator, so the same seed gives the same
    // capture.
    for (const std::string& console : console_between()) before[between[random() % between.size()]] += console + "\n";
    DamagedCapture d;
    for (size_t i = 0; i < layout_.lines.size(); ++i)
        if (!before[i].empty()) d.parts.push_back({i, i, before[i] + layout_.lines[i]});
    d.what = "console lines between the records";
    return d;
}

const std::vector<std::string>& capture_console_lines() {
    // Built once on first use; the long lines go past what a reader takes as one line.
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
        // "log:" plus 300 entries of 8 characters makes 2404 characters.
        for (int i = 0; i < 300; ++i) log += " value=" + std::to_string(i % 10);
        lines.push_back(log);
        // None names a register a walk reads.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& line) {
                                       for (int reg = 0; reg < kRegisters; ++reg)
                                           if (names_register(line, reg)) return true;
                                       return false;
                                   }),
                    lines.end());
        return lines;
    }();
    return kLines;
}

bool whole_damage_sweep() {
    const char* sweep = std::getenv("ELFSCOPE_DAMAGE_SWEEP");
    return sweep != nullptr && std::string(sweep) == "all";
}

namespace {

// "K/N" of the variable; none when it is not set so.
std::optional<std::pair<unsigned, unsigned>> k_of_n(const char* variable) {
    // "3/8" gives (3, 8); an unset variable, an unparsed value or n = 0 gives none.
    const char* text = std::getenv(variable);
    unsigned k = 0, n = 0;
    if (text == nullptr || std::sscanf(text, "%u/%u", &k, &n) != 2 || n == 0) return std::nullopt;
    return std::make_pair(k, n);
}

}  // namespace

bool in_damage_slice(size_t index, const std::string& layout) {
    const char* names = std::getenv("ELFSCOPE_DAMAGE_LAYOUTS");
    // ELFSCOPE_DAMAGE_LAYOUTS keeps only layouts whose name contains it as a substring.
    if (names != nullptr && layout.find(names) == std::string::npos) return false;
    const auto slice = k_of_n("ELFSCOPE_DAMAGE_SLICE");
    // With "1/4" the indices 1, 5, 9 and so on are kept.
    return !slice || index % slice->second == slice->first;
}

bool in_damage_fraction(const std::string& layout) {
    // The variable is read once per process.
    static const auto fraction = k_of_n("ELFSCOPE_DAMAGE_FRACTION");
    if (!fraction) return true;
    static std::map<std::string, uint64_t> counts;
    // Every call advances that layout's own counter. With "0/10", the 1st, 11th, 21st and so on
    // call for each layout are kept.
    return counts[layout]++ % fraction->second == fraction->first;
}

}  // namespace elfscope_test
