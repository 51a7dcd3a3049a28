/*
 * Counts the outcomes of damage cases per layout and, for layouts the apart predicate does not set
 * aside, in a total and per form and per kind of line; set-aside layouts add to a separate total
 * instead. Add also keeps the first example of each rule failure and of each excuse, keyed by
 * form. Print shows the counts as a table on stdout, appends them as tab-separated rows to the
 * file named by ELFSCOPE_DAMAGE_TALLY and removes the progress file that SaveProgress rewrites
 * while the counts are still partial.
 */
#include "damage_tally.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace elfscope_test {

namespace {

// The cast matches the %llu conversions used for every count.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Drops trailing newlines and puts four spaces after each inner one, e.g. "a\nb\n" becomes "a\n
// b"; the search resumes at p + 5, past the inserted "\n    ".
std::string indent(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 5)) text.replace(p, 1, "\n    ");
    return text;
}

// The number of Excuse values; the row writer gives a column to every index from 1 upward.
constexpr size_t kExcuses = static_cast<size_t>(Excuse::kCount);

}  // namespace

// apart may be empty, in which case no layout is set apart.
DamageTally::DamageTally(std::string title, std::function<bool(const std::string&)> apart, std::string kind_table)
    : title_(std::move(title)), kind_table_(std::move(kind_table)), apart_(std::move(apart)) {}

void DamageTally::Add(const std::string& layout, const std::string& form, const std::string& kind, Excuse excuse,
                      bool untellable, const RuleFaults& faults, const std::string& what) {
    // An excused case is counted as a case and under its excuse only, never as judged. A judged
    // case fails when it has any fault, and each of rules 1 to 3 with a fault adds 1 to its column
    // once per case, in the untold columns when untellable.
    const bool apart = apart_ && apart_(layout);
    std::vector<Counts*> into = {&by_layout_[layout]};
    if (apart)
        into.push_back(&apart_total_);
    else
        into.insert(into.end(), {&total_, &by_form_[form], &by_kind_[kind]});
    for (Counts* c : into) {
        ++c->cases;
        if (excuse != Excuse::None) {
            ++c->excused[static_cast<size_t>(excuse)];
            continue;
        }
        ++c->judged;
        c->untellable += untellable;
        if (!faults.any()) continue;
        ++c->failed;
        for (int rule = 1; rule <= 3; ++rule) (untellable ? c->untold_rule : c->rule)[rule] += faults.count[rule] != 0;
    }
    // Set-aside layouts give no examples.
    if (apart) return;
    if (excuse != Excuse::None) {
        const std::string key = std::string(excuse_name(excuse)) + " / " + form;
        // Only the first case of each excuse and form is kept.
        if (excuse_examples_.count(key) == 0) excuse_examples_[key] = layout + ", " + what;
    }
    // The first failure of each rule in each form on each kind of line.
    for (int rule = 1; rule <= 3 && excuse == Excuse::None; ++rule) {
        if (faults.count[rule] == 0) continue;
        const std::string key = form + " / " + kind + " / " + (untellable ? "untellable " : "") +
                                (rule == 3 ? "file:line" : std::to_string(rule));
        if (examples_.count(key) == 0) examples_[key] = layout + ", " + what + "\n    " + indent(faults.Text());
    }
}

// Includes the failures of the set-aside layouts.
uint64_t DamageTally::failed() const { return total_.failed + apart_total_.failed; }

std::string DamageTally::Examples() const {
    std::string text;
    for (const auto& [key, example] : examples_) text += "  [" + key + "] " + example + "\n";
    return text;
}

// Writes nothing when the file cannot be opened. Rows come in the order all, set-aside total,
// form, kind, layout, with set-aside layouts marked " *".
void DamageTally::WriteRows(const char* path, const char* mode) const {
    FILE* tally = std::fopen(path, mode);
    if (tally == nullptr) return;
    auto row = [&](const char* table, const std::string& name, const Counts& c) {
        std::fprintf(tally, "%s\t%s\t%s\t%llu\t%llu\t%llu\t%llu\t%llu\t%llu", title_.c_str(), table, name.c_str(),
                     ull(c.cases), ull(c.judged), ull(c.failed), ull(c.rule[1]), ull(c.rule[2]), ull(c.rule[3]));
        for (size_t e = 1; e < kExcuses; ++e) std::fprintf(tally, "\t%llu", ull(c.excused[e]));
        std::fprintf(tally, "\t%llu\t%llu\t%llu\t%llu\n", ull(c.untellable), ull(c.untold_rule[1]),
                     ull(c.untold_rule[2]), ull(c.untold_rule[3]));
    };
    row("all", "all", total_);
    if (apart_total_.cases != 0) row("all", "layouts whose intact capture fails (*)", apart_total_);
    for (const auto& [table, rows] :
         {std::pair{"form", &by_form_}, std::pair{kind_table_.c_str(), &by_kind_}, std::pair{"layout", &by_layout_}})
        for (const auto& [name, c] : *rows) row(table, name + (apart_ && apart_(name) ? " *" : ""), c);
    std::fclose(tally);
}

// Does nothing unless ELFSCOPE_DAMAGE_PROGRESS is set; the file is rewritten whole, then a '#'
// line naming where is appended.
void DamageTally::SaveProgress(const std::string& where) const {
    const char* file = std::getenv("ELFSCOPE_DAMAGE_PROGRESS");
    if (file == nullptr) return;
    WriteRows(file, "w");
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "# %s: done up to %s\n", title_.c_str(), where.c_str());
        std::fclose(f);
    }
}

// The stdout table shows only two of the excuse columns; the tally file gets all of them. Opening
// it in append mode lets several tallies add their rows to one file.
void DamageTally::Print(double seconds) const {
    std::printf("%s (%.1f s)\n", title_.c_str(), seconds);
    auto line = [](const std::string& name, const Counts& c) {
        std::printf("  %-40s %9llu %8llu %8llu %7llu %7llu %7llu %8llu %8llu %8llu %7llu %7llu %7llu\n", name.c_str(),
                    ull(c.cases), ull(c.judged), ull(c.failed), ull(c.rule[1]), ull(c.rule[2]), ull(c.rule[3]),
                    ull(c.excused[static_cast<size_t>(Excuse::AnotherRecord)]),
                    ull(c.excused[static_cast<size_t>(Excuse::AnotherRegisterLine)]), ull(c.untellable),
                    ull(c.untold_rule[1]), ull(c.untold_rule[2]), ull(c.untold_rule[3]));
    };
    auto header = [](const char* what) {
        std::printf("  %-40s %9s %8s %8s %7s %7s %7s %8s %8s %8s %7s %7s %7s\n", what, "cases", "judged", "failed",
                    "(1)", "(2)", "(f:l)", "ex:rec", "ex:reg", "untold", "u(1)", "u(2)", "u(f:l)");
    };
    header("");
    line("all", total_);
    if (apart_total_.cases != 0) line("layouts whose intact capture fails (*)", apart_total_);
    for (const auto& [table, rows] :
         {std::pair{"form", &by_form_}, std::pair{kind_table_.c_str(), &by_kind_}, std::pair{"layout", &by_layout_}}) {
        header(table);
        for (const auto& [name, c] : *rows) line(name + (apart_ && apart_(name) ? " *" : ""), c);
    }
    if (const char* file = std::getenv("ELFSCOPE_DAMAGE_TALLY")) WriteRows(file, "a");
    // The counts are whole now: the progress file has served.
    if (const char* file = std::getenv("ELFSCOPE_DAMAGE_PROGRESS")) std::remove(file);
    if (!examples_.empty())
        std::printf("first failure of each rule in each form on each kind of line:\n%s", Examples().c_str());
    if (!excuse_examples_.empty()) {
        std::printf("first case of each excuse and form:\n");
        for (const auto& [key, example] : excuse_examples_) std::printf("  [%s] %s\n", key.c_str(), example.c_str());
    }
}

}  // namespace elfscope_test
