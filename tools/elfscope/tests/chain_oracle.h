// The oracle over the generator's dumps: the elfscope program run on each as
// a user runs it, its output read here (not by the tool's own parsers), and
// two rules:
//   1. with the right application, a walk gives the true chain and "(done)"
//      with exit 0, unless the generator's record shows why the walk cannot
//      be right at that stop (Expect::why_not: a platform function stopped
//      inside its prologue or epilogue, a dynamic frame in the chain, a word
//      the dump does not give, an interrupted leaf entered by a tail call);
//      then it may say "not confirmed: the call
//      stack; CAUSE" with a non-zero exit, CAUSE naming what that stop's
//      record shows (cause_matches). Any other "not confirmed", and any
//      verdict that the dump does not fit the application, breaks the rule.
//      A walk ending "(done)" says on a line of its own that its end could not
//      be checked against the stack's start exactly where nothing gives that
//      start (a process stack set from a value computed at run time), never
//      where the application gives it (the main stack of an application with
//      its vector table, a process stack the reset code sets from a symbol or
//      a literal); on a task's stack it may say so or not. An interrupted leaf
//      with several callers whose return address is not the stop's LR
//      following a call of it is resolved by asking which caller.
//   2. with a nearby build or another family's application, no walk exits 0
//      with "(done)" and a chain other than the true one, unless it says that
//      its end could not be checked (nor exits 0 without "(done)", nor with
//      an empty chain).
// That line is any line holding "could not be checked" or "cannot be
// checked" (case aside).
// With -i, a line typed at the prompt runs a second walk; each walk of the
// session is judged by the rules, and the exit code is 0 exactly when every
// walk ended "(done)". The same rules hold for the handlers check-os-timer
// names.
#pragma once

#include <cstdint>
#include <optional>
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
    bool unchecked = false;     // a line saying that the chain's end could not be checked
    std::string not_confirmed;  // the CAUSE of "not confirmed: the call stack; CAUSE"
    bool misfit = false;        // the verdict that the dump does not fit the application
    bool crashed = false;       // a sanitizer report or a run past its time
    // Each question for a caller, in order: its candidates ("left+4") and
    // where the walk was (segment, frames printed in it).
    std::vector<Question> questions;
};
WalkOutput read_walk(const std::string& out, bool timed_out);
// The walks of a session run with -i: the output cut at each prompt for
// registers to run again.
std::vector<WalkOutput> read_session(const std::string& out, bool timed_out);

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
// (four answers a walk at most). With a re-run line, the session (-i) runs a
// second walk from what the line types.
struct Walk {
    std::string what;  // case text for reports
    std::vector<std::string> args;
    Expect expect;
    bool right_app = true;
    std::optional<std::string> rerun;  // the line typed at the prompt
    Expect rerun_expect;
    ToolRun run;
    WalkOutput result, rerun_result;
    std::vector<std::string> answers[2];  // to the questions of each walk
};
void run_walks(std::vector<Walk>& walks, int parallel);

// The break of a rule a walk shows, or an empty text.
std::string rule1_break(const Walk& w);
std::string rule2_break(const Walk& w);
std::string rule_break(const Walk& w);  // by w.right_app
// How a walk with the right application ended: "true (done)", "justified:
// CAUSE" (the first of the record's), or "broken".
std::string rule1_outcome(const Walk& w);

// check-os-timer: each printed handler against the function that starts at
// the timer's callback word in the dump (read from the dump's records here),
// named by the right application's symbols.
std::string timer_break(const ToolRun& run, const std::string& dump_text, const SymbolMap& right, bool right_app);

// The command words of a walk: "call-stack BUNDLE -app APP -dump DUMP" and extras.
std::vector<std::string> call_stack_words(const Build& build, const std::string& app, const std::string& dump,
                                          const std::vector<std::string>& extra = {});
// The line that types the stopped code's registers at the -i prompt ("pc=0x124 sp=0x20007fe0").
std::string rerun_line(const Stop& stop);

}  // namespace elfscope_test
