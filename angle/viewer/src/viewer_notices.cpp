/*
 * Tracks when the last report arrived and turns that, with the server's notice, into the lines
 * shown over the windows.
 */
#include "viewer_notices.h"

#include <cmath>

void ReportWatch::arrived(double now) {
    seen_ = true;
    last_ = now;
}

long ReportWatch::silent_seconds(double now) const {
    // For example, with the last report at 10.0, a call at 14.7 gives 4 and a call at 12.9 gives
    // -1.
    if (!seen_ || !(now - last_ >= kReportSilenceSeconds)) return -1;
    return static_cast<long>(std::floor(now - last_));
}

std::vector<std::string> notice_lines(const std::string& server_notice, long silent_seconds) {
    std::vector<std::string> lines;
    if (!server_notice.empty()) lines.push_back(server_notice);
    if (silent_seconds >= 0) lines.push_back("no reports have arrived for " + std::to_string(silent_seconds) + " s");
    return lines;
}
