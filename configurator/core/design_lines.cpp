#include "design_lines.h"

#include "design_sections.h"
#include "text_util.h"

std::string DesignLines::Where(size_t number, const std::string& name) const
{
    return str_format("%s: line %zu%s%s: ", file_.c_str(), number, name.empty() ? "" : ", ", shown_line(name).c_str());
}

void DesignLines::Line(const std::string& section, size_t number, const std::string& name,
                       const std::vector<Pair>& pairs, bool whole)
{
    bool keep = !whole;
    std::set<std::string> inLine, twice;
    for (const Pair& p : pairs) {
        if (!p.read) {
            keep = true;
            if (p.refused.empty()) continue;
            refused_ = true;
            notices_.push_back(Where(number, name) + shown_line(p.key + "=" + p.value) + " was not read (" +
                               shown_line(p.key) + " takes " + p.refused + "); the line is kept as it is");
            continue;
        }
        if (!inLine.insert(p.key).second) {
            keep = true;
            if (twice.insert(p.key).second)
                notices_.push_back(
                    Where(number, name) + shown_line(p.key) +
                    " is given twice in the line; the later value is read and the line is kept as it is");
        }
        // An earlier line of the section that gave the key, and would have
        // been taken, is kept: the program's line holds the later value.
        const std::string id = section + '\x1f' + name + '\x1f' + p.key;
        auto it = given_.find(id);
        if (it != given_.end() && it->second != number && taken_.erase(it->second))
            notices_.push_back(
                Where(it->second, name) +
                str_format("%s is given again on line %zu, whose value is read; line %zu is kept as it is",
                           shown_line(p.key).c_str(), number, it->second));
        given_[id] = number;
    }
    if (!keep) taken_.insert(number);
}
