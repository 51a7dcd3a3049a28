// What the viewer tells over its windows: what the line server has to say
// about its port, and that no report line has arrived for a while after
// reports came (the panels then show the last report's data). No drawing.
#pragma once

#include <string>
#include <vector>

// Silence after which the viewer says that no reports arrive.
constexpr double kReportSilenceSeconds = 3.0;

class ReportWatch {
public:
    // A report line reached the engine at `now` (seconds, any steady clock).
    void arrived(double now);
    // Whole seconds since the last report when that is kReportSilenceSeconds
    // or more; -1 otherwise and before the first report.
    long silent_seconds(double now) const;

private:
    bool seen_ = false;
    double last_ = 0;
};

// The lines to show, top to bottom: the server's notice when it has one,
// then "no reports have arrived for N s" when `silent_seconds` is not -1.
std::vector<std::string> notice_lines(const std::string& server_notice, long silent_seconds);
