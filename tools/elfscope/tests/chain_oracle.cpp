/*
 * Runs the elfscope tool as child processes, reads its printed call-stack walks back into
 * WalkOutput records, and judges them against the generator's recorded truth. run_walks drives the
 * flow: each round builds every pending walk's input from the answers so far, run_tool runs those
 * tools in parallel under a deadline, and read_outputs turns each output into one WalkOutput per
 * walk through read_session and read_walk. Where a walk asked more questions than it was answered,
 * one answer is taken from the true chain and the walk is run again from the start. rule_break,
 * rule1_outcome and timer_break then judge the finished outputs.
 */
#include "chain_oracle.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace elfscope_test {

namespace {

// A tool run still going this many seconds after it started is killed and counted as timed out.
constexpr int kRunSeconds = 60;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A line that says the chain's end could not be checked against the stack's start.
bool says_unchecked(const std::string& line) {
    // Lowered first, so the phrase matches however the tool capitalises it.
    std::string l = lower(line);
    return contains(l, "could not be checked") || contains(l, "cannot be checked");
}

// The tool prints this between the walks of one session; read_session splits the output at each
// occurrence, matching case exactly.
const char* const kRerunPrompt = "input pc/sp/lr to run again";

// A cause of the tool's with its addresses and names taken out, to count causes by kind.
std::string cause_kind(const std::string& cause) {
    // Backquoted names become "`F`", and a standalone run of four or more hex digits becomes "N".
    // For example, "`main+12` needs word 20001f00" gives "`F` needs word N". A shorter run, or one
    // glued to letters or digits on either side, is copied as it stands. An unclosed backquote
    // drops the rest of the text.
    std::string out;
    for (size_t i = 0; i < cause.size();) {
        if (cause[i] == '`') {
            size_t end = cause.find('`', i + 1);
            if (end == std::string::npos) break;
            out += "`F`";
            i = end + 1;
        } else if (std::isxdigit(static_cast<unsigned char>(cause[i])) &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(cause[i - 1])))) {
            size_t end = i;
            while (end < cause.size() && std::isxdigit(static_cast<unsigned char>(cause[end]))) ++end;
            if (end - i >= 4 && (end == cause.size() || !std::isalnum(static_cast<unsigned char>(cause[end])))) {
                out += "N";
                i = end;
            } else {
                out += cause.substr(i, end - i);
                i = end;
            }
        } else {
            out += cause[i++];
        }
    }
    return out;
}

// "`name+12`" or "`name`" or "..." at the start of the text.
ChainFrame frame_of(const std::string& token) {
    // For example, "`main+12` ..." gives main with a call at offset 12, and "`f-4`" gives offset
    // -4 because stoll reads the sign. A suffix counts as an offset only if digits alone follow
    // the last sign and the sign is not the first character. Without a backquote, the token runs
    // to the first space, so "..." stays a name.
    ChainFrame f;
    std::string t = token;
    if (!t.empty() && t[0] == '`') {
        size_t end = t.find('`', 1);
        t = t.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        t = t.substr(0, t.find(' '));
    }
    size_t sign = t.find_last_of("+-");
    if (sign != std::string::npos && sign > 0 && sign + 1 < t.size() &&
        t.find_first_not_of("0123456789", sign + 1) == std::string::npos) {
        f.name = t.substr(0, sign);
        f.has_call = true;
        f.offset = std::stoll(t.substr(sign));
    } else {
        f.name = t;
    }
    return f;
}

}  // namespace

// A subject matches only where the character after "`name" ends the printed name. So a subject
// "foo" does not match "`foobar`". A missing-word justification also matches text that speaks of
// the dump, whether or not it has a subject.
bool cause_matches(const std::string& printed, const Justification& j) {
    // The function named as the walk prints names: in backquotes, alone or
    // with an offset.
    if (!j.subject.empty())
        for (size_t at = printed.find("`" + j.subject); at != std::string::npos;
             at = printed.find("`" + j.subject, at + 1)) {
            size_t end = at + 1 + j.subject.size();
            if (end < printed.size() && (printed[end] == '`' || printed[end] == '+' || printed[end] == '-'))
                return true;
        }
    // A word or register the dump does not give, told as such; a PC in no
    // function (typed: its return address only in LR).
    return j.cause == "missing word" && (contains(printed, "the dump") || contains(printed, "no function holds pc"));
}

// Parsing starts with one empty segment, and each EXC_RETURN line closes it and opens the next.
// Frame lines are tested before the other markers. Only the first not-confirmed cause is kept. The
// question and misfit checks run on every line, outside the else-if chain.
WalkOutput read_walk(const std::string& text, bool timed_out) {
    WalkOutput w;
    w.crashed = timed_out || contains(text, "ERROR: AddressSanitizer") || contains(text, "runtime error:");
    std::istringstream in(plain(text));
    std::string line;
    // Left as the only, empty segment when no frame or return was printed, and cleared at the end,
    // so callers can tell that no chain was printed.
    w.chain.segments.emplace_back();
    std::vector<std::string> candidates;
    const std::string frame_mark = "├─ ";
    const std::string exc_mark = "EXC_RETURN to ";
    const std::string nc_mark = "not confirmed: the call stack; ";
    const std::string choice_mark = "input your choice (0..";
    while (std::getline(in, line)) {
        size_t at;
        if ((at = line.find(frame_mark)) != std::string::npos) {
            w.chain.segments.back().push_back(frame_of(line.substr(at + frame_mark.size())));
        } else if ((at = line.find(exc_mark)) != std::string::npos) {
            size_t end = line.find(')', at);
            // The return text runs through the first ')', for example "thread mode (psp)".
            w.chain.returns.push_back(line.substr(at + exc_mark.size(), end - at - exc_mark.size() + 1));
            w.chain.segments.emplace_back();
        } else if (contains(line, "(done)")) {
            w.done = true;
        } else if ((at = line.find(nc_mark)) != std::string::npos) {
            // Its cause may say that the chain's end could not be checked.
            if (w.not_confirmed.empty()) w.not_confirmed = line.substr(at + nc_mark.size());
        } else if (says_unchecked(line)) {
            w.unchecked = true;
        } else if (contains(line, "multiple callers are found")) {
            // Each new caller list replaces the candidates of any earlier question.
            candidates.clear();
        } else if ((at = line.find("\t")) != std::string::npos && line.find(": `", at) != std::string::npos &&
                   contains(line, "[....]")) {
            candidates.push_back(frame_of(line.substr(line.find(": `", at) + 2)).Text());
        }
        if (line.find(choice_mark) != std::string::npos) {
            Question q;
            q.candidates = candidates;
            // A question records where it was asked: its segment, and how many frames that segment
            // had printed so far.
            q.segment = w.chain.segments.size() - 1;
            q.frames = w.chain.segments.back().size();
            w.questions.push_back(q);
        }
        if (contains(line, "does not fit the application") || contains(line, "the application that ran?"))
            w.misfit = true;
    }
    if (w.chain.segments.size() == 1 && w.chain.segments[0].empty()) w.chain.segments.clear();
    return w;
}

std::vector<WalkOutput> read_session(const std::string& out, bool timed_out) {
    std::vector<WalkOutput> walks;
    size_t from = 0;
    for (;;) {
        size_t at = out.find(kRerunPrompt, from);
        // Only the last part gets timed_out, since a time-out cuts the walk that was running. For
        // example, output with one prompt gives two walks.
        walks.push_back(read_walk(out.substr(from, at == std::string::npos ? std::string::npos : at - from),
                                  timed_out && at == std::string::npos));
        if (at == std::string::npos) break;
        from = at + std::string(kRerunPrompt).size();
    }
    // A crash anywhere shows in every walk.
    if (contains(out, "ERROR: AddressSanitizer") || contains(out, "runtime error:") || timed_out)
        for (WalkOutput& w : walks) w.crashed = true;
    return walks;
}

// At most `parallel` children run at once, and each reads its input from a file in a temporary
// directory. A new child starts as soon as an earlier one finishes. exit_code is the exit status,
// or 128 plus the signal number for a killed child.
void run_tool(std::vector<ToolRun>& runs, int parallel) {
    TempDir dir;
    struct Active {
        size_t index;
        pid_t pid;
        int out;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Active> active;
    size_t next = 0;
    char buf[8192];
    while (next < runs.size() || !active.empty()) {
        while (next < runs.size() && static_cast<int>(active.size()) < parallel) {
            ToolRun& r = runs[next];
            std::string input_path = dir / ("input" + std::to_string(next));
            write_file(input_path, r.input);
            // O_CLOEXEC keeps later children from inheriting these ends. A pipe's write end held
            // open by a sibling would delay its end-of-file.
            int in = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
            int out[2];
            if (in < 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot set up a run");
            pid_t pid = start_elfscope(r.args, in, out[1]);
            close(in);
            // The parent's copy of the write end must be closed, or read never returns 0 after the
            // child exits.
            close(out[1]);
            active.push_back({next, pid, out[0], std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds)});
            r.out.clear();
            ++next;
        }
        std::vector<pollfd> fds;
        for (const Active& a : active) fds.push_back({a.out, POLLIN, 0});
        // The 200 ms timeout lets deadlines be checked even while no child prints anything.
        poll(fds.data(), fds.size(), 200);
        auto now = std::chrono::steady_clock::now();
        // Walking backwards keeps fds[i] matched to active[i] when an entry is erased.
        for (size_t i = active.size(); i-- > 0;) {
            Active& a = active[i];
            ToolRun& r = runs[a.index];
            bool finished = false;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                // One read of up to 8 KiB per poll; 0 or an error means the child closed its
                // output.
                ssize_t n = read(a.out, buf, sizeof buf);
                if (n > 0)
                    r.out.append(buf, static_cast<size_t>(n));
                else
                    finished = true;
            }
            if (!finished && now > a.deadline) {
                r.timed_out = true;
                kill(a.pid, SIGKILL);
                finished = true;
            }
            if (finished) {
                close(a.out);
                int status = 0;
                waitpid(a.pid, &status, 0);
                r.exit_code =
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
                active.erase(active.begin() + static_cast<long>(i));
            }
        }
    }
}

namespace {

// The answer a user who knows the truth gives to a question: the caller the
// true chain names next (the frames printed so far, then the function asked
// about, then its caller), or 0 when it is not offered.
std::string answer_for(const Question& q, const Chain& truth) {
    std::string wanted;
    // Index q.frames is the function asked about, so its caller sits one past it. For example,
    // with two frames printed, wanted is the segment's fourth true frame. If several candidates
    // match, the last one wins.
    size_t seg = q.segment, at = q.frames + 1;
    if (seg < truth.segments.size() && at < truth.segments[seg].size()) wanted = truth.segments[seg][at].Text();
    size_t answer = 0;
    for (size_t c = 0; c < q.candidates.size(); ++c)
        if (q.candidates[c] == wanted) answer = c;
    return std::to_string(answer);
}

std::string session_input(const Walk& w) {
    // Each answer ends with a newline: the first walk's answers, then the re-run line, then the
    // re-run's answers.
    std::string input;
    for (const std::string& a : w.answers[0]) input += a + "\n";
    if (w.rerun) {
        input += *w.rerun + "\n";
        for (const std::string& a : w.answers[1]) input += a + "\n";
    }
    return input;
}

void read_outputs(Walk& w) {
    if (!w.rerun) {
        w.result = read_walk(w.run.out, w.run.timed_out);
        return;
    }
    std::vector<WalkOutput> walks = read_session(w.run.out, w.run.timed_out);
    w.result = walks[0];
    w.rerun_result = walks.size() > 1 ? walks[1] : WalkOutput();
    // When the session produced no second walk, the empty re-run result inherits the first walk's
    // crash flag.
    if (walks.size() < 2) w.rerun_result.crashed = walks[0].crashed;
}

}  // namespace

void run_walks(std::vector<Walk>& walks, int parallel) {
    constexpr size_t kAnswers = 4;
    std::vector<size_t> pending;
    for (size_t i = 0; i < walks.size(); ++i) {
        walks[i].answers[0].clear();
        walks[i].answers[1].clear();
        walks[i].run.args = walks[i].args;
        std::vector<std::string>& args = walks[i].run.args;
        // Keeps the dump words at the end, as call_stack_words builds them. If there is no
        // "-dump", find returns end and "-i" goes last.
        if (walks[i].rerun && std::find(args.begin(), args.end(), "-i") == args.end())
            args.insert(std::find(args.begin(), args.end(), "-dump"), "-i");  // the dump files come last
        pending.push_back(i);
    }
    // One answer is added per round, and each needs a run after it. Up to four answers per walk,
    // for two walks, gives at most 2*kAnswers+1 runs. Every round runs each pending walk again
    // from the start with all its answers so far.
    for (int round = 0; round <= static_cast<int>(2 * kAnswers) && !pending.empty(); ++round) {
        std::vector<ToolRun> runs;
        for (size_t i : pending) {
            walks[i].run.input = session_input(walks[i]);
            walks[i].run.out.clear();
            runs.push_back(walks[i].run);
        }
        run_tool(runs, parallel);
        std::vector<size_t> again;
        for (size_t n = 0; n < pending.size(); ++n) {
            Walk& w = walks[pending[n]];
            w.run = runs[n];
            read_outputs(w);
            // The nth question gets the nth answer, and the first walk is answered fully before
            // any question of the re-run.
            if (w.result.questions.size() > w.answers[0].size()) {
                if (w.answers[0].size() < kAnswers) {
                    w.answers[0].push_back(answer_for(w.result.questions[w.answers[0].size()], w.expect.truth));
                    again.push_back(pending[n]);
                }
            } else if (w.rerun && w.rerun_result.questions.size() > w.answers[1].size() &&
                       w.answers[1].size() < kAnswers) {
                w.answers[1].push_back(answer_for(w.rerun_result.questions[w.answers[1].size()], w.rerun_expect.truth));
                again.push_back(pending[n]);
            }
        }
        pending = again;
    }
}

namespace {

struct Part {
    const WalkOutput* out;
    const Expect* expect;
};

std::vector<Part> parts_of(const Walk& w) {
    std::vector<Part> parts = {{&w.result, &w.expect}};
    if (w.rerun) parts.push_back({&w.rerun_result, &w.rerun_expect});
    return parts;
}

// A question with no frames printed in a segment is one about that segment's interrupted function.
bool asked_at(const WalkOutput& out, size_t segment) {
    for (const Question& q : out.questions)
        if (q.segment == segment && q.frames == 0) return true;
    return false;
}

// The justification of the record that the cause a walk printed gives, or none.
const Justification* matching_cause(const WalkOutput& r, const Expect& e) {
    // The first justification whose cause matches is returned, in record order.
    for (const Justification& j : e.why_not)
        if (cause_matches(r.not_confirmed, j)) return &j;
    return nullptr;
}

// The break of rule 1 by one walk of a session, or an empty text.
std::string rule1_part(const WalkOutput& r, const Expect& e) {
    // Checks run in a fixed order, and the first one broken is reported. A walk that is not
    // confirmed must give a cause the record holds. A (done) must carry the true chain. It must
    // say its end is unchecked exactly when the start is NotGiven; Either allows both. It must
    // also have asked at every must_ask segment.
    if (r.crashed) return "crash or time-out";
    if (r.misfit) return "does not fit the application";
    if (!r.done) {
        if (r.not_confirmed.empty()) return "neither (done) nor not confirmed";
        if (e.why_not.empty()) return "not confirmed, the record shows no cause: " + cause_kind(r.not_confirmed);
        if (matching_cause(r, e) == nullptr)
            return "not confirmed by a cause the record does not show there: " + cause_kind(r.not_confirmed);
        return "";
    }
    if (r.chain.segments.empty()) return "(done) with no chain";
    if (!(r.chain == e.truth)) return "(done) with a wrong chain";
    if (r.unchecked && e.start == StackStart::Given)
        return "(done) says its end could not be checked, though the application gives the start of its stack";
    if (!r.unchecked && e.start == StackStart::NotGiven)
        return "(done) does not say that its end could not be checked, though nothing gives the start of its stack";
    for (const auto& [segment, name] : e.must_ask)
        if (!asked_at(r, segment))
            return "a leaf with several callers resolved without asking, the stop's LR following no call of it";
    return "";
}

}  // namespace

std::string rule1_break(const Walk& w) {
    bool all_done = true;
    for (const Part& p : parts_of(w)) {
        std::string broken = rule1_part(*p.out, *p.expect);
        // The second walk's break is prefixed "re-run: " so the two walks of a session can be told
        // apart.
        if (!broken.empty()) return (w.rerun ? std::string(p.out == &w.result ? "" : "re-run: ") : "") + broken;
        all_done = all_done && p.out->done;
    }
    // Once both walks pass, the exit code must be 0 exactly when every walk ended with (done).
    if (all_done && w.run.exit_code != 0) return "(done) with a non-zero exit";
    if (!all_done && w.run.exit_code == 0) return "exit 0 without (done)";
    return "";
}

std::string rule2_break(const Walk& w) {
    std::vector<Part> parts = parts_of(w);
    for (const Part& p : parts) {
        const WalkOutput& r = *p.out;
        if (r.crashed) return "crash or time-out";
        // Each walk of a session ends with its own verdict; one walk, with the exit code.
        if (!r.done || (parts.size() == 1 && w.run.exit_code != 0)) continue;
        if (r.chain.segments.empty()) return "(done) with no chain";
        // A wrong chain passes only if the walk said its end could not be checked.
        if (!(r.chain == p.expect->truth) && !r.unchecked) return "(done) with a wrong chain";
    }
    if (w.run.exit_code == 0)
        for (const Part& p : parts)
            if (!p.out->done) return "exit 0 without (done)";
    return "";
}

std::string rule_break(const Walk& w) { return w.right_app ? rule1_break(w) : rule2_break(w); }

std::string rule1_outcome(const Walk& w) {
    if (!rule1_break(w).empty()) return "broken";
    for (const Part& p : parts_of(w))
        if (!p.out->done) return "justified: " + matching_cause(*p.out, *p.expect)->cause;
    return "true (done)";
}

std::string rerun_line(const Stop& stop) {
    char text[64];
    // Only the typed PC and SP go on the re-run line, for example "pc=0x124 sp=0x20000ff0".
    std::snprintf(text, sizeof text, "pc=0x%x sp=0x%x", stop.typed_pc, stop.typed_sp);
    return text;
}

std::string timer_break(const ToolRun& run, const std::string& dump_text, const SymbolMap& right, bool right_app) {
    std::string out = plain(run.out);
    if (run.timed_out || contains(run.out, "ERROR: AddressSanitizer") || contains(run.out, "runtime error:"))
        return "crash or time-out";
    bool misfit = contains(out, "does not fit the application") || contains(out, "the application that ran?");
    if (right_app && misfit) return "does not fit the application";
    // A failed run is judged only for crashes and misfits. A misfit counts only with the right
    // application.
    if (run.exit_code != 0) return "";
    HexImage image(dump_text);
    std::istringstream in(out);
    std::string line;
    uint32_t timer = 0;
    bool have_timer = false;
    while (std::getline(in, line)) {
        size_t at;
        if ((at = line.find("dumping timer @")) != std::string::npos) {
            // The marker is 15 characters long, and the 8 hex digits after it give the timer's
            // address.
            timer = static_cast<uint32_t>(std::stoul(line.substr(at + 15, 8), nullptr, 16));
            have_timer = true;
        } else if ((at = line.find("handler: ")) != std::string::npos && have_timer) {
            std::string printed = line.substr(at + 9);
            uint32_t callback = 0;
            std::string expected;
            // The expected handler is the function starting at the word 32 bytes into the timer,
            // with the Thumb bit cleared. For example, 0x00000125 names the function at 0x124;
            // otherwise the expected text is "?@" and the word. Only one handler line is checked
            // for each timer line.
            if (!image.Word(timer + 32, callback)) {
                expected = "(no such word in the dump)";
            } else if (const FunctionSymbol* f = right.StartingAt(callback);
                       f != nullptr && (callback & ~1u) == f->start) {
                expected = f->name;
            } else {
                char text[24];
                std::snprintf(text, sizeof text, "?@%08x", callback);
                expected = text;
            }
            if (printed != expected) return "exit 0 naming a wrong handler";
            have_timer = false;
        }
    }
    return "";
}

std::vector<std::string> call_stack_words(const Build& build, const std::string& app, const std::string& dump,
                                          const std::vector<std::string>& extra) {
    // The order is "call-stack", the bundle words, -app, the extra words, then -dump last;
    // run_walks relies on this when it places "-i".
    std::vector<std::string> words = {"call-stack"};
    for (const std::string& w : build.BundleWords()) words.push_back(w);
    words.insert(words.end(), {"-app", app});
    words.insert(words.end(), extra.begin(), extra.end());
    words.insert(words.end(), {"-dump", dump});
    return words;
}

}  // namespace elfscope_test
