#include "chain_oracle.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace elfscope_test {

namespace {

constexpr int kRunSeconds = 60;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "`name+12`" or "`name`" or "..." at the start of the text.
ChainFrame frame_of(const std::string& token) {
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

WalkOutput read_walk(const std::string& text, bool timed_out) {
    WalkOutput w;
    w.crashed = timed_out || contains(text, "ERROR: AddressSanitizer") || contains(text, "runtime error:");
    std::istringstream in(plain(text));
    std::string line;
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
            w.chain.returns.push_back(line.substr(at + exc_mark.size(), end - at - exc_mark.size() + 1));
            w.chain.segments.emplace_back();
        } else if (contains(line, "(done)")) {
            w.done = true;
        } else if ((at = line.find(nc_mark)) != std::string::npos) {
            if (w.not_confirmed.empty()) w.not_confirmed = line.substr(at + nc_mark.size());
        } else if (contains(line, "multiple callers are found")) {
            candidates.clear();
        } else if ((at = line.find("\t")) != std::string::npos && line.find(": `", at) != std::string::npos &&
                   contains(line, "[....]")) {
            candidates.push_back(frame_of(line.substr(line.find(": `", at) + 2)).Text());
        }
        if (line.find(choice_mark) != std::string::npos) {
            Question q;
            q.candidates = candidates;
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
            int in = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
            int out[2];
            if (in < 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot set up a run");
            pid_t pid = start_elfscope(r.args, in, out[1]);
            close(in);
            close(out[1]);
            active.push_back({next, pid, out[0], std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds)});
            r.out.clear();
            ++next;
        }
        std::vector<pollfd> fds;
        for (const Active& a : active) fds.push_back({a.out, POLLIN, 0});
        poll(fds.data(), fds.size(), 200);
        auto now = std::chrono::steady_clock::now();
        for (size_t i = active.size(); i-- > 0;) {
            Active& a = active[i];
            ToolRun& r = runs[a.index];
            bool finished = false;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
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

void run_walks(std::vector<Walk>& walks, int parallel) {
    std::vector<size_t> pending;
    for (size_t i = 0; i < walks.size(); ++i) {
        walks[i].run.args = walks[i].args;
        walks[i].run.input.clear();
        pending.push_back(i);
    }
    for (int round = 0; round < 5 && !pending.empty(); ++round) {
        std::vector<ToolRun> runs;
        for (size_t i : pending) runs.push_back(walks[i].run);
        run_tool(runs, parallel);
        std::vector<size_t> again;
        for (size_t n = 0; n < pending.size(); ++n) {
            Walk& w = walks[pending[n]];
            w.run = runs[n];
            w.result = read_walk(w.run.out, w.run.timed_out);
            size_t answered = static_cast<size_t>(std::count(w.run.input.begin(), w.run.input.end(), '\n'));
            if (w.result.questions.size() <= answered || round == 4) continue;
            // The caller the true chain names next: the frames printed so
            // far, then the function asked about, then its caller.
            const Question& q = w.result.questions[answered];
            std::string wanted;
            size_t seg = q.segment, at = q.frames + 1;
            if (seg < w.truth.segments.size() && at < w.truth.segments[seg].size())
                wanted = w.truth.segments[seg][at].Text();
            size_t answer = 0;
            for (size_t c = 0; c < q.candidates.size(); ++c)
                if (q.candidates[c] == wanted) answer = c;
            w.run.input += std::to_string(answer) + "\n";
            w.run.out.clear();
            again.push_back(pending[n]);
        }
        pending = again;
    }
}

std::string rule1_break(const Walk& w) {
    const WalkOutput& r = w.result;
    if (r.crashed) return "crash or time-out";
    if (r.misfit) return "does not fit the application";
    if (w.run.exit_code == 0) {
        if (!r.done) return "exit 0 without (done)";
        if (r.chain.segments.empty()) return "exit 0 with no chain";
        if (!(r.chain == w.truth)) return "exit 0 with a wrong chain";
        return "";
    }
    if (r.not_confirmed.empty()) return "non-zero exit without not confirmed";
    return "";
}

std::string rule2_break(const Walk& w) {
    const WalkOutput& r = w.result;
    if (r.crashed) return "crash or time-out";
    if (w.run.exit_code != 0) return "";
    if (!r.done) return "exit 0 without (done)";
    if (r.chain.segments.empty()) return "exit 0 with no chain";
    if (!(r.chain == w.truth)) return "exit 0 with a wrong chain";
    return "";
}

std::string rule_break(const Walk& w) { return w.right_app ? rule1_break(w) : rule2_break(w); }

std::string timer_break(const ToolRun& run, const std::string& dump_text, const SymbolMap& right, bool right_app) {
    std::string out = plain(run.out);
    if (run.timed_out || contains(run.out, "ERROR: AddressSanitizer") || contains(run.out, "runtime error:"))
        return "crash or time-out";
    bool misfit = contains(out, "does not fit the application") || contains(out, "the application that ran?");
    if (right_app && misfit) return "does not fit the application";
    if (run.exit_code != 0) return "";
    HexImage image(dump_text);
    std::istringstream in(out);
    std::string line;
    uint32_t timer = 0;
    bool have_timer = false;
    while (std::getline(in, line)) {
        size_t at;
        if ((at = line.find("dumping timer @")) != std::string::npos) {
            timer = static_cast<uint32_t>(std::stoul(line.substr(at + 15, 8), nullptr, 16));
            have_timer = true;
        } else if ((at = line.find("handler: ")) != std::string::npos && have_timer) {
            std::string printed = line.substr(at + 9);
            uint32_t callback = 0;
            std::string expected;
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
    std::vector<std::string> words = {"call-stack"};
    for (const std::string& w : build.BundleWords()) words.push_back(w);
    words.insert(words.end(), {"-app", app});
    words.insert(words.end(), extra.begin(), extra.end());
    words.insert(words.end(), {"-dump", dump});
    return words;
}

void Tally::Add(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& rule,
                const std::string& broken, const std::string& example) {
    counts_[rule + " | all"].walks++;
    if (!broken.empty()) counts_[rule + " | all"].breaks++;
    for (const auto& [dimension, value] : keys) {
        Count& c = counts_[rule + " | " + dimension + "=" + value];
        c.walks++;
        if (!broken.empty()) c.breaks++;
    }
    if (broken.empty()) return;
    kinds_[rule + " | " + broken]++;
    std::vector<std::string>& ex = examples_[rule + " | " + broken];
    if (ex.size() < 50) ex.push_back(example);
}

std::string Tally::Text(size_t examples_per_break) const {
    std::ostringstream out;
    for (const auto& [key, c] : counts_) out << "  " << key << ": " << c.walks << " walks, " << c.breaks << " broken\n";
    for (const auto& [key, n] : kinds_) out << "  " << key << ": " << n << "\n";
    if (examples_per_break > 0)
        for (const auto& [key, ex] : examples_) {
            out << "  examples of " << key << ":\n";
            for (size_t i = 0; i < ex.size() && i < examples_per_break; ++i) out << ex[i] << "\n";
        }
    return out.str();
}

size_t Tally::walks(const std::string& rule) const {
    auto it = counts_.find(rule + " | all");
    return it == counts_.end() ? 0 : it->second.walks;
}

size_t Tally::breaks(const std::string& rule) const {
    auto it = counts_.find(rule + " | all");
    return it == counts_.end() ? 0 : it->second.breaks;
}

}  // namespace elfscope_test
