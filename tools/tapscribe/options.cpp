/*
 * Turns the logger's command line into an Options record and parses the option texts that hold
 * numbers and lists. parse_command_line walks argv in order, starting from the given default log
 * name, and stops early with an exit code on help or on the first error. The helpers to_u32 and
 * to_int back the address, speed and channel values. parse_search_ranges splits the range text
 * into SearchRange entries in a separate call. Nothing here keeps state between calls.
 */
#include "options.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "console.h"
#include "exit_codes.h"

namespace {

// Unsigned conversion with the 32-bit C library's rules: leading blanks, an
// optional sign (a minus negates modulo 2^32), digits up to the first other
// character, and the largest value on overflow.
uint32_t to_u32(const char *s, int base) {
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // The 0x prefix is skipped only when a hex digit follows it, so "0xg" reads the 0, stops at
    // the x and gives 0.
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2])))
        s += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (;; ++s) {
        int c = static_cast<unsigned char>(*s), digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        // The sum stays in 64 bits and is pinned at UINT32_MAX once it passes it, so a long digit
        // string cannot wrap; the remaining digits are still consumed.
        value = value * uint64_t(base) + uint64_t(digit);
        if (value > UINT32_MAX) {
            overflow = true;
            value = UINT32_MAX;
        }
    }
    // Overflow wins over the sign, so "-4294967296" also gives UINT32_MAX.
    if (overflow) return UINT32_MAX;
    // A minus negates modulo 2^32, e.g. "-1" gives 4294967295.
    return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

// Text to int like the C library's atoi, clamped to the int range.
int to_int(const char *s) {
    // strtoll gives 0 for text with no number and saturates at the long long limits; the two
    // checks then clamp to int, e.g. "3000000000" gives INT_MAX.
    long long v = std::strtoll(s, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

std::string lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

uint32_t parse_address(const char *text) {
    std::string t = text;
    // Hex digits are read from the third character on, so "0x20000000" gives 536870912.
    if (t.find("0x") != std::string::npos) return to_u32(text + 2, 16);
    return to_u32(text, 10);
}

std::string default_log_name_for(const std::string &exe_path) {
    // e.g. "/opt/run.exe.bak" becomes "/opt/run.log", and "/opt/run" becomes "/opt/run.log".
    size_t pos = exe_path.rfind(".exe");
    if (pos == std::string::npos) return exe_path + ".log";
    return exe_path.substr(0, pos) + ".log";
}

std::string default_log_name() {
    std::string path(4096, '\0');
    // readlink adds no terminator and returns the byte count, so the string is cut to n below,
    // with one byte held back from the 4096. A failed or empty result falls back to a bare file
    // name with no directory.
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return "tapscribe.log";
    path.resize(size_t(n));
    return default_log_name_for(path);
}

std::string help_text(const std::string &default_log) {
    return "Default logfile file name: " + default_log + "\n\n" +
           "Available options:\n-Device <devicename>\n-If <ifname>\n-Speed <speed>\n-USB <SN>\n-IP <SN>\n"
           "-RTTAddress <RTTAddress>\n"
           "-RTTSearchRanges \"<Rangestart> <RangeSize>[, <Range1Start> <Range1Size>, ...]\n"
           "-RTTChannel <RTTChannel>\n<OutFilename>" +
           "\n\n";
}

ParseOutcome parse_command_line(int argc, char **argv, const std::string &default_log) {
    ParseOutcome out;
    Options &o = out.options;
    o.log_name = default_log;
    // Each early exit returns a copy of the outcome with run cleared and the given exit code.
    auto stop = [&](int code) {
        out.run = false;
        out.exit_code = code;
        return out;
    };
    for (int i = 1; i < argc;) {
        std::string word = argv[i];
        // A word that is empty or has no leading dash is the log name, and a later one replaces an
        // earlier one.
        if (word.empty() || word[0] != '-') {
            o.log_name = word;
            ++i;
            continue;
        }
        // Option names match in any letter case, but messages echo the word as it was typed.
        std::string name = lower(word);
        if (name == "-h" || name == "-help" || name == "-?") {
            console_out(help_text(default_log));
            return stop(kExitOk);
        }
        // Every option except help takes the next word as its value. This is checked before the
        // name is known, so an unknown option given as the last word reports a missing value.
        if (i + 1 >= argc) {
            console_error("ERROR: missing value for option: " + word + "\n");
            return stop(kExitOptions);
        }
        const char *value = argv[i + 1];
        i += 2;
        if (name == "-device") {
            o.device = value;
        } else if (name == "-if") {
            // The interface is compared and stored in upper case, so "swd" is accepted and kept as
            // "SWD".
            if (upper(value) != "SWD") {
                console_out("ERROR: only SWD is supported\n");
                return stop(kExitOptions);
            }
            o.interface = upper(value);
        } else if (name == "-speed") {
            // The speed is given in kHz: "4000" becomes 4000000 Hz. Because to_int clamps its
            // result, the product fits in long long and the check below sees the true value. A
            // negative result falls back to 10 MHz.
            long long hz = (long long)to_int(value) * 1000;
            if (hz > INT_MAX) {
                console_error("ERROR: speed out of range: " + std::string(value) + "\n");
                return stop(kExitOptions);
            }
            o.speed = hz < 0 ? 10000000 : int(hz);
        } else if (name == "-usb") {
            o.usb = value;
        } else if (name == "-ip") {
            console_out("ERROR: `-IP` is not supported\n");
            return stop(kExitOptions);
        } else if (name == "-rttaddress") {
            o.rtt_address = parse_address(value);
        } else if (name == "-rttsearchranges") {
            o.search_ranges = value;
        } else if (name == "-rttchannel") {
            // A channel text that holds no number reads as channel 0.
            o.channel = to_int(value);
        } else {
            console_error("ERROR: unknown option: " + word + "\n");
            return stop(kExitOptions);
        }
    }
    return out;
}

bool parse_search_ranges(const std::string &text, uint32_t rtt_address, std::vector<SearchRange> &ranges,
                         std::string &bad_piece) {
    // ranges is cleared first; after a bad piece it still holds the pieces parsed before it.
    ranges.clear();
    if (!text.empty()) {
        size_t begin = 0;
        while (true) {
            // Pieces are split at each comma and words at each single space, and empty words
            // count. So "0x20000000 0x1000" is one range, but a piece with two spaces in a row has
            // three words and is returned as bad_piece.
            size_t comma = text.find(',', begin);
            std::string piece = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
            std::vector<std::string> words;
            size_t w = 0;
            while (true) {
                size_t space = piece.find(' ', w);
                words.push_back(piece.substr(w, space == std::string::npos ? std::string::npos : space - w));
                if (space == std::string::npos) break;
                w = space + 1;
            }
            if (words.size() != 2) {
                bad_piece = piece;
                return false;
            }
            ranges.push_back({parse_address(words[0].c_str()), parse_address(words[1].c_str())});
            if (comma == std::string::npos) break;
            begin = comma + 1;
        }
    }
    // Only an empty text arrives here with no ranges, since every piece either adds one range or
    // returns false.
    if (ranges.empty()) ranges.push_back({rtt_address, 24});
    return true;
}
