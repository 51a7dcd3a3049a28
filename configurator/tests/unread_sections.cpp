/*
 * Builds the cases of a sweep over section headers and judges what the program wrote for each.
 * make_cases swaps one chip, view-state or validation-window header at a time for a near miss of
 * it and writes the design with LF, CR LF and CR endings, and sample thins the list. check splits
 * a case's text into sections: each one is_read rejects must come back line for line after the
 * same header, and the written code must equal the design's code.
 */
#include "unread_sections.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace unread {

namespace {

// key_of_model relies on this order: the first four give aldere, the next two alderf, the next
// five birche and the last four cedare.
const char* const kModels[] = {"AlderK", "AlderL", "AlderM", "AlderN", "AlderP", "AlderQ", "BirchK", "BirchL",
                               "BirchM", "BirchN", "BirchP", "CedarL", "CedarM", "CedarN", "CedarK"};

bool is_model(const std::string& name)
{
    for (const char* m : kModels)
        if (strcasecmp(name.c_str(), m) == 0) return true;
    return false;
}

// Lines split at LF, CR LF and CR alike.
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
        // A CR LF pair is one break, and a break at the end adds no empty line: "a\r\nb\n" gives a
        // and b, while "a\n\nb" keeps the empty middle line.
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

std::string trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// What a header is compared by: no blanks, no letter case.
std::string folded(const std::string& s)
{
    std::string f;
    // For example, [Pinloom ][BirchK] and [Pinloom] [BirchK] both fold to [pinloom][birchk].
    for (char c : s)
        if (c != ' ' && c != '\t') f += (char)tolower((unsigned char)c);
    return f;
}

// A line that opens a section: a header, or something that was meant as
// one (a bracket first, or a commented-out header).
bool opens_section(const std::string& line)
{
    const std::string t = trimmed(line);
    if (t.empty()) return false;
    if (t[0] == '[') return true;
    // A line such as ; [Pinloom][X] opens a section, so a commented-out header keeps its lines
    // apart from the section before.
    return t[0] == ';' && trimmed(t.substr(1)).rfind('[', 0) == 0;
}

// Whether the program reads a section of this header: a Dear ImGui window or
// table, a view state, the init lines or a chip of any model.
bool is_read(const std::string& line)
{
    const std::string t = trimmed(line);
    // The trimmed line must start with [ and end with ], so a header with a comment after it is
    // never read, while blanks or tabs around it do not matter.
    if (t.size() < 2 || t[0] != '[' || t.back() != ']') return false;
    const size_t typeEnd = t.find(']');
    const size_t nameStart = t.find('[', typeEnd + 1);
    // The name starts at the first [ after the first ], so [Pinloom] [BirchK] reads as
    // [Pinloom][BirchK].
    if (nameStart == std::string::npos || nameStart >= t.size() - 1) return false;
    const std::string type = t.substr(1, typeEnd - 1), name = t.substr(nameStart + 1, t.size() - nameStart - 2);
    if (type == "Window" || type == "Table" || type == "Pinloom state") return true;
    // The type keeps its case and blanks and the model is compared without case: [pinloom][BirchK]
    // and [Pinloom][ BirchK ] are not read, but [Pinloom][birchk] is.
    return type == "Pinloom" && (name == "init" || is_model(name));
}

struct Section {
    std::string header;              // empty for the lines before the first header
    std::vector<std::string> lines;  // the header line first
};

std::vector<Section> sections_of(const std::string& text)
{
    // The first section holds the lines above the first header, and it stays empty when the text
    // opens with a header.
    std::vector<Section> sections(1);
    for (const std::string& line : lines_of(text)) {
        if (opens_section(line)) sections.push_back({trimmed(line), {}});
        sections.back().lines.push_back(line);
    }
    // Blank lines that end a section separate it from the next.
    for (Section& s : sections)
        while (!s.lines.empty() && trimmed(s.lines.back()).empty()) s.lines.pop_back();
    return sections;
}

std::string joined(const std::vector<std::string>& lines, const char* end)
{
    std::string text;
    for (const std::string& l : lines) text += l + end;
    return text;
}

struct Variant {
    const char* label;
    std::string header;
};

std::vector<Variant> chip_variants(const std::string& m)
{
    std::string lower = m;
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    // The first fourteen headers fail is_read, so check wants each of them back as it was; the
    // last four pass it and are not checked.
    return {
        {"type in lower case", "[pinloom][" + m + "]"},
        {"type in capitals", "[PINLOOM][" + m + "]"},
        {"model with a digit more", "[Pinloom][" + m + "1]"},
        {"model without its last letter", "[Pinloom][" + m.substr(0, m.size() - 1) + "]"},
        {"blanks around the model", "[Pinloom][ " + m + " ]"},
        {"blank after the model", "[Pinloom][" + m + " ]"},
        {"tab before the model", "[Pinloom][\t" + m + "]"},
        {"blank before the type", "[ Pinloom][" + m + "]"},
        {"blank after the type", "[Pinloom ][" + m + "]"},
        {"comment after the header", "[Pinloom][" + m + "] ; rev B"},
        {"comment without a blank", "[Pinloom][" + m + "];rev B"},
        {"header commented out", "; [Pinloom][" + m + "]"},
        {"type with a typo", "[Pinlom][" + m + "]"},
        {"another type", "[Design][" + m + "]"},
        // Read as the plain header.
        {"blank before the header", " [Pinloom][" + m + "]"},
        {"tab after the header", "[Pinloom][" + m + "]\t"},
        {"blank between the brackets", "[Pinloom] [" + m + "]"},
        {"model in lower case", "[Pinloom][" + lower + "]"},
    };
}

std::vector<Variant> state_variants(const std::string& m)
{
    // Only the blank before the header passes is_read once trimmed; the other five are kept as
    // unread sections.
    return {
        {"type in lower case", "[pinloom state][" + m + "]"},
        {"type with a capital", "[Pinloom State][" + m + "]"},
        {"two blanks in the type", "[Pinloom  state][" + m + "]"},
        {"blank after the type", "[Pinloom state ][" + m + "]"},
        {"comment after the header", "[Pinloom state][" + m + "] ; view"},
        {"blank before the header", " [Pinloom state][" + m + "]"},
    };
}

std::vector<Variant> window_variants()
{
    // The tab before the header is trimmed off, so that one reads as [Window][Validation]; the
    // other three are not read.
    return {
        {"type in lower case", "[window][Validation]"},
        {"blank before the type", "[ Window][Validation]"},
        {"comment after the header", "[Window][Validation] ; moved"},
        {"tab before the header", "\t[Window][Validation]"},
    };
}

}  // namespace

std::string key_of_model(const std::string& model)
{
    for (int i = 0; i < 15; i++)
        if (strcasecmp(model.c_str(), kModels[i]) == 0)
            return i < 4 ? "aldere" : i < 6 ? "alderf" : i < 11 ? "birche" : "cedare";
    return {};
}

std::vector<Case> make_cases(const std::vector<SavedDesign>& designs)
{
    const struct {
        const char* label;
        const char* end;
    } ends[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};
    std::vector<Case> cases;
    for (const SavedDesign& d : designs) {
        const std::vector<std::string> lines = lines_of(d.text);
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string& line = lines[i];
            std::vector<Variant> variants;
            std::string what;
            // The line is matched untrimmed and exactly, and [Pinloom][init] is never varied.
            if (line.rfind("[Pinloom][", 0) == 0 && line != "[Pinloom][init]") {
                what = "chip";
                // This drops the ten characters of [Pinloom][ and the closing bracket, so
                // [Pinloom][BirchK] gives BirchK.
                variants = chip_variants(line.substr(10, line.size() - 11));
            } else if (line.rfind("[Pinloom state][", 0) == 0) {
                what = "view state";
                variants = state_variants(line.substr(16, line.size() - 17));
            } else if (line == "[Window][Validation]") {
                what = "window";
                variants = window_variants();
            } else {
                continue;
            }
            // Each variant copies the design with only line i replaced, once per line ending, so
            // one chip header gives 18 × 3 = 54 cases, all expecting the design's own code.
            for (const Variant& v : variants) {
                std::vector<std::string> changed = lines;
                changed[i] = v.header;
                for (const auto& e : ends)
                    cases.push_back({d.name + ": " + what + " header " + line + ", " + v.label + ", " + e.label, d.key,
                                     joined(changed, e.end), d.code});
            }
        }
    }
    return cases;
}

std::vector<Case> sample(const std::vector<Case>& cases, size_t every)
{
    std::vector<Case> some;
    // This keeps cases 0, every, 2·every and so on, so 10 cases with every at 4 give cases 0, 4
    // and 8.
    for (size_t i = 0; i < cases.size(); i += every) some.push_back(cases[i]);
    return some;
}

std::string check(const Case& c, const std::string& writtenDesign, const std::string& writtenCode)
{
    std::string broken;
    const std::vector<Section> given = sections_of(c.text);
    const std::vector<std::string> written = lines_of(writtenDesign);
    for (size_t s = 0; s < given.size(); s++) {
        const Section& section = given[s];
        // Sections whose header is_read accepts are not checked; the lines above the first header,
        // having no header, are checked whenever there are any.
        if (section.lines.empty() || (!section.header.empty() && is_read(section.header))) continue;
        // Where the section's lines stand, one after the other.
        const auto at = std::search(written.begin(), written.end(), section.lines.begin(), section.lines.end());
        if (at == written.end()) {
            broken += "the section " + (section.header.empty() ? "before the first header" : section.header) +
                      " is not in the design file as it was; ";
            continue;
        }
        // After the section that came before it.
        std::string before;
        // The nearest earlier section with lines counts even if it is read; the headerless first
        // section gives nothing.
        for (size_t p = s; p-- > 0;)
            if (!given[p].lines.empty()) {
                before = given[p].header;
                break;
            }
        std::string writtenBefore;
        // Walks back from the section's own written header to the closest line that opens a
        // section.
        for (auto l = at; l != written.begin();)
            if (opens_section(*--l)) {
                writtenBefore = trimmed(*l);
                break;
            }
        // Folding lets [Pinloom][BirchK] in the written file match a given [Pinloom] [BirchK].
        if (folded(before) != folded(writtenBefore))
            broken += "the section " + section.header + " stands after " +
                      (writtenBefore.empty() ? "nothing" : writtenBefore) + ", not after " +
                      (before.empty() ? "nothing" : before) + "; ";
    }
    if (writtenCode != c.code) broken += "setup_soc.cgen does not hold the design's code";
    // An empty result means every check held; otherwise it lists each problem.
    return broken;
}

}  // namespace unread
