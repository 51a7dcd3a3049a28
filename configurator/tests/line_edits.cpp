/*
 * Builds edited copies of a saved design text and judges two runs of the program on each copy.
 * `prepare` turns a `Base` into `Line`s tagged with the chip section's lines and a map of its
 * sections. `cases_for` uses that map to produce `Case`s: prefixes, inserted comments and keys,
 * header variants, line-end changes, joins and splits, moved or repeated sections, and chip value
 * edits. Each case carries a flag for whether the chip section should still be read as it was. All
 * choices come from a seeded `Dice`, so a given index always yields the same cases in the same
 * order. `check` splits the input and the saved design into sections with `header_of` and
 * `sections_of`, using the keys taken from the base's last chip section, and matches each input
 * line against its section's saved lines, reporting the first example of each kind of problem.
 */
#include "line_edits.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

namespace edits {

// The order matters: `key_of_model` maps a model to its family by its index in this array, not by
// its name.
const char* const kModels[15] = {"AlderK", "AlderL", "AlderM", "AlderN", "AlderP", "AlderQ", "BirchK", "BirchL",
                                 "BirchM", "BirchN", "BirchP", "CedarL", "CedarM", "CedarN", "CedarK"};

// Compares case-insensitively. Indexes 0–3 give "aldere", 4–5 "alderf", 6–10 "birche" and 11–14
// "cedare". For example, "birchm" matches index 8 and gives "birche". A name not in the list gives
// an empty string.
std::string key_of_model(const std::string& model)
{
    for (int i = 0; i < 15; i++)
        if (strcasecmp(model.c_str(), kModels[i]) == 0)
            return i < 4 ? "aldere" : i < 6 ? "alderf" : i < 11 ? "birche" : "cedare";
    return {};
}

// The key is lowered and "cedarf" is treated as "cedare". The result follows the order of
// `kModels`, so "cedare" gives CedarL, CedarM, CedarN, CedarK. An unknown or empty key gives an
// empty list, because every listed model has a non-empty key.
std::vector<std::string> models_of_key(const std::string& key)
{
    std::string k = key;
    for (char& c : k) c = (char)tolower((unsigned char)c);
    if (k == "cedarf") k = "cedare";
    std::vector<std::string> models;
    for (const char* m : kModels)
        if (key_of_model(m) == k) models.push_back(m);
    return models;
}

// The kind labels that `cases_for` puts on its cases; "none" marks the unedited copy of the base.
const std::vector<std::string>& kinds()
{
    static const std::vector<std::string> k = {"none",       "prefix",      "comment",     "unknown key",   "header",
                                               "chip twice", "other model", "move",        "split section", "line ends",
                                               "join",       "split line",  "combination", "chip value"};
    return k;
}

namespace {

// ---------------------------------------------------------------------------
// Lines and headers, as the rule sees them.

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

// An empty string counts as blank too, so `check` skips empty lines along with lines of spaces and
// tabs.
bool is_blank(const std::string& s) { return std::all_of(s.begin(), s.end(), is_blank_char); }

// Strips only spaces and tabs; a no-break space, form feed or other control byte stays in place.
std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank_char(s[b])) b++;
    while (e > b && is_blank_char(s[e - 1])) e--;
    return s.substr(b, e - b);
}

std::string lower(std::string s)
{
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// Lines split at LF, CR LF and CR alike.
std::vector<std::string> lines_of(const std::string& text)
{
    // A final line end yields no empty last line: "a\nb\n" gives "a", "b", while "a\n\n" gives
    // "a", "". An empty text gives no lines.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        // CR LF is taken as one end, but LF CR is two, so "a\n\rb" gives "a", "", "b".
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// Removed only from the file's first line, by `header_of` and by the blank-line test in `check`.
const std::string kUtf8Mark = "\xEF\xBB\xBF";

// `type` and `name` hold the bracket contents untrimmed, as written, and mean something only when
// `opens` is set.
struct Header {
    bool opens = false;     // the line opens a section
    bool readForm = false;  // nothing but blanks around the header
    std::string type, name;
    // Counted in the line after the mark is removed and the blanks are trimmed; zero when the
    // header starts the line.
    size_t prefixLength = 0;  // bytes before the header (blank-trimmed line)
};

bool bracket_free(const std::string& s) { return s.find_first_of("[]") == std::string::npos; }

// "[T]", blanks, "[N]" at the start of s: its length, or 0.
size_t header_at(const std::string& s, size_t at, std::string* type, std::string* name)
{
    // Needs a non-empty type; the name may be empty. Only blanks may stand between the two bracket
    // pairs. For example, "[A] [b]x" at 0 gives 7, the length up to the name's ']'. `type` and
    // `name` are written only on success.
    if (at >= s.size() || s[at] != '[') return 0;
    const size_t typeEnd = s.find(']', at + 1);
    if (typeEnd == std::string::npos) return 0;
    std::string t = s.substr(at + 1, typeEnd - at - 1);
    if (t.empty() || !bracket_free(t)) return 0;
    size_t n = typeEnd + 1;
    while (n < s.size() && is_blank_char(s[n])) n++;
    if (n >= s.size() || s[n] != '[') return 0;
    const size_t nameEnd = s.find(']', n + 1);
    if (nameEnd == std::string::npos) return 0;
    std::string nm = s.substr(n + 1, nameEnd - n - 1);
    if (!bracket_free(nm)) return 0;
    *type = t;
    *name = nm;
    return nameEnd + 1 - at;
}

// Tries three forms in turn: a header that starts the trimmed line, one that ends it, and the
// first one anywhere after the line's first byte. Only the first form, with nothing after the
// header, is read form.
Header header_of(const std::string& line, bool firstLine)
{
    Header h;
    std::string s = line;
    // The UTF-8 mark is removed only from the file's first line, so the same mark before a later
    // header leaves that header behind a prefix.
    if (firstLine && s.compare(0, 3, kUtf8Mark) == 0) s = s.substr(3);
    s = trimmed(s);
    if (s.empty()) return h;
    // Begins with a header: read when nothing follows it.
    if (size_t len = header_at(s, 0, &h.type, &h.name)) {
        h.opens = true;
        // "[A][b] ; x" still opens a section, but is not read form because text follows the
        // header.
        h.readForm = len == s.size();
        return h;
    }
    // Ends with one: the last "[N]", blanks, and "[T]" before it.
    auto ends_with_one = [&]() -> size_t {
        // Works backward from the end: the name opens at the last '[', blanks lead back to a ']'
        // that closes the type, and the '[' before that must start a header running exactly to the
        // end. "# [A][b]" gives a prefix length of 2.
        const size_t nameStart = s.rfind('[');
        if (s.back() != ']' || nameStart == std::string::npos || nameStart == 0) return 0;
        size_t typeEnd = nameStart;
        while (typeEnd > 0 && is_blank_char(s[typeEnd - 1])) typeEnd--;
        if (typeEnd == 0 || s[typeEnd - 1] != ']') return 0;
        const size_t typeStart = s.rfind('[', typeEnd - 1);
        // A failed attempt can still leave a type and name in `h`; the later success overwrites
        // them, and callers read them only when `opens` is set.
        if (typeStart == std::string::npos || header_at(s, typeStart, &h.type, &h.name) != s.size() - typeStart)
            return 0;
        return typeStart;
    };
    if (const size_t at = ends_with_one()) {
        h.opens = true;
        h.prefixLength = at;
        return h;
    }
    // Holds one after something else, whatever follows it: the first.
    for (size_t at = s.find('[', 1); at != std::string::npos; at = s.find('[', at + 1))
        if (header_at(s, at, &h.type, &h.name)) {
            // The search starts past the first byte because a header at 0 has already failed. "x
            // [A][b] tail" opens with a prefix length of 2.
            h.opens = true;
            h.prefixLength = at;
            return h;
        }
    // When no form matches, `opens` stays false and the line belongs to the section before it.
    return h;
}

// The view state's section is read whatever its name.
bool same_header(const Header& a, const Header& b)
{
    // The type must match exactly, letter case included. Names are compared case-insensitively, so
    // "[T][Abc]" and "[T][aBC]" are the same header.
    return a.type == b.type && (a.type == "Pinloom state" || lower(a.name) == lower(b.name));
}

// A file cut into sections at the lines that open one.
struct Section {
    // Element 0 of `sections_of`'s result always has -1, even when the first line opens a section
    // and it is left empty.
    long opener = -1;  // line index of the opening line; -1 for the lines before the first
    Header header;
    // Indexes into the line vector given to `sections_of`.
    std::vector<size_t> lines;  // the lines after the opener
};

// The keys that a read chip section of a family takes: those the program
// writes in the chip section of a design it saved.
struct TakenKeys {
    std::string key;  // the family key
    // The text before the first '=' of each line, untrimmed and with duplicates kept.
    std::vector<std::string> names;
};

bool is_family_model(const std::string& name, const std::string& key);

// A line "KEY=..." whose KEY the read chip section it stands in takes is a
// key line, whatever brackets its value holds, and opens no section.
std::vector<Section> sections_of(const std::vector<std::string>& lines, const TakenKeys* taken = nullptr)
{
    // Starts with the leading section, so the result is never empty, even for no lines.
    std::vector<Section> sections(1);
    bool inChip = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const size_t eq = lines[i].find('=');
        // `taken` is dereferenced only when `inChip` is set, and `inChip` can be set only when
        // `taken` is non-null. The key is compared untrimmed, so " UART0=..." is not a key line.
        const bool keyLine =
            inChip && eq != std::string::npos && eq > 0 && lines[i][0] != '[' &&
            std::find(taken->names.begin(), taken->names.end(), lines[i].substr(0, eq)) != taken->names.end();
        const Header h = header_of(lines[i], i == 0);
        if (h.opens && !keyLine) {
            sections.push_back({(long)i, h, {}});
            // Recomputed at every opener, so only lines directly under a read chip header of the
            // family are protected.
            inChip = taken && h.readForm && h.type == "Pinloom" && is_family_model(h.name, taken->key);
            continue;
        }
        sections.back().lines.push_back(i);
    }
    return sections;
}

// Drops empty items: "a,,b," gives "a", "b", and "" or "," gives none.
std::vector<std::string> items_of(const std::string& value)
{
    std::vector<std::string> items;
    size_t at = 0;
    // `<=` lets a value without a final comma still give its last item.
    while (at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        if (comma > at) items.push_back(value.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

// Whether `saved` carries `line`: the same text less blanks at the ends, or
// the same key (the key alone when `keyOnly`) with every item "KEY=VALUE"
// of the line's value naming a key among the saved line's items, whatever
// its value: a handler reads a key it takes even when it overrides or
// refuses the value. When the saved value holds no such items (window
// positions) the key alone is enough.
bool carries(const std::string& saved, const std::string& line, bool keyOnly)
{
    // For example, saved "UART0=baud=115200,parity=0," carries "UART0=baud=9600," because "baud"
    // is among its keys, but not "UART0=nosuch=1".
    const std::string s = trimmed(saved), l = trimmed(line);
    if (s == l) return true;
    const size_t eq = line.find('='), seq = saved.find('=');
    if (eq == std::string::npos || seq == std::string::npos) return false;
    const std::string name = trimmed(line.substr(0, eq));
    if (name.empty() || name != trimmed(saved.substr(0, seq))) return false;
    // Used for window sections, where the key alone is enough.
    if (keyOnly) return true;
    // An item without '=', or with '=' first, has an empty key and is ignored on both sides.
    auto key = [](const std::string& item) {
        const size_t e = item.find('=');
        return e == std::string::npos ? std::string() : item.substr(0, e);
    };
    std::vector<std::string> have;
    for (const std::string& item : items_of(saved.substr(seq + 1)))
        if (!key(item).empty()) have.push_back(key(item));
    // The saved value has no keyed items, so the line is accepted on its name alone.
    if (have.empty()) return true;
    for (const std::string& item : items_of(line.substr(eq + 1)))
        if (!key(item).empty() && std::find(have.begin(), have.end(), key(item)) == have.end()) return false;
    return true;
}

// Keeps at most 90 bytes and shows each byte outside printable ASCII as \xHH, so a tab appears as
// \x09. A longer line gets its full byte count appended.
std::string shown(const std::string& line)
{
    std::string out;
    for (unsigned char c : line.substr(0, 90)) {
        if (c >= 32 && c < 127) {
            out += (char)c;
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    if (line.size() > 90) out += "... (" + std::to_string(line.size()) + " bytes)";
    return out;
}

// Case-insensitive; an unknown key has no models, so nothing matches.
bool is_family_model(const std::string& name, const std::string& key)
{
    for (const std::string& m : models_of_key(key))
        if (strcasecmp(m.c_str(), name.c_str()) == 0) return true;
    return false;
}

// The sections of the input that are chip sections of the key's family read
// as headers.
std::vector<size_t> chip_sections(const std::vector<Section>& sections, const std::string& key)
{
    // The indices rise, so `back()` is the family's last read-form chip section.
    std::vector<size_t> chips;
    for (size_t s = 0; s < sections.size(); s++)
        if (sections[s].opener >= 0 && sections[s].header.readForm && sections[s].header.type == "Pinloom" &&
            is_family_model(sections[s].header.name, key))
            chips.push_back(s);
    return chips;
}

// ---------------------------------------------------------------------------
// The generator.

struct Line {
    // One line of the editable document: its text and the end written after it.
    std::string text;
    std::string end;  // "\n", "\r\n", "\r", or "" for a last line without one
    // Set by `prepare` on every line of each family chip section; edits copy it or combine it when
    // lines are joined.
    bool chip;        // a line of the chip section read by the key (its header too)
};

using Doc = std::vector<Line>;

// Joins each line's text with its own end, so end edits show in the case's text.
std::string text_of(const Doc& d)
{
    std::string t;
    for (const Line& l : d) t += l.text + l.end;
    return t;
}

// A deterministic source of choices (xorshift), the same on every system.
struct Dice {
    uint64_t state;
    // Mixing the seed keeps the starting state non-zero even for seed 0, since the added constant
    // is non-zero; a xorshift state of zero would stay zero.
    explicit Dice(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Gives 0 for n = 0; otherwise a value from 0 to n-1.
    size_t below(size_t n) { return n ? (size_t)(next() % n) : 0; }
};

// `Before` is the lines ahead of the first header. `Window` is any header type that is neither of
// the two chip types.
enum class Kind { Before, Chip, OtherChip, Init, State, Window };

struct BaseSection {
    Kind kind;
    size_t begin, end;  // header line, and one past the section's last line (its blank lines included)
    std::string type, name;
};

struct Prepared {
    Doc doc;
    std::vector<BaseSection> sections;
    // The first family chip section's name as written; empty when there is none.
    std::string model;  // the chip's model
    // Points at the `Base` given to `prepare`, so that `Base` must outlive the `Prepared`.
    const Base* base;

    // The first section of the kind, or null.
    const BaseSection* find(Kind k) const
    {
        for (const BaseSection& s : sections)
            if (s.kind == k) return &s;
        return nullptr;
    }
};

// Here a header must fill the whole raw line, with no trimming and no mark removed, which is
// stricter than `header_of`. Every line is given an LF end, whatever end the base used, so every
// edited case is written with LF ends apart from its own edits.
Prepared prepare(const Base& base)
{
    Prepared p;
    p.base = &base;
    const std::vector<std::string> lines = lines_of(base.text);
    for (size_t i = 0; i < lines.size(); i++) p.doc.push_back({lines[i], "\n", false});
    // Leaves the last line without an end when the text does not end in LF, so `text_of` adds none
    // there.
    if (!base.text.empty() && base.text.back() != '\n' && !p.doc.empty()) p.doc.back().end = "";
    p.sections.push_back({Kind::Before, 0, 0, "", ""});
    for (size_t i = 0; i < lines.size(); i++) {
        std::string type, name;
        if (!lines[i].empty() && header_at(lines[i], 0, &type, &name) == lines[i].size()) {
            p.sections.back().end = i;
            Kind k = Kind::Window;
            // "init" is compared case-sensitively. A chip-type section whose name is outside the
            // family is `OtherChip`, and every other type falls to `Window`.
            if (type == "Pinloom state")
                k = Kind::State;
            else if (type == "Pinloom" && name == "init")
                k = Kind::Init;
            else if (type == "Pinloom")
                k = is_family_model(name, base.key) ? Kind::Chip : Kind::OtherChip;
            p.sections.push_back({k, i, 0, type, name});
        }
    }
    // The last section runs to the end of the file.
    p.sections.back().end = lines.size();
    // Every family chip section is flagged, including its header and trailing blank lines, but
    // only the first one names `model`.
    for (const BaseSection& s : p.sections)
        if (s.kind == Kind::Chip) {
            if (p.model.empty()) p.model = s.name;
            for (size_t i = s.begin; i < s.end; i++) p.doc[i].chip = true;
        }
    return p;
}

// The lines of a section without its blank lines at the end.
std::vector<size_t> content_of(const Prepared& p, const BaseSection& s)
{
    // Skips the header line and drops only empty lines at the end; a line of blanks stays.
    std::vector<size_t> out;
    for (size_t i = s.begin + 1; i < s.end; i++) out.push_back(i);
    while (!out.empty() && p.doc[out.back()].text.empty()) out.pop_back();
    return out;
}

struct Prefix {
    std::string label, text;
};

std::string hex_label(unsigned char c)
{
    char buf[8];
    snprintf(buf, sizeof buf, "0x%02X", c);
    return buf;
}

// Built once. The order is punctuation, comment words, encoding marks, control bytes, then the
// rest, then one long mix. `cases_for` spreads each prefix by its index in this list.
const std::vector<Prefix>& prefixes()
{
    static const std::vector<Prefix> all = [] {
        std::vector<Prefix> p;
        // Covers the printable bytes 33–126 that `ispunct` accepts.
        for (int c = 33; c < 127; c++)
            if (ispunct(c)) p.push_back({std::string("'") + (char)c + "'", std::string(1, (char)c)});
        for (const char* w : {"REM ", "rem ", "//", "// ", "## ", "# ", "; ", "--", "::", "' "})
            p.push_back({std::string("'") + w + "'", w});
        const Prefix marks[] = {
            {"UTF-8 mark", kUtf8Mark},
            {"two UTF-8 marks", kUtf8Mark + kUtf8Mark},
            {"UTF-16 BE mark", "\xFE\xFF"},
            {"UTF-16 LE mark", "\xFF\xFE"},
            {"UTF-32 BE mark", std::string("\0\0\xFE\xFF", 4)},
            {"UTF-32 LE mark", std::string("\xFF\xFE\0\0", 4)},
            {"UTF-7 mark", "+/v8"},
            {"UTF-1 mark", "\xF7\x64\x4C"},
            {"UTF-EBCDIC mark", "\xDD\x73\x66\x73"},
            {"SCSU mark", "\x0E\xFE\xFF"},
            {"BOCU-1 mark", "\xFB\xEE\x28"},
            {"GB 18030 mark", "\x84\x31\x95\x33"},
            {"no-break space", "\xC2\xA0"},
            {"Latin-1 no-break space", "\xA0"},
            {"zero-width space", "\xE2\x80\x8B"},
            {"zero-width non-joiner", "\xE2\x80\x8C"},
            {"zero-width joiner", "\xE2\x80\x8D"},
            {"word joiner", "\xE2\x81\xA0"},
            {"narrow no-break space", "\xE2\x80\xAF"},
            {"em space", "\xE2\x80\x83"},
            {"ideographic space", "\xE3\x80\x80"},
            {"line separator", "\xE2\x80\xA8"},
            {"next line (NEL)", "\xC2\x85"},
        };
        p.insert(p.end(), std::begin(marks), std::end(marks));
        // Tab, LF and CR are left out because `trimmed` drops a tab and `lines_of` splits at LF
        // and CR.
        for (int c = 0; c < 32; c++)
            if (c != '\t' && c != '\n' && c != '\r')
                p.push_back({"control " + hex_label((unsigned char)c), std::string(1, (char)c)});
        p.push_back({"control 0x7F", "\x7F"});
        const Prefix rest[] = {
            {"letter x", "x"},
            {"capital Z", "Z"},
            {"e acute", "\xC3\xA9"},
            {"lambda", "\xCE\xBB"},
            {"cyrillic ya", "\xD1\x8F"},
            {"CJK character", "\xE6\xB3\xA8"},
            {"digit 0", "0"},
            {"digits 42", "42"},
            {"letter and blank", "x "},
            {"blank", " "},
            {"tab", "\t"},
            {"four blanks", "    "},
            {"blank tab blank", " \t "},
            {"UTF-8 mark and '#'", kUtf8Mark + "#"},
            {"'#' and UTF-8 mark", "#" + kUtf8Mark},
            {"blank '#' blank", " # "},
            {"tab '//'", "\t//"},
            {"no-break space ';'", "\xC2\xA0;"},
            {"form feed blank", "\x0C "},
            {"'REM ' UTF-8 mark", "REM " + kUtf8Mark},
            {"zero-width space blank", "\xE2\x80\x8B "},
            {"blank no-break space blank", " \xC2\xA0 "},
            {"NUL between letters", std::string("x\0y", 3)},
            {"UTF-8 mark blank '; '", kUtf8Mark + " ; "},
            {"255 '#'", std::string(255, '#')},
            {"256 blanks", std::string(256, ' ')},
            {"1024 ';'", std::string(1024, ';')},
            {"1025 letters", std::string(1025, 'x')},
            {"4096 bytes of no-break spaces",
             [] {
                 std::string s;
                 for (int i = 0; i < 2048; i++) s += "\xC2\xA0";
                 return s;
             }()},
            {"10240 '/'", std::string(10240, '/')},
            {"65536 letters", std::string(65536, 'a')},
        };
        p.insert(p.end(), std::begin(rest), std::end(rest));
        // A long run of all of the above together.
        std::string mixed;
        // A fixed seed, so the mix is the same on every run.
        Dice d(7);
        const size_t n = p.size();
        // Picks are drawn only from the entries already in `p`, and only those under 300 bytes are
        // used. The mix ends between 70000 and 70298 bytes.
        while (mixed.size() < 70000) {
            const std::string& t = p[d.below(n)].text;
            if (t.size() < 300) mixed += t;
        }
        p.push_back({"70000 bytes of the above mixed", mixed});
        return p;
    }();
    return all;
}

// Where a prefix goes, by the kind of line.
enum Spot { ChipHeader, StateHeader, WindowHeader, InitHeader, ChipLine, OtherLine, BlankLine, FirstLine, kSpots };

// The labels follow the order of `Spot`.
const char* spot_label(int s)
{
    static const char* const labels[] = {
        "the chip's header", "the view state's header", "a window's header", "the init section's header",
        "a chip line",       "another section's line",  "a blank line",      "the file's first line"};
    return labels[s];
}

// A line of the given kind, the `turn`-th choice among them; -1 for none.
long line_for(const Prepared& p, int spot, size_t turn)
{
    // The `turn`-th section of the kind, wrapping: with two window headers, turn 3 picks the
    // second.
    auto header_of_kind = [&](Kind k) -> long {
        std::vector<long> found;
        for (const BaseSection& s : p.sections)
            if (s.kind == k) found.push_back((long)s.begin);
        return found.empty() ? -1 : found[turn % found.size()];
    };
    std::vector<long> pool;
    switch (spot) {
    case ChipHeader: return header_of_kind(Kind::Chip);
    case StateHeader: return header_of_kind(Kind::State);
    // A header with `begin` above 0 is preferred, so the case is not also a change to the file's
    // first line.
    case WindowHeader: {
        // One that stands after another section when there is one.
        std::vector<long> found;
        for (const BaseSection& s : p.sections)
            if (s.kind == Kind::Window && s.begin > 0) found.push_back((long)s.begin);
        return found.empty() ? header_of_kind(Kind::Window) : found[turn % found.size()];
    }
    case InitHeader: {
        // Falls back to a chip header outside the family when there is no init section.
        long l = header_of_kind(Kind::Init);
        return l >= 0 ? l : header_of_kind(Kind::OtherChip);
    }
    // The content lines of family chip sections for `ChipLine`, or of every other section but the
    // leading lines for `OtherLine`; trailing empty lines are left out.
    case ChipLine:
    case OtherLine:
        for (const BaseSection& s : p.sections) {
            if (s.kind == Kind::Before || (s.kind == Kind::Chip) != (spot == ChipLine)) continue;
            for (size_t i : content_of(p, s)) pool.push_back((long)i);
        }
        break;
    case BlankLine:
        // Only fully empty lines; a line of blanks is not counted.
        for (size_t i = 0; i < p.doc.size(); i++)
            if (p.doc[i].text.empty()) pool.push_back((long)i);
        break;
    case FirstLine: return p.doc.empty() ? -1 : 0;
    }
    if (pool.empty()) return -1;
    // First, last, then spread over the rest.
    const size_t t = turn % 3;
    if (t == 0) return pool.front();
    if (t == 1) return pool.back();
    // For example, turn 5 with 10 lines in the pool: 5 % 3 = 2, and (1·7 + 5) % 10 = 2, which
    // picks `pool[2]`.
    return pool[(turn / 3 * 7 + pool.size() / 2) % pool.size()];
}

struct Made {
    Doc doc;
    std::string what;
    // When false, `check` does not require the code to match the base's.
    bool same = true;  // the chip's lines as they were, nothing the chip reads added
};

// The description shows the line's first 40 bytes as they were before the prefix. A prefix on any
// chip line, header included, is taken to change what the chip reads.
Made with_prefix(const Doc& d, size_t line, const Prefix& pre)
{
    Made m{d, "'" + shown(d[line].text.substr(0, 40)) + "' behind " + pre.label, true};
    m.doc[line].text = pre.text + m.doc[line].text;
    m.same = !m.doc[line].chip;
    return m;
}

const std::vector<std::string>& comments(const std::string& model)
{
    // Cached per model; references to a `std::map` element stay valid as other models are added.
    static std::map<std::string, std::vector<std::string>> byModel;
    std::vector<std::string>& c = byModel[model];
    // "# [Pinloom][model]" and "//[Window][Validation]" open sections through `header_of`'s later
    // forms, so `with_inserted` marks them as changing the chip.
    if (c.empty())
        c = {"; comment",
             "# comment",
             "// comment",
             "REM comment",
             ";",
             "#",
             "; Gr\xC3\xB6\xC3\x9F"
             "e \xE6\xB3\xA8\xE9\x87\x8A \xE2\x88\x91",
             "# [Pinloom][" + model + "]",
             "; UART0=baud=9600,",
             "//[Window][Validation]",
             std::string(5000, ';'),
             "\x0C",
             kUtf8Mark + "; marked",
             std::string("; NUL\0inside", 12)};
    return c;
}

const std::vector<std::string>& unknown_keys()
{
    static const std::vector<std::string> k = {"Unknown=1",
                                               "UART9=baud=9600,",
                                               "Note=Gr\xC3\xB6\xC3\x9F"
                                               "e,\xE6\xB3\xA8\xE9\x87\x8A,",
                                               "=no name",
                                               "NoEquals",
                                               "Scale_Unknown=1.5",
                                               "x=",
                                               "Pos_Extra=1,2",
                                               "Key With Blanks=1",
                                               std::string(3000, 'K') + "=v"};
    return k;
}

// The first line's mark is not considered here.
bool opens(const std::string& line) { return header_of(line, false).opens; }

// `before` may equal the document's size, which appends the line.
Made with_inserted(const Doc& d, size_t before, const std::string& line, const char* what)
{
    Made m{d, std::string(what) + " '" + shown(line) + "' before line " + std::to_string(before + 1), true};
    // The line is a chip line only between two chip lines, so one placed before the chip header or
    // after its last line stays outside the section.
    const bool chip = before < d.size() && before > 0 && d[before].chip && d[before - 1].chip;
    m.doc.insert(m.doc.begin() + (long)before, Line{line, "\n", chip});
    // A commented header may cut the chip's section.
    m.same = !opens(line);
    return m;
}

// Header variants: the read and the unread ones that hands and editors make.
std::vector<std::pair<std::string, std::string>> header_variants(const std::string& type, const std::string& name,
                                                                 Dice& dice)
{
    auto up = [](std::string s) {
        for (char& c : s) c = (char)toupper((unsigned char)c);
        return s;
    };
    // The name less its last byte, or "x" for an empty name.
    const std::string other = name.empty() ? "x" : name.substr(0, name.size() - 1);
    std::string flipped = name;
    if (!flipped.empty()) {
        const size_t at = dice.below(flipped.size());
        flipped[at] = (char)(isupper((unsigned char)flipped[at]) ? tolower((unsigned char)flipped[at])
                                                                 : toupper((unsigned char)flipped[at]));
    }
    // Case changes in the name still match under `same_header`. Prefixed, suffixed or
    // bracket-damaged forms do not open a read-form header.
    return {
        {"type in lower case", "[" + lower(type) + "][" + name + "]"},
        {"type in capitals", "[" + up(type) + "][" + name + "]"},
        {"name in lower case", "[" + type + "][" + lower(name) + "]"},
        {"one letter of the name in the other case", "[" + type + "][" + flipped + "]"},
        {"blank before the type", "[ " + type + "][" + name + "]"},
        {"blank after the type", "[" + type + " ][" + name + "]"},
        {"blanks around the name", "[" + type + "][ " + name + " ]"},
        {"tab before the name", "[" + type + "][\t" + name + "]"},
        {"blank between the brackets", "[" + type + "] [" + name + "]"},
        {"comment after the header", "[" + type + "][" + name + "] ; rev B"},
        {"text after the header", "[" + type + "][" + name + "]x"},
        {"bracket after the header", "[" + type + "][" + name + "]]"},
        {"double brackets", "[[" + type + "][" + name + "]]"},
        {"no closing bracket", "[" + type + "][" + name},
        {"no opening bracket", type + "][" + name + "]"},
        {"a comment mark before and text after", "# [" + type + "][" + name + "] rev A"},
        {"a digit more in the name", "[" + type + "][" + name + "1]"},
        {"the name without its last letter", "[" + type + "][" + other + "]"},
        {"no name", "[" + type + "][]"},
        {"type with a typo", "[" + type.substr(0, type.size() - 1) + "][" + name + "]"},
        {"another type", "[Design][" + name + "]"},
        {"blank before the header", " [" + type + "][" + name + "]"},
        {"tab after the header", "[" + type + "][" + name + "]\t"},
    };
}

// `turn` picks the variant. Only the chip's own header is taken to change what the chip reads.
Made with_header_variant(const Prepared& p, const BaseSection& s, size_t turn, Dice& dice)
{
    const auto variants = header_variants(s.type, s.name, dice);
    const auto& v = variants[turn % variants.size()];
    Made m{p.doc, "header " + p.doc[s.begin].text + ": " + v.first, s.kind != Kind::Chip};
    m.doc[s.begin].text = v.second;
    return m;
}

// The chip section's lines with one value changed (a UART's baud rate when
// there is one, else the first number of a line).
Doc variant_of(const Prepared& p, const BaseSection& s, std::string* what)
{
    Doc lines(p.doc.begin() + (long)s.begin, p.doc.begin() + (long)s.end);
    for (Line& l : lines) {
        const size_t at = l.text.find(",baud=");
        if (at == std::string::npos) continue;
        // ",baud=115200," becomes 9600, and any other rate becomes 115200. With no comma after the
        // value, the rest of the line is replaced.
        const size_t v = at + 6, e = l.text.find(',', v);
        const std::string old = l.text.substr(v, e - v);
        const std::string now = old == "115200" ? "9600" : "115200";
        l.text.replace(v, e - v, now);
        *what = "baud=" + now;
        return lines;
    }
    // Starts at 1 to skip the header.
    for (size_t i = 1; i < lines.size(); i++) {
        std::string& t = lines[i].text;
        const size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        for (size_t j = eq + 1; j < t.size(); j++) {
            // Needs an '=' after the line's first '=' followed by a digit, which is an item's
            // numeric value. "ADC=ch=3,rate=5," becomes "ADC=ch=1,rate=5,", described as
            // "ADC=ch=1"; a value of 1 becomes 2.
            if (t[j] != '=' || j + 1 >= t.size() || !isdigit((unsigned char)t[j + 1])) continue;
            size_t e = j + 1;
            while (e < t.size() && isdigit((unsigned char)t[e])) e++;
            const std::string now = t.substr(j + 1, e - j - 1) == "1" ? "2" : "1";
            t.replace(j + 1, e - j - 1, now);
            *what = t.substr(0, std::min<size_t>(t.find(','), 40));
            return lines;
        }
    }
    *what = "no value to change";
    return lines;
}

// The copy always ends in a blank line, and every line in it ends in LF, so text placed after it
// starts a new line.
Doc section_lines(const Prepared& p, const BaseSection& s)
{
    Doc lines(p.doc.begin() + (long)s.begin, p.doc.begin() + (long)s.end);
    // A section that ended the file gets a blank line before what follows it.
    if (lines.empty() || !lines.back().text.empty()) lines.push_back({"", "\n", false});
    for (Line& l : lines)
        if (l.end.empty()) l.end = "\n";
    return lines;
}

// The new last line gets an LF when the removed section had held the file's end.
Doc without(const Prepared& p, const BaseSection& s)
{
    Doc d;
    for (size_t i = 0; i < p.doc.size(); i++)
        if (i < s.begin || i >= s.end) d.push_back(p.doc[i]);
    if (!d.empty() && d.back().end.empty()) d.back().end = "\n";
    return d;
}

// The three turns differ in which copy comes last and so is read. In turn 0 an exact copy goes
// before. In turn 1 a changed copy goes after, so the chip changes. In turn 2 a changed copy goes
// before, leaving the original last.
Made chip_twice(const Prepared& p, const BaseSection& chip, size_t turn)
{
    Doc copy = section_lines(p, chip);
    std::string changed;
    Doc variant = variant_of(p, chip, &changed);
    // The changed copy ends in a blank chip line, so the original header that follows starts its
    // own line.
    if (variant.empty() || !variant.back().text.empty()) variant.push_back({"", "\n", true});
    for (Line& l : variant)
        if (l.end.empty()) l.end = "\n";
    Made m{p.doc, "", true};
    switch (turn % 3) {
    case 0:
        m.what = "the chip section twice";
        m.doc.insert(m.doc.begin() + (long)chip.begin, copy.begin(), copy.end());
        break;
    case 1:
        m.what = "the chip section twice, the second with " + changed;
        // Ends the original last line before the copy is appended after it.
        if (chip.end == p.doc.size() && !m.doc.empty() && m.doc.back().end.empty()) m.doc.back().end = "\n";
        m.doc.insert(m.doc.begin() + (long)chip.end, variant.begin(), variant.end());
        m.same = false;
        break;
    default:
        m.what = "the chip section twice, the first with " + changed;
        m.doc.insert(m.doc.begin() + (long)chip.begin, variant.begin(), variant.end());
        break;
    }
    return m;
}

// `other` is the model after the chip's in family order, moved on by turn/3. For family
// BirchK…BirchP, chip BirchM (index 2) and turn 4: (2 + 1 + 1) % 5 = 4 gives BirchP. If that lands
// on the chip's own name, `(turn + 1)` picks again.
Made other_model(const Prepared& p, const BaseSection& chip, size_t turn)
{
    const std::vector<std::string> family = models_of_key(p.base->key);
    std::string other;
    for (size_t i = 0; i < family.size(); i++)
        if (strcasecmp(family[i].c_str(), chip.name.c_str()) == 0) other = family[(i + 1 + turn / 3) % family.size()];
    if (strcasecmp(other.c_str(), chip.name.c_str()) == 0) other = family[(turn + 1) % family.size()];
    Doc copy = section_lines(p, chip);
    copy[0].text = "[Pinloom][" + other + "]";
    Made m{p.doc, "", true};
    // Gives the file's last line an end so text appended after the chip section starts a new line.
    if (!m.doc.empty() && m.doc.back().end.empty()) m.doc.back().end = "\n";
    switch (turn % 3) {
    case 0:
        m.what = "the chip section under " + other + " before it";
        m.doc.insert(m.doc.begin() + (long)chip.begin, copy.begin(), copy.end());
        break;
    case 1:
        m.what = "the chip section under " + other + " after it";
        m.doc.insert(m.doc.begin() + (long)chip.end, copy.begin(), copy.end());
        m.same = false;
        break;
    default: {
        m.what = "an empty " + other + " section after it";
        // An empty section of another family model after the chip is the last one read, so the
        // chip changes.
        const Doc empty = {{"[Pinloom][" + other + "]", "\n", false}, {"", "\n", false}};
        m.doc.insert(m.doc.begin() + (long)chip.end, empty.begin(), empty.end());
        m.same = false;
    }
    }
    return m;
}

// Three chip sections of the family: the chip's section under two other
// models of it (the same one twice when the family has no third) before it.
Made other_models_before(const Prepared& p, const BaseSection& chip, size_t turn)
{
    std::vector<std::string> others;
    for (const std::string& m : models_of_key(p.base->key))
        if (strcasecmp(m.c_str(), chip.name.c_str()) != 0) others.push_back(m);
    if (others.empty()) others.push_back(chip.name);
    const std::string first = others[turn % others.size()], second = others[(turn + 1) % others.size()];
    Made m{p.doc, "the chip section under " + first + " and " + second + " before it", true};
    for (const std::string& other : {second, first}) {
        Doc copy = section_lines(p, chip);
        copy[0].text = "[Pinloom][" + other + "]";
        m.doc.insert(m.doc.begin() + (long)chip.begin, copy.begin(), copy.end());
    }
    return m;
}

// turn % 4 picks the chip, view state, window or init section, falling back to the chip and then
// to the last section. The parity of turn / 4 decides whether the end or the start is tried first.
Made moved(const Prepared& p, size_t turn)
{
    const BaseSection* chip = p.find(Kind::Chip);
    const BaseSection* state = p.find(Kind::State);
    const BaseSection* window = p.find(Kind::Window);
    const BaseSection* init = p.find(Kind::Init);
    const BaseSection* what[] = {chip, state, window, init};
    const int w = (int)(turn % 4);
    const BaseSection* s = what[w] ? what[w] : chip ? chip : &p.sections.back();
    const Doc lines = section_lines(p, *s);
    const std::string before = text_of(p.doc);
    // To the other end when it stands at that one already.
    for (bool toEnd : {turn / 4 % 2 == 0, turn / 4 % 2 != 0}) {
        Doc d = without(p, *s);
        d.insert(toEnd ? d.end() : d.begin(), lines.begin(), lines.end());
        // A section already at the end (or start) leaves the text unchanged, so the other end is
        // tried.
        if (text_of(d) != before)
            return {d, "the section " + p.doc[s->begin].text + (toEnd ? " moved to the end" : " moved to the start"),
                    true};
    }
    return {p.doc, "nothing moved", true};
}

// turn % 4 picks the chip (0), the chip with a foreign header (1), the view state (2) or a window
// (3). The chip stands in when the chosen section is missing.
Made split_section(const Prepared& p, size_t turn, Dice& dice)
{
    const BaseSection* chip = p.find(Kind::Chip);
    const BaseSection* state = p.find(Kind::State);
    const BaseSection* window = p.find(Kind::Window);
    const int w = (int)(turn % 4);
    const BaseSection* s = w == 2 && state ? state : w == 3 && window ? window : chip;
    const std::vector<size_t> content = content_of(p, *s);
    // The header never goes before the first content line. With content {5, 6, 7} it lands before
    // 6 or 7; with fewer than two lines it goes right after the header.
    const size_t at = content.size() < 2 ? s->begin + 1 : content[1 + dice.below(content.size() - 1)];
    std::string header = p.doc[s->begin].text, what = "the header " + header + " again before line ";
    if (w == 1) {
        header = turn / 4 % 2 ? "[Window][Inserted]" : "[Notes][kept]";
        what = "the header " + header + " inside " + p.doc[s->begin].text + " before line ";
    }
    // Turn 1 also chooses the chip, so a foreign header inside it is marked as changing the chip.
    Made m{p.doc, what + std::to_string(at + 1), s != chip};
    m.doc.insert(m.doc.begin() + (long)at, Line{header, "\n", s == chip});
    return m;
}

// A chip line "NAME=key=value,key=value," cut into its name and items.
struct PairLine {
    std::string name;
    std::vector<std::string> items;
    bool comma = false;  // the value ends with a comma

    explicit PairLine(const std::string& text)
    {
        const size_t eq = text.find('=');
        name = text.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
        items = items_of(value);
        comma = !value.empty() && value.back() == ',';
    }
    std::string text() const
    {
        std::string t = name + "=";
        for (size_t i = 0; i < items.size(); i++) t += (i ? "," : "") + items[i];
        return t + (comma ? "," : "");
    }
    // The first item whose key and value `want` accepts; npos for none.
    template <class F>
    size_t find(F want) const
    {
        for (size_t i = 0; i < items.size(); i++) {
            const size_t eq = items[i].find('=');
            if (eq != std::string::npos && want(items[i].substr(0, eq), items[i].substr(eq + 1))) return i;
        }
        return std::string::npos;
    }
};

// Peripherals that some model of some family has: a chip without one of
// them gets a line of it.
const char* const kPeripheralNames[] = {"USB",      "I2S",    "PDM",     "IR",   "Comparator", "ASDM",
                                        "R-TIMER0", "TIMER2", "KeyScan", "QDEC", "GPIO1",      "I2C1",
                                        "WDT",      "SWD",    "RTC",     "GPIO", "GPIO0",      "Antenna"};

// The forms of a chip line's value, key or name that a hand or another
// program writes, one per turn over the bases (every model gets each).
enum ValueEdit {
    kHexValue,          // a number in hexadecimal
    kBlankedPair,       // a blank beside "=" or before the key
    kExtraCommas,       // empty items between, before and after the pairs
    kEmptyValue,        // "key=" in place of a pair or beside it
    kEqualsInValue,     // "key=a=b"
    kBracketsInValue,   // "[a][b]" and whole headers inside a value
    kCutRecord,         // a record or pin list cut short
    kUnknownPair,       // a key the peripheral does not take, or takes only on some models
    kPairsSplit,        // the pairs of one line over two lines of the same name
    kAbsentPeripheral,  // a line of a peripheral the model does not have
    kNameCase,          // a block's label or a peripheral's name in another letter case
    kIndexKey,          // a pin, pad or channel past the model's count or keyed otherwise
    kValueEdits
};

// `index` varies the choices within an edit, and `index / kValueEdits` varies them again across
// bases. `same` starts false and is set true only by edits that add pairs or lines beside the
// existing values, or change how they are written.
Made chip_value(const Prepared& p, const BaseSection& chip, size_t index, int edit)
{
    // A content line counts as keyed when its value holds another '='; `names` takes every line
    // name, keyed or not.
    std::vector<size_t> keyed;  // the lines "NAME=key=value..."
    std::vector<std::string> names;
    for (size_t i : content_of(p, chip)) {
        const std::string& t = p.doc[i].text;
        const size_t eq = t.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        names.push_back(t.substr(0, eq));
        if (t.find('=', eq + 1) != std::string::npos) keyed.push_back(i);
    }
    Made m{p.doc, "", false};
    if (keyed.empty()) {
        // Without keyed lines, a new line goes directly after the chip header.
        m.doc.insert(m.doc.begin() + (long)chip.begin + 1, Line{"UART0=baud=0x2580,", "\n", true});
        m.what = "a chip line 'UART0=baud=0x2580,'";
        return m;
    }
    // The lines whose pairs `want` accepts one of, the turn's choice among
    // them (any keyed line when none does).
    auto pick = [&](auto want, size_t* item) {
        std::vector<size_t> pool;
        for (size_t i : keyed)
            if (PairLine(p.doc[i].text).find(want) != std::string::npos) pool.push_back(i);
        if (pool.empty()) pool = keyed;
        const size_t line = pool[(index * 7 + (size_t)edit) % pool.size()];
        *item = PairLine(p.doc[line].text).find(want);
        if (*item == std::string::npos) *item = 0;
        return line;
    };
    auto any = [](const std::string&, const std::string&) { return true; };
    // Under nine digits, so `atoi` cannot overflow an int.
    auto digits = [](const std::string&, const std::string& v) {
        return !v.empty() && v.size() < 9 &&
               std::all_of(v.begin(), v.end(), [](char c) { return isdigit((unsigned char)c); });
    };
    size_t item = 0, line = 0;
    std::string what;
    auto set_line = [&](const PairLine& l) {
        const std::string before = m.doc[line].text;
        m.doc[line].text = l.text();
        m.what = "'" + shown(before.substr(0, 40)) + "' with " + what + ": '" + shown(l.text()) + "'";
    };
    const size_t turn = index / kValueEdits;
    switch (edit) {
    case kHexValue: {
        line = pick(digits, &item);
        PairLine l(p.doc[line].text);
        const size_t eq = l.items[item].find('=');
        char hex[32];
        // "rate=255" becomes "rate=0xff" on an even turn and "rate=0XFF" on an odd one.
        snprintf(hex, sizeof hex, turn % 2 ? "0X%X" : "0x%x", (unsigned)atoi(l.items[item].c_str() + eq + 1));
        l.items[item] = l.items[item].substr(0, eq + 1) + hex;
        what = "a hexadecimal value";
        set_line(l);
        break;
    }
    case kBlankedPair: {
        line = pick(any, &item);
        PairLine l(p.doc[line].text);
        std::string& it = l.items[item];
        const size_t eq = it.find('=');
        const char* const forms[] = {"a blank after '='", "a blank before '='", "a blank before the key",
                                     "a tab after '='"};
        // Adding `turn` makes the same index try another form on the next base.
        const size_t f = (index + turn) % 4;
        if (eq != std::string::npos) {
            if (f == 0) it.insert(eq + 1, " ");
            if (f == 1) it.insert(eq, " ");
            if (f == 2) it.insert(0, " ");
            if (f == 3) it.insert(eq + 1, "\t");
        } else {
            // An item without '=' gets a blank before it, but the description still names form
            // `f`.
            it.insert(0, " ");
        }
        what = forms[f];
        set_line(l);
        break;
    }
    case kExtraCommas: {
        line = pick(any, &item);
        PairLine l(p.doc[line].text);
        // For "A=b=1,c=2," with item 0 on an even turn, the result is "A=,b=1,,,c=2,"; an odd turn
        // adds one more comma.
        std::string t = l.name + "=,";
        for (size_t i = 0; i < l.items.size(); i++) t += l.items[i] + (i == item ? ",,," : ",");
        t += turn % 2 ? "," : "";
        what = "empty items between the pairs";
        m.doc[line].text = t;
        m.what = "'" + shown(p.doc[line].text.substr(0, 40)) + "' with " + what + ": '" + shown(t) + "'";
        m.same = true;
        break;
    }
    case kEmptyValue: {
        line = pick(any, &item);
        PairLine l(p.doc[line].text);
        const std::string key = l.items[item].substr(0, l.items[item].find('='));
        // An empty pair added beside the old one leaves the old one to be read; replacing the
        // value changes the chip.
        if ((index + turn) % 2) {
            l.items.insert(l.items.begin() + (long)item + 1, key + "=");
            what = "an empty value beside the pair";
            m.same = true;
        } else {
            l.items[item] = key + "=";
            what = "an empty value";
        }
        set_line(l);
        break;
    }
    case kEqualsInValue: {
        line = pick(any, &item);
        PairLine l(p.doc[line].text);
        if ((index + turn) % 2) {
            const std::string key = l.items[item].substr(0, l.items[item].find('='));
            l.items.push_back(key + "=1=2");
            what = "a pair with '=' in its value beside it";
            m.same = true;
        } else {
            l.items[item] += "=0";
            what = "'=' in a value";
        }
        set_line(l);
        break;
    }
    case kBracketsInValue: {
        // Prefers isrParam or isrName items. Values holding a whole header can make the line open
        // a section unless its key is among the taken ones.
        line = pick([](const std::string& k, const std::string&) { return k == "isrParam" || k == "isrName"; }, &item);
        PairLine l(p.doc[line].text);
        const std::string key = l.items[item].substr(0, l.items[item].find('='));
        const std::string values[] = {"&adc_buf[0][1]",       "[Pinloom][" + p.model + "]",         "buf[ 2 ] [3]",
                                      "[Window][Validation]", "x[Pinloom state][" + p.model + "]y", "[[a]][[b]]"};
        const std::string& v = values[(index + turn) % 6];
        l.items[item] = key + "=" + v;
        what = "a value with brackets";
        set_line(l);
        break;
    }
    case kCutRecord: {
        line =
            pick([](const std::string& k, const std::string& v) { return (k == "cfg" || k == "misc") && v.size() > 4; },
                 &item);
        PairLine l(p.doc[line].text);
        std::string& it = l.items[item];
        const size_t eq = it.find('=');
        const size_t value = it.size() - eq - 1;
        // The value is always cut by at least one byte: for an 8-byte value the choices 1, 2, 3,
        // 5, 4 and 7 are capped at 7.
        const size_t keep[] = {1, 2, 3, 5, value / 2, value > 1 ? value - 1 : 0};
        it.resize(eq + 1 + std::min(value ? value - 1 : 0, keep[(index + turn) % 6]));
        what = "a value cut short";
        set_line(l);
        break;
    }
    case kUnknownPair: {
        line = pick(any, &item);
        PairLine l(p.doc[line].text);
        // "Baud=9600" differs from the usual key only in letter case.
        const char* const pairs[] = {"nosuch=1", "Baud=9600", "useDMA=1", "dmaEn[0]=1", "cfg3=AAAA", "pins2=1|2"};
        const std::string pair = pairs[(index + turn) % 6];
        // A conditional key on a line that holds it already would change a value.
        const std::string key = pair.substr(0, pair.find('='));
        if (l.find([&](const std::string& k, const std::string&) { return k == key; }) != std::string::npos)
            l.items.insert(l.items.begin(), "nosuch=1");
        else
            l.items.insert(l.items.begin() + (long)(item % (l.items.size() + 1)), pair);
        what = "a pair of a key it does not take";
        set_line(l);
        m.same = true;
        break;
    }
    case kPairsSplit: {
        line = pick(any, &item);
        const PairLine l(p.doc[line].text);
        PairLine first = l, second = l;
        // The cut falls between items 1 and size−1. For 4 items with index + turn = 5, the cut is
        // at 1 + 5 % 3 = 3, giving "N=a,b,c," and "N=d" (with the original final comma).
        const size_t at = l.items.size() < 2 ? 1 : 1 + (index + turn) % (l.items.size() - 1);
        first.items.assign(l.items.begin(), l.items.begin() + (long)std::min(at, l.items.size()));
        second.items.assign(l.items.begin() + (long)std::min(at, l.items.size()), l.items.end());
        first.comma = true;
        m.doc[line].text = first.text();
        m.doc.insert(m.doc.begin() + (long)line + 1, Line{second.text(), "\n", true});
        m.what = "'" + shown(l.name) + "' split after pair " + std::to_string(at) + " over two lines";
        m.same = true;
        break;
    }
    case kAbsentPeripheral: {
        std::string name;
        const size_t n = sizeof kPeripheralNames / sizeof *kPeripheralNames;
        // Scans the list from index % n for a name the chip has no line for; "UART9" is used when
        // it has every one.
        for (size_t k = 0; k < n && name.empty(); k++) {
            const char* c = kPeripheralNames[(index + k) % n];
            if (std::find(names.begin(), names.end(), c) == names.end()) name = c;
        }
        if (name.empty()) name = "UART9";
        const bool brackets = (index + turn) % 3 == 2;
        const std::string text =
            name + (brackets ? "=isrParam=&buf[0][1]," : "=configIsr=1,isrName=x_isr,isrParam=NULL,enableClk=1,");
        // The new line goes before a keyed line chosen by index·5, so it lands inside the
        // section's content.
        const size_t at = keyed[(index * 5) % keyed.size()];
        m.doc.insert(m.doc.begin() + (long)at, Line{text, "\n", true});
        m.what = "a line of a peripheral the model does not have: '" + shown(text) + "'";
        // With a header in its value the line opens a section: the chip's
        // lines after it are not read.
        m.same = !brackets;
        break;
    }
    case kNameCase: {
        std::vector<size_t> blocks;
        for (size_t i : keyed)
            if (p.doc[i].text.find("##") < p.doc[i].text.find('=')) blocks.push_back(i);
        line = blocks.empty() ? keyed[index % keyed.size()] : blocks[index % blocks.size()];
        std::string t = p.doc[line].text;
        const size_t eq = t.find('=');
        for (size_t i = 0; i < eq; i++)
            t[i] = (char)((index + turn) % 2 ? toupper((unsigned char)t[i]) : tolower((unsigned char)t[i]));
        // A name already in the chosen case gets its first letter flipped, so the copy always
        // differs.
        if (t == p.doc[line].text)
            t[0] = (char)(isupper((unsigned char)t[0]) ? tolower((unsigned char)t[0]) : toupper((unsigned char)t[0]));
        m.doc.insert(m.doc.begin() + (long)line + 1, Line{t, "\n", true});
        m.what = "'" + shown(t.substr(0, eq)) + "', a name in another letter case, after its line";
        m.same = true;
        break;
    }
    default: {
        // A pin, pad or channel keyed otherwise than by its number alone, or
        // past the model's count, with the value the line holds for it.
        auto numbered = [](const std::string& k, const std::string&) {
            return !k.empty() && std::all_of(k.begin(), k.end(), [](char c) { return isdigit((unsigned char)c); });
        };
        line = pick(numbered, &item);
        PairLine l(p.doc[line].text);
        const size_t eq = l.items[item].find('=');
        const std::string number = eq == std::string::npos ? "0" : l.items[item].substr(0, eq);
        const std::string value = eq == std::string::npos ? "1" : l.items[item].substr(eq + 1);
        const std::string keys[] = {"64",           "99",         "4096",       "2147483648",           "0099",
                                    "pin" + number, number + "x", "0" + number, "dmaEn[" + number + "]"};
        const std::string key = keys[(index + turn) % 9];
        l.items.insert(l.items.begin() + (long)item, key + "=" + value);
        what = "a pin, pad or channel keyed '" + key + "'";
        set_line(l);
        m.same = true;
    }
    }
    return m;
}

// Index 1 and 2 name CR LF and CR in `kEndNames`.
const char* const kEnds[] = {"\n", "\r\n", "\r"};
const char* const kEndNames[] = {"LF", "CR LF", "CR"};

Made line_ends(const Prepared& p, size_t turn, Dice& dice)
{
    Made m{p.doc, "", true};
    const size_t n = m.doc.size();
    // turn % 6 picks the change. Turns 0 and 1 set every end to CR LF and CR, turns 2 and 3 set
    // one random line to CR LF and CR, turn 4 removes the last end, and turn 5 puts LF CR after
    // one line.
    switch (turn % 6) {
    case 0:
    case 1:
        for (Line& l : m.doc)
            if (!l.end.empty()) l.end = kEnds[1 + turn % 2];
        m.what = std::string("every line ended by ") + kEndNames[1 + turn % 2];
        break;
    case 2:
    case 3: {
        const size_t i = dice.below(n);
        // The picked line has no end, so nothing changes and the description falls back to
        // "nothing changed".
        if (m.doc[i].end.empty()) break;
        m.doc[i].end = kEnds[turn % 2 ? 2 : 1];
        m.what = "line " + std::to_string(i + 1) + " ended by " + kEndNames[turn % 2 ? 2 : 1];
        break;
    }
    case 4:
        m.doc.back().end = "";
        m.what = "no line end after the last line";
        break;
    default: {
        const size_t i = dice.below(n);
        // `lines_of` reads LF CR as two ends, so this adds an empty line after line i.
        m.doc[i].end = "\n\r";
        m.what = "LF CR after line " + std::to_string(i + 1);
    }
    }
    if (m.what.empty()) m.what = "nothing changed";
    return m;
}

// Given the last line, the document is returned unchanged, though the description still names a
// join.
Made joined(const Doc& d, size_t i)
{
    Made m{d, "lines " + std::to_string(i + 1) + " and " + std::to_string(i + 2) + " joined", true};
    if (i + 1 >= d.size()) return m;
    // Joining never keeps the chip as it was when either line belongs to it.
    m.same = !d[i].chip && !d[i + 1].chip;
    m.doc[i].text += m.doc[i + 1].text;
    m.doc[i].end = m.doc[i + 1].end;
    m.doc[i].chip = d[i].chip || d[i + 1].chip;
    m.doc.erase(m.doc.begin() + (long)i + 1);
    return m;
}

Made split_line(const Doc& d, size_t i, size_t at, int end)
{
    // A line that has something to split.
    for (size_t n = 0; n < d.size() && d[i].text.size() < 2; n++) i = (i + 1) % d.size();
    // The loop moved `i` forward, wrapping, to the first line of two bytes or more; only when none
    // exists is nothing split.
    if (d[i].text.size() < 2) return {d, "no line to split", true};
    // Clamped so each part gets at least a byte: "ABCDE" with `at` 9 becomes "ABCD" and "E".
    at = std::max<size_t>(1, std::min(at, d[i].text.size() - 1));
    Made m{d, "line " + std::to_string(i + 1) + " split by " + kEndNames[end] + " after byte " + std::to_string(at),
           !d[i].chip};
    // The second part keeps the old end and chip flag; the first part takes the chosen end.
    Line second{d[i].text.substr(at), d[i].end, d[i].chip};
    m.doc[i].text.resize(at);
    m.doc[i].end = kEnds[end];
    m.doc.insert(m.doc.begin() + (long)i + 1, second);
    return m;
}

// A line that is worth joining with the next: any but the last.
size_t join_point(const Prepared& p, size_t turn, Dice& dice)
{
    std::vector<size_t> pool;
    // The comment gives what the two lines must be for each value of turn % 4.
    const int want = (int)(turn % 4);  // key+key, blank+header, key+header, header+key
    for (size_t i = 0; i + 1 < p.doc.size(); i++) {
        const bool h0 = opens(p.doc[i].text), h1 = opens(p.doc[i + 1].text);
        const bool b0 = p.doc[i].text.empty(), b1 = p.doc[i + 1].text.empty();
        const bool ok = want == 0   ? (!h0 && !h1 && !b0 && !b1)
                        : want == 1 ? (b0 && h1)
                        : want == 2 ? (!h0 && !b0 && h1)
                                    : (h0 && !b1 && !h1);
        if (ok) pool.push_back(i);
    }
    // With no matching pair, any line but the last is picked.
    if (pool.empty()) return dice.below(p.doc.size() > 1 ? p.doc.size() - 1 : 1);
    return pool[dice.below(pool.size())];
}

// The line index is drawn before the kind, and both draws advance `dice` even when the kind
// ignores the line.
Made line_edit(const Doc& d, Dice& dice, const std::string& model)
{
    const size_t n = d.size();
    const size_t i = dice.below(n);
    switch (dice.below(6)) {
    case 0: return with_prefix(d, i, prefixes()[dice.below(prefixes().size())]);
    case 1: {
        const auto& c = comments(model);
        return with_inserted(d, dice.below(n + 1), c[dice.below(c.size())], "comment");
    }
    case 2: return with_inserted(d, dice.below(n + 1), unknown_keys()[dice.below(unknown_keys().size())], "key");
    case 3: return joined(d, n > 1 ? dice.below(n - 1) : 0);
    case 4: return split_line(d, i, 1 + dice.below(std::max<size_t>(d[i].text.size(), 1)), (int)dice.below(3));
    default: {
        Made m{d, "", true};
        // A last line without an end is left as it is, with an empty description.
        if (m.doc[i].end.empty()) return m;
        const int e = 1 + (int)dice.below(2);
        m.doc[i].end = kEnds[e];
        m.what = "line " + std::to_string(i + 1) + " ended by " + kEndNames[e];
        return m;
    }
    }
}

}  // namespace

// `index` must be below `count`, and `count` must be non-zero, since the prefix spread divides by
// it. An empty base gives no cases.
std::vector<Case> cases_for(size_t index, size_t count, const Base& base)
{
    const Prepared p = prepare(base);
    std::vector<Case> cases;
    if (p.doc.empty()) return cases;
    auto add = [&](const char* kind, const Made& m) {
        // `check` reads the last two fields as the case's `sameDesign` and `unedited` flags.
        cases.push_back({kind, base.name + ": " + m.what, text_of(m.doc), m.same, false});
    };
    // Keeps the base's own text and line ends rather than `text_of`, which would have made them
    // LF.
    cases.push_back({"none", base.name + ": as saved", base.text, true, true});

    // Every prefix before every kind of line, once over all bases.
    const std::vector<Prefix>& pre = prefixes();
    for (size_t k = 0; k < pre.size(); k++)
        for (int spot = 0; spot < kSpots; spot++) {
            // Each pair of prefix and spot goes to exactly one index. For example, with count 5,
            // prefix 2 and spot 3: (62 + 21) % 5 = 3.
            if ((k * 31 + (size_t)spot * 7) % count != index) continue;
            const long line = line_for(p, spot, k);
            if (line < 0) continue;
            Made m = with_prefix(p.doc, (size_t)line, pre[k]);
            m.what += std::string(" (") + spot_label(spot) + ")";
            add("prefix", m);
        }

    // Each index gets its own sequence, and the cases must be built in this order to draw the same
    // values.
    Dice dice(index * 1000003 + 17);
    const BaseSection* chip = p.find(Kind::Chip);
    const std::vector<std::string>& comm = comments(p.model);
    for (size_t t = 0; t < 2; t++) {
        // Turns 2·index and 2·index + 1, so no two indices share a turn.
        const size_t turn = index * 2 + t;
        std::vector<const BaseSection*> headers;
        for (const BaseSection& s : p.sections)
            if (s.kind != Kind::Before) headers.push_back(&s);
        if (!headers.empty()) {
            const BaseSection& s = *headers[(index + t) % headers.size()];
            add("header", with_header_variant(p, s, turn, dice));
        }
        // Two or three line edits together.
        Made m{p.doc, "", true};
        // Each edit works on the previous edit's result, and the case counts as `same` only when
        // every edit left the chip as it was.
        const size_t edits = 2 + dice.below(2);
        for (size_t e = 0; e < edits; e++) {
            Made next = line_edit(m.doc, dice, p.model);
            m.what += (m.what.empty() ? "" : "; ") + next.what;
            m.same = m.same && next.same;
            m.doc = next.doc;
        }
        add("combination", m);
    }
    add("comment", with_inserted(p.doc, dice.below(p.doc.size() + 1), comm[index % comm.size()], "comment"));
    add("unknown key",
        with_inserted(p.doc, dice.below(p.doc.size() + 1), unknown_keys()[index % unknown_keys().size()], "key"));
    add("line ends", line_ends(p, index, dice));
    add("join", joined(p.doc, join_point(p, index, dice)));
    const size_t l = dice.below(p.doc.size());
    add("split line",
        split_line(p.doc, l, 1 + dice.below(std::max<size_t>(p.doc[l].text.size(), 1)), (int)(index % 3)));
    add("move", moved(p, index));
    // Edits that need a family chip section are made only when the base has one.
    if (chip) add("split section", split_section(p, index, dice));
    if (chip)
        for (int e = 0; e < kValueEdits; e++) add("chip value", chip_value(p, *chip, index, e));
    if (chip) {
        for (size_t t = 0; t < 3; t++) add("chip twice", chip_twice(p, *chip, index + t));
        for (size_t t = 0; t < 2; t++) add("other model", other_model(p, *chip, index * 2 + t));
        add("other model", other_models_before(p, *chip, index));
    }
    return cases;
}

// The names are those of the last read-form chip section of the key's family. Read without taken
// keys, it is empty when there is no such section.
TakenKeys taken_keys(const std::string& saved, const std::string& key)
{
    TakenKeys taken{key, {}};
    const std::vector<std::string> lines = lines_of(saved);
    const std::vector<Section> sections = sections_of(lines);
    const std::vector<size_t> chips = chip_sections(sections, key);
    if (chips.empty()) return taken;
    for (size_t i : sections[chips.back()].lines) {
        const size_t eq = lines[i].find('=');
        if (eq != std::string::npos && eq > 0) taken.names.push_back(lines[i].substr(0, eq));
    }
    return taken;
}

// Removes each family chip section but the last, header and all its lines, blank ones included. It
// returns an empty string when there are fewer than two. Every kept line ends in LF.
std::string used_chip_only(const std::string& text, const std::string& key, const std::string& baseDesign)
{
    const std::vector<std::string> lines = lines_of(text);
    const TakenKeys taken = taken_keys(baseDesign, key);
    const std::vector<Section> sections = sections_of(lines, &taken);
    const std::vector<size_t> chips = chip_sections(sections, key);
    if (chips.size() < 2) return {};
    std::vector<bool> drop(lines.size(), false);
    for (size_t c = 0; c + 1 < chips.size(); c++) {
        const Section& s = sections[chips[c]];
        drop[(size_t)s.opener] = true;
        for (size_t i : s.lines) drop[i] = true;
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); i++)
        if (!drop[i]) out += lines[i] + "\n";
    return out;
}

// `window` relaxes the rules: lines of read sections need only a matching key, the exit code of
// the second run is not compared, and the unedited design need not come back unchanged.
Verdict check(const Case& c, const Base& base, const Run& first, const Run& again, bool window,
              const std::string& usedCode)
{
    Verdict v;
    // Records only the first example of each kind; later ones only advance its counter.
    auto problem = [&](const std::string& what, size_t& seen, const std::string& example) {
        if (seen++ == 0) v.problems.push_back(what + ": " + example);
    };
    size_t exits = 0, refused = 0, misplaced = 0, lostSeen = 0, fixed = 0, code = 0, told = 0, unused = 0;

    if (first.exitCode != 0 && first.exitCode != 2)
        problem("exit code", exits, std::to_string(first.exitCode) + " " + shown(first.output));
    // Exit code 2 writes nothing, unless it tells lines of the design kept
    // for a value not read or a key given again (then the files are written
    // and the checks below hold for them).
    if (first.exitCode == 2 && (first.design != c.text || first.code != base.code) &&
        first.output.find(" kept as it is") == std::string::npos)
        problem("refused, yet written", refused, shown(first.output));

    const std::vector<std::string> in = lines_of(c.text), out = lines_of(first.design);
    // Key lines are recognised by the base's chip keys in both texts, so a value holding brackets
    // does not cut either one into sections differently.
    const TakenKeys taken = taken_keys(base.text, base.key);
    const std::vector<Section> given = sections_of(in, &taken), saved = sections_of(out, &taken);

    // Whether a read-form header of the input is held by the saved design.
    auto held = [&](const Header& h) {
        for (const Section& s : saved)
            if (s.opener >= 0 && s.header.readForm && same_header(s.header, h)) return true;
        return false;
    };

    // A chip section of the family that a later one replaces is not read.
    const std::vector<size_t> givenChips = chip_sections(given, base.key);
    for (const Section& s : given) {
        // A family chip section other than the last, when there are several, is counted as
        // replaced.
        const bool replaced =
            givenChips.size() > 1 && &s != &given[givenChips.back()] &&
            std::any_of(givenChips.begin(), givenChips.end(), [&](size_t c) { return &given[c] == &s; });
        // A section is read only when its header is read form, the saved design holds the same
        // header, and no later chip section replaces it.
        const bool read = s.opener >= 0 && s.header.readForm && held(s.header) && !replaced;
        // The saved lines that this section's lines may stand among.
        std::vector<size_t> room;
        // The leading lines match the saved leading lines. A read section matches every saved
        // section with the same header. Any other section matches saved sections whose opening
        // line is identical text.
        for (const Section& o : saved) {
            bool match;
            if (s.opener < 0)
                match = o.opener < 0;
            else if (read)
                match = o.opener >= 0 && o.header.readForm && same_header(o.header, s.header);
            else
                match = o.opener >= 0 && out[(size_t)o.opener] == in[(size_t)s.opener];
            if (match) room.insert(room.end(), o.lines.begin(), o.lines.end());
        }
        // A section that is not read must keep its opening line somewhere in the saved design.
        if (s.opener >= 0 && !read && std::find(out.begin(), out.end(), in[(size_t)s.opener]) == out.end()) {
            v.linesLost++;
            problem("line lost", lostSeen,
                    "'" + shown(in[(size_t)s.opener]) + "' (line " + std::to_string(s.opener + 1) + ")");
        }
        size_t next = 0;  // lines of this section keep their order
        for (size_t i : s.lines) {
            const std::string& line = in[i];
            // Blank lines are skipped, as is the file's first line when it is blank after the
            // UTF-8 mark.
            if (is_blank(line) || (i == 0 && is_blank(line.compare(0, 3, kUtf8Mark) == 0 ? line.substr(3) : line)))
                continue;
            // Lines of a read section pass when any room line carries them, with no order
            // required.
            if (read && std::any_of(room.begin(), room.end(), [&](size_t o) { return carries(out[o], line, window); }))
                continue;
            // Otherwise the exact line is searched for from `next` onward. If a section's lines A,
            // B come out as B, A, then A moves `next` past B, and B is reported as misplaced.
            size_t at = next;
            while (at < room.size() && out[room[at]] != line) at++;
            if (at < room.size()) {
                next = at + 1;
                continue;
            }
            if (std::find(out.begin(), out.end(), line) != out.end()) {
                problem("line misplaced", misplaced,
                        "'" + shown(line) + "' (line " + std::to_string(i + 1) + ") is not in its section, in order");
            } else {
                v.linesLost++;
                problem("line lost", lostSeen, "'" + shown(line) + "' (line " + std::to_string(i + 1) + ")");
            }
        }
    }

    // After -gen the second run ends as the first; a window that saved
    // nothing (a design none of whose sections is read) leaves files that
    // -gen refuses.
    if (again.design != first.design || again.code != first.code || (!window && again.exitCode != first.exitCode))
        problem("a second -gen changed the files", fixed,
                std::string(again.design != first.design ? "the design" : "") +
                    (again.code != first.code ? " the code" : "") + " (exit code " + std::to_string(again.exitCode) +
                    ")");

    if (first.exitCode == 0) {
        // Byte for byte: even a changed line end counts.
        if (c.unedited && !window && first.design != c.text)
            problem("the unedited design is not written back as it was", code, "");
        if (c.sameDesign && first.code != base.code) problem("code", code, "not the base's code");
        const std::vector<size_t> chips = chip_sections(given, base.key);
        // Applies only when the input had several family chip sections and a used code was given.
        if (chips.size() > 1 && !usedCode.empty() && first.code != usedCode)
            problem("code", code, "not the code of the last chip section");

        // The chip sections not used, and the chip headers behind a prefix,
        // are told; the unused ones are kept whole.
        std::map<std::string, size_t> toTell;
        // Every family chip section but the last must be told once per occurrence, by lowered
        // name. Its lines, trailing blanks dropped, must appear together and in order in the saved
        // design.
        for (size_t k = 0; k + 1 < chips.size(); k++) {
            const Section& s = given[chips[k]];
            toTell[lower(s.header.name)]++;
            std::vector<std::string> block = {in[(size_t)s.opener]};
            for (size_t i : s.lines) block.push_back(in[i]);
            while (block.size() > 1 && is_blank(block.back())) block.pop_back();
            if (std::search(out.begin(), out.end(), block.begin(), block.end()) == out.end())
                problem("a chip section not used is not kept whole", unused, in[(size_t)s.opener]);
        }
        // A family chip header behind a prefix is also to be told.
        for (const Section& s : given)
            if (s.opener >= 0 && !s.header.readForm && s.header.prefixLength > 0 && s.header.type == "Pinloom" &&
                is_family_model(s.header.name, base.key))
                toTell[lower(s.header.name)]++;
        const std::vector<std::string> said = lines_of(first.output);
        for (const auto& [model, n] : toTell) {
            // Counts output lines, lowered, that hold "was not read" and "][model]"; fewer than
            // the sections to tell is a problem.
            const size_t count = std::count_if(said.begin(), said.end(), [&](const std::string& l) {
                const std::string low = lower(l);
                return low.find("was not read") != std::string::npos &&
                       low.find("][" + model + "]") != std::string::npos;
            });
            if (count < n)
                problem(
                    "not told", told,
                    std::to_string(n) + " section(s) of " + model + " not read, " + std::to_string(count) + " told");
        }
    }
    return v;
}

}  // namespace edits
