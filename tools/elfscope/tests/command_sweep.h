// The command-level damage sweep: every dump command of the tool run on
// damaged captures of the test dumps, with one rule over all of them: a
// damaged capture may exit 0 only with the intact capture's output. The
// commands run in this process on a database loaded once per firmware, so
// that thousands of captures take minutes, not hours.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace elfscope_test {

// The output after the dumps were loaded (lines about loading, "bad hex
// line" and the loader's other lines aside), and the exit code as the shell
// sees it.
struct Outcome {
    int exit_code = 0;
    std::string out;
    bool refused = false;  // the dumps could not be read: the command stopped before its checks
};

// One command with its options.
struct CommandVariant {
    std::string command;
    std::vector<std::string> flags;  // "+mem", "+call_stack"
    std::string Name() const;
};

// The eleven variants that differ: each dump command, with +mem where it
// prints memory and +call_stack where it walks.
std::vector<CommandVariant> dump_command_variants();

// A firmware whose dumps the commands read: its bundle and application.
struct Firmware {
    std::string series, variant, version;  // the -bundle words
    std::string database;                  // the bundle archive
    std::string app;
};

// The dump commands of one firmware, its databases loaded once; each run
// loads the capture into a fresh image and runs the command's checks as the
// command does after its set-up.
class DumpCommands {
public:
    explicit DumpCommands(const Firmware& firmware);
    ~DumpCommands();
    DumpCommands(const DumpCommands&) = delete;
    DumpCommands& operator=(const DumpCommands&) = delete;

    Outcome Run(const CommandVariant& variant, const std::string& dump_text);

private:
    struct Loaded;
    std::unique_ptr<Loaded> loaded_;
};

// The lines of a text, each with its line end.
std::vector<std::string> text_lines(const std::string& text);
std::string join_lines(const std::vector<std::string>& lines, size_t count);

// A data record's place in the dump's text: its line and its data words.
struct RecordLine {
    size_t line;
    size_t words;
};
std::vector<RecordLine> data_records(const std::vector<std::string>& lines);

// One word of a data record, by its line and index in the record.
struct WordAt {
    size_t line;
    size_t word;
};
// The text with each word's value changed (4 added), checksums kept: memory
// that really held other values, written by a sound dump.
std::string with_changed_words(std::vector<std::string> lines, const std::vector<WordAt>& words);

// Noise on one record line, as a serial line or a terminal leaves it:
// insert, delete or replace 1 to 4 characters (bytes of 0x80 and above and
// whole UTF-8 sequences among them), a lost line break, one inside the
// record, a line cut short, or two of these. Returns what it did.
std::string damage_line(std::vector<std::string>& lines, size_t line, uint32_t seed);

// How much of the sweep runs.
struct SweepSize {
    size_t cut_every = 13;        // lines between cuts
    size_t damage_every = 8;      // records between damaged ones
    size_t word_segments = SIZE_MAX;  // cut segments searched for a word a check reads
    bool zero_records_left_out = true;
    std::vector<std::string> dumps;   // names of the test dumps; empty: all
    std::vector<std::string> variants;  // names of the command variants; empty: all
    std::vector<size_t> extra_cuts;   // cut points besides every cut_every-th line
};

struct SweepFailure {
    std::string what;  // dump, command, form
    Outcome outcome;
    std::string expected;  // the output it must equal to exit 0
};

struct SweepReport {
    size_t runs = 0;
    size_t cases = 0;
    std::vector<SweepFailure> failures;
    std::vector<std::string> tally;  // cases and failures by form
};

// The damaged captures of every test dump (and of each with its all-zero
// records left out) for every command variant, checked by the rule.
SweepReport sweep_damaged_captures(const SweepSize& size);

// Each test dump with the applications of the other fixtures: a walk may
// not end "(done)" with exit 0.
SweepReport sweep_wrong_applications(const std::vector<std::string>& dumps, const std::vector<std::string>& apps);

// The failures as text: the first few of each form, then the tally.
std::string describe(const SweepReport& report, size_t shown);

}  // namespace elfscope_test
