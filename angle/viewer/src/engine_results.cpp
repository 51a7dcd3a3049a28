/*
 * Counts failing engine result codes and turns the counts into console lines limited per code:
 * record once per report line, due periodically.
 */
#include "engine_results.h"

#include <aox.h>

#include <cstdio>

void EngineResults::record(int code) {
    if (code == AOX_OK || code == AOX_COMMAND) return;
    ++counts_[code].pending;
}

std::vector<std::string> EngineResults::due(double now, const char* (*text)(int)) {
    std::vector<std::string> lines;
    for (auto& [code, count] : counts_) {
        // Example: a code told at 10.0 is skipped at 14.0 and told again at 15.0 if lines were
        // counted.
        if (count.pending == 0 || (count.told && now - count.told_at < kInterval)) continue;
        char line[256];
        std::snprintf(line, sizeof line, "engine result %d (%s) for %ld %sreport line%s", code, text(code),
                      count.pending, count.told ? "more " : "", count.pending == 1 ? "" : "s");
        lines.emplace_back(line);
        count.pending = 0;
        count.told = true;
        count.told_at = now;
    }
    return lines;
}
