// A stop at any moment of the run, while standard output, standard error or
// the log stalls (one, two or all three; pipes, one pipe for both console
// streams, a terminal, a FIFO, or room for only the first bytes), by SIGINT,
// SIGTERM, SIGHUP or the key, also while one probe call takes up to 10 s.
// One rule over every run (stop_rule.h): it ends within 2 s of the stop, the
// log holds its header and every byte RdOff passed, no more (a block whose
// slow RdOff write the stop cut short aside), and with only the console
// stalled the log goes on.
//
// CI runs a sample whose moments are lines and calls seen; with
// TAPSCRIBE_STOP_SWEEP=1 (stop_anywhere_sweep.sh) it runs the whole sweep,
// TAPSCRIBE_STOP_SHARD=I/N taking every N-th case from the I-th, and prints
// one line per case for the script to count. TAPSCRIBE_STOP_ONLY=TEXT keeps
// the cases whose description holds TEXT (to run one again).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "stop_case.h"
#include "stop_rule.h"
#include "stop_run.h"

namespace {

using namespace stopgen;

std::string one_line(std::string s) {
    for (char &ch : s)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    return s;
}

std::string tail(const std::string &s, size_t n) { return s.size() > n ? "..." + s.substr(s.size() - n) : s; }

std::string how_it_ended(const Outcome &o) {
    if (!o.ended) return "killed by the test";
    if (o.signal) return "ended by signal " + std::to_string(o.signal);
    return "exit code " + std::to_string(o.exit_code);
}

std::string record_text(const RecordFigures &r) {
    if (!r.valid) return "(no record yet)";
    std::string s = "released " + std::to_string(r.get("released")) + ", unread " + std::to_string(r.get("unread"));
    for (const char *call : {"dap_read_memory", "dap_read_word", "dap_write_word", "dap_free"})
        s += ", " + std::string(call) + " " + std::to_string(r.get(call));
    return s;
}

struct Result {
    Case c;
    Outcome o;
    Verdict v;
};

// A run the test could not set up counts as broken, with the reason.
Verdict not_run(const std::string &why) {
    Verdict v;
    v.phase = v.streams = v.form = "not run";
    v.kinds.push_back("not run");
    v.broken.push_back("the test could not run it: " + why);
    return v;
}

std::string stop_sent(const Result &r) {
    std::string s = stop_name(r.o.sent);
    return r.o.sent == r.c.stop ? s : s + " (for the key)";
}

// One line per run, for stop_anywhere_sweep.sh to count.
void print_line(const Result &r) {
    std::string kinds;
    for (const auto &k : r.v.kinds) kinds += (kinds.empty() ? "" : ",") + k;
    Trigger moment = r.c.stop_at;
    moment.after_ms = 0;
    std::printf("CASE\t%s\t%s\t%s\t%s\t%s\t%.2f\t%s\t%s\t%s\t%s\n", r.v.held() ? "ok" : "FAIL", r.v.phase.c_str(),
                r.v.streams.c_str(), r.v.form.c_str(), stop_sent(r).c_str(), r.o.stopped ? r.o.seconds : 0.0,
                kinds.empty() ? "-" : kinds.c_str(), one_line(moment.describe()).c_str(),
                one_line(r.c.describe()).c_str(), r.c.setup->slow_text().c_str());
    std::fflush(stdout);
}

// Runs the cases, `lanes` at a time; `done` sees each result as it comes.
std::vector<Result> run_all(const std::vector<Case> &cases, unsigned lanes,
                            const std::function<void(const Result &)> &done) {
    std::vector<Result> results(cases.size());
    std::atomic<size_t> next{0};
    std::mutex mutex;
    auto work = [&] {
        for (size_t i; (i = next++) < cases.size();) {
            results[i].c = cases[i];
            try {
                results[i].o = run(cases[i]);
                results[i].v = judge(cases[i], results[i].o);
            } catch (const std::exception &e) {
                results[i].v = not_run(e.what());
            }
            std::lock_guard<std::mutex> lock(mutex);
            done(results[i]);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < lanes; ++i) threads.emplace_back(work);
    for (auto &t : threads) t.join();
    return results;
}

unsigned env_number(const char *name, unsigned fallback) {
    const char *v = std::getenv(name);
    return v && *v ? unsigned(std::strtoul(v, nullptr, 10)) : fallback;
}

}  // namespace

TEST(StopAnywhere, EveryRunEndsSoonAfterItsStopWithNothingLost) {
    const bool whole = std::getenv("TAPSCRIBE_STOP_SWEEP") != nullptr;
    std::vector<Case> cases;
    if (whole) {
        // Standard output of an undisturbed run: where the room sweep cuts.
        Case reference;
        reference.setup = &direct();
        reference.layout = free_layout();
        reference.stop_at = Trigger{Trigger::Line, "Transfering ...\r", 0, 0};
        reference.stop = StopKind::Key;
        Outcome ref = run(reference);
        ASSERT_NE(ref.out.find("Transfering ...\r"), std::string::npos) << ref.out << ref.err;
        cases = sweep(ref.out);
    } else {
        cases = sample();
    }
    // Every N-th case from the I-th ("I/N").
    if (const char *shard = std::getenv("TAPSCRIBE_STOP_SHARD")) {
        unsigned i = 0, n = 1;
        ASSERT_EQ(std::sscanf(shard, "%u/%u", &i, &n), 2) << shard;
        std::vector<Case> mine;
        for (size_t k = i; k < cases.size(); k += n) mine.push_back(cases[k]);
        cases = mine;
    }
    if (const char *only = std::getenv("TAPSCRIBE_STOP_ONLY")) {
        std::vector<Case> mine;
        for (const Case &c : cases)
            if (c.describe().find(only) != std::string::npos) mine.push_back(c);
        cases = mine;
    }
    std::vector<Result> results = run_all(cases, env_number("TAPSCRIBE_STOP_LANES", 3), [&](const Result &r) {
        if (whole) print_line(r);
    });

    std::map<std::string, std::pair<int, int>> by_phase, by_streams, by_slow;
    int failed = 0;
    double longest = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        bool ok = r.v.held();
        failed += !ok;
        for (auto *table : {&by_phase, &by_streams, &by_slow}) {
            auto &slot = (*table)[table == &by_phase     ? r.v.phase
                                  : table == &by_streams ? r.v.streams
                                                         : "slow call: " + r.c.setup->slow_text()];
            slot.first += 1;
            slot.second += !ok;
        }
        if (r.o.ended && r.o.stopped) longest = std::max(longest, r.o.seconds);
        if (ok) continue;
        std::string all;
        for (const auto &b : r.v.broken) all += "\n  " + b;
        ADD_FAILURE() << r.c.describe() << "\n stop sent: " << stop_sent(r) << "; phase " << r.v.phase
                      << (r.o.reached ? "" : " (moment not reached)") << "; " << how_it_ended(r.o) << all
                      << "\n record at the stop: " << record_text(r.o.at_stop)
                      << "\n record at the end:  " << record_text(r.o.at_end) << "\n log: " << r.o.log.size()
                      << " bytes\n--- stdout (end):\n"
                      << tail(r.o.out, 400) << "\n--- stderr (end):\n"
                      << tail(r.o.err, 400);
    }
    std::printf("stop anywhere: %zu runs, %d broke the rule; the longest from a stop to the end: %.2f s\n",
                results.size(), failed, longest);
    for (auto *table : {&by_phase, &by_streams, &by_slow})
        for (const auto &[name, counts] : *table)
            std::printf("  %-22s %4d runs, %4d broke the rule\n", name.c_str(), counts.first, counts.second);
}

TEST(StopAnywhere, TheEndTellsExactlyHowMuchStandardOutputLeftOutAndKeepsTheExitCode) {
    // A run that ends on its own (no control block, exit 4): with standard
    // output read it tells nothing; with standard output full from the start
    // it waits for the stop, then its whole standard output is left out, and
    // exactly that many bytes are told.
    Case c;
    c.setup = &no_block();
    c.stop_at = Trigger{Trigger::Call, "dap_read_memory", 8, 300};
    c.stop = StopKind::Term;
    c.layout = free_layout();
    // On a loaded machine the start (with standard output full, nothing
    // shows) or the program's own exit can be quiet for longer than the
    // runner takes as stuck: both runs wait for their moment.
    c.patient = true;
    Case unstopped = c;  // a moment that never comes: no stop is sent
    unstopped.stop_at.count = 1000000;
    Outcome free = run(unstopped);
    ASSERT_TRUE(free.ended_before_stop) << free.out << free.err;
    EXPECT_EQ(free.exit_code, 4);
    EXPECT_EQ(free.err, "not found.\n");
    ASSERT_NE(free.out.find("Searching for RTT Control Block ... "), std::string::npos) << free.out;

    c.layout.name = "stdout";
    c.layout.out = Stall{StallKind::Room, 0};
    Outcome full = run(c);
    ASSERT_TRUE(full.stopped && full.ended) << full.err;
    EXPECT_EQ(full.signal, 0);
    EXPECT_EQ(full.exit_code, 4);
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, "not found.\nWARNING: " + std::to_string(free.out.size()) +
                            " bytes of console text could not be written to standard output and were left out.\n");
}
