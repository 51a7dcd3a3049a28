// Command line of azimuthstream, the client that streams synthetic report
// lines to a running viewer.
#pragma once

#include <string>
#include <vector>

struct StreamOptions {
    std::string port = "28015";  // the viewer's port
    double rate = 20.0;          // lines per second
    long count = 0;              // lines to send; 0 means until stopped
    int tags = 3;                // tags moving around the array
    std::string array = "4x4";   // an engine "-array" name
    std::string layout = "EXT";  // "PRO", "CTE", "ACTE" or "EXT"
    double snr_db = 20.0;
    unsigned seed = 1;
    bool help = false;
};

extern const char* const kStreamUsage;

// Parses the words after the program name. On a bad word returns false with
// a message naming it in `error`.
bool parse_stream_options(const std::vector<std::string>& words, StreamOptions& options, std::string& error);
