#include "design_lines.h"

#include <algorithm>

#include "design_sections.h"
#include "text_util.h"

// A key or value as a message shows it: as shown_line does, but a tab
// stays a tab, so that the value reads as the user wrote it.
static std::string shown_value(const std::string& text)
{
    std::string shown;
    for (size_t at = 0;;) {
        const size_t tab = text.find('\t', at);
        shown += shown_line(text.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return shown;
        shown += '\t';
        at = tab + 1;
    }
}

std::string DesignLines::Where(size_t number, const std::string& name) const
{
    return str_format("%s: line %zu%s%s: ", file_.c_str(), number, name.empty() ? "" : ", ", shown_line(name).c_str());
}

void DesignLines::TellNotRead(size_t number, const std::string& name, const std::string& key,
                              const std::string& value, const std::string& takes)
{
    told_ = true;
    notices_.push_back(Where(number, name) + shown_value(key + "=" + value) + " was not read (" + shown_line(key) +
                       " takes " + takes + "); the line is kept as it is");
}

void DesignLines::Refuse(size_t number, const std::string& name, const std::string& key, const std::string& value,
                         const std::string& takes)
{
    taken_.erase(number);
    TellNotRead(number, name, key, value, takes);
}

void DesignLines::Line(const std::string& section, size_t number, const std::string& name,
                       const std::vector<Pair>& pairs, bool whole)
{
    bool keep = !whole;
    // The keys read in the line, in order, with the value read last.
    std::vector<std::string> keys;
    std::map<std::string, const Pair*> read;
    for (const Pair& p : pairs) {
        if (!p.read) {
            keep = true;
            if (p.refused.empty()) continue;
            TellNotRead(number, name, p.key, p.value, p.refused);
            continue;
        }
        const auto [at, first] = read.emplace(p.key, &p);
        if (first) {
            keys.push_back(p.key);
            continue;
        }
        // A key given twice in the line: told once, with its first value.
        if (std::count(keys.begin(), keys.end(), p.key) == 1) {
            keys.push_back(p.key);
            told_ = true;
            notices_.push_back(Where(number, name) + shown_value(p.key + "=" + at->second->value) +
                               " is given twice in the line; the later value is read and the line is kept as it is");
        }
        keep = true;
        at->second = &p;
    }
    // An earlier line of the section that gave a key of this line is kept:
    // the program's line holds the later value. It is told once, with the
    // earlier values that this line changes; one kept already (for a
    // comment, a value not read), whose keys the program's own line after
    // it always gives again, is told only when this line changes a value of
    // it.
    struct Earlier {
        std::vector<std::string> changed;
    };
    std::map<size_t, Earlier> earlier;
    for (size_t k = 0; k < keys.size(); k++) {
        const std::string& key = keys[k];
        if (std::find(keys.begin(), keys.begin() + (long)k, key) != keys.begin() + (long)k) continue;
        const Pair& pair = *read[key];
        Given& given = given_[section + '\x1f' + name + '\x1f' + key];
        if (given.line != 0 && given.line != number) {
            Earlier& e = earlier[given.line];
            if (given.asRead != pair.asRead) e.changed.push_back(shown_value(key + "=" + given.written));
        }
        given = {number, pair.asRead, pair.value};
    }
    for (const auto& [line, e] : earlier) {
        if (!taken_.erase(line) && e.changed.empty()) continue;
        told_ = true;
        const std::string again = str_format(" on line %zu", number);
        const std::string kept = str_format("; line %zu is kept as it is", line);
        if (e.changed.empty())
            notices_.push_back(Where(line, name) + "its pairs are given again" + again + " with the same values" +
                               kept);
        else
            notices_.push_back(Where(line, name) + join(e.changed, ", ") +
                               (e.changed.size() == 1 ? " is given again" + again + ", whose value is read"
                                                      : " are given again" + again + ", whose values are read") +
                               kept);
    }
    if (!keep) taken_.insert(number);
}
