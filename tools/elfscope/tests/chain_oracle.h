// The oracle over the generator's dumps: the elfscope program run on each as
// a user runs it, its output read here (not by the tool's own parsers), and
// two rules:
//   1. with the right application, a walk gives the true chain and "(done)"
//      with exit 0, or says "not confirmed: the call stack; CAUSE" with a
//      non-zero exit, CAUSE not that the dump does not fit the application;
//   2. with a nearby build or another family's application, no walk exits 0
//      with a chain other than the true one (nor without "(done)", nor with
//      an empty chain).
// The same holds for the handlers check-os-timer names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chain_gen.h"

namespace elfscope_test {

struct Question {
    std::vector<std::string> candidates;
    size_t segment = 0, frames = 0;
};
// What a call-stack walk printed, read from its output.
struct WalkOutput {
    Chain chain;
    bool done = false;          // "(done)"
    std::string not_confirmed;  // the CAUSE of "not confirmed: the call stack; CAUSE"
    bool misfit = false;        // the verdict that the dump does not fit the application
    bool crashed = false;       // a sanitizer report or a run past its time
    // Each question for a caller, in order: its candidates ("left+4") and
    // where the walk was (segment, frames printed in it).
    std::vector<Question> questions;
};
WalkOutput read_walk(const std::string& out, bool timed_out);

// One run of the program.
struct ToolRun {
    std::vector<std::string> args;
    std::string input;  // standard input, then its end
    int exit_code = -1;
    std::string out;
    bool timed_out = false;
};
// Runs them, up to `parallel` at a time.
void run_tool(std::vector<ToolRun>& runs, int parallel);

// A call-stack walk that answers the caller questions as a user who knows
// the true chain would: with the caller that truth names, or 0 when it is
// not offered. Runs again with the answers until no question is left open
// (four answers at most).
struct Walk {
    std::string what;  // case text for reports
    std::vector<std::string> args;
    Chain truth;
    bool right_app = true;
    ToolRun run;
    WalkOutput result;
};
void run_walks(std::vector<Walk>& walks, int parallel);

// The break of a rule a walk shows, or an empty text.
std::string rule1_break(const Walk& w);
std::string rule2_break(const Walk& w);
std::string rule_break(const Walk& w);  // by w.right_app

// check-os-timer: each printed handler against the function that starts at
// the timer's callback word in the dump (read from the dump's records here),
// named by the right application's symbols.
std::string timer_break(const ToolRun& run, const std::string& dump_text, const SymbolMap& right, bool right_app);

// The command words of a walk: "call-stack BUNDLE -app APP -dump DUMP" and extras.
std::vector<std::string> call_stack_words(const Build& build, const std::string& app, const std::string& dump,
                                          const std::vector<std::string>& extra = {});

// Counts of a sweep, by a key per dimension, and the first failing examples.
class Tally {
public:
    void Add(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& rule,
             const std::string& broken, const std::string& example);
    std::string Text(size_t examples_per_break) const;
    size_t walks(const std::string& rule) const;
    size_t breaks(const std::string& rule) const;

private:
    struct Count {
        size_t walks = 0, breaks = 0;
    };
    std::map<std::string, Count> counts_;  // "rule 1 | level=O2"
    std::map<std::string, size_t> kinds_;  // "rule 1 | silent stop, exit 0"
    std::map<std::string, std::vector<std::string>> examples_;
};

}  // namespace elfscope_test
