#include "design_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base64.h"
#include "text_util.h"

namespace {

std::string& refusal()
{
    static std::string takes;
    return takes;
}

bool all_digits(const std::string& s, size_t from, int (*is)(int))
{
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); i++)
        if (!is((unsigned char)s[i])) return false;
    return true;
}

// A whole number in one of its forms: decimal digits, "0x" and hexadecimal
// digits, or a minus sign and decimal digits. Past the range of long long it
// reads as that range's end.
bool whole_number(const std::string& s, long long& v)
{
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const bool negative = !hex && !s.empty() && s[0] == '-';
    const size_t from = hex ? 2 : negative ? 1 : 0;
    if (!all_digits(s, from, hex ? isxdigit : isdigit)) return false;
    const unsigned long long base = hex ? 16 : 10, cap = (unsigned long long)LLONG_MAX;
    unsigned long long u = 0;
    for (size_t i = from; i < s.size(); i++) {
        const int c = (unsigned char)s[i];
        const unsigned d = isdigit(c) ? unsigned(c - '0') : unsigned(tolower(c) - 'a' + 10);
        u = u > (cap - d) / base ? cap : u * base + d;
    }
    v = negative ? -(long long)u : (long long)u;
    return true;
}

// Digits with a point and digits after it (either side may be empty, not
// both), with a minus sign when `negative` is allowed.
bool decimal_fraction(const std::string& s, bool negative)
{
    size_t i = !s.empty() && s[0] == '-' && negative ? 1 : 0;
    size_t digits = 0, points = 0;
    for (; i < s.size(); i++) {
        if (isdigit((unsigned char)s[i]))
            digits++;
        else if (s[i] == '.' && points++ == 0)
            continue;
        else
            return false;
    }
    return digits > 0;
}

// The design keeps six decimals of a fraction: a digit past the sixth other
// than 0 would be lost when the design is saved.
bool within_six_decimals(const std::string& s)
{
    const size_t point = s.find('.');
    return point == std::string::npos || point + 7 >= s.size() ||
           s.find_first_not_of('0', point + 7) == std::string::npos;
}

std::string whole_range(int lo, int hi) { return str_format("a whole number from %d to %d", lo, hi); }

// The pads' IO numbers, ascending, a run of three or more as "A to B":
// "0 to 11, 15, 16".
std::string io_numbers(const std::vector<PinDef*>& pads)
{
    std::vector<int> ios;
    for (const PinDef* p : pads)
        if (p && p->io >= 0) ios.push_back(p->io);
    std::sort(ios.begin(), ios.end());
    ios.erase(std::unique(ios.begin(), ios.end()), ios.end());
    std::string text;
    for (size_t i = 0; i < ios.size();) {
        size_t j = i;
        while (j + 1 < ios.size() && ios[j + 1] == ios[j] + 1) j++;
        text += text.empty() ? "" : ", ";
        if (j >= i + 2)
            text += str_format("%d to %d", ios[i], ios[j]);
        else
            text += std::to_string(ios[i]) + (j > i ? ", " + std::to_string(ios[j]) : "");
        i = j + 1;
    }
    return text;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool mark_at(const std::string& s, size_t i) { return s[i] == ';' || s[i] == '#' || s.compare(i, 2, "//") == 0; }

}  // namespace

bool refuse_value(const std::string& takes)
{
    refusal() = takes;
    return false;
}

std::string take_refusal()
{
    std::string takes;
    takes.swap(refusal());
    return takes;
}

bool read_int(const std::string& value, int& field, int lo, int hi)
{
    long long v = 0;
    if (!whole_number(value, v) || v < lo || v > hi) return refuse_value(whole_range(lo, hi));
    field = (int)v;
    return true;
}

bool read_pin_of(const std::string& value, int& field, const std::vector<PinDef*>& pads)
{
    long long v = 0;
    if (whole_number(value, v) &&
        (v == -1 || std::any_of(pads.begin(), pads.end(), [v](const PinDef* p) { return p && p->io == v; }))) {
        field = (int)v;
        return true;
    }
    const std::string ios = io_numbers(pads);
    return refuse_value(ios.empty() ? "-1 (not used)" : "-1 (not used) or one of the IO numbers " + ios);
}

bool read_flag(const std::string& value, bool& field)
{
    long long v = 0;
    if (!whole_number(value, v) || v < 0 || v > 1) return refuse_value("0 or 1");
    field = v == 1;
    return true;
}

bool read_fraction(const std::string& value, double& field, double lo, double hi)
{
    long long whole = 0;
    double v = 0;
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X') && whole_number(value, whole))
        v = (double)whole;
    else if (decimal_fraction(value, lo < 0) && within_six_decimals(value))
        v = strtod(value.c_str(), nullptr);
    else
        v = NAN;
    if (!(v >= lo && v <= hi))
        return refuse_value(str_format("a number from %g to %g with at most six decimals", lo, hi));
    field = v;
    return true;
}

bool read_fraction(const std::string& value, float& field, float lo, float hi)
{
    double v = 0;
    if (!read_fraction(value, v, lo, hi)) return false;
    field = (float)v;
    return true;
}

bool read_text(const std::string& value, char* field, size_t size)
{
    if (value.size() > size - 1 || value.find_first_of(",=\r\n") != std::string::npos ||
        memchr(value.data(), 0, value.size()))
        return refuse_value(str_format("a text of at most %zu characters without \",\" or \"=\"", size - 1));
    memcpy(field, value.c_str(), value.size() + 1);
    return true;
}

bool read_bytes(const std::string& value, void* field, size_t size, bool whole)
{
    // The standard alphabet or the URL-safe one ("-" for "+", "_" for "/"),
    // mixed too; padding ("." as the program writes it, or "=") only at the
    // end and only as much as completes the last group, or none, the last
    // group then being two or three characters.
    size_t body = value.size();
    while (body > 0 && (value[body - 1] == '.' || value[body - 1] == '=')) body--;
    const size_t pad = value.size() - body;
    bool ok = body > 0 && body % 4 != 1 && (pad == 0 || (body % 4 != 0 && (body + pad) % 4 == 0));
    std::string standard = value.substr(0, body);
    for (char& c : standard) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/');
    }
    std::vector<uint8_t> bytes;
    if (ok) bytes = base64_decode(value);
    // A character whose bits past the last byte are set holds more than
    // the bytes read: not a record of these bytes.
    std::string written = ok ? base64_encode(bytes.data(), (int)bytes.size()) : "";
    written.erase(std::find(written.begin(), written.end(), '.'), written.end());
    if (!ok || bytes.empty() || bytes.size() > size || (whole && bytes.size() != size) || written != standard)
        return refuse_value(str_format("a record of %s%zu bytes in base64 (%zu characters; \"+\" and \"/\" or \"-\" "
                                       "and \"_\"; \".\", \"=\" or no padding)",
                                       whole ? "" : "at most ", size, (size + 2) / 3 * 4));
    memcpy(field, bytes.data(), bytes.size());
    return true;
}

bool read_list(const std::string& value, size_t count, size_t least, bool barAfterLast,
               const std::function<bool(size_t, const std::string&)>& item)
{
    std::vector<std::string> items;
    for (size_t at = 0;;) {
        const size_t bar = value.find('|', at);
        items.push_back(value.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    if (items.size() > 1 && items.back().empty()) items.pop_back();
    if (items.size() > count) items.resize(count);
    const bool shaped = items.size() >= std::max<size_t>(least, 1) && !(items.size() == 1 && items[0].empty());
    std::string why;
    for (size_t i = 0; shaped && i < items.size() && why.empty(); i++)
        if (!item(i, items[i])) why = str_format(", item %zu taking %s", i + 1, take_refusal().c_str());
    if (shaped && why.empty()) return true;
    const std::string many = least == count ? str_format("%zu", count) : str_format("%zu to %zu", least, count);
    return refuse_value(str_format("%s values joined by \"|\"%s%s", many.c_str(),
                                   barAfterLast ? " and ended by one" : "", why.c_str()));
}

bool read_yes_no(const std::string& value, bool& field)
{
    // 0 or 1 in any form of a whole number ("0x1", "01"), or a word.
    long long v = 0;
    if (whole_number(value, v) && (v == 0 || v == 1)) {
        field = v == 1;
        return true;
    }
    for (const char* yes : {"t", "true", "yes"})
        if (value == yes) return field = true;
    // An empty item is no value: it is refused as an empty value is.
    for (const char* no : {"f", "false"})
        if (value == no) {
            field = false;
            return true;
        }
    return refuse_value("1, t, true or yes; 0, f or false");
}

size_t comment_start(const std::string& value, const TextKey& textKey)
{
    size_t end = value.size();
    // Piece by piece: a mark at a piece's start or after blanks in it, but
    // never in the value of a text key.
    for (size_t at = 0; at < value.size() && end == value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const size_t eq = value.find('=', at);
        const bool text = textKey && eq < comma && textKey(value.substr(at, eq - at));
        for (size_t i = at; !text && i < comma; i++)
            if (mark_at(value, i) && (i == at || is_blank(value[i - 1]))) {
                end = i;
                break;
            }
        at = comma + 1;
    }
    while (end > 0 && is_blank(value[end - 1])) end--;
    return end;
}

DesignPairs split_design_pairs(const std::string& value, const TextKey& textKey)
{
    DesignPairs d;
    size_t end = comment_start(value, textKey);
    // Blanks at the end of the line, without a comment, carry nothing.
    size_t text = value.size();
    while (text > 0 && is_blank(value[text - 1])) text--;
    if (end < text) d.comment = value.substr(end);
    bool lastIsPair = false;
    for (const std::string& piece : split(value.substr(0, end), ',')) {
        lastIsPair = false;
        if (piece.empty()) continue;
        const size_t eq = piece.find('=');
        if (eq == std::string::npos || eq == 0) {
            d.stray = true;
            continue;
        }
        d.pairs.push_back({piece.substr(0, eq), piece.substr(eq + 1), piece.substr(eq + 1)});
        lastIsPair = true;
    }
    if (lastIsPair && !d.comment.empty()) d.pairs.back().written += d.comment.substr(0, d.comment.find(','));
    return d;
}
