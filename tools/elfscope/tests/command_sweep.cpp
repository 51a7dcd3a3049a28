/*
 * Runs each dump command of the tool in this process on damaged copies of the test captures and
 * checks one rule: a damaged capture may exit 0 only with the output of the capture it was made
 * from. DumpCommands writes each capture to a temporary file, parses the command's words as
 * options, loads the bundle and application once per load kind and runs the command's checks with
 * stdout captured. The helpers split a capture into lines, find its data records and damage it in
 * three forms: cut short, noisy lines, or data words changed with checksums kept. CaptureSweep
 * runs one capture and one variant through those forms in order, and the sweep functions gather
 * the results into a SweepReport that describe turns into text.
 */
#include "command_sweep.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>

#include "call_stack.h"
#include "dump_file.h"
#include "dump_setup.h"
#include "function_db.h"
#include "heap_check.h"
#include "history.h"
#include "log.h"
#include "mem.h"
#include "options.h"
#include "os_queues.h"
#include "source_index.h"
#include "task_check.h"
#include "test_support.h"
#include "text_util.h"

using namespace elfscope;

namespace elfscope_test {

// Joins the command and its flags with single spaces, e.g. "check-task +call_stack +mem"; this
// name selects variants in a SweepSize and keys the tallies.
std::string CommandVariant::Name() const {
    std::string name = command;
    for (const std::string& flag : flags) name += " " + flag;
    return name;
}

// The order here is the order in which the sweep runs the variants for each capture.
std::vector<CommandVariant> dump_command_variants() {
    return {{"call-stack", {}},
            {"call-stack", {"+mem"}},
            {"history", {}},
            {"bt-isr-history", {}},
            {"check-heap", {}},
            {"check-heap", {"+mem"}},
            {"check-task", {}},
            {"check-task", {"+call_stack"}},
            {"check-task", {"+call_stack", "+mem"}},
            {"check-host-queue", {}},
            {"check-os-timer", {}}};
}

// Every command is given the application; each loads it as its set-up does:
// call-stack and check-heap without its variables, history, check-task and
// check-os-timer with them, bt-isr-history and check-host-queue not at all.
struct DumpCommands::Loaded {
    // Indexes dbs and sources, so the three values must stay 0, 1 and 2 in this order.
    enum Kind { Bundle, Code, Variables };

    Firmware firmware;
    TempDir dir;
    // One file per Loaded, overwritten by every Run.
    std::string path = dir / "dump.txt";
    // Null until Db first loads that kind; after that it is reused for every later run of a
    // command of the same kind.
    std::unique_ptr<FunctionDb> dbs[3];
    std::unique_ptr<SourceIndex> sources[3];

    // The words in order: the three -bundle words, the database, the application, the variant's
    // flags, then the dump file.
    std::vector<std::string> Words(const CommandVariant& v) const {
        std::vector<std::string> words = {"-bundle", firmware.series, firmware.variant, firmware.version,
                                          "-db",     firmware.database, "-app", firmware.app};
        words.insert(words.end(), v.flags.begin(), v.flags.end());
        words.insert(words.end(), {"-dump", path});
        return words;
    }

    // dump_required is set before parsing so that a missing -dump is refused. The argv pointers
    // point into words, which lives until the end of this method. The parser's own output is
    // captured, so it never reaches a run's output.
    Options Parse(const CommandVariant& v) const {
        std::vector<std::string> words = Words(v);
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        Options opts;
        opts.dump_required = true;
        bool parsed = false;
        capture_stdout([&] { parsed = opts.Parse(static_cast<int>(argv.size()), argv.data()); });
        if (!parsed) throw std::runtime_error("the sweep's options were refused: " + v.Name());
        return opts;
    }

    // Memoizes by kind. Bundle loads only the bundle and prefetches sources for an empty path.
    // Code also loads the application; Variables loads it with the last LoadApp argument true and
    // sets the series first. A failed load throws and caches nothing, so the next call tries
    // again. Moving the unique_ptr leaves the FunctionDb at the same address, so the index built
    // over *db still sees the object that gets cached.
    FunctionDb& Db(Kind kind, const Options& opts) {
        if (dbs[kind] != nullptr) return *dbs[kind];
        auto db = std::make_unique<FunctionDb>();
        auto index = std::make_unique<SourceIndex>(*db);
        bool loaded = false;
        capture_stdout([&] {
            if (kind == Variables) db->series = opts.series;
            // The && stops at a failed bundle load, and Bundle never reaches LoadApp.
            loaded = db->LoadBundle(opts.bundle_id, opts.database_path, opts.name_file) &&
                     (kind == Bundle || db->LoadApp(opts.app_path, false, kind == Variables));
            index->Prefetch(kind == Bundle ? std::string() : opts.app_path);
        });
        if (!loaded) throw std::runtime_error("cannot load " + opts.bundle_id + " and " + opts.app_path);
        dbs[kind] = std::move(db);
        sources[kind] = std::move(index);
        return *dbs[kind];
    }

    // Any command not listed, e.g. "history", falls to Variables.
    static Kind KindOf(const std::string& command) {
        return command == "bt-isr-history" || command == "check-host-queue" ? Bundle
               : command == "call-stack" || command == "check-heap"       ? Code
                                                                          : Variables;
    }

    // The command's checks after its set-up, with the exit code as main gives it.
    int Examine(const CommandVariant& v, const Options& opts, const RegisterSet& dump_regs) {
        const std::string& c = v.command;
        Kind kind = KindOf(c);
        FunctionDb& db = *dbs[kind];
        SourceIndex& index = *sources[kind];
        try {
            if (c == "call-stack") {
                WalkContext ctx{db, index, opts.memory_wanted, ""};
                walk_call_stack(ctx, walk_registers(opts, dump_regs), opts.lr, opts.lr_automatic);
            } else if (c == "history") {
                run_history(db, opts);
            } else if (c == "bt-isr-history") {
                run_bt_isr_history(db);
            } else if (c == "check-heap") {
                check_freertos_heap(db, opts);
                check_ll_heap(db, opts);
            } else if (c == "check-task") {
                TaskCheck check{db, opts, index, {}, 0, 0};
                check_tasks(check);
            } else if (c == "check-host-queue") {
                check_host_queue(db, opts);
            } else if (c == "check-os-timer") {
                check_timer_queue(db, opts);
            } else {
                throw std::runtime_error("no dump command: " + c);
            }
            // The exit code comes from dump_command_result once the checks have returned.
            return dump_command_result();
        } catch (const MemAccessException& e) {
            LOG_ERR("Exception occurred: %s", e.what());
            // Run masks this to 255, as a shell would see it.
            return -1;
        }
    }
};

// Only the firmware is kept here; nothing is loaded until the first Run.
DumpCommands::DumpCommands(const Firmware& firmware) : loaded_(std::make_unique<Loaded>()) {
    loaded_->firmware = firmware;
}

DumpCommands::~DumpCommands() = default;

Outcome DumpCommands::Run(const CommandVariant& variant, const std::string& dump_text) {
    Loaded& l = *loaded_;
    // The capture is written before parsing, because the -dump word names this file.
    write_file(l.path, dump_text);
    Options opts = l.Parse(variant);
    // The bundle and the application first, so that their lines stay out of the output.
    l.Db(Loaded::KindOf(variant.command), opts);
    // Resets the shared memory image so that a run never sees memory loaded by an earlier capture.
    mem().Reset();
    // The durations leave their precision on the stream for the run.
    std::cout.precision(6);
    std::cout.unsetf(std::ios::floatfield);
    RegisterSet dump_regs;
    bool loaded = false;
    // The loader's lines are captured and dropped; Outcome.out holds only what the checks print.
    capture_stdout([&] { loaded = load_command_dumps(opts, dump_regs); });
    Outcome outcome;
    if (!loaded) {
        // Masked to 0..255 like a shell exit code; out stays empty and refused marks that the
        // checks never ran.
        outcome.exit_code = kDumpUnreadable & 0xFF;
        outcome.refused = true;
        return outcome;
    }
    // Only Examine's output is kept, and its exit code is masked to 0..255 as well.
    outcome.out = capture_stdout([&] { outcome.exit_code = l.Examine(variant, opts, dump_regs) & 0xFF; });
    return outcome;
}

// Each line keeps its line end, so joining every line gives the text back unchanged.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    for_each_line(text, 0, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// A count beyond the number of lines is clamped, and a count of 0 gives an empty string;
// join_lines(lines, n) is the capture cut after its first n lines.
std::string join_lines(const std::vector<std::string>& lines, size_t count) {
    std::string text;
    for (size_t i = 0; i < std::min(count, lines.size()); ++i) text += lines[i];
    return text;
}

namespace {

// The bytes of a sound record line (its ':' first, its line end aside).
std::optional<std::vector<uint8_t>> record_bytes(std::string_view line) {
    // A sound line is ':' followed by pairs of hex digits, so its length is odd; 11 characters is
    // the shortest: count, two address bytes, type and checksum, with no data.
    line = strip_line_end(line);
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t sum = 0;
    for (size_t i = 1; i < line.size(); i += 2) {
        // The odd length guarantees that line[i + 1] exists here.
        if (!is_hex(line[i]) || !is_hex(line[i + 1])) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(read_hex_u32(line.substr(i, 2))));
        sum = static_cast<uint8_t>(sum + bytes.back());
    }
    // The bytes must sum to 0 modulo 256, and the count byte plus the five fixed bytes must equal
    // the length; e.g. a count of 4 needs 9 bytes, which is 19 characters after the ':'.
    if (sum != 0 || bytes[0] + 5u != bytes.size()) return std::nullopt;
    return bytes;
}

// Writes each byte as two upper-case hex digits; digits holds the two digits and the terminating
// NUL.
std::string record_text(const std::vector<uint8_t>& bytes, std::string_view line_end) {
    std::string text = ":";
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text + std::string(line_end);
}

// Whatever strip_line_end removed, or an empty view when the line has no ending.
std::string_view line_end_of(std::string_view line) { return line.substr(strip_line_end(line).size()); }

}  // namespace

// Keeps sound records of type 0 with at least 4 data bytes; words counts whole 32-bit words, so 10
// data bytes give 2 words and the last 2 bytes belong to none. line is the index into lines.
std::vector<RecordLine> data_records(const std::vector<std::string>& lines) {
    std::vector<RecordLine> records;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto bytes = record_bytes(lines[i]);
        if (bytes && (*bytes)[3] == 0 && (*bytes)[0] >= 4) records.push_back({i, (*bytes)[0] / 4u});
    }
    return records;
}

// Every w.line must be a sound record and w.word below its word count, since the optional is
// dereferenced unchecked. A word's bytes start after the count, address and type bytes and are
// read little-endian; e.g. FC FF FF FF is 0xFFFFFFFC, which wraps to 0 after adding 4. The
// checksum is then set to minus the sum of the other bytes, so the line sums to 0 again. A word
// listed twice gains 8, because each pass rereads the line.
std::string with_changed_words(std::vector<std::string> lines, const std::vector<WordAt>& words) {
    for (const WordAt& w : words) {
        std::string& line = lines[w.line];
        std::vector<uint8_t> bytes = *record_bytes(line);
        // Byte 4 is the first data byte, after the count, two address bytes and the type.
        size_t at = 4 + 4 * w.word;
        uint32_t value = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
        value += 4;
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        bytes.back() = static_cast<uint8_t>(-sum);
        line = record_text(bytes, line_end_of(line));
    }
    return join_lines(lines, lines.size());
}

// The damage depends only on the seed, so a failure can be reproduced from its description. The
// order of the pick calls fixes what a seed does: width, then position, then form.
std::string damage_line(std::vector<std::string>& lines, size_t index, uint32_t seed) {
    static const std::vector<std::string> kNoise = {
        "~",  "#", " ",  "G", "z", ":", "0", "7", "A", "f", "\r", "\t", std::string(1, '\0'), "\x80", "\xbe", "\xff",
        "\xef\xbf\xbd",   // U+FFFD, what a terminal saves for one byte it cannot show
        "\xc2\xba",       // a Windows-1252 character saved as UTF-8
        "\xc3\xa9", "\xe2\x80\x94"};
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Width counts noise pieces, not bytes, so a piece such as "\xe2\x80\x94" makes the inserted
    // text longer than width. shown gets each control or non-ASCII byte as \xNN, so the
    // description stays printable.
    auto noise = [&](size_t width, std::string& shown) {
        std::string text;
        for (size_t i = 0; i < width; ++i) text += kNoise[pick(kNoise.size())];
        for (unsigned char c : text) {
            char esc[8];
            std::snprintf(esc, sizeof esc, c < 0x20 || c >= 0x7f ? "\\x%02x" : "%c", c);
            shown += esc;
        }
        return text;
    };
    // at ranges over 0..body.size(), so text can also be inserted or cut at the very end; an erase
    // or replace at the end takes nothing out.
    auto one_form = [&](std::string& line) -> std::string {
        std::string body(strip_line_end(line));
        std::string end(line_end_of(line));
        size_t width = 1 + pick(4);
        size_t at = pick(body.size() + 1);
        std::string shown;
        switch (pick(6)) {
        case 0:
            body.insert(at, noise(width, shown));
            line = body + end;
            return "insert \"" + shown + "\" at " + std::to_string(at);
        case 1:
            body.erase(std::min(at, body.size()), width);
            line = body + end;
            return "delete " + std::to_string(width) + " at " + std::to_string(at);
        case 2:
            body.replace(std::min(at, body.size()), width, noise(width, shown));
            line = body + end;
            return "replace " + std::to_string(width) + " at " + std::to_string(at) + " by \"" + shown + "\"";
        case 3:
            // Dropping the line end makes this line run into the next one when the lines are
            // joined.
            line = body;
            return "line break lost";
        case 4:
            // Splits the body with a bare "\n"; the second half keeps the original line end.
            line = body.substr(0, at) + "\n" + body.substr(at) + end;
            return "line break at " + std::to_string(at);
        default:
            // The cut keeps the line end, so the following lines stay separate.
            line = body.substr(0, at) + end;
            return "cut at " + std::to_string(at);
        }
    };
    std::string what = one_form(lines[index]);
    // One in four lines takes a second form too.
    if (pick(4) == 0) what += ", then " + one_form(lines[index]);
    return what;
}

namespace {

// name is the key SweepSize.dumps selects by, and it appears in every failure's description.
struct TestDump {
    std::string name;
    Firmware firmware;
    std::string path;
};

// Six dumps: one per series read with its own application, and four call-stack captures that share
// one older bundle and database.
std::vector<TestDump> test_dumps() {
    std::vector<TestDump> dumps;
    for (std::string series : {"birche", "aldere"})
        dumps.push_back({series,
                         {series == "birche" ? "BirchE" : "AlderE", "typical", "v3.0.0", fixture("firmware/rtos.db"),
                          fixture("firmware/" + series + "/app_" + series + ".elf")},
                         fixture("firmware/" + series + "/dump.txt")});
    for (std::string variant : {"msp_basic", "psp_basic", "msp_extended", "psp_extended"})
        dumps.push_back({"callstack_" + variant,
                         {"BirchE", "typical", "v2.1.0", fixture("database.db"),
                          fixture("firmware/callstack_" + variant + ".elf")},
                         fixture("firmware/callstack_" + variant + ".txt")});
    return dumps;
}

template <typename T>
bool selected(const std::vector<std::string>& names, const T& name) {
    // An empty list selects everything.
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Blank lines aside.
std::string comparable(const std::string& out) {
    // A line counts as blank when nothing is left after its line end is stripped; kept lines keep
    // their ends, so "a\n\nb\n" and "a\nb\n" compare equal.
    std::string kept;
    for_each_line(out, 0, [&](std::string_view line) {
        if (!strip_line_end(line).empty()) kept += line;
    });
    return kept;
}

bool same(const Outcome& a, const Outcome& b) { return a.exit_code == b.exit_code && comparable(a.out) == comparable(b.out); }

// The sweep of one capture text for one command variant.
class CaptureSweep {
public:
    CaptureSweep(DumpCommands& commands, const CommandVariant& variant, const std::string& name,
                 const std::string& text, SweepReport& report)
        : commands_(commands), variant_(variant), name_(name), lines_(text_lines(text)), report_(report) {
        // The intact capture runs once, in the constructor, and becomes the baseline for every
        // check in this sweep.
        intact_ = Run(text);
    }

    // A damaged capture may exit 0 only with the intact capture's output.
    void Check(const std::string& form, const std::string& what, const Outcome& damaged, const Outcome& intact) {
        // A damaged run that exits non-zero never fails; one that exits 0 fails when its output,
        // blank lines aside, differs from the intact one. The failure keeps the output it had to
        // equal.
        ++report_.cases;
        bool failed = damaged.exit_code == 0 && comparable(damaged.out) != comparable(intact.out);
        auto& [cases, failures] = tally_[form];
        ++cases;
        if (!failed) return;
        ++failures;
        report_.failures.push_back({name_ + ", " + variant_.Name() + ": " + what, damaged, intact.out});
    }

    void Cuts(const std::vector<size_t>& points) {
        for (size_t cut : points) {
            cuts_[cut] = Run(join_lines(lines_, cut));
            Check("cut", "cut after line " + std::to_string(cut), cuts_[cut], intact_);
        }
    }

    void Noise(size_t every) {
        std::vector<RecordLine> records = data_records(lines_);
        // Damages records 0, every, 2·every and so on, each on a fresh copy of the intact lines.
        for (size_t i = 0; i < records.size(); i += every) {
            std::vector<std::string> lines = lines_;
            // The seed comes from the record's position in the list, so every rerun damages the
            // same records in the same way.
            std::string what = damage_line(lines, records[i].line, static_cast<uint32_t>(i * 7919 + 17));
            Check("noise", "line " + std::to_string(records[i].line + 1) + ": " + what,
                  Run(join_lines(lines, lines.size())), intact_);
        }
    }

    // Between two cut points, one word a check reads (or the fewest words
    // found together): changed with its checksum kept, the capture cut at
    // each earlier point may exit 0 only with the changed capture's output.
    void Words(size_t segments) {
        // Segment k runs from cut point k up to the next point, or to the end of the capture. A
        // segment whose changed words leave the outcome as it was is skipped and does not use up
        // segments. A capture cut at or before the segment's start holds none of its words, so
        // exiting 0 with output other than the changed capture's would give a result that those
        // unread words decide.
        std::vector<size_t> points;
        for (const auto& [cut, outcome] : cuts_) points.push_back(cut);
        std::vector<RecordLine> records = data_records(lines_);
        for (size_t k = 0; k < points.size() && segments > 0; ++k) {
            size_t end = k + 1 < points.size() ? points[k + 1] : lines_.size();
            std::vector<WordAt> words;
            for (const RecordLine& r : records)
                if (r.line >= points[k] && r.line < end)
                    for (size_t w = 0; w < r.words; ++w) words.push_back({r.line, w});
            if (words.empty() || same(Changed(words), intact_)) continue;
            --segments;
            std::vector<WordAt> found = Narrow(words);
            Outcome changed = Changed(found);
            std::string what = "word " + std::to_string(found[0].word) + " of line " + std::to_string(found[0].line + 1) +
                               (found.size() > 1 ? " and " + std::to_string(found.size() - 1) + " more" : "") +
                               " changed, ";
            // j runs up to k: the cut at points[k] itself stops just before the segment's first
            // line.
            for (size_t j = 0; j <= k; ++j)
                Check("word", what + "cut after line " + std::to_string(points[j]), cuts_[points[j]], changed);
        }
    }

    // Adds this sweep's counts under "form / variant", e.g. "cut / check-heap +mem", so the same
    // form of different captures adds up in one row.
    void Tally(std::map<std::string, std::pair<size_t, size_t>>& tally) const {
        for (const auto& [form, counts] : tally_) {
            auto& [cases, failures] = tally[form + " / " + variant_.Name()];
            cases += counts.first;
            failures += counts.second;
        }
    }

private:
    // Every command run is counted in the report, the baseline and the narrowing runs included.
    Outcome Run(const std::string& text) {
        ++report_.runs;
        return commands_.Run(variant_, text);
    }
    Outcome Changed(const std::vector<WordAt>& words) { return Run(with_changed_words(lines_, words)); }

    // Halves the set while one half alone still changes the outcome, e.g. 8 words, then 4, 2 and
    // 1, at up to two runs a round. It stops with more than one word when only words from both
    // halves together make the difference. words must not be empty, as Words reads found[0].
    std::vector<WordAt> Narrow(std::vector<WordAt> words) {
        while (words.size() > 1) {
            std::vector<WordAt> first(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(words.size() / 2));
            std::vector<WordAt> second(words.begin() + static_cast<std::ptrdiff_t>(words.size() / 2), words.end());
            if (!same(Changed(first), intact_))
                words = first;
            else if (!same(Changed(second), intact_))
                words = second;
            else
                break;
        }
        return words;
    }

    DumpCommands& commands_;
    // A reference: the variant must outlive the sweep.
    const CommandVariant& variant_;
    std::string name_;
    std::vector<std::string> lines_;
    SweepReport& report_;
    Outcome intact_;
    // Ordered, so Words gets the cut points back in ascending order.
    std::map<size_t, Outcome> cuts_;
    // form to (cases, failures).
    std::map<std::string, std::pair<size_t, size_t>> tally_;
};

void add_tally(SweepReport& report, const std::map<std::string, std::pair<size_t, size_t>>& tally) {
    for (const auto& [key, counts] : tally) {
        char line[160];
        // One fixed-width line per key in key order; the buffer cuts a line at 159 characters.
        std::snprintf(line, sizeof line, "%-42s %7zu cases %6zu failed", key.c_str(), counts.first, counts.second);
        report.tally.push_back(line);
    }
}

}  // namespace

SweepReport sweep_damaged_captures(const SweepSize& size) {
    SweepReport report;
    std::map<std::string, std::pair<size_t, size_t>> tally;
    for (const TestDump& dump : test_dumps()) {
        if (!selected(size.dumps, dump.name)) continue;
        // One DumpCommands per dump, so its databases load once for both texts and all the
        // variants.
        DumpCommands commands(dump.firmware);
        std::string intact = read_file(dump.path);
        std::vector<std::pair<std::string, std::string>> texts = {{dump.name, intact}};
        if (size.zero_records_left_out) texts.push_back({dump.name + " without zero records", without_zero_records(intact)});
        for (const auto& [name, text] : texts) {
            size_t line_count = text_lines(text).size();
            std::vector<size_t> points;
            // E.g. 30 lines with cut_every 13 give 13 and 26; an extra cut 5 makes 5, 13, 26, and
            // points at or beyond the line count are dropped.
            for (size_t cut = size.cut_every; cut < line_count; cut += size.cut_every) points.push_back(cut);
            for (size_t cut : size.extra_cuts)
                if (cut < line_count) points.push_back(cut);
            std::sort(points.begin(), points.end());
            points.erase(std::unique(points.begin(), points.end()), points.end());
            for (const CommandVariant& variant : dump_command_variants()) {
                if (!selected(size.variants, variant.Name())) continue;
                CaptureSweep sweep(commands, variant, name, text, report);
                sweep.Cuts(points);
                sweep.Noise(size.damage_every);
                sweep.Words(size.word_segments);
                sweep.Tally(tally);
            }
        }
    }
    add_tally(report, tally);
    return report;
}

SweepReport sweep_wrong_applications(const std::vector<std::string>& dumps, const std::vector<std::string>& apps) {
    SweepReport report;
    std::map<std::string, std::pair<size_t, size_t>> tally;
    // Only the variants that walk a call stack are run against other applications.
    const std::vector<CommandVariant> walks = {
        {"call-stack", {}}, {"call-stack", {"+mem"}}, {"check-task", {"+call_stack"}}};
    for (const TestDump& dump : test_dumps()) {
        if (!selected(dumps, dump.name)) continue;
        std::string text = read_file(dump.path);
        for (const std::string& app : apps) {
            // The dump's own application is skipped, so each remaining pair runs against a foreign
            // application.
            if (fixture(app) == dump.firmware.app) continue;
            Firmware firmware = dump.firmware;
            firmware.app = fixture(app);
            // A new DumpCommands for each application, since the loaded databases hold that
            // application.
            DumpCommands commands(firmware);
            for (const CommandVariant& walk : walks) {
                Outcome o = commands.Run(walk, text);
                ++report.runs;
                ++report.cases;
                auto& [cases, failures] = tally["wrong application / " + walk.Name()];
                ++cases;
                // Only a run that exits 0 and prints "(done)" counts as a failure, and its
                // expected output is empty, so describe prints no expected section for it.
                if (o.exit_code == 0 && o.out.find("(done)") != std::string::npos) {
                    ++failures;
                    report.failures.push_back({dump.name + " with " + app + ", " + walk.Name(), o, ""});
                }
            }
        }
    }
    add_tally(report, tally);
    return report;
}

std::string describe(const SweepReport& report, size_t shown) {
    std::string text;
    std::map<std::string, size_t> shown_by_form;
    for (const SweepFailure& f : report.failures) {
        // The form is what follows the command's name.
        std::string form = f.what.substr(0, f.what.find(':'));
        // At most shown failures per key are printed; a shown of 0 prints none but still gives the
        // totals and the tally.
        if (shown_by_form[form]++ >= shown) continue;
        text += "--- " + f.what + " (exit " + std::to_string(f.outcome.exit_code) + ")\n" + plain(f.outcome.out);
        if (!f.expected.empty()) text += "--- expected:\n" + plain(f.expected);
    }
    char head[128];
    std::snprintf(head, sizeof head, "%zu runs, %zu cases, %zu failed\n", report.runs, report.cases,
                  report.failures.size());
    text += head;
    for (const std::string& line : report.tally) text += line + "\n";
    return text;
}

}  // namespace elfscope_test
