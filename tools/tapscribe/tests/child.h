// Test helper: runs the tapscribe program with its standard streams on pipes
// or on a pseudo-terminal, and watches what it prints.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class Child {
public:
    // NoInput: standard input closed; NoOutput: standard output closed (as
    // `>&-` gives). Combined: standard error on the pipe of standard output,
    // as `>out 2>&1` gives (all of it arrives in `out`).
    enum class Mode { Pipes, Terminal, NoInput, NoOutput, Combined };

    // Starts the program with `args`; `scenario` (a file path, may be empty)
    // goes into DAPBRIDGE_SCENARIO. With `file_size_limit` (bytes; -1: none)
    // the program cannot make a file larger, as on a full disk or under a
    // shell's `ulimit -f`: SIGXFSZ is at its default, which ends a program
    // that does not ignore it.
    Child(const std::vector<std::string> &args, const std::string &scenario, Mode mode = Mode::Pipes,
          long long file_size_limit = -1);
    ~Child();

    // Reads output until `text` has appeared on standard output (or, on a
    // terminal, anywhere) at `from` or after, the program ends or the time
    // runs out.
    bool wait_for_output(const std::string &text, std::chrono::seconds timeout = std::chrono::seconds(120),
                         size_t from = 0);
    bool wait_for_error(const std::string &text, std::chrono::seconds timeout = std::chrono::seconds(120));
    // Takes in whatever output is there now.
    void read_available() { pump(0); }
    void send(const std::string &bytes);
    void close_input();
    // Waits for the end; returns the exit code as the program returned it
    // (signed byte), or kSignalled / kTimedOut. Without `read_along` nothing
    // is read until the end, as from a reader that has stalled.
    int wait_exit(std::chrono::seconds timeout = std::chrono::seconds(120), bool read_along = true);
    void signal(int sig);
    // Changes the limit of the running program (-1: none): room on the disk.
    void set_file_size_limit(long long bytes);

    int terminal_fd() const { return slave_; }  // the terminal the program sees
    static constexpr int kSignalled = 1000;
    static constexpr int kTimedOut = 1001;

    std::string out, err;
    int term_signal = 0;

private:
    bool pump(int timeout_ms);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int master_ = -1, slave_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// Runs the program to its end with standard input closed at once (for runs
// that end before the key wait, or end at it).
struct RunResult {
    int code;
    std::string out, err;
};
RunResult run_tapscribe(const std::vector<std::string> &args, const std::string &scenario);

// A temporary folder removed with its files at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string write(const std::string &name, const std::string &text) const;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

std::string read_file(const std::string &path);

// Byte `index` of the simulated firmware's counter stream (little-endian
// 32-bit words 0, 1, 2, ...).
uint8_t counter_byte(uint64_t index);
// Where the log's channel bytes (after the 24-byte header) first differ from
// the counter stream; their count when they all match.
uint64_t counter_prefix(const std::string &log);
// The 32-bit number of the log header at `at` (four bytes, each after an FF).
uint32_t header_word(const std::string &log, size_t at);
// A scenario: a firmware that sends an 800-byte banner while the control
// block is searched for (the search's read takes 0.3 s) and then stays
// quiet; and `fault` (scenario lines before the probe's section).
std::string banner_and(const std::string &fault);
// The least number of bytes the last whole rate line's "Data written: " can
// stand for (its figure is rounded to two decimals); 0 without a rate line.
uint64_t last_written_at_least(const std::string &out);
