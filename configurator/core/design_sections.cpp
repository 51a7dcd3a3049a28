#include "design_sections.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "chip_models.h"

namespace {

const char* const kDesignType = "Pinloom";
const char* const kStateType = "Pinloom state";
const char kByteOrderMark[] = "\xEF\xBB\xBF";
const size_t npos = std::string::npos;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) b++;
    while (e > b && is_blank(s[e - 1])) e--;
    return s.substr(b, e - b);
}

bool is_blank_line(const std::string& s) { return std::all_of(s.begin(), s.end(), is_blank); }

std::string lower(std::string s)
{
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// Without blanks, in small letters: how the type of a damaged header is
// compared with the program's.
std::string folded(const std::string& s)
{
    std::string f;
    for (char c : s)
        if (!is_blank(c)) f += (char)tolower((unsigned char)c);
    return f;
}

bool is_model(const std::string& name)
{
    for (int m = 0; m < kModelCount; m++)
        if (strcasecmp(name.c_str(), model_names[m]) == 0) return true;
    return false;
}

bool in_family(const std::vector<std::string>& family, const std::string& name)
{
    return std::find(family.begin(), family.end(), lower(name)) != family.end();
}

// Lines split where Dear ImGui splits them (at "\n" and at "\r"), a "\r\n"
// being one line end.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find_first_of("\r\n", at);
        if (end == npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// A line as its section's header is looked at: the file's first line
// without a UTF-8 byte-order mark, then without the blanks around it.
std::string header_text(const std::string& line, bool firstLine)
{
    const bool mark = firstLine && line.compare(0, 3, kByteOrderMark) == 0;
    return trimmed(mark ? line.substr(3) : line);
}

// "[Type]", blanks, "[Name]" at `at` of `s`, neither part holding a
// bracket and the type not empty: one past its end, else npos.
size_t header_end(const std::string& s, size_t at, std::string* type, std::string* name)
{
    if (at >= s.size() || s[at] != '[') return npos;
    const size_t typeEnd = s.find_first_of("[]", at + 1);
    if (typeEnd == npos || s[typeEnd] != ']' || typeEnd == at + 1) return npos;
    size_t n = typeEnd + 1;
    while (n < s.size() && is_blank(s[n])) n++;
    if (n >= s.size() || s[n] != '[') return npos;
    const size_t nameEnd = s.find_first_of("[]", n + 1);
    if (nameEnd == npos || s[nameEnd] != ']') return npos;
    *type = s.substr(at + 1, typeEnd - at - 1);
    *name = s.substr(n + 1, nameEnd - n - 1);
    return nameEnd + 1;
}

// Where a header that ends `t` starts, something else standing before it;
// npos when `t` ends with none.
size_t header_after_text(const std::string& t, std::string* type, std::string* name)
{
    if (t.empty() || t.back() != ']') return npos;
    const size_t nameStart = t.rfind('[');
    if (nameStart == npos || nameStart == 0) return npos;
    size_t typeEnd = nameStart;
    while (typeEnd > 0 && is_blank(t[typeEnd - 1])) typeEnd--;
    if (typeEnd < 2 || t[typeEnd - 1] != ']') return npos;
    const size_t typeStart = t.rfind('[', typeEnd - 1);
    if (typeStart == npos || typeStart == 0) return npos;
    return header_end(t, typeStart, type, name) == t.size() ? typeStart : npos;
}

// Where "]", blanks and "[Name]" (no bracket in the name) end `t`: the
// position of that "]", else npos.
size_t name_after_bracket(const std::string& t)
{
    if (t.empty() || t.back() != ']') return npos;
    const size_t nameStart = t.rfind('[');
    if (nameStart == npos || t.find(']', nameStart) != t.size() - 1) return npos;
    size_t typeEnd = nameStart;
    while (typeEnd > 0 && is_blank(t[typeEnd - 1])) typeEnd--;
    return typeEnd > 0 && t[typeEnd - 1] == ']' ? typeEnd - 1 : npos;
}

// Where the first header "[Type][Name]" inside `t` (not at its start)
// begins, whatever stands before and after it; npos when it holds none.
size_t header_inside(const std::string& t, std::string* type, std::string* name)
{
    for (size_t at = t.find('[', 1); at != npos; at = t.find('[', at + 1))
        if (header_end(t, at, type, name) != npos) return at;
    return npos;
}

// A header line (trimmed), whole or damaged: one that begins with a bracket
// (a header, one cut short, one with text after it), one that holds a
// header after anything at all (a header behind any prefix, with or
// without text after it), or one that ends with "][Name]" (a header
// without its first bracket). No line that a handler reads looks so, and
// the lines after such a line are never read as lines of the section
// before it.
bool opens_section(const std::string& t)
{
    std::string type, name;
    return !t.empty() && (t[0] == '[' || name_after_bracket(t) != npos || header_inside(t, &type, &name) != npos);
}

// "[Type][Name]" alone, as Dear ImGui reads a header: the type runs to the
// first "]", blanks may follow, the name from the next "[" to the last "]"
// (it may hold brackets itself, in pairs).
bool read_form(const std::string& t, std::string& type, std::string& name)
{
    if (t.size() < 2 || t[0] != '[' || t.back() != ']') return false;
    const size_t typeEnd = t.find(']');
    if (t.find('[', 1) < typeEnd) return false;
    size_t n = typeEnd + 1;
    while (n < t.size() && is_blank(t[n])) n++;
    if (n >= t.size() - 1 || t[n] != '[') return false;
    type = t.substr(1, typeEnd - 1);
    name = t.substr(n + 1, t.size() - n - 2);
    // Brackets in a name come in pairs: "[T][N]]" is a header with text
    // after it.
    int depth = 0;
    for (char c : name)
        if ((depth += c == '[' ? 1 : c == ']' ? -1 : 0) < 0) return false;
    return depth == 0;
}

// Why a section of this header (trimmed) is not read, when the header looks
// like a design's; empty when it does not.
std::string unread_reason(const std::string& t)
{
    auto designs = [](const std::string& type) -> const char* {
        return folded(type) == folded(kDesignType)  ? kDesignType
               : folded(type) == folded(kStateType) ? kStateType
                                                    : nullptr;
    };
    if (t[0] != '[') {
        std::string type, name;
        if (header_after_text(t, &type, &name) == npos && header_inside(t, &type, &name) == npos) {
            // No bracket before the type: all before the "]" may be it.
            const size_t typeEnd = name_after_bracket(t);
            type = trimmed(t.substr(0, typeEnd));
            name = t.substr(t.rfind('[') + 1);
            name.pop_back();
            if (!designs(type) && type != kDesignType && !is_model(trimmed(name))) return {};
            return "no bracket before the type";
        }
        if (!designs(type) && !is_model(trimmed(name))) return {};
        // Dear ImGui's reader takes a line that begins with ";" for a comment.
        return t[0] == ';' ? "the header is a comment" : "text before the header";
    }
    const size_t typeEnd = t.find(']');
    if (typeEnd == npos) {
        const std::string type = t.substr(1);
        return designs(type) || is_model(folded(type)) ? "no closing bracket after the type" : std::string();
    }
    const std::string type = t.substr(1, typeEnd - 1);
    const size_t nameStart = t.find('[', typeEnd);
    const size_t nameEnd = nameStart == npos ? npos : t.find(']', nameStart);
    const std::string name = nameStart == npos ? std::string() : t.substr(nameStart + 1, nameEnd - nameStart - 1);
    const char* designType = designs(type);
    if (!designType && type != kDesignType && !is_model(folded(name))) return {};
    if (nameStart == npos) return "no name after the type";
    if (nameEnd == npos) return "no closing bracket after the name";
    if (!trimmed(t.substr(nameEnd + 1)).empty()) return "text after the header";
    if (trimmed(type) != type || trimmed(name) != name) return "blanks inside the brackets";
    if (designType && type != designType) return "the type is written " + type + ", not " + designType;
    if (type == kDesignType) return "no model of that name";
    return "no section type of that name";
}

// Whether a section of this header is read: its type has a settings
// handler, and a "Pinloom" section names the init lines or a model (in any
// letter case).
bool section_is_read(const std::string& type, const std::string& name)
{
    if (!ImGui::FindSettingsHandler(type.c_str())) return false;
    return type != kDesignType || name == "init" || is_model(name);
}

// Which section of the written settings a read header gives: the chip's,
// the view state's and the init lines' whatever the model; a section of
// another family's model by its name in any letter case; Dear ImGui's by
// type and name as written.
std::string role_of(const std::string& type, const std::string& name, const std::vector<std::string>& family)
{
    if (type == kDesignType) {
        if (name == "init") return "init";
        if (in_family(family, name)) return "chip";
        return type + '\x1f' + lower(name);
    }
    if (type == kStateType) return is_model(name) && !in_family(family, name) ? type + '\x1f' + lower(name) : "state";
    return type + '\x1f' + name;
}

// The key of a line "KEY=...", the line itself without "=".
std::string key_of(const std::string& line) { return line.substr(0, line.find('=')); }

std::vector<std::string> items_of(const std::string& value)
{
    std::vector<std::string> items;
    for (size_t at = 0; at <= value.size();) {
        size_t comma = value.find(',', at);
        if (comma == npos) comma = value.size();
        if (comma > at) items.push_back(value.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

// The key of an item "KEY=VALUE" of a line's value; empty for an item
// without "=" (a bare value, as in "Pos=60,60").
std::string item_key(const std::string& item)
{
    const size_t eq = item.find('=');
    return eq == npos ? std::string() : item.substr(0, eq);
}

// Whether the written line `w` holds `line`: the same text less the blanks
// at the ends, or the same key with each item of the line's value. With
// `anyValue`, an item "KEY=VALUE" is held by an item of that KEY whatever
// its value, and a line of bare items by its key alone: what a handler that
// says nothing of what it took writes for the keys it reads.
bool holds(const std::string& w, const std::string& line, bool anyValue)
{
    if (trimmed(w) == trimmed(line)) return true;
    const size_t eq = line.find('=');
    if (eq == npos || w.find('=') != eq || w.compare(0, eq, line, 0, eq) != 0) return false;
    const std::vector<std::string> have = items_of(w.substr(eq + 1));
    if (!anyValue) {
        for (const std::string& item : items_of(line.substr(eq + 1)))
            if (std::find(have.begin(), have.end(), item) == have.end()) return false;
        return true;
    }
    std::vector<std::string> keys;
    for (const std::string& item : have)
        if (!item_key(item).empty()) keys.push_back(item_key(item));
    if (keys.empty()) return true;
    for (const std::string& item : items_of(line.substr(eq + 1)))
        if (std::find(keys.begin(), keys.end(), item_key(item)) == keys.end()) return false;
    return true;
}

// The written settings cut at their headers.
struct Block {
    std::string role;                // empty for the lines before the first header
    std::vector<std::string> lines;  // header first
    size_t bodyEnd() const           // one past the last line that is not blank
    {
        size_t e = lines.size();
        while (e > 1 && is_blank_line(lines[e - 1])) e--;
        return role.empty() ? e : std::max<size_t>(e, 1);
    }
};

std::vector<Block> blocks_of(const std::string& written, const std::vector<std::string>& family)
{
    std::vector<Block> blocks(1);
    for (size_t at = 0; at < written.size();) {
        size_t end = written.find('\n', at);
        if (end == npos) end = written.size();
        const std::string line = written.substr(at, end - at);
        std::string type, name;
        if (!line.empty() && line[0] == '[' && read_form(line, type, name))
            blocks.push_back({role_of(type, name, family), {}});
        blocks.back().lines.push_back(line);
        at = end + 1;
    }
    return blocks;
}

size_t block_of(const std::vector<Block>& blocks, const std::string& role)
{
    for (size_t b = 1; b < blocks.size(); b++)
        if (blocks[b].role == role) return b;
    return npos;
}

// Where each kept line of a section goes (before line N of it): where it
// is wanted, but never after a place that a later kept line goes before,
// so that kept lines keep their order.
void keep_order(std::vector<size_t>& at)
{
    for (size_t i = at.size(); i-- > 1;) at[i - 1] = std::min(at[i - 1], at[i]);
}

bool visible(unsigned cp)
{
    return !(cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || (cp >= 0x2000 && cp <= 0x200F) ||
             (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF);
}

// One UTF-8 character at `at`: its length, 0 for a byte that begins none.
size_t utf8_at(const std::string& s, size_t at, unsigned* cp)
{
    const unsigned char c = (unsigned char)s[at];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    unsigned v = n == 1 ? c : c & (0x7F >> n);
    for (size_t i = 1; i < n; i++) {
        const unsigned char d = (unsigned char)s[at + i];
        if ((d >> 6) != 2) return 0;
        v = v << 6 | (d & 0x3F);
    }
    static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

std::string escaped(const std::string& s)
{
    std::string out;
    for (size_t at = 0; at < s.size();) {
        unsigned cp = 0;
        const size_t n = utf8_at(s, at, &cp);
        if (n && visible(cp)) {
            out.append(s, at, n);
            at += n;
            continue;
        }
        for (size_t i = 0; i < std::max<size_t>(n, 1); i++) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", (unsigned char)s[at + i]);
            out += hex;
        }
        at += std::max<size_t>(n, 1);
    }
    return out;
}

}  // namespace

std::string shown_line(const std::string& line)
{
    constexpr size_t kHead = 24, kTail = 64;
    if (line.size() <= kHead + kTail + 16) return escaped(line);
    return escaped(line.substr(0, kHead)) + "...(" + std::to_string(line.size() - kHead - kTail) + " bytes)..." +
           escaped(line.substr(line.size() - kTail));
}

namespace {

// A header line (trimmed) as a message shows it: a header inside it stays
// in view when the line is shortened.
std::string shown_header(const std::string& t)
{
    std::string type, name;
    const size_t at = t.empty() || t[0] == '[' ? npos : header_inside(t, &type, &name);
    const size_t end = at == npos ? npos : header_end(t, at, &type, &name);
    if (end == npos || end == t.size()) return shown_line(t);
    return shown_line(t.substr(0, end)) + shown_line(t.substr(end));
}

}  // namespace

DesignSections split_design_sections(const std::string& text, const std::vector<std::string>& familyModels,
                                     const KeyTaker& takesKey)
{
    DesignSections s;
    for (const std::string& m : familyModels) s.familyModels.push_back(lower(m));
    const std::vector<std::string> lines = lines_of(text);
    if (!lines.empty()) s.firstLine = lines[0];
    struct Raw {
        std::vector<std::string> lines;
        std::vector<size_t> numbers;
        std::string header;  // trimmed
        bool read = false;
        std::string type, name;
    };
    std::vector<Raw> raw(1);
    // The model of the chip section the lines stand in; empty outside one.
    std::string chipModel;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string h = header_text(lines[i], i == 0);
        // A line of a chip section whose key the chip takes is that key's,
        // whatever brackets its value holds ("isrParam=&buf[0][1]").
        const size_t eq = lines[i].find('=');
        const bool keyLine =
            !chipModel.empty() && takesKey && eq != npos && eq > 0 && takesKey(chipModel, lines[i].substr(0, eq));
        if (keyLine || !opens_section(h)) {
            raw.back().lines.push_back(lines[i]);
            raw.back().numbers.push_back(i + 1);
            continue;
        }
        raw.push_back({{lines[i]}, {i + 1}, h, false, {}, {}});
        std::string type, name;
        const bool chipHeader = read_form(h, type, name) && type == kDesignType && in_family(s.familyModels, name) &&
                                section_is_read(type, name);
        chipModel = chipHeader ? name : std::string();
    }
    // Of the chip sections of the family, the last gives the design.
    size_t chip = npos;
    for (size_t k = 1; k < raw.size(); k++) {
        Raw& r = raw[k];
        r.read = read_form(r.header, r.type, r.name) && section_is_read(r.type, r.name);
        if (r.read && r.type == kDesignType && in_family(s.familyModels, r.name)) chip = k;
    }
    for (size_t k = 0; k < raw.size(); k++) {
        Raw& r = raw[k];
        DesignSections::Section section;
        section.lines = r.lines;
        section.numbers = r.numbers;
        // The blank lines at the end (the file's first line as its header is
        // looked at).
        while (!section.lines.empty() &&
               is_blank_line(k == 0 && section.lines.size() == 1 ? header_text(section.lines[0], true)
                                                                 : section.lines.back())) {
            section.lines.pop_back();
            section.numbers.pop_back();
        }
        const bool replaced = r.read && r.type == kDesignType && in_family(s.familyModels, r.name) && k != chip;
        // The view state goes to the chip read before it: without one, its
        // handler takes nothing.
        const bool stateWithoutChip =
            r.read && role_of(r.type, r.name, s.familyModels) == "state" && (chip == npos || k < chip);
        if (k > 0 && r.read && !replaced && !stateWithoutChip) {
            section.role = role_of(r.type, r.name, s.familyModels);
            s.read += "[" + r.type + "][" + r.name + "]\n";
            s.readNumbers.push_back(r.numbers[0]);
            // A line that holds a zero byte cannot reach a handler whole.
            for (size_t l = 1; l < r.lines.size(); l++)
                if (!is_blank_line(r.lines[l]) && r.lines[l].find('\0') == npos) {
                    s.read += r.lines[l] + "\n";
                    s.readNumbers.push_back(r.numbers[l]);
                }
            s.sections.push_back(std::move(section));
            continue;
        }
        if (section.lines.empty()) continue;
        std::string reason;
        if (replaced) {
            section.beforeChip = true;
            reason = "a later section, " + shown_line(raw[chip].header) + ", gives the design";
        } else if (stateWithoutChip) {
            section.beforeChip = true;
            reason = chip == npos ? "no chip section comes before it" : "the chip section read comes after it";
        } else if (k > 0) {
            reason = unread_reason(r.header);
            // A header behind text that cuts a read section is told whatever
            // its type and name: the lines after it, which may have been
            // meant for that section (a key whose value holds "[a][b]", for
            // one), are not read.
            if (reason.empty() && r.header[0] != '[' && k > 1 && raw[k - 1].read)
                reason = r.header[0] == ';' ? "the header is a comment" : "text before the header";
        }
        if (!reason.empty()) s.unread.push_back("section " + shown_header(r.header) + " was not read (" + reason + ")");
        s.sections.push_back(std::move(section));
    }
    return s;
}

void keep_lines_not_taken(DesignSections& sections, const std::string& written, const TakenLines& told)
{
    const std::vector<Block> blocks = blocks_of(written, sections.familyModels);
    // The kept lines of each written section, over all the read sections
    // that give it, in file order: (section, position in the body).
    struct Spot {
        size_t section;
        size_t at;
    };
    std::vector<std::pair<std::string, std::vector<Spot>>> byRole;
    for (size_t k = 0; k < sections.sections.size(); k++) {
        DesignSections::Section& s = sections.sections[k];
        if (s.role.empty()) continue;
        const size_t b = block_of(blocks, s.role);
        if (b == npos) {
            s.role.clear();  // nothing written for it: kept whole
            continue;
        }
        const std::vector<std::string> body(blocks[b].lines.begin() + 1,
                                            blocks[b].lines.begin() + (long)blocks[b].bodyEnd());
        // Where the handler tells which lines it took, that holds; for the
        // others, what they wrote tells it.
        const auto toldRole = told.byRole.find(s.role);
        const bool tells = toldRole != told.byRole.end();
        // Each line: whether it was taken, and the written line that holds
        // it (or the line of its key), or npos.
        std::vector<std::string> lines;
        std::vector<bool> taken;
        std::vector<size_t> holder;
        for (size_t l = 1; l < s.lines.size(); l++) {
            const std::string& line = s.lines[l];
            if (is_blank_line(line)) continue;
            lines.push_back(line);
            size_t h = npos;
            bool t = false;
            if (line.find('\0') == npos) {
                for (size_t w = 0; w < body.size() && h == npos; w++)
                    if (holds(body[w], line, !tells)) h = w;
                t = tells ? toldRole->second.count(s.numbers[l]) > 0 : h != npos;
                if (!t) h = npos;
                const size_t eq = line.find('=');
                if (t && h == npos && eq != npos)
                    for (size_t w = 0; w < body.size() && h == npos; w++)
                        if (body[w].find('=') == eq && body[w].compare(0, eq, line, 0, eq) == 0) h = w;
            }
            taken.push_back(t);
            holder.push_back(h);
        }
        auto entry = std::find_if(byRole.begin(), byRole.end(), [&](const auto& e) { return e.first == s.role; });
        if (entry == byRole.end()) entry = byRole.insert(byRole.end(), {s.role, {}});
        for (size_t i = 0; i < lines.size(); i++) {
            if (taken[i]) continue;
            // Before the line written for what follows it, and before the
            // line of its own key, which is read after it and so stands.
            size_t at = body.size();
            for (size_t j = i + 1; j < lines.size() && at == body.size(); j++)
                if (holder[j] != npos) at = holder[j];
            const size_t eq = lines[i].find('=');
            if (eq != npos)
                for (size_t w = 0; w < body.size(); w++)
                    if (body[w].find('=') == eq && body[w].compare(0, eq, lines[i], 0, eq) == 0) {
                        at = std::min(at, w);
                        break;
                    }
            s.kept.push_back({lines[i], {}});
            entry->second.push_back({k, at});
        }
    }
    // Each kept line goes before the line of that key wherever the program
    // writes it then.
    for (auto& [role, spots] : byRole) {
        std::vector<size_t> at;
        for (const Spot& p : spots) at.push_back(p.at);
        keep_order(at);
        for (size_t i = 0; i < spots.size(); i++) spots[i].at = at[i];
        const Block& block = blocks[block_of(blocks, role)];
        std::vector<size_t> next(sections.sections.size(), 0);
        for (const Spot& p : spots) {
            DesignSections::KeptLine& kept = sections.sections[p.section].kept[next[p.section]++];
            kept.before = p.at + 1 < block.bodyEnd() ? key_of(block.lines[p.at + 1]) : std::string();
        }
    }
}

std::string put_back_kept_sections(const std::string& written, const DesignSections& sections)
{
    std::vector<Block> blocks = blocks_of(written, sections.familyModels);
    // Kept lines into the sections written for them.
    std::vector<std::string> roles;
    for (const DesignSections::Section& s : sections.sections)
        if (!s.kept.empty() && std::find(roles.begin(), roles.end(), s.role) == roles.end()) roles.push_back(s.role);
    for (const std::string& role : roles) {
        size_t b = block_of(blocks, role);
        if (b == npos) {
            // Not written this time: the kept lines under the header they
            // were read under, at the end.
            for (const DesignSections::Section& s : sections.sections)
                if (s.role == role) {
                    blocks.push_back({role, {trimmed(s.lines[0])}});
                    break;
                }
            b = blocks.size() - 1;
        }
        Block& block = blocks[b];
        const size_t end = block.bodyEnd();
        std::vector<const std::string*> kept;
        std::vector<size_t> at;
        for (const DesignSections::Section& s : sections.sections) {
            if (s.role != role) continue;
            for (const DesignSections::KeptLine& k : s.kept) {
                size_t w = 1;
                while (w < end && (k.before.empty() || key_of(block.lines[w]) != k.before)) w++;
                kept.push_back(&k.line);
                at.push_back(w);
            }
        }
        keep_order(at);
        std::vector<std::string> lines(1, block.lines[0]);
        size_t i = 0;
        for (size_t w = 1; w <= block.lines.size(); w++) {
            while (i < kept.size() && at[i] == w) lines.push_back(*kept[i++]);
            if (w < block.lines.size()) lines.push_back(block.lines[w]);
        }
        block.lines = std::move(lines);
    }
    // Kept sections after the written section that the nearest read
    // section before them gives; a replaced chip section, and a view state
    // that no chip came before, before the chip's (where they are read again
    // as they were).
    const size_t none = npos;
    std::vector<std::vector<const DesignSections::Section*>> after(blocks.size() + 1);  // [0]: at the start
    for (size_t k = 0; k < sections.sections.size(); k++) {
        const DesignSections::Section& s = sections.sections[k];
        if (!s.role.empty() || s.lines.empty()) continue;
        size_t anchor = none;
        for (size_t j = k; j-- > 0 && anchor == none;)
            if (!sections.sections[j].role.empty()) anchor = block_of(blocks, sections.sections[j].role);
        size_t slot = anchor == none ? 0 : anchor + 1;
        if (s.beforeChip) {
            const size_t chip = block_of(blocks, "chip");
            if (chip != none) slot = std::min(slot, chip);
        }
        after[slot].push_back(&s);
    }
    std::string text;
    auto put_kept = [&](size_t slot) {
        for (const DesignSections::Section* s : after[slot]) {
            for (const std::string& line : s->lines) text += line + "\n";
            text += "\n";
        }
    };
    put_kept(0);
    for (size_t b = 0; b < blocks.size(); b++) {
        for (const std::string& line : blocks[b].lines) text += line + "\n";
        put_kept(b + 1);
    }
    // A byte-order mark is read as such only at the very start of the file:
    // a kept line that begins with one and came to stand first, where it did
    // not stand, gets a blank line before it, so that it is read as before.
    if (text.compare(0, 3, kByteOrderMark) == 0 && text.compare(0, text.find('\n'), sections.firstLine) != 0)
        text.insert(0, "\n");
    return text;
}
