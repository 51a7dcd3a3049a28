// Counts of a damage sweep: cases, the cases each rule failed and the cases
// excused by their reason, and apart from them the untellable cases (nothing
// in the damaged capture tells the damage) and the cases of those each rule
// failed, per form, per kind of line damaged and per layout,
// with the first failure of each rule in each form on each kind of line. With
// ELFSCOPE_DAMAGE_TALLY naming a file, the counts are also appended to it as
// tab-separated rows, so that the sweep script can add up its slices.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "dump_oracle.h"

namespace elfscope_test {

class DamageTally {
public:
    // apart: layouts whose intact capture the reader does not load as
    // written; their cases count in the layout table and beside the totals.
    // kind_table: what the second table counts by (the kind of line damaged).
    explicit DamageTally(std::string title, std::function<bool(const std::string&)> apart = {},
                         std::string kind_table = "line damaged");
    void Add(const std::string& layout, const std::string& form, const std::string& kind, Excuse excuse,
             bool untellable, const RuleFaults& faults, const std::string& what);
    uint64_t failed() const;
    std::string Examples() const;
    // Prints the tables (and appends them to the tally file).
    void Print(double seconds) const;
    // With ELFSCOPE_DAMAGE_PROGRESS naming a file, writes the counts so far
    // to it (the rows of the tally file, and a line saying how far the run
    // came), so that a sweep stopped before its end still shows them.
    void SaveProgress(const std::string& where) const;

    struct Counts {
        uint64_t cases = 0, judged = 0, failed = 0;
        std::array<uint64_t, 4> rule{};  // of the cases that can be told
        uint64_t untellable = 0;
        std::array<uint64_t, 4> untold_rule{};
        std::array<uint64_t, static_cast<size_t>(Excuse::kCount)> excused{};
    };

private:
    void WriteRows(const char* path, const char* mode) const;

    std::string title_, kind_table_;
    std::function<bool(const std::string&)> apart_;
    Counts total_, apart_total_;
    std::map<std::string, Counts> by_form_, by_kind_, by_layout_;
    std::map<std::string, std::string> examples_, excuse_examples_;
};

}  // namespace elfscope_test
