#include "stop_rule.h"

#include <cctype>
#include <cstdio>

#include "child.h"

namespace stopgen {
namespace {

const char kMagic[] = "\xFF\x54\xFF\x52\xFF\x41\xFF\x01";

std::string streams_of(const Layout &l) {
    std::vector<std::string> parts;
    if (l.out.stalled())
        parts.push_back(l.console == ConsoleForm::Terminal   ? "terminal"
                        : l.console == ConsoleForm::Combined ? "stdout+stderr"
                                                             : "stdout");
    if (separate_streams(l.console) && l.err.stalled()) parts.push_back("stderr");
    if (l.log_stall.stalled()) parts.push_back("log");
    if (parts.empty()) return "none";
    std::string s = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) s += "+" + parts[i];
    return s;
}

// "stdout room 54" -> "stdout room".
std::string without_count(const std::string &s) {
    size_t end = s.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(s[end - 1]))) --end;
    return end < s.size() && end > 0 && s[end - 1] == ' ' ? s.substr(0, end - 1) : s;
}

bool whole_header(const std::string &log) {
    if (log.size() < 24 || log.compare(0, 8, kMagic, 8) != 0) return false;
    for (size_t i = 8; i < 24; i += 2)
        if (uint8_t(log[i]) != 0xFF) return false;
    return true;
}

std::string lower(std::string s) {
    for (char &ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// A line of `text` that tells how much console text was left out: it names
// the console stream and gives a number.
bool tells_dropped_text(const std::string &text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = lower(text.substr(start, end - start));
        bool names = line.find("standard output") != std::string::npos || line.find("stdout") != std::string::npos ||
                     line.find("console") != std::string::npos;
        bool counts = false;
        for (char ch : line) counts = counts || std::isdigit(static_cast<unsigned char>(ch));
        if (names && counts) return true;
        start = end + 1;
    }
    return false;
}

void add(Verdict &v, const std::string &kind, const std::string &what) {
    v.kinds.push_back(kind);
    v.broken.push_back(what);
}

std::string figure(const char *format, unsigned long long a, unsigned long long b = 0, unsigned long long c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

std::string phase_of(const Case &c, const Outcome &o) {
    if (o.ended_before_stop) return "ended before the stop";
    // The second stop comes while the first one's closing lines are written.
    if (c.second && o.reached) return "closing lines";
    const RecordFigures &r = o.at_stop;
    // A run that ends on its own: past its search, or told of no probe.
    if (c.setup->search_reads == 0 && r.valid &&
        (r.get("dap_open") == 0 ? r.get("list_dap_devices") >= 1 : r.get("dap_read_memory") >= 8))
        return "closing lines";
    if (!r.valid || r.get("dap_init") == 0) return "start";
    if (r.get("dap_read_memory") == 0) return "probe lines";
    if (r.get("dap_read_memory") <= c.setup->search_reads && r.get("dap_read_word") == 0) return "search";
    if (r.get("dap_read_word") == 0) return "channel description";
    // The first drain hands its block back and writes the header; until
    // then (and while no log can be watched) it is the first block.
    if (r.get("dap_write_word") == 0 || (o.log_seen && o.log_at_stop < 24)) return "first block";
    return "logging";
}

Verdict judge(const Case &c, const Outcome &o) {
    Verdict v;
    v.phase = phase_of(c, o);
    v.streams = streams_of(c.layout);
    v.form = without_count(c.layout.name);

    // It ends within a second of the stop.
    v.slow = c.setup->slow_text();
    if (o.stopped && !o.ended)
        add(v, "not ended",
            figure("still running %llu s after the stop (killed)", (unsigned long long)kill_after_seconds(c)));
    else if (o.stopped && o.seconds > kWithinSeconds)
        add(v, "late",
            figure("ended %llu.%02llu s after the stop", (unsigned long long)o.seconds,
                   (unsigned long long)(o.seconds * 100) % 100));

    // With only the console stalled, the log went on.
    if (c.must_reach && !o.reached) {
        if (o.log_at_stop < 24)
            add(v, "logging stopped", "no log was begun while the console took nothing");
        else
            add(v, "logging stopped",
                figure("the log stopped at %llu bytes while the console took nothing (the stream gives %llu in 2.5 s)",
                       o.log_at_stop, c.stop_at.count));
    }

    // No byte the target released is lost: the log is its header and the
    // stream from its start, exactly as far as RdOff went.
    const RecordFigures &end = o.at_end;
    uint64_t passed = end.valid ? end.get("released") - end.get("unread") : 0;
    bool log_stalled = c.layout.log_stall.stalled();
    if (!o.log_made || o.log.empty()) {
        if (passed > 0)
            add(v, "lost", figure("no log, but RdOff passed %llu bytes", passed));
        else if (o.log_made && !log_stalled)
            add(v, "header", "the log file is empty: no header");
    } else if (!whole_header(o.log)) {
        if (!log_stalled || passed > 0)
            add(v, "header", figure("the log's header is not whole (%llu bytes)", o.log.size()));
    } else {
        uint64_t channel = o.log.size() - 24;
        uint64_t same = counter_prefix(o.log);
        uint64_t first = header_word(o.log, 16);
        if (same < channel)
            add(v, "not the stream",
                figure("the log is not the stream from its start: byte %llu of %llu differs", same, channel));
        if (first > channel && !log_stalled)
            add(v, "header", figure("the header's first block has %llu bytes, the log holds %llu", first, channel));
        if (channel < passed)
            add(v, "lost",
                figure("RdOff passed %llu bytes, the log holds %llu: %llu lost", passed, channel, passed - channel));
        // A stop during a slow RdOff write: the block is in the log (it goes
        // there before its RdOff goes back), the write is left to finish
        // in the background, and the next run logs the block again. Nothing
        // is lost.
        else if (channel > passed && c.setup->slow_call != "dap_write_word")
            add(v, "surplus",
                figure("the log holds %llu bytes, RdOff passed %llu: %llu still count as unread", channel, passed,
                       channel - passed));
    }

    // Console text that could not be written is counted, and the end says
    // how much: checked where standard error is free to say it.
    bool out_took_nothing =
        separate_streams(c.layout.console) &&
        ((c.layout.out.kind == StallKind::Room && c.layout.out.room == 0) || c.layout.out.kind == StallKind::AtMoment);
    if (out_took_nothing && !c.layout.err.stalled() && o.stopped && o.ended && o.signal == 0 &&
        !tells_dropped_text(o.err.substr(std::min(o.err_at_stop, o.err.size()))))
        add(v, "drop untold", "standard error does not tell how much console text was left out");
    return v;
}

}  // namespace stopgen
