/*
 * Builds text printf-style into strings and fixed buffers, offers small splitting and cleaning
 * helpers, keeps a run-long store of widget identity strings, labels frequencies and reads numbers
 * leniently. The number readers never fail: text without digits gives a fixed value instead.
 */
#include "text_util.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

std::string str_vformat(const char* fmt, va_list args)
{
    // Most texts are short: format on the stack first, and only a longer
    // one a second time into a string of its own length (cut at the limit).
    char small[256];
    // The second vsnprintf below needs args unread, so this first pass walks a copy.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    if ((size_t)n < sizeof small) return std::string(small, n);
    // Example: a 300-character result is formatted again into 301 bytes, one for the terminating
    // zero, and trimmed to 300; a 20000-character one is cut to kFormatLimit.
    size_t len = std::min((size_t)n, kFormatLimit);
    std::string s(len + 1, '\0');
    vsnprintf(s.data(), len + 1, fmt, args);
    s.resize(len);
    return s;
}

std::string str_format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = str_vformat(fmt, args);
    va_end(args);
    return s;
}

std::string& append_format_line(std::string& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    out += str_vformat(fmt, args);
    va_end(args);
    out += "\n";
    return out;
}

int format_short(char (&out)[kShortTextSize], const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(out, kShortTextSize, fmt, args);
    va_end(args);
    if (n < 0) {
        out[0] = 0;
        return -1;
    }
    // vsnprintf reports the full length; a 40-character result keeps its first 29 characters and
    // reports 29.
    return n < kShortTextSize ? n : kShortTextSize - 1;
}

std::string join(const std::vector<std::string>& items, const std::string& sep)
{
    std::string r;
    for (size_t i = 0; i < items.size(); i++) {
        if (i) r += sep;
        r += items[i];
    }
    return r;
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        if (pos == std::string::npos) break;
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
    // Only an empty last part is dropped: "a,,b," gives "a", "" and "b", and "" gives no parts at
    // all.
    if (start < s.size()) parts.push_back(s.substr(start));
    return parts;
}

std::string trim(const std::string& s)
{
    const char* blanks = " \t\n\r\f\v";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

std::string replace_all(const std::string& s, const std::string& from, const std::string& to)
{
    // An empty pattern would match everywhere without advancing.
    if (from.empty()) return s;
    std::string r;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(from, start);
        if (pos == std::string::npos) break;
        r.append(s, start, pos - start);
        r += to;
        // Replacements are not searched again: "a" to "aa" in "aa" gives "aaaa".
        start = pos + from.size();
    }
    r.append(s, start, std::string::npos);
    return r;
}

std::string to_lower(const std::string& s)
{
    std::string r = s;
    // tolower is undefined for negative values other than EOF, so each char goes through unsigned
    // char.
    for (char& c : r) c = (char)tolower((unsigned char)c);
    return r;
}

static std::set<std::string>& id_store()
{
    // A std::set never moves its elements, so the references unique_id returns stay valid; a
    // repeated identity returns the stored one, and nothing is ever removed.
    static std::set<std::string> store;
    return store;
}

const std::string& unique_id(const char* label, const void* owner, const char* function,
                             int line, const char* extra)
{
    // Null texts print as empty, and extra comes before the function name.
    std::string id = str_format("%s##%p-%s-%s-%d", label ? label : "", owner, extra ? extra : "",
                                function ? function : "", line);
    return *id_store().insert(std::move(id)).first;
}

size_t unique_id_store_size() { return id_store().size(); }

std::string format_freq64(int64_t hz)
{
    // 950 gives "950", 1500 "1.500k", 24000000 "24.000M"; negative values also take this branch.
    if (hz < 1000) return str_format("%lld", (long long)hz);
    if (hz < 1000000) return str_format("%.3fk", hz / 1000.0);
    if (hz < 1000000000) return str_format("%.3fM", hz / 1000000.0);
    return str_format("%.2fG", hz / 1000000000.0);
}

std::string format_freq(int hz) { return format_freq64(hz); }

int parse_c_int(const std::string& s)
{
    long long v = strtoll(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

double parse_c_decimal(const std::string& s)
{
    auto digit = [&](size_t i) { return i < s.size() && isdigit((unsigned char)s[i]); };
    size_t i = 0;
    while (i < s.size() && isspace((unsigned char)s[i])) i++;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t digits = 0;
    for (; digit(i); i++) digits++;
    if (i < s.size() && s[i] == '.')
        for (i++; digit(i); i++) digits++;
    // Text with no digit before the exponent is not read: "-", ".", "inf" and "nan" give 0.
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t e = i + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) e++;
        // An exponent without digits is left out: "1e+" reads as 1.
        if (digit(e)) {
            i = e;
            while (digit(i)) i++;
        }
    }
    // strtod sees only the scanned part, so its hexadecimal, inf and nan forms cannot reach it.
    return strtod(s.substr(start, i - start).c_str(), nullptr);
}

int parse_digit_run(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && !isdigit((unsigned char)s[i])) i++;
    if (i == s.size()) return -1;
    long long v = 0;
    for (; i < s.size() && isdigit((unsigned char)s[i]); i++) {
        v = v * 10 + (s[i] - '0');
        // Clamping at each digit keeps v from overflowing: "x-123" gives 123, a 20-digit run
        // INT_MAX.
        if (v > INT_MAX) v = INT_MAX;
    }
    return (int)v;
}

int trailing_number(const std::string& name)
{
    size_t i = name.size();
    while (i > 0 && isdigit((unsigned char)name[i - 1])) i--;
    if (i == name.size()) return 0;
    return parse_c_int(name.substr(i));
}
