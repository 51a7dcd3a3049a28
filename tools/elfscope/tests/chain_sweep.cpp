/*
 * Plans, runs and judges the chain sweep. For each build left after the bases filter and sharding,
 * it picks stop indexes, has the generator write dumps at them, and saves each dump to a file; the
 * last stop's file is end.txt. It then queues a walk with the right application, sometimes a
 * session (-i) variant, up to nearby_per_stop walks with wrong applications, and for RTOS builds
 * check-os-timer runs. All walks run before any timer check. pending and walks share indexes,
 * which ties each judged walk back to its report keys and rule. Every break becomes a failure
 * text; every justified "not confirmed" becomes a justified text.
 */
#include "chain_sweep.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>

#include "test_support.h"

namespace elfscope_test {

namespace {

// Words are joined with single spaces and never quoted, so the text is for reading, not for
// pasting into a shell.
std::string join_words(const std::vector<std::string>& words) {
    std::string text = "elfscope";
    for (const std::string& w : words) text += " " + w;
    return text;
}

// The lines of an output that tell the walk's end, for a failure's text.
std::string ending(const std::string& out) {
    // Keeps only the lines with one of these markers, indented six spaces to sit under the
    // example's "$" line.
    std::istringstream in(plain(out));
    std::string line, kept;
    while (std::getline(in, line))
        if (line.find("├─") != std::string::npos || line.find("EXC_RETURN") != std::string::npos ||
            line.find("(done)") != std::string::npos || line.find("ERR") != std::string::npos ||
            line.find("WARN") != std::string::npos || line.find("top function") != std::string::npos ||
            line.find("input your choice") != std::string::npos || line.find("handler:") != std::string::npos ||
            line.find("input pc/sp/lr") != std::string::npos || line.find("checked") != std::string::npos)
            kept += "      " + line + "\n";
    return kept;
}

// The text before the first ':'. With no colon, find gives npos and the whole form is kept;
// "pad:4" gives "pad".
std::string form_kind(const std::string& form) { return form.substr(0, form.find(':')); }

// A walk waiting to run, with the keys and rule it will be counted under in the report.
struct Pending {
    Walk walk;
    std::vector<std::pair<std::string, std::string>> keys;
    std::string rule;
};

// right points at the symbols of a generator held in sweep_chains' generators list, so it stays
// valid until the timer checks are judged.
struct TimerCheck {
    ToolRun run;
    std::string dump_text;
    const SymbolMap* right = nullptr;
    bool right_app = true;
    std::vector<std::pair<std::string, std::string>> keys;
};

std::string expect_text(const Expect& e) {
    std::string text = e.truth.Text() + " [stack " + e.stack + ", start " + stack_start_name(e.start) + "]";
    for (const Justification& j : e.why_not) text += "\n        why not: " + j.cause + ": " + j.text;
    for (const auto& [segment, name] : e.must_ask)
        text += "\n        must ask for a caller of " + name + " (segment " + std::to_string(segment) + ")";
    return text;
}

std::string walk_text(const WalkOutput& r) {
    return r.chain.Text() + (r.done ? " (done)" : "") + (r.unchecked ? " [end unchecked]" : "") +
           (r.not_confirmed.empty() ? "" : " / not confirmed: " + r.not_confirmed);
}

// What the walks tell of an interrupted leaf with several callers: whether
// they asked.
void note_leaf_questions(ChainReport& report, const Walk& w) {
    // Only walks with the right application are counted. A must_ask entry counts as asked when any
    // question came at that segment before any frame of it was printed (frames == 0). One note is
    // added per must_ask entry.
    if (!w.right_app) return;
    for (const auto& [segment, name] : w.expect.must_ask) {
        bool asked = false;
        for (const Question& q : w.result.questions) asked = asked || (q.segment == segment && q.frames == 0);
        report.Note(std::string("leaves with several callers, LR following no call of them | ") +
                    (asked ? "asked" : "not asked"));
    }
}

}  // namespace

void plan_rerun(Walk& w, const Stop& stop) {
    // Registers are typed only on the main stack with a single segment below. Otherwise rerun is
    // an empty string, not nullopt, so the session still runs again on an empty line. The
    // expectation follows the same choice.
    bool typed = stop.expect.stack == "msp" && stop.segments_below == 1;
    w.rerun = typed ? rerun_line(stop) : std::string();
    w.rerun_expect = typed ? stop.typed : stop.expect;
}

SweepResult sweep_chains(const std::vector<Build>& builds, const SweepPlan& plan) {
    SweepResult result;
    // The TempDir object is kept in scope for the whole sweep, because the walks read the dump
    // files only after the build loop.
    std::unique_ptr<TempDir> temp;
    std::string out_dir = plan.out_dir;
    if (out_dir.empty()) {
        temp = std::make_unique<TempDir>();
        out_dir = temp->path();
    }
    // One generator of random numbers drives the interrupt coin flips, the nearby shuffle and the
    // timer's wrong-app pick. The draws therefore depend on which builds and stops came before.
    std::mt19937 rng(plan.seed);
    std::vector<Pending> pending;
    std::vector<TimerCheck> timers;
    std::vector<std::unique_ptr<ChainGenerator>> generators;
    size_t chosen = 0;
    for (const Build& build : builds) {
        if (!plan.bases.empty() && std::find(plan.bases.begin(), plan.bases.end(), build.name) == plan.bases.end())
            continue;
        // chosen counts only builds that pass the bases filter, so shards split that filtered
        // list. With shards 3 and shard 1, the 2nd, 5th and 8th chosen builds are swept.
        if (chosen++ % plan.shards != plan.shard) continue;
        // Generators are held through unique_ptr so each one's address, and the symbols TimerCheck
        // points at, stay fixed while the vector grows.
        generators.push_back(std::make_unique<ChainGenerator>(build));
        ChainGenerator& gen = *generators.back();
        const std::vector<Step>& steps = gen.Steps();
        std::vector<uint64_t> indexes;
        auto every = plan.every_instruction_of.find(build.name);
        if (every != plan.every_instruction_of.end()) {
            const std::vector<std::string>& names = every->second;
            std::vector<uint32_t> seen;
            // Skips switching steps, steps outside the named functions, and any pc already seen,
            // so each address is stopped at once, on its first step.
            for (const Step& s : steps) {
                const FunctionSymbol* f = gen.symbols().Containing(s.pc);
                if (s.switching || f == nullptr || std::find(names.begin(), names.end(), f->name) == names.end() ||
                    std::find(seen.begin(), seen.end(), s.pc) != seen.end())
                    continue;
                seen.push_back(s.pc);
                indexes.push_back(s.index);
            }
        } else {
            // The seed adds the number of dumps written so far, so builds get different picks from
            // one plan seed.
            indexes = pick_stops(steps, plan.stops_per_build, plan.seed + static_cast<uint32_t>(result.dumps));
        }
        std::vector<bool> interrupts;
        // One coin flip per stop, passed to Dumps as that stop's interrupt choice.
        for (size_t i = 0; i < indexes.size(); ++i) interrupts.push_back(rng() % 2 == 0);
        std::vector<Stop> stops = gen.Dumps(indexes, interrupts);
        std::string dir = out_dir + "/" + build.name;
        std::filesystem::create_directories(dir);
        std::vector<std::pair<std::string, std::string>> nearby;
        for (const auto& n : build.nearby)
            if (plan.nearby_forms.empty() || std::find(plan.nearby_forms.begin(), plan.nearby_forms.end(),
                                                       form_kind(n.first)) != plan.nearby_forms.end())
                nearby.push_back(n);
        for (size_t i = 0; i < stops.size(); ++i) {
            const Stop& stop = stops[i];
            bool last = i + 1 == stops.size();
            // The last stop is saved as end.txt; the others are named by their step index.
            std::string path = dir + "/" + (last ? std::string("end") : std::to_string(stop.index)) + ".txt";
            write_file(path, stop.dump);
            ++result.dumps;
            std::vector<std::pair<std::string, std::string>> keys = {
                {"startup", build.startup},
                {"level", build.level},
                {"core", build.core},
                {"stack", stop.expect.stack},
                {"firmware", build.kind == "rtos" ? "rtos " + build.family : build.kind},
                {"end", build.end},
                {"stop", stop_kind_name(stop.kind)},
                {"by", last                ? "own stop"
                       : stop.by_interrupt ? "interrupt"
                                           : "fault"},
                {"frame", stop.extended_frame ? "extended" : "basic"},
                {"tail call", stop.tail_call ? "in the chain" : "none"}};
            Pending right;
            right.walk.what = build.name + " " + (last ? "own stop" : stop.Describe());
            right.walk.args = call_stack_words(build, build.app, path);
            right.walk.expect = stop.expect;
            right.walk.right_app = true;
            right.keys = keys;
            // "walk" is the last key. The session variant overwrites it through keys.back().
            right.keys.push_back({"walk", "from the dump"});
            right.rule = "rule 1";
            pending.push_back(right);
            // A session runs for every rerun_every-th stop and for the last. With rerun_every 0,
            // the && stops before the modulo, so no session runs.
            bool session = plan.rerun_every > 0 && (i % plan.rerun_every == 0 || last);
            if (session) {
                Pending rerun = right;
                plan_rerun(rerun.walk, stop);
                // plan_rerun always sets rerun, so dereferencing it is defined here.
                rerun.walk.what += " in a session, then " +
                                   (rerun.walk.rerun->empty() ? std::string("an empty line") : *rerun.walk.rerun);
                rerun.keys.back().second = rerun.walk.rerun->empty() ? "session, again" : "session, typed";
                pending.push_back(rerun);
            }
            // Shuffling the indexes and taking the first nearby_per_stop gives distinct wrong
            // applications per stop.
            std::vector<size_t> order(nearby.size());
            for (size_t n = 0; n < order.size(); ++n) order[n] = n;
            std::shuffle(order.begin(), order.end(), rng);
            for (size_t n = 0; n < order.size() && n < plan.nearby_per_stop; ++n) {
                const auto& [form, app] = nearby[order[n]];
                // Copying right keeps "walk" in the keys and adds "nearby" after it. That is why
                // the session variant edits the second-to-last key.
                Pending wrong = right;
                wrong.walk.what += " with " + form;
                wrong.walk.args = call_stack_words(build, app, path);
                wrong.walk.right_app = false;
                wrong.rule = "rule 2";
                wrong.keys.push_back({"nearby", form_kind(form)});
                pending.push_back(wrong);
                // Only the first wrong application of a stop also gets a session.
                if (session && n == 0) {
                    Pending rerun = wrong;
                    plan_rerun(rerun.walk, stop);
                    rerun.walk.what += " in a session";
                    rerun.keys[rerun.keys.size() - 2].second =
                        rerun.walk.rerun->empty() ? "session, again" : "session, typed";
                    pending.push_back(rerun);
                }
            }
            if (build.kind == "rtos" && plan.timer_every > 0 && (i % plan.timer_every == 0 || last)) {
                // Run 0 uses the right application. Run 1 uses a random nearby one and happens
                // only when there is one; it may be the same one the walks used.
                for (int r = 0; r < 2 && (r == 0 || !nearby.empty()); ++r) {
                    TimerCheck t;
                    const std::string& app = r == 0 ? build.app : nearby[rng() % nearby.size()].second;
                    t.run.args = {"check-os-timer"};
                    for (const std::string& w : build.BundleWords()) t.run.args.push_back(w);
                    t.run.args.insert(t.run.args.end(), {"-app", app, "-dump", path});
                    t.dump_text = stop.dump;
                    t.right = &gen.symbols();
                    t.right_app = r == 0;
                    t.keys = keys;
                    timers.push_back(t);
                }
            }
        }
    }
    std::vector<Walk> walks;
    // walks[i] is a copy of pending[i].walk; results are read back by the same index.
    for (const Pending& p : pending) walks.push_back(p.walk);
    run_walks(walks, plan.parallel);
    for (size_t i = 0; i < walks.size(); ++i) {
        const Walk& w = walks[i];
        std::string broken = rule_break(w);
        std::string example;
        if (!broken.empty()) {
            std::string input = w.run.input;
            // Newlines in standard input are shown as '|' to keep the command on one line.
            for (char& c : input)
                if (c == '\n') c = '|';
            example = "    " + w.what + ": " + broken + "\n      $ " + join_words(w.run.args) +
                      (input.empty() ? "" : " (input: " + input + ")") + "\n      exit " +
                      std::to_string(w.run.exit_code) + ", printed: " + walk_text(w.result) +
                      "\n      expected: " + expect_text(w.expect) + "\n";
            if (w.rerun)
                example += "      re-run printed: " + walk_text(w.rerun_result) +
                           "\n      re-run expected: " + expect_text(w.rerun_expect) + "\n";
            example += ending(w.run.out);
            result.failures.push_back(example);
        }
        // Wrong-application walks are only "held" or "broken"; right-application walks get
        // rule1_outcome's wording.
        std::string outcome = !w.right_app ? (broken.empty() ? "held" : "broken") : rule1_outcome(w);
        // rfind from position 0 tests for the "justified" prefix.
        if (outcome.rfind("justified", 0) == 0)
            result.justified.push_back(
                "    " + w.what + "\n      printed: " + walk_text(w.result) +
                (w.rerun ? "\n      re-run printed: " + walk_text(w.rerun_result) : "") +
                "\n      expected: " + expect_text(w.rerun && !w.rerun_result.done ? w.rerun_expect : w.expect) + "\n");
        result.report.Add(pending[i].keys, pending[i].rule, outcome, broken, example);
        note_leaf_questions(result.report, w);
        ++result.walks;
    }
    std::vector<ToolRun> runs;
    for (const TimerCheck& t : timers) runs.push_back(t.run);
    // The timer checks run as a separate batch after all walks have been judged.
    run_tool(runs, plan.parallel);
    for (size_t i = 0; i < runs.size(); ++i) {
        std::string broken = timer_break(runs[i], timers[i].dump_text, *timers[i].right, timers[i].right_app);
        std::string example;
        if (!broken.empty()) {
            example = "    check-os-timer: " + broken + "\n      $ " + join_words(runs[i].args) + "\n      exit " +
                      std::to_string(runs[i].exit_code) + "\n" + ending(runs[i].out);
            result.failures.push_back(example);
        }
        // Timer checks are counted under their own rules, "timers rule 1" for the right
        // application and "timers rule 2" for a wrong one, with only "held" or "broken" as
        // outcomes.
        result.report.Add(timers[i].keys, timers[i].right_app ? "timers rule 1" : "timers rule 2",
                          broken.empty() ? "held" : "broken", broken, example);
    }
    return result;
}

}  // namespace elfscope_test
