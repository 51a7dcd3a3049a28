#include "design_sections.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "chip_models.h"

namespace {

const char* const kDesignType = "Pinloom";
const char* const kStateType = "Pinloom state";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) b++;
    while (e > b && is_blank(s[e - 1])) e--;
    return s.substr(b, e - b);
}

// Without blanks, in small letters: how headers are compared.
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

// Lines split where Dear ImGui splits them (at "\n" and at "\r"), a "\r\n"
// being one line end.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// "[Type][Name]" as Dear ImGui reads a header: the line ends with "]", the
// type runs to the first "]", the name from the next "[" to the end (it may
// hold brackets itself).
bool dear_imgui_header(const std::string& h, std::string& type, std::string& name)
{
    if (h.size() < 2 || h[0] != '[' || h.back() != ']') return false;
    const size_t typeEnd = h.find(']');
    if (typeEnd >= h.size() - 1) return false;
    const size_t nameStart = h.find('[', typeEnd + 1);
    if (nameStart >= h.size() - 1) return false;
    type = h.substr(1, typeEnd - 1);
    name = h.substr(nameStart + 1, h.size() - nameStart - 2);
    return true;
}

// A line that opens a section: a bracket first with a closing one after it,
// or a header commented out.
bool opens_section(const std::string& line)
{
    const std::string t = trimmed(line);
    if (t.empty()) return false;
    if (t[0] == '[') return t.find(']') != std::string::npos;
    std::string type, name;
    return t[0] == ';' && dear_imgui_header(trimmed(t.substr(1)), type, name);
}

// Why a section of this header (trimmed) is not read, when the header looks
// like a design's; empty when it does not.
std::string unread_reason(const std::string& header)
{
    const bool comment = header[0] == ';';
    const std::string h = comment ? trimmed(header.substr(1)) : header;
    const size_t typeEnd = h.find(']');
    const std::string type = h.substr(1, typeEnd == std::string::npos ? std::string::npos : typeEnd - 1);
    const size_t nameStart = typeEnd == std::string::npos ? std::string::npos : h.find('[', typeEnd);
    const size_t nameEnd = nameStart == std::string::npos ? std::string::npos : h.find(']', nameStart);
    const std::string name =
        nameStart == std::string::npos ? std::string() : h.substr(nameStart + 1, nameEnd - nameStart - 1);
    const char* designType = folded(type) == folded(kDesignType)  ? kDesignType
                             : folded(type) == folded(kStateType) ? kStateType
                                                                  : nullptr;
    if (!designType && type != kDesignType && !is_model(folded(name))) return {};
    if (comment) return "the header is a comment";
    if (nameStart == std::string::npos) return "no name after the type";
    if (nameEnd == std::string::npos) return "no closing bracket after the name";
    if (!trimmed(h.substr(nameEnd + 1)).empty()) return "text after the header";
    if (trimmed(type) != type || trimmed(name) != name) return "blanks inside the brackets";
    if (designType && type != designType) return "the type is written " + type + ", not " + designType;
    if (type == kDesignType) return "no model of that name";
    return "no section type of that name";
}

// Whether a section of this header ("[Type][Name]" as Dear ImGui splits it)
// is read: its type has a settings handler, and a "Pinloom" section names
// the init lines or a model (in any letter case).
bool section_is_read(const std::string& type, const std::string& name)
{
    if (!ImGui::FindSettingsHandler(type.c_str())) return false;
    return type != kDesignType || name == "init" || is_model(name);
}

}  // namespace

DesignSections split_design_sections(const std::string& text)
{
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    const bool mark = text.compare(0, 3, kByteOrderMark) == 0;
    std::vector<std::vector<std::string>> raw(1);  // the first: text before the first header
    for (const std::string& line : lines_of(mark ? text.substr(3) : text)) {
        if (opens_section(line)) raw.emplace_back();
        raw.back().push_back(line);
    }
    DesignSections s;
    for (size_t i = 0; i < raw.size(); i++) {
        std::vector<std::string>& lines = raw[i];
        const std::string header = i == 0 ? std::string() : trimmed(lines[0]);
        s.headers.push_back(folded(header));
        std::string type, name;
        if (i > 0 && dear_imgui_header(header, type, name) && section_is_read(type, name)) {
            s.read += header + "\n";
            for (size_t l = 1; l < lines.size(); l++) s.read += lines[l] + "\n";
            continue;
        }
        while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
        if (lines.empty()) continue;
        s.kept.push_back({i, lines});
        if (i == 0) continue;
        const std::string reason = unread_reason(header);
        if (!reason.empty()) s.unread.push_back("section " + header + " was not read (" + reason + ")");
    }
    return s;
}

std::string put_back_kept_sections(const std::string& written, const DesignSections& sections)
{
    if (sections.kept.empty()) return written;
    struct Block {
        std::string key;  // the header compared, empty before the first
        std::string text;
        size_t kept;  // index of the kept section it is, else npos
    };
    const size_t none = std::string::npos;
    std::vector<Block> blocks(1, {"", "", none});
    for (size_t at = 0; at < written.size();) {
        size_t end = written.find('\n', at);
        end = end == std::string::npos ? written.size() : end + 1;
        if (written[at] == '[')
            blocks.push_back({folded(written.substr(at, written.find_first_of("\r\n", at) - at)), "", none});
        blocks.back().text.append(written, at, end - at);
        at = end;
    }
    std::vector<bool> isKept(sections.headers.size());
    for (const DesignSections::Kept& k : sections.kept) isKept[k.index] = true;
    for (const DesignSections::Kept& k : sections.kept) {
        size_t after = 0;
        for (size_t j = k.index; j-- > 0 && after == 0;)
            for (size_t b = 0; b < blocks.size(); b++)
                if (isKept[j]
                        ? blocks[b].kept == j
                        : blocks[b].kept == none && !blocks[b].key.empty() && blocks[b].key == sections.headers[j]) {
                    after = b + 1;
                    break;
                }
        std::string text;
        for (const std::string& line : k.lines) text += line + "\n";
        // Before the first header: at the very start.
        blocks.insert(blocks.begin() + (k.index == 0 ? 0 : after == 0 ? 1 : after), {"", text + "\n", k.index});
    }
    std::string joined;
    for (const Block& b : blocks) joined += b.text;
    return joined;
}
