#include "stop_case.h"

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>

namespace stopgen {
namespace {

// Bytes per second of the counter stream where the log has to go on: fast
// enough that a run writes a rate line long before the log holds the
// amount its case waits for.
constexpr uint64_t kRate = 200000;
const std::string kStream = "stream = counter\nstream_rate = 200000\n";

Setup make(const std::string &name, const std::string &scenario, std::vector<std::string> args, unsigned search_reads,
           uint64_t rate) {
    Setup s;
    s.name = name;
    s.scenario = scenario;
    s.args = std::move(args);
    s.search_reads = search_reads;
    s.rate = rate;
    return s;
}

// Every connection call stretched by `ms`.
std::string connection_delays(unsigned ms) {
    std::string us = std::to_string(ms * 1000);
    std::string s;
    for (const char *call : {"list_dap_devices", "dap_open", "dap_enable", "dap_info_get_vendor",
                             "dap_info_get_product", "dap_info_get_ser_num", "dap_info_get_capabilities"})
        s += std::string("delay = ") + call + " us=" + us + "\n";
    return s;
}

Stall free_stall() { return Stall{}; }
Stall full() { return Stall{StallKind::Room, 0}; }
Stall room(size_t bytes) { return Stall{StallKind::Room, bytes}; }
Stall at_moment() { return Stall{StallKind::AtMoment, 0}; }

Layout pipes(const std::string &name, Stall out, Stall err, Stall log = free_stall(), bool fifo = false) {
    Layout l;
    l.name = name;
    l.out = out;
    l.err = err;
    l.log = fifo || log.stalled() ? LogForm::Fifo : LogForm::File;
    l.log_stall = log;
    return l;
}

Layout console(const std::string &name, ConsoleForm form, Stall stall, Stall log = free_stall()) {
    Layout l = pipes(name, stall, free_stall(), log);
    l.console = form;
    return l;
}

Layout sockets(const std::string &name, Stall out, Stall err) {
    Layout l = pipes("sockets: " + name, out, err);
    l.console = ConsoleForm::Sockets;
    return l;
}

Layout other_user(Layout l) {
    l.name += " (other user)";
    l.other_user = true;
    return l;
}

// Stalled from the start of the run.
std::vector<Layout> from_start_layouts() {
    return {
        pipes("stdout", full(), free_stall()),
        pipes("stderr", free_stall(), full()),
        pipes("stdout+stderr", full(), full()),
        pipes("log", free_stall(), free_stall(), full()),
        pipes("stdout+log", full(), free_stall(), full()),
        pipes("stderr+log", free_stall(), full(), full()),
        pipes("stdout+stderr+log", full(), full(), full()),
        console("2>&1", ConsoleForm::Combined, full()),
        console("2>&1+log", ConsoleForm::Combined, full(), full()),
        console("terminal", ConsoleForm::Terminal, full()),
        console("terminal+log", ConsoleForm::Terminal, full(), full()),
    };
}

// Read along, then stalled at the case's moment.
std::vector<Layout> at_moment_layouts() {
    return {
        pipes("stdout stops", at_moment(), free_stall()),
        pipes("stderr stops", free_stall(), at_moment()),
        pipes("log stops", free_stall(), free_stall(), at_moment()),
        pipes("stdout+log stop", at_moment(), free_stall(), at_moment()),
        pipes("stdout+stderr+log stop", at_moment(), at_moment(), at_moment()),
        console("2>&1 stops", ConsoleForm::Combined, at_moment()),
        console("terminal stops", ConsoleForm::Terminal, at_moment()),
    };
}

bool any_at_moment(const Layout &l) {
    return l.out.kind == StallKind::AtMoment || l.err.kind == StallKind::AtMoment ||
           l.log_stall.kind == StallKind::AtMoment;
}

bool stdout_readable(const Layout &l) { return l.out.kind != StallKind::Room; }

Trigger line(const std::string &text, unsigned after_ms = 0) { return Trigger{Trigger::Line, text, 0, after_ms}; }
Trigger call(const std::string &name, uint64_t n, unsigned after_ms = 0) {
    return Trigger{Trigger::Call, name, n, after_ms};
}
Trigger at_time(uint64_t ms) { return Trigger{Trigger::Time, "", ms, 0}; }
Trigger settled(uint64_t quiet_ms) { return Trigger{Trigger::Settled, "", quiet_ms, 0}; }
// The log holds the header and what 2.5 s of the stream give: the reader has
// long passed the moment of its first rate line.
Trigger log_went_on(const Setup &s) { return Trigger{Trigger::LogBytes, "", 24 + s.rate * 5 / 2, 0}; }

const StopKind kSignals[] = {StopKind::Int, StopKind::Term, StopKind::Hup};
const StopKind kAll[] = {StopKind::Int, StopKind::Term, StopKind::Hup, StopKind::Key};

// A case whose AtMoment streams stall at the stop's moment; the stop follows
// `after_ms` later.
Case at(const Setup &s, const Layout &l, const Trigger &moment, StopKind k, unsigned after_ms) {
    Case c;
    c.setup = &s;
    c.layout = l;
    c.stall_at = moment;
    c.stop_at = moment;
    if (any_at_moment(l)) c.stop_at.after_ms += after_ms;
    c.stop = k;
    return c;
}

}  // namespace

const Setup &quick() {
    static const Setup s = make("quick",
                                "delay = dap_init us=100000\n" + connection_delays(60) +
                                    // four reads of the search, then the block, descriptor and name
                                    "delay = dap_read_memory us=60000 from=1 count=7\n"
                                    "delay = dap_read_word us=60000 from=1 count=3\n"
                                    "[probe]\nram = 0x20000000 0x4000\nrtt = 0x20000600\nrtt_size = 4096\n" +
                                    kStream,
                                {"-RTTSearchRanges", "0x20000000 0x800"}, 4, kRate);
    return s;
}

const Setup &slow() {
    static const Setup s = make("slow",
                                "delay = dap_init us=300000\n" + connection_delays(150) +
                                    "delay = dap_read_memory us=100000 from=1 count=13\n"
                                    "delay = dap_read_memory us=150000 from=14 count=3\n"
                                    "delay = dap_read_word us=100000 from=1 count=4\n"
                                    "[probe]\nram = 0x20000000 0x4000\nrtt = 0x20001800\nrtt_size = 4096\n" +
                                    kStream,
                                {"-RTTSearchRanges", "0x20000000 0x2000"}, 13, kRate);
    return s;
}

const Setup &direct() {
    static const Setup s = make("direct", "[probe]\nrtt_size = 4096\n" + kStream, {}, 1, kRate);
    return s;
}

const Setup &silent() {
    static const Setup s = make("silent",
                                "delay = dap_init us=100000\n" + connection_delays(60) +
                                    "delay = dap_read_memory us=60000 from=1 count=7\n"
                                    "[probe]\nram = 0x20000000 0x4000\nrtt = 0x20000600\nstream = none\n",
                                {"-RTTSearchRanges", "0x20000000 0x800"}, 4, 0);
    return s;
}

const Setup &big_first_block() {
    static const Setup s = make("big first block",
                                // the firmware fills the ring while the target is enabled
                                "delay = dap_enable us=300000\n"
                                "[probe]\nram = 0x20000000 0x100000\nrtt_size = 0x80000\nstream = counter\n"
                                "stream_rate = 0\n",
                                {}, 1, 0);
    return s;
}

const Setup &no_block() {
    static const Setup s = make("no block",
                                "delay = dap_read_memory us=40000 count=0\n"
                                "[probe]\nram = 0x20000000 0x4000\nrtt = 0x20002000\n" +
                                    kStream,
                                {"-RTTSearchRanges", "0x20000000 0x1000"}, 0, kRate);
    return s;
}

const Setup &no_probe() {
    static const Setup s = make("no probe", "", {}, 0, 0);
    return s;
}

const Setup &chatty() {
    static const Setup s = make("chatty",
                                "say = dap_read_word bytes=1000 count=2000\n"
                                "say = dap_read_memory bytes=200000 count=1\n"
                                "[probe]\nrtt_size = 4096\n" +
                                    kStream,
                                {}, 1, kRate);
    return s;
}

const Setup &slow_call(const std::string &call, unsigned nth, unsigned ms) {
    // Made once each, and kept: cases point to their setup.
    static std::deque<Setup> made;
    static std::map<std::string, const Setup *> known;
    const std::string key = call + "#" + std::to_string(nth) + "/" + std::to_string(ms);
    if (auto it = known.find(key); it != known.end()) return *it->second;
    Setup s = direct();
    s.name = "direct, " + call + " #" + std::to_string(nth) + " slow";
    s.scenario = "delay = " + call + " us=" + std::to_string(uint64_t(ms) * 1000) + " from=" + std::to_string(nth) +
                 " count=1\n" + s.scenario;
    s.slow_call = call;
    s.slow_nth = nth;
    s.slow_ms = ms;
    made.push_back(s);
    known[key] = &made.back();
    return made.back();
}

std::string Setup::slow_text() const {
    if (!slow_ms) return "-";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", slow_ms / 1000.0);
    return slow_call + " #" + std::to_string(slow_nth) + " takes " + seconds + " s";
}

const Setup &many_ranges() {
    static const Setup s = [] {
        // Nothing is mapped at 0x90000: each read fails at once.
        std::string ranges;
        for (int i = 0; i < 9000; ++i) ranges += "0x90000 4,";
        ranges += "0x20000000 24";
        return make("many ranges", "[probe]\nrtt_size = 4096\n" + kStream, {"-RTTSearchRanges", ranges}, 9001, kRate);
    }();
    return s;
}

std::string Trigger::describe() const {
    std::string s;
    switch (kind) {
    case Line: s = "stdout shows \"" + text + "\""; break;
    case Call: s = text + " #" + std::to_string(count) + " begun"; break;
    case LogBytes: s = "the log holds " + std::to_string(count) + " bytes"; break;
    case Time: s = std::to_string(count) + " ms after the start"; break;
    case Settled: s = "the run settled (" + std::to_string(count) + " ms quiet, or the first block handed back)"; break;
    }
    for (size_t at; (at = s.find('\n')) != std::string::npos;) s.replace(at, 1, "\\n");
    for (size_t at; (at = s.find('\r')) != std::string::npos;) s.replace(at, 1, "\\r");
    if (after_ms) s += " +" + std::to_string(after_ms) + " ms";
    return s;
}

const char *stop_name(StopKind k) {
    switch (k) {
    case StopKind::Int: return "SIGINT";
    case StopKind::Term: return "SIGTERM";
    case StopKind::Hup: return "SIGHUP";
    case StopKind::Key: return "the key";
    }
    return "?";
}

std::string Case::describe() const {
    std::string s = std::string(stop_name(stop)) + " when " + stop_at.describe();
    if (setup->slow_ms) s += " (slow call: " + setup->slow_text() + ")";
    if (second)
        s += ", then " + std::string(stop_name(second_stop)) + " " + std::to_string(second_after_ms) + " ms later";
    s += "; " + setup->name + " target; stalled: " + layout.name;
    if (any_at_moment(layout) && stall_at.describe() != stop_at.describe()) s += " (when " + stall_at.describe() + ")";
    if (must_reach) s += "; the log must go on";
    return s;
}

Layout free_layout() { return pipes("none", free_stall(), free_stall()); }

std::vector<Case> slow_calls() {
    // The call and its number: connecting, the search (one read), the
    // control block and the channel's name, the first block (its WrOff read
    // and the RdOff write that hands it back), then logging.
    const std::pair<const char *, unsigned> calls[] = {
        {"dap_init", 1},        {"list_dap_devices", 1},    {"dap_open", 1},
        {"dap_enable", 1},      {"dap_info_get_vendor", 1}, {"dap_read_memory", 1},
        {"dap_read_memory", 2}, {"dap_read_memory", 4},     {"dap_read_word", 1},
        {"dap_write_word", 1},  {"dap_read_word", 50},      {"dap_read_memory", 50},
        {"dap_write_word", 50},
    };
    const unsigned delays[] = {300, 1000, 2000, 3000, 5000, 10000};
    const std::vector<Layout> layouts = {free_layout(), pipes("stdout", full(), free_stall())};
    std::vector<Case> cases;
    size_t turn = 0;
    for (const auto &[name, nth] : calls) {
        // Once the program waits for the key, the key is a stop too.
        const bool logging = nth == 50;
        for (unsigned ms : delays)
            for (unsigned into : {100u, 1000u}) {
                if (into >= ms) continue;
                for (const Layout &l : layouts) {
                    StopKind k = logging ? kAll[turn % 4] : kSignals[turn % 3];
                    ++turn;
                    cases.push_back(at(slow_call(name, nth, ms), l, call(name, nth, into), k, 0));
                }
            }
    }
    return cases;
}

std::vector<Case> sample() {
    std::vector<Case> cases;
    // A stop one second into a connection call of 10 s, and a seeded two more
    // during a slow call.
    cases.push_back(at(slow_call("dap_open", 1, 10000), free_layout(), call("dap_open", 1, 1000), StopKind::Term, 0));
    {
        std::vector<Case> slow = slow_calls();
        std::mt19937 pick(70);
        for (int i = 0; i < 2; ++i) cases.push_back(slow[pick() % slow.size()]);
    }
    const Layout none = free_layout();
    // The program connects: standard output full from the start.
    cases.push_back(at(quick(), pipes("stdout", full(), free_stall()), call("dap_init", 1), StopKind::Term, 0));
    // The search, with all three stalled from the start.
    cases.push_back(
        at(quick(), pipes("stdout+stderr+log", full(), full(), full()), call("dap_read_memory", 2), StopKind::Int, 0));
    // The channel description: the one console stops being read as it begins.
    cases.push_back(at(quick(), console("2>&1 stops", ConsoleForm::Combined, at_moment()),
                       line("Selected RTT Channel description:\n"), StopKind::Hup, 0));
    // The first block, at a terminal that reads nothing.
    cases.push_back(
        at(quick(), console("terminal", ConsoleForm::Terminal, full()), call("dap_read_word", 2), StopKind::Term, 0));
    // Logging with nothing read of standard output: the log goes on.
    Case on = at(direct(), pipes("stdout", full(), free_stall()), log_went_on(direct()), StopKind::Key, 0);
    on.must_reach = true;
    cases.push_back(on);
    // Logging with standard output and the log stopped at once.
    cases.push_back(at(direct(), pipes("stdout+log stop", at_moment(), free_stall(), at_moment()),
                       line("Transfering ...\r"), StopKind::Int, 150));
    // The closing lines: of a run that ends on its own, and after a stop.
    cases.push_back(
        at(no_block(), pipes("stderr", free_stall(), full()), call("dap_read_memory", 8, 300), StopKind::Hup, 0));
    Case twice =
        at(direct(), pipes("stdout stops", at_moment(), free_stall()), line("Transfering ...\r"), StopKind::Key, 0);
    twice.stop_at = call("dap_write_word", 20);
    twice.second = true;
    twice.second_stop = StopKind::Term;
    twice.second_after_ms = 300;
    cases.push_back(twice);
    // The search: with nothing stalled, and with standard error full from
    // the start.
    cases.push_back(at(quick(), none, call("dap_read_memory", 2), StopKind::Int, 0));
    cases.push_back(at(quick(), pipes("stderr", free_stall(), full()), line("Searching for RTT Control Block ... "),
                       StopKind::Term, 0));
    // Far more console text than the console holds back: from the reader
    // thread while standard output takes nothing (the log goes on), and from
    // a long search while standard error takes nothing.
    Case talk = at(chatty(), pipes("stdout", full(), free_stall()), log_went_on(chatty()), StopKind::Key, 0);
    talk.must_reach = true;
    cases.push_back(talk);
    cases.push_back(
        at(many_ranges(), pipes("stderr", free_stall(), full()), call("dap_read_memory", 4000), StopKind::Hup, 0));
    // A console the program cannot open again for itself: the search with
    // standard output full, and a terminal whose reader took a few bytes
    // while the library talks (the log goes on).
    cases.push_back(
        at(quick(), other_user(pipes("stdout", full(), free_stall())), call("dap_read_memory", 2), StopKind::Int, 0));
    cases.push_back(at(quick(), sockets("stdout+stderr", full(), full()), call("dap_open", 1), StopKind::Term, 0));
    Case little = at(chatty(), other_user(console("terminal room 100", ConsoleForm::Terminal, room(100))),
                     log_went_on(chatty()), StopKind::Hup, 0);
    little.must_reach = true;
    cases.push_back(little);
    return cases;
}

std::vector<Case> sweep(const std::string &reference_out) {
    std::vector<Case> cases;
    std::vector<Layout> layouts = from_start_layouts();
    std::vector<Layout> moments = at_moment_layouts();
    std::vector<Layout> all = layouts;
    all.push_back(free_layout());
    all.insert(all.end(), moments.begin(), moments.end());

    // 1. After each line the program prints, with standard output read
    // along (or read up to there). The stop kinds take turns so that every
    // line and every layout meets each of them.
    const std::vector<std::string> lines = {
        "\n",  // the default log name, the first line
        "Tapscribe (v1.1)\n",
        "DAPLink device confirmed successfully.\n",
        "Core idcode = ",
        "Connected to:\n",
        "  Capabilities: ",
        "Searching for RTT Control Block ... ",
        "found at 0x",
        "Selected RTT Channel description:\n",
        "  Size:  ",
        "Output file: : ",
        "Getting RTT data from target. Press any key to quit.\n",
        "Transfering ...\r",
        "Data written: ",
    };
    std::vector<Layout> readable;
    for (const Layout &l : all)
        if (stdout_readable(l)) readable.push_back(l);
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = 0; j < readable.size(); ++j) {
            cases.push_back(at(quick(), readable[j], line(lines[i]), kSignals[(i + j) % 3], 150));
            // The key, once the program has said that it waits for one.
            if (i + 3 >= lines.size()) cases.push_back(at(quick(), readable[j], line(lines[i]), StopKind::Key, 150));
        }

    // 2. At each call of the probe, whatever stalls (the record shows the
    // calls without the program's output).
    const std::vector<Trigger> calls = {
        // the probe's lines
        call("dap_init", 1),
        call("list_dap_devices", 1),
        call("dap_open", 1),
        call("dap_enable", 1),
        call("dap_info_get_ser_num", 1),
        // the search, then the control block and the channel's name
        call("dap_read_memory", 1),
        call("dap_read_memory", 3),
        call("dap_read_memory", 5),
        call("dap_read_memory", 7),
        // the first drain, then logging
        call("dap_read_word", 1),
        call("dap_read_word", 3),
        call("dap_write_word", 1),
        call("dap_write_word", 200),
    };
    for (size_t i = 0; i < calls.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j) {
            cases.push_back(at(quick(), all[j], calls[i], kSignals[(i + j) % 3], 150));
            if (i + 2 >= calls.size()) cases.push_back(at(quick(), all[j], calls[i], StopKind::Key, 150));
        }

    // 3. A sweep of times over a run whose every phase lasts.
    const uint64_t times[] = {0, 30, 100, 250, 450, 650, 850, 1100, 1500, 2000, 2500, 2850, 3200, 3600, 4500};
    std::vector<Layout> timed = layouts;
    timed.push_back(free_layout());
    for (size_t i = 0; i < std::size(times); ++i)
        for (size_t j = 0; j < timed.size(); ++j)
            cases.push_back(at(slow(), timed[j], at_time(times[i]), kSignals[(i + j) % 3], 0));

    // 4. Room for the first bytes only: standard output takes each line
    // end, one byte less and one more; the log takes its header or part of
    // it, part of the first block, or some pages; standard error part of
    // its one line.
    std::set<size_t> rooms;
    size_t last = reference_out.find("Transfering ...\r");
    if (last != std::string::npos) last += 16;
    for (size_t i = 0; i < reference_out.size() && i < last; ++i)
        if (reference_out[i] == '\n' || reference_out[i] == '\r') rooms.insert({i, i + 1, i + 2});
    size_t turn = 0;
    for (size_t k : rooms)
        cases.push_back(at(direct(), pipes("stdout room " + std::to_string(k), room(k), free_stall()), settled(400),
                           kSignals[turn++ % 3], 0));
    for (const Setup *s : {&direct(), &big_first_block()})
        for (size_t k : {1, 12, 23, 24, 25, 100, 1000, 4095, 4096, 4097, 30000, 65535})
            cases.push_back(at(*s, pipes("log room " + std::to_string(k), free_stall(), free_stall(), room(k)),
                               settled(400), kSignals[turn++ % 3], 0));
    for (size_t k : {1, 5, 10, 11})
        cases.push_back(at(no_block(), pipes("stderr room " + std::to_string(k), free_stall(), room(k)),
                           call("dap_read_memory", 8, 300), kSignals[turn++ % 3], 0));

    // 5. Only the console stalls once logging has begun: the log must go on.
    const std::vector<Layout> consoles = {
        pipes("stdout", full(), free_stall()),
        pipes("stdout+stderr", full(), full()),
        pipes("stderr", free_stall(), full()),
        console("2>&1", ConsoleForm::Combined, full()),
        console("terminal", ConsoleForm::Terminal, full()),
        pipes("stdout stops", at_moment(), free_stall()),
        console("2>&1 stops", ConsoleForm::Combined, at_moment()),
        console("terminal stops", ConsoleForm::Terminal, at_moment()),
    };
    for (const Layout &l : consoles)
        for (StopKind k : kAll) {
            Case c = at(direct(), l, log_went_on(direct()), k, 0);
            c.stall_at = line("Transfering ...\r");
            c.must_reach = true;
            cases.push_back(c);
        }

    // 6. The closing lines: of runs that end on their own (no control
    // block, no probe), and after a first stop, a second one.
    const std::vector<Layout> closing = {
        free_layout(),
        pipes("stdout", full(), free_stall()),
        pipes("stderr", free_stall(), full()),
        pipes("stdout+stderr", full(), full()),
        console("2>&1", ConsoleForm::Combined, full()),
        console("terminal", ConsoleForm::Terminal, full()),
    };
    for (size_t j = 0; j < closing.size(); ++j) {
        cases.push_back(at(no_block(), closing[j], call("dap_read_memory", 8, 300), kSignals[j % 3], 0));
        cases.push_back(at(no_probe(), closing[j], call("list_dap_devices", 1, 300), kSignals[(j + 1) % 3], 0));
    }
    const std::vector<Layout> twice = {
        free_layout(),
        pipes("stdout", full(), free_stall()),
        pipes("stdout stops", at_moment(), free_stall()),
        console("2>&1", ConsoleForm::Combined, full()),
        console("terminal", ConsoleForm::Terminal, full()),
        pipes("stdout+stderr+log", full(), full(), full()),
        pipes("log", free_stall(), free_stall(), full()),
        pipes("log stops", free_stall(), free_stall(), at_moment()),
    };
    const std::pair<StopKind, StopKind> pairs[] = {
        {StopKind::Key, StopKind::Term}, {StopKind::Int, StopKind::Int}, {StopKind::Term, StopKind::Hup}};
    for (const Layout &l : twice)
        for (const auto &p : pairs) {
            Case c = at(direct(), l, call("dap_write_word", 1), p.first, 0);
            c.stop_at = call("dap_write_word", 20);
            c.second = true;
            c.second_stop = p.second;
            c.second_after_ms = 300;
            cases.push_back(c);
        }

    // 7. A channel that sends nothing: the first block waits for data.
    const std::vector<Layout> quiet = {free_layout(), pipes("stdout", full(), free_stall()),
                                       pipes("log", free_stall(), free_stall(), full()),
                                       console("terminal", ConsoleForm::Terminal, full())};
    for (size_t j = 0; j < quiet.size(); ++j)
        for (StopKind k : kSignals) cases.push_back(at(silent(), quiet[j], call("dap_read_word", 50), k, 0));

    // 8. Far more console text than the console holds back: a library
    // that talks at every call of the reader (and once at length on the main
    // thread), a search that writes a line on standard error for each of
    // 9000 ranges. Stopped while the text pours out, and once the log has
    // gone on (which it must while only the console stalls).
    const std::vector<Layout> talk = {
        free_layout(),
        pipes("stdout", full(), free_stall()),
        pipes("stderr", free_stall(), full()),
        pipes("stdout+stderr", full(), full()),
        console("2>&1", ConsoleForm::Combined, full()),
        console("terminal", ConsoleForm::Terminal, full()),
        pipes("stdout stops", at_moment(), free_stall()),
        pipes("stderr stops", free_stall(), at_moment()),
        console("terminal stops", ConsoleForm::Terminal, at_moment()),
    };
    for (const Setup *s : {&chatty(), &many_ranges()}) {
        const bool reader_talks = s == &chatty();
        const Trigger pouring = reader_talks ? call("dap_read_word", 500) : call("dap_read_memory", 4000);
        for (size_t j = 0; j < talk.size(); ++j) {
            cases.push_back(at(*s, talk[j], pouring, kSignals[j % 3], 0));
            Case on = at(*s, talk[j], log_went_on(*s), kAll[j % 4], 0);
            // The streams that stop, stop before the text pours out.
            on.stall_at = call("dap_read_memory", 1);
            on.must_reach = true;
            cases.push_back(on);
        }
    }

    // 9. A console of another user, which the program cannot open again for
    // a way of its own: at each line and at the calls of every phase, once
    // the log has gone on, while the library talks, and at the closing.
    const std::vector<Layout> apart = {
        other_user(free_layout()),
        other_user(pipes("stdout", full(), free_stall())),
        other_user(pipes("stderr", free_stall(), full())),
        other_user(console("2>&1", ConsoleForm::Combined, full())),
        other_user(console("terminal", ConsoleForm::Terminal, full())),
        other_user(pipes("stdout stops", at_moment(), free_stall())),
        other_user(console("2>&1 stops", ConsoleForm::Combined, at_moment())),
        other_user(console("terminal stops", ConsoleForm::Terminal, at_moment())),
        other_user(console("terminal+log", ConsoleForm::Terminal, full(), full())),
    };
    for (size_t j = 0; j < apart.size(); ++j) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (stdout_readable(apart[j]))
                cases.push_back(at(quick(), apart[j], line(lines[i]),
                                   i + 3 >= lines.size() ? StopKind::Key : kSignals[(i + j) % 3], 150));
        for (size_t i = 0; i < calls.size(); ++i)
            cases.push_back(at(quick(), apart[j], calls[i], kSignals[(i + j) % 3], 150));
        if (apart[j].log_stall.kind == StallKind::Free) {
            Case on = at(direct(), apart[j], log_went_on(direct()), kAll[j % 4], 0);
            on.stall_at = line("Transfering ...\r");
            on.must_reach = true;
            cases.push_back(on);
            Case talk = at(chatty(), apart[j], log_went_on(chatty()), kAll[(j + 1) % 4], 0);
            talk.stall_at = call("dap_read_memory", 1);
            talk.must_reach = true;
            cases.push_back(talk);
        }
        cases.push_back(at(chatty(), apart[j], call("dap_read_word", 500), kSignals[j % 3], 0));
        cases.push_back(at(many_ranges(), apart[j], call("dap_read_memory", 4000), kSignals[(j + 1) % 3], 0));
        cases.push_back(at(no_block(), apart[j], call("dap_read_memory", 8, 300), kSignals[(j + 2) % 3], 0));
    }

    // 10. A terminal whose reader took a few bytes and stopped: room for
    // fewer bytes than a line or a piece, or for a little more than a page;
    // the program's own way into it, and another user's terminal.
    for (size_t k : {1, 2, 100, 1000, 3000, 4095, 4097, 20000})
        for (bool apart_user : {false, true}) {
            Layout l = console("terminal room " + std::to_string(k), ConsoleForm::Terminal, room(k));
            if (apart_user) l = other_user(l);
            cases.push_back(at(quick(), l, call("dap_read_memory", 3), kSignals[k % 3], 0));
            cases.push_back(at(direct(), l, call("dap_write_word", 200), kSignals[(k + 1) % 3], 0));
            Case talk = at(chatty(), l, log_went_on(chatty()), kAll[k % 4], 0);
            talk.must_reach = true;
            cases.push_back(talk);
            cases.push_back(at(no_block(), l, call("dap_read_memory", 8, 300), kSignals[(k + 2) % 3], 0));
        }

    // 11. Standard output and standard error on stream sockets, which the
    // program cannot open again for itself: at each line and call, once the
    // log has gone on, while the text pours out, and at the closing.
    const std::vector<Layout> socket_layouts = {
        sockets("none", free_stall(), free_stall()),
        sockets("stdout", full(), free_stall()),
        sockets("stderr", free_stall(), full()),
        sockets("stdout+stderr", full(), full()),
        sockets("stdout stops", at_moment(), free_stall()),
        sockets("stderr stops", free_stall(), at_moment()),
    };
    for (size_t j = 0; j < socket_layouts.size(); ++j) {
        const Layout &l = socket_layouts[j];
        if (stdout_readable(l))
            for (size_t i = 0; i < lines.size(); ++i)
                cases.push_back(
                    at(quick(), l, line(lines[i]), i + 3 >= lines.size() ? StopKind::Key : kSignals[(i + j) % 3], 150));
        for (size_t i = 0; i < calls.size(); ++i) cases.push_back(at(quick(), l, calls[i], kSignals[(i + j) % 3], 150));
        for (const Setup *s : {&direct(), &chatty()}) {
            Case on = at(*s, l, log_went_on(*s), kAll[j % 4], 0);
            on.stall_at = call("dap_read_memory", 1);
            on.must_reach = true;
            cases.push_back(on);
        }
        cases.push_back(at(chatty(), l, call("dap_read_word", 500), kSignals[j % 3], 0));
        cases.push_back(at(many_ranges(), l, call("dap_read_memory", 4000), kSignals[(j + 1) % 3], 0));
        cases.push_back(at(no_block(), l, call("dap_read_memory", 8, 300), kSignals[(j + 2) % 3], 0));
        cases.push_back(at(no_probe(), l, call("list_dap_devices", 1, 300), kSignals[j % 3], 0));
    }

    // 12. A probe call that takes long, up to 10 s, with the stop inside it.
    std::vector<Case> slow = slow_calls();
    cases.insert(cases.end(), slow.begin(), slow.end());
    return cases;
}

}  // namespace stopgen
