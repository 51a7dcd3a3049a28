/*
 * Parses azimuthstream's command line word by word into StreamOptions, checking each value's form
 * and range with two strict number readers. Options left out keep the struct's defaults, and a
 * repeated option keeps its last value. The first bad word stops parsing, with its message in
 * error.
 */
#include "stream_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

const char* const kStreamUsage =
    "usage: azimuthstream [-p PORT] [-rate LINES_PER_SECOND] [-count LINES] [-tags N]\n"
    "                     [-array NAME] [-layout PRO|CTE|ACTE|EXT] [-snr DB] [-seed N]\n"
    "Streams synthetic report lines of tags moving around the antenna array to\n"
    "the viewer listening on 127.0.0.1:PORT (default 28015), 20 lines a second\n"
    "until stopped unless -rate and -count say otherwise.\n";

namespace {

bool to_double(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    // The whole text must parse and stay in range; isfinite also rejects "inf" and "nan", which
    // strtod accepts.
    return errno == 0 && *end == '\0' && std::isfinite(out);
}

bool to_long(const std::string& text, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    // For example, "12x" fails the end check.
    return errno == 0 && *end == '\0';
}

}  // namespace

bool parse_stream_options(const std::vector<std::string>& words, StreamOptions& o, std::string& error) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Help words take no value, and parsing goes on, so a later bad word still fails.
        if (w == "-h" || w == "-help" || w == "--help") {
            o.help = true;
            continue;
        }
        // For a last word with no value, ["-rate"] gives "needs a value", while a word not
        // starting with '-' gives "is not known".
        if (i + 1 >= words.size()) {
            error = "option " + w + (w.rfind('-', 0) == 0 ? " needs a value" : " is not known");
            return false;
        }
        // Every other word takes the next word as its value, whatever that word looks like.
        const std::string& v = words[++i];
        auto bad = [&](const char* what) {
            error = "option " + w + ": \"" + v + "\" is not " + what;
            return false;
        };
        double d = 0;
        long n = 0;
        if (w == "-p") {
            if (!to_long(v, n) || n < 1 || n > 65535) return bad("a port number (1 to 65535)");
            o.port = v;
        } else if (w == "-rate") {
            if (!to_double(v, d) || d <= 0 || d > 10000) return bad("a rate above 0 and up to 10000 lines a second");
            o.rate = d;
        } else if (w == "-count") {
            if (!to_long(v, n) || n < 0) return bad("a line count of 0 or more");
            o.count = n;
        } else if (w == "-tags") {
            if (!to_long(v, n) || n < 1 || n > 64) return bad("a tag count from 1 to 64");
            o.tags = static_cast<int>(n);
        } else if (w == "-array") {
            o.array = v;
        } else if (w == "-layout") {
            if (v != "PRO" && v != "CTE" && v != "ACTE" && v != "EXT") return bad("one of PRO, CTE, ACTE, EXT");
            o.layout = v;
        } else if (w == "-snr") {
            if (!to_double(v, d)) return bad("a number of dB");
            o.snr_db = d;
        } else if (w == "-seed") {
            if (!to_long(v, n) || n < 0 || n > 0xFFFFFFFFL) return bad("a seed from 0 to 4294967295");
            o.seed = static_cast<unsigned>(n);
        } else {
            error = "option " + w + " is not known";
            return false;
        }
    }
    return true;
}
