// Command line of the logger.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SearchRange {
    uint32_t start;
    uint32_t size;
};

struct Options {
    std::string device = "CORTEX-M3";  // kept, not used
    std::string interface = "SWD";
    int speed = 10000000;              // probe clock in Hz
    std::string usb;                   // serial-number filter
    uint32_t rtt_address = 0x20000000;
    std::string search_ranges;
    int channel = 0;
    std::string log_name;
};

// "0x" anywhere: hexadecimal from the third character on; else decimal.
// Stops at the first character that is not a digit; saturates at 32 bits.
uint32_t parse_address(const char *text);

// The log name for an executable path: the last ".exe" and what follows
// become ".log"; without ".exe", ".log" is appended.
std::string default_log_name_for(const std::string &exe_path);
// The same for the running program.
std::string default_log_name();

std::string help_text(const std::string &default_log);

// Result of reading the command line: either options to run with, or the
// exit code to end with (help shown, or an error already printed).
struct ParseOutcome {
    bool run = true;
    int exit_code = 0;
    Options options;
};
ParseOutcome parse_command_line(int argc, char **argv, const std::string &default_log);

// Splits the search-range text. On a bad piece returns false and names it.
// An empty text gives the one range (rtt_address, 24).
bool parse_search_ranges(const std::string &text, uint32_t rtt_address, std::vector<SearchRange> &ranges,
                         std::string &bad_piece);
