// Text helpers shared by the whole configurator: printf-style building,
// splitting and cleaning, widget identities and frequency labels.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// Longest text the printf-style builders produce; longer expansions are cut.
constexpr size_t kFormatLimit = 10238;

std::string str_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string str_vformat(const char* fmt, va_list args);
std::string& append_format_line(std::string& out, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Formats into a caller's 30-character buffer (pin and signal names); the
// characters written, -1 on a format error. Longer results are cut to 29.
constexpr int kShortTextSize = 30;
int format_short(char (&out)[kShortTextSize], const char* fmt, ...) __attribute__((format(printf, 2, 3)));

std::string join(const std::vector<std::string>& items, const std::string& sep);
std::vector<std::string> split(const std::string& s, char sep);
std::string trim(const std::string& s);
std::string replace_all(const std::string& s, const std::string& from, const std::string& to);
std::string to_lower(const std::string& s);

// A stable Dear ImGui identity "label##owner-extra-function-line". The
// returned reference stays valid for the rest of the run.
const std::string& unique_id(const char* label, const void* owner, const char* function,
                             int line, const char* extra = "");
size_t unique_id_store_size();

std::string format_freq(int hz);
std::string format_freq64(int64_t hz);

// Integer read the C library way (optional blanks and sign, then digits;
// anything else gives 0), clamped to the int range.
int parse_c_int(const std::string& s);
// Decimal number read like atof, without its other forms: optional blanks
// and sign, digits with an optional point and exponent. "inf", "nan" and
// anything else that starts without a digit give 0, a hexadecimal text
// reads as its leading 0; a value beyond the double range gives +-HUGE_VAL.
double parse_c_decimal(const std::string& s);
// Integer from the first digit run of the text (signs are skipped); -1 when
// the text holds no digit.
int parse_digit_run(const std::string& s);
// Number formed by the trailing decimal digits of a name, 0 when none.
int trailing_number(const std::string& name);
