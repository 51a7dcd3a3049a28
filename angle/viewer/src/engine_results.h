// Why report lines give no direction: the failing result codes of the
// engine, told on the console with the number of lines that got them rather
// than once per line.
#pragma once

#include <map>
#include <string>
#include <vector>

class EngineResults {
public:
    // Seconds between two lines about the same code.
    static constexpr double kInterval = 5.0;

    // Counts the result of one report line; 0 ("ok") and 4 ("command
    // received", also every line in IQ mode) are no failures.
    void record(int code);

    // The lines due at `now` (seconds, any steady clock), one per code with
    // lines counted since its last line: a code met for the first time at
    // once, later ones when kInterval has passed since the code's last line.
    // `text` is the engine's text of a code.
    std::vector<std::string> due(double now, const char* (*text)(int));

private:
    struct Count {
        long pending = 0;  // lines since the code's last console line
        bool told = false;
        double told_at = 0;
    };
    std::map<int, Count> counts_;
};
