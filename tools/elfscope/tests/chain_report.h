// Counts of a chain sweep: per rule, the walks and how they ended, by a key
// per dimension (start-up, level, stack, stop kind...) and by the tuple of
// start-up, level, stack and stop kind; the kinds of break with their first
// examples.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace elfscope_test {

class ChainReport {
public:
    // One walk: its keys (dimension, value), the rule it was judged by, how
    // it ended ("true (done)", "justified: CAUSE", "held", "broken"), the
    // break's kind and a text that shows it.
    void Add(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& rule,
             const std::string& outcome, const std::string& broken, const std::string& example);
    // A fact counted apart ("leaf questions | asked").
    void Note(const std::string& what);
    // The tables; the first examples of each kind of break.
    std::string Text(size_t examples_per_break) const;
    // Every Add and Note so far, one line each, and the same read back into
    // a report: the parts of a sweep run apart are joined that way.
    const std::string& Log() const { return log_; }
    void Replay(const std::string& log);
    size_t walks(const std::string& rule) const;
    size_t breaks(const std::string& rule) const;

private:
    struct Row {
        size_t walks = 0, breaks = 0;
        std::map<std::string, size_t> outcomes;
    };
    // rule -> dimension -> value -> row; dimension "" holds the total.
    std::map<std::string, std::map<std::string, std::map<std::string, Row>>> rows_;
    std::map<std::string, size_t> kinds_;  // "rule 1 | exit 0 with a wrong chain"
    std::map<std::string, std::vector<std::string>> examples_;
    std::map<std::string, size_t> notes_;
    std::string log_;
};

}  // namespace elfscope_test
