/*
 * Gathers the outcomes of judged walks into counts per rule, dimension and value, and prints them
 * as tables. Each Add and Note also appends one tab-separated line to a log, so Replay can rebuild
 * the same counts in another report and sweeps run apart can be joined. Add counts a walk three
 * ways: in the total row (dimension "" and value "all"), in one row per key, and in the row of its
 * joined startup, level, stack and stop values. Breaks also count toward their kind and keep up to
 * fifty example texts. Text prints one table per rule and dimension, then the notes, the break
 * kinds and the examples.
 */
#include "chain_report.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

namespace elfscope_test {

namespace {

// The dimension that joins the four the report is read by first.
const char* const kTuple = "startup level stack stop";

// A field of a log line: tabs and line ends kept out of it.
std::string field(const std::string& text) {
    // Tab separates log fields, so tabs become spaces. A newline would end the log line, so it
    // becomes 0x1f. Only the newline mapping is undone later, so a tab in the input comes back as
    // a space.
    std::string out = text;
    for (char& c : out)
        if (c == '\t')
            c = ' ';
        else if (c == '\n')
            c = '\x1f';
    return out;
}

// Replay applies this only to the example field.
std::string unfield(std::string text) {
    for (char& c : text)
        if (c == '\x1f') c = '\n';
    return text;
}

// Right-aligns n in width columns. A wider number gets no padding: cell(42, 7) is "     42", and
// cell(12345, 3) is "12345".
std::string cell(size_t n, size_t width) {
    std::string text = std::to_string(n);
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

}  // namespace

void ChainReport::Add(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& rule,
                      const std::string& outcome, const std::string& broken, const std::string& example) {
    // Log line layout: "add", rule, outcome, broken, example, then one "dimension=value" per key.
    // Replay reads the keys from the sixth field on.
    log_ += "add\t" + field(rule) + "\t" + field(outcome) + "\t" + field(broken) + "\t" + field(example);
    for (const auto& [dimension, value] : keys) log_ += "\t" + field(dimension) + "=" + field(value);
    log_ += "\n";
    // Every row touched by one walk gets the same update: one more walk, one more break if the
    // break text is non-empty, and one more for its outcome column.
    auto count = [&](Row& row) {
        row.walks++;
        if (!broken.empty()) row.breaks++;
        row.outcomes[outcome]++;
    };
    std::map<std::string, std::map<std::string, Row>>& by = rows_[rule];
    // The total row. walks() and breaks() read it.
    count(by[""]["all"]);
    // If a dimension appears twice, both values are counted under it, but the tuple uses only the
    // later one.
    std::map<std::string, std::string> values;
    for (const auto& [dimension, value] : keys) {
        count(by[dimension][value]);
        values[dimension] = value;
    }
    std::string tuple;
    // A missing dimension adds an empty value. For example, startup "a", level "b", no stack and
    // stop "d" give the tuple "a b  d".
    for (const char* d : {"startup", "level", "stack", "stop"}) tuple += (tuple.empty() ? "" : " ") + values[d];
    count(by[kTuple][tuple]);
    // Only breaks reach the kind counts and examples. At most fifty examples are kept per kind, so
    // Text never shows more than that, whatever examples_per_break is.
    if (broken.empty()) return;
    kinds_[rule + " | " + broken]++;
    std::vector<std::string>& ex = examples_[rule + " | " + broken];
    if (ex.size() < 50) ex.push_back(example);
}

void ChainReport::Note(const std::string& what) {
    notes_[what]++;
    log_ += "note\t" + field(what) + "\n";
}

void ChainReport::Replay(const std::string& log) {
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        // The loop runs while from <= size, so an empty line still yields one field and a trailing
        // tab yields an empty last field. The min turns a missing tab (npos) into the line's end.
        // "add\tr\to\t\tex" gives five fields with an empty break.
        for (size_t from = 0; from <= line.size();) {
            size_t tab = std::min(line.find('\t', from), line.size());
            fields.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        // fields[0] always exists. Lines matching neither form are skipped. Replay goes through
        // Note and Add, so the replayed lines are appended to this report's own log as well.
        if (fields[0] == "note" && fields.size() == 2) {
            Note(fields[1]);
        } else if (fields[0] == "add" && fields.size() >= 5) {
            std::vector<std::pair<std::string, std::string>> keys;
            for (size_t i = 5; i < fields.size(); ++i) {
                size_t eq = fields[i].find('=');
                // A key with no '=' gets an empty value.
                keys.emplace_back(fields[i].substr(0, eq), eq == std::string::npos ? "" : fields[i].substr(eq + 1));
            }
            Add(keys, fields[1], fields[2], fields[3], unfield(fields[4]));
        }
    }
}

std::string ChainReport::Text(size_t examples_per_break) const {
    std::ostringstream out;
    for (const auto& [rule, by] : rows_) {
        // The outcomes of this rule are its columns.
        std::set<std::string> columns;
        for (const auto& [dimension, values] : by)
            for (const auto& [value, row] : values)
                for (const auto& [outcome, n] : row.outcomes) columns.insert(outcome);
        std::vector<std::string> order(columns.begin(), columns.end());
        // stable_partition keeps the sorted order of the other outcomes and moves "broken" to the
        // last column.
        std::stable_partition(order.begin(), order.end(), [](const std::string& c) { return c != "broken"; });
        // The total table comes first, then the tuple table, then the other dimensions in map
        // order.
        std::vector<std::string> dimensions = {"", kTuple};
        for (const auto& [dimension, values] : by)
            if (dimension != "" && dimension != kTuple) dimensions.push_back(dimension);
        for (const std::string& dimension : dimensions) {
            auto it = by.find(dimension);
            if (it == by.end()) continue;
            // Width of the first column: the longest of the dimension's name and its values.
            size_t first = dimension.size();
            for (const auto& [value, row] : it->second) first = std::max(first, value.size());
            out << "\n"
                << rule << (dimension.empty() ? "" : " by " + dimension) << ":\n  " << std::string(first, ' ')
                << "  walks";
            for (const std::string& c : order) out << "  " << c;
            out << "\n";
            for (const auto& [value, row] : it->second) {
                // The header's "  walks" is seven characters, matching cell width 7. Each outcome
                // column is its name plus two, so counts line up under "  name".
                out << "  " << value << std::string(first - value.size(), ' ') << cell(row.walks, 7);
                for (const std::string& c : order) {
                    auto n = row.outcomes.find(c);
                    out << cell(n == row.outcomes.end() ? 0 : n->second, c.size() + 2);
                }
                out << "\n";
            }
        }
    }
    if (!notes_.empty()) out << "\n";
    for (const auto& [what, n] : notes_) out << "  " << what << ": " << n << "\n";
    out << "\n";
    for (const auto& [key, n] : kinds_) out << "  " << key << ": " << n << "\n";
    // With zero, the example lists are left out entirely.
    if (examples_per_break > 0)
        for (const auto& [key, ex] : examples_) {
            out << "  examples of " << key << ":\n";
            for (size_t i = 0; i < ex.size() && i < examples_per_break; ++i) out << ex[i] << "\n";
        }
    return out.str();
}

size_t ChainReport::walks(const std::string& rule) const {
    auto r = rows_.find(rule);
    if (r == rows_.end()) return 0;
    auto all = r->second.find("");
    // The total map holds only "all", so begin() is that row. An unknown rule, or one with no
    // total row, gives 0.
    return all == r->second.end() || all->second.empty() ? 0 : all->second.begin()->second.walks;
}

size_t ChainReport::breaks(const std::string& rule) const {
    auto r = rows_.find(rule);
    if (r == rows_.end()) return 0;
    auto all = r->second.find("");
    return all == r->second.end() || all->second.empty() ? 0 : all->second.begin()->second.breaks;
}

}  // namespace elfscope_test
