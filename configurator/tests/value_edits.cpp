#include "value_edits.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "value_keys.h"

namespace values {

const std::vector<std::string>& value_kinds()
{
    static const std::vector<std::string> k = {"same value in hexadecimal",
                                               "same value with leading zeros",
                                               "another value in hexadecimal",
                                               "another value with leading zeros",
                                               "another value",
                                               "signed",
                                               "fraction",
                                               "exponent",
                                               "blanks",
                                               "units",
                                               "underscores",
                                               "letters",
                                               "no digit",
                                               "empty",
                                               "empty item",
                                               "very long",
                                               "out of range",
                                               "too long",
                                               "too many items",
                                               "fewer items",
                                               "another alphabet",
                                               "another padding",
                                               "comment",
                                               "comment after another form",
                                               "twice",
                                               "blanks at the end of a line"};
    return k;
}

namespace {

// ---------------------------------------------------------------------------
// Lines of a design as the program saved it: "\n" after every line.

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

std::string text_of(const std::vector<std::string>& lines)
{
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
}

std::string with_line(std::vector<std::string> lines, size_t i, const std::string& line)
{
    lines[i] = line;
    return text_of(lines);
}

std::string without_line(std::vector<std::string> lines, size_t i)
{
    lines.erase(lines.begin() + (long)i);
    return text_of(lines);
}

std::string with_inserted(std::vector<std::string> lines, size_t before, const std::string& line)
{
    lines.insert(lines.begin() + (long)before, line);
    return text_of(lines);
}

// "NAME=k=v,k=v," cut into its name and items.
struct PairLine {
    std::string name;
    std::vector<std::string> items;
    bool comma = false;

    explicit PairLine(const std::string& text)
    {
        const size_t eq = text.find('=');
        name = text.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : text.substr(eq + 1);
        for (size_t at = 0; at <= value.size();) {
            size_t c = value.find(',', at);
            if (c == std::string::npos) c = value.size();
            if (c > at) items.push_back(value.substr(at, c - at));
            at = c + 1;
        }
        comma = !value.empty() && value.back() == ',';
    }
    std::string text() const
    {
        std::string t = name + "=";
        for (size_t i = 0; i < items.size(); i++) t += (i ? "," : "") + items[i];
        return t + (comma && !items.empty() ? "," : "");
    }
    std::string key(size_t i) const { return items[i].substr(0, items[i].find('=')); }
    std::string value(size_t i) const
    {
        const size_t eq = items[i].find('=');
        return eq == std::string::npos ? "" : items[i].substr(eq + 1);
    }
    size_t find(const std::string& k) const
    {
        for (size_t i = 0; i < items.size(); i++)
            if (key(i) == k) return i;
        return std::string::npos;
    }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_number_key(const std::string& k)
{
    return !k.empty() && std::all_of(k.begin(), k.end(), [](char c) { return isdigit((unsigned char)c); });
}

bool is_clock(const std::string& name)
{
    return name.compare(0, 3, "Mux") == 0 || name == "SlowClkMux" || name == "HClkMux" || name == "RC" ||
           name == "PLL" || name.compare(0, 5, "DIV##") == 0;
}

std::string key_kind(const KeyRange& s)
{
    switch (s.kind) {
    case Kind::Int: return s.lo == 0 && s.hi == 1 && s.refuseAbove == 1 ? "flag" : "whole number";
    case Kind::Pin: return "pin";
    case Kind::Float: return "fraction";
    case Kind::Text: return "text";
    case Kind::Record: return "record";
    case Kind::List: return "list";
    case Kind::Bits: return "bits";
    case Kind::Origin: return "origin";
    }
    return "?";
}

std::string shown(const std::string& s, size_t most = 60)
{
    std::string out;
    for (unsigned char c : s.substr(0, most)) {
        if (c >= 32 && c < 127) {
            out += (char)c;
        } else {
            char b[8];
            snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    if (s.size() > most) out += "... (" + std::to_string(s.size()) + " bytes)";
    return out;
}

std::string num(long long v) { return std::to_string(v); }

std::string hex(long long v, bool upper)
{
    char b[32];
    snprintf(b, sizeof b, upper ? "0x%llX" : "0x%llx", v);
    return b;
}

// ---------------------------------------------------------------------------
// The forms of a value, by the kind of key: (kind of edit, value).

using Form = std::pair<std::string, std::string>;
using Forms = std::vector<std::vector<Form>>;  // one list of variants per kind of edit

Forms whole_forms(const KeyRange& s, const std::string& written, bool clock)
{
    const long long v = atoll(written.c_str());
    long long w = v + 1 <= (long long)s.hi ? v + 1 : (long long)s.lo;
    // A pin: another of the model's pads (the first from IO7 on), or none.
    if (s.kind == Kind::Pin) {
        const auto seventh = std::lower_bound(s.pads.begin(), s.pads.end(), 7);
        w = v != -1 ? -1 : s.pads.empty() ? 7 : seventh != s.pads.end() ? *seventh : s.pads.back();
    }
    // A key of bits: the next value of those bits alone.
    if (s.bits && (((w = v + (s.bits & -s.bits)) & ~s.bits) || w > (long long)s.hi)) w = (long long)s.lo;
    const std::string vs = num(v), ws = num(w);
    std::string under = vs.size() >= 4 ? vs.substr(0, vs.size() - 3) + "_" + vs.substr(vs.size() - 3) : "1_" + vs;
    // The first numbers past what the key may take.
    const long long above = (long long)s.refuseAbove + 1, below = (long long)s.refuseBelow - 1;
    Forms f = {
        {{"same value in hexadecimal", v >= 0 ? hex(v, false) : "-0x1"}},
        {{"same value with leading zeros", v >= 0 ? "00" + vs : "-001"}},
        {{"another value in hexadecimal", w >= 0 ? hex(w, true) : ws}},
        {{"another value with leading zeros", w >= 0 ? "0" + ws : ws}},
        {{"signed", "+" + vs}, {"signed", "-" + (v > 0 ? vs : "5")}},
        {{"fraction", vs + ".5"}, {"fraction", vs + ".0"}},
        {{"exponent", "1e3"}, {"exponent", vs + "E0"}},
        {{"blanks", " " + vs}, {"blanks", vs + "\t"}, {"blanks", "1 " + vs}},
        {{"units", vs + "bps"}, {"units", vs + " MHz"}, {"units", vs + "ms"}},
        {{"underscores", under}},
        {{"letters", "fast"}, {"letters", "O"}, {"letters", "x"}, {"letters", vs + "o"}, {"letters", "yes"}},
        {{"empty", ""}},
        {{"very long", std::string(300, '0') + (v >= 0 ? vs : "1")}, {"very long", std::string(40, '9')}},
        {{"out of range", num(above)},
         {"out of range", num(below)},
         {"out of range", "99999999999"},
         {"out of range", "2147483648"}},
    };
    if (clock)
        for (Form& form : f[10]) form.first = "no digit";
    // A pin the model has no pad of, below its last pad, and one that a
    // byte would hold as IO0.
    if (!s.pads.empty()) {
        long long gap = 0;
        while (std::binary_search(s.pads.begin(), s.pads.end(), (int)gap)) gap++;
        if (gap < s.pads.back()) f.back().push_back({"out of range", num(gap)});
        f.back().push_back({"out of range", "256"});
    }
    return f;
}

Forms fraction_forms(const KeyRange& s, const std::string& written)
{
    const double v = atof(written.c_str());
    const double w = s.positive ? v - 19.5 : v + 0.5;
    char ws[32];
    snprintf(ws, sizeof ws, "%.1f", w);
    const std::string wt = ws;
    return {
        {{"same value with leading zeros", "0" + written}},
        {{"another value", wt}, {"another value", wt + "00"}},
        {{"signed", "+" + wt}, {"signed", "-" + wt}},
        {{"exponent", wt + "e0"}, {"exponent", "1.5E1"}},
        {{"same value in hexadecimal", "0x10"}},
        {{"blanks", " " + wt}, {"blanks", wt + " "}, {"blanks", "1 " + wt}},
        {{"units", wt + "s"}, {"units", wt + " px"}},
        {{"underscores", "1_" + wt}},
        {{"letters", "abc"}, {"letters", "nan"}, {"letters", wt + ".5"}, {"letters", "inf"}},
        {{"empty", ""}},
        {{"very long", wt + std::string(300, '0')}},
        {{"out of range", "-1"}, {"out of range", "0"}, {"out of range", "1e999"}, {"out of range", "0.000001"},
         {"out of range", "500"}},
    };
}

Forms origin_forms(const std::string& written)
{
    return {
        {{"another value", "150.5,-20.25"}},
        {{"same value with leading zeros", "0" + written}},
        {{"letters", "abc,100"}, {"letters", "100,x"}},
        {{"too many items", "100,100,100"}},
        {{"fewer items", "100"}},
        {{"blanks", "100 , 100"}},
        {{"exponent", "1e2,100"}},
        {{"units", "100px,100px"}},
        {{"empty", ""}},
    };
}

Forms text_forms(const std::string& written)
{
    return {
        {{"another value", "my_handler_1"}, {"another value", "&ctx"}},
        {{"very long", std::string(199, 'h')}},
        {{"too long", std::string(200, 'h')}, {"too long", std::string(1000, 'h')}},
        {{"blanks", " " + written}},
    };
}

Forms record_forms(const KeyRange& s, const std::string& written)
{
    // The record followed by more bytes, in the program's own base64.
    auto longer = [&](size_t extra) {
        std::string t(((s.size + extra + 2) / 3) * 4, 'A');
        const size_t rest = (s.size + extra) % 3;
        if (rest) t.replace(t.size() - (3 - rest), 3 - rest, std::string(3 - rest, '.'));
        return t;
    };
    std::string star = written;
    if (!star.empty()) star[0] = '*';
    // The same bytes in the URL-safe alphabet, wholly or in part, with "="
    // padding or none; and one character more, a last group that carries
    // no byte.
    std::string urlSafe = written, half = written, padded = written, bare = written;
    for (size_t i = 0; i < written.size(); i++) {
        const char c = written[i] == '+' ? '-' : written[i] == '/' ? '_' : written[i];
        urlSafe[i] = c;
        if (i % 2) half[i] = c;
        if (written[i] == '.') padded[i] = '=';
    }
    bare.erase(std::find(bare.begin(), bare.end(), '.'), bare.end());
    return {
        {{"too long", longer(1)}, {"too long", longer(3)}},
        {{"letters", "!!!!"}, {"letters", star}},
        {{"empty", ""}},
        {{"blanks", " " + written}},
        {{"fewer items", written.substr(0, 4)}},
        {{"another alphabet", urlSafe}, {"another alphabet", half}},
        {{"another padding", padded}, {"another padding", bare},
         {"another padding", written.substr(0, bare.size() / 4 * 4) + "A"}},
    };
}

Forms list_forms(const KeyRange& s, const std::string& written, size_t turn)
{
    std::vector<std::string> items;
    for (size_t at = 0;;) {
        const size_t bar = written.find('|', at);
        items.push_back(written.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    if (s.trailingBar && items.size() > 1 && items.back().empty()) items.pop_back();
    const size_t p = turn % std::max<size_t>(items.size(), 1);
    const Item& item = s.items.size() == 1 ? s.items[0] : s.items[std::min(p, s.items.size() - 1)];
    auto joined = [&](const std::vector<std::string>& its) {
        std::string t;
        for (size_t i = 0; i < its.size(); i++)
            t += (i && !s.trailingBar ? "|" : "") + its[i] + (s.trailingBar ? "|" : "");
        return t;
    };
    auto with = [&](const std::string& piece) {
        std::vector<std::string> its = items;
        its[p] = piece;
        return joined(its);
    };
    std::vector<std::string> more = items, fewer = items;
    more.push_back("0");
    fewer.pop_back();
    const long long v = atoll(items[p].c_str());
    const long long above = (long long)item.refuseAbove + 1;
    // An empty last item of a list without bars would read as a bar after it.
    std::vector<std::string> emptied = items;
    emptied[!s.trailingBar && p + 1 == items.size() && p > 0 ? p - 1 : p] = "";
    const std::string zeros = items[p][0] == '-' ? "-0" + items[p].substr(1) : "0" + items[p];
    return {
        {{"letters", with("x")}, {"letters", with(items[p] + "o")}},
        {{"out of range", with(num(above))}, {"out of range", with("-7")}},
        {{"empty", joined(emptied)}},
        {{"too many items", joined(more)}},
        {{"same value in hexadecimal", with(v >= 0 ? hex(v, false) : "-0x1")}},
        {{"same value with leading zeros", with(zeros)}},
        {{"fewer items", joined(fewer)}},
        {{"blanks", with(" " + items[p])}},
    };
}

Forms bits_forms(const std::string& written)
{
    std::string x = written, two = written;
    if (!x.empty()) x[x.size() / 2] = 'x', two[0] = '2';
    return {
        {{"too long", written + "0"}}, {{"letters", x}},
        {{"out of range", two}},       {{"fewer items", written.substr(0, written.size() - 1)}},
        {{"blanks", " " + written}},
    };
}

Forms forms_of(const KeyRange& s, const std::string& written, bool clock, size_t turn)
{
    switch (s.kind) {
    case Kind::Int:
    case Kind::Pin: return whole_forms(s, written, clock);
    case Kind::Float: return fraction_forms(s, written);
    case Kind::Text: return text_forms(written);
    case Kind::Record: return record_forms(s, written);
    case Kind::List: return list_forms(s, written, turn);
    case Kind::Bits: return bits_forms(written);
    case Kind::Origin: return origin_forms(written);
    }
    return {};
}

// The same value in another form that its key takes: a whole number in
// hexadecimal or with leading zeros ("-01" for -1), a fraction without its
// last zeros or with a leading zero, each item of a list so; "" when the
// key has no other form (a text, a record, bits).
std::string whole_other(const std::string& w, size_t n)
{
    if (w.empty() || w.find_first_not_of("-0123456789") != std::string::npos) return "";
    const long long v = atoll(w.c_str());
    if (v < 0) return "-0" + num(-v);
    return n % 2 ? hex(v, false) : "00" + num(v);
}

std::string fraction_other(const std::string& w, size_t n)
{
    if (w.empty() || w.find_first_not_of("-0123456789.") != std::string::npos) return "";
    if (n % 2 == 0 || w.find('.') == std::string::npos) return w[0] == '-' ? "-0" + w.substr(1) : "0" + w;
    std::string t = w;
    while (t.back() == '0' && t[t.size() - 2] != '.') t.pop_back();
    return t == w ? "0" + w : t;
}

std::string other_form(const KeyRange& s, const std::string& w, size_t n)
{
    switch (s.kind) {
    case Kind::Int:
    case Kind::Pin: return whole_other(w, n);
    case Kind::Float: return fraction_other(w, n);
    case Kind::Origin: {
        const size_t comma = w.find(',');
        if (comma == std::string::npos) return "";
        const std::string x = fraction_other(w.substr(0, comma), n), y = fraction_other(w.substr(comma + 1), n + 1);
        return x.empty() || y.empty() ? "" : x + "," + y;
    }
    case Kind::List: {
        std::string t;
        size_t at = 0;
        for (size_t k = 0;; k++) {
            const size_t bar = w.find('|', at);
            const std::string item = w.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
            if (!item.empty()) {
                const std::string o = whole_other(item, n + k);
                if (o.empty()) return "";
                t += o;
            }
            if (bar == std::string::npos) break;
            t += "|";
            at = bar + 1;
        }
        return t;
    }
    default: return "";
    }
}

// ---------------------------------------------------------------------------
// The design, cut into what the generator edits.

struct Design {
    std::vector<std::string> lines;
    std::string model;
    Family family = Family::None;
    std::vector<size_t> chip;   // the chip section's key lines
    std::vector<size_t> state;  // the view state's lines
    bool empty = false;         // the base is a model's empty design: its values are the defaults
};

Design cut(const edits::Base& base)
{
    Design d;
    d.lines = lines_of(base.text);
    d.family = family_of(base.key);
    d.empty = base.name.compare(0, 6, "empty ") == 0;
    enum { Other, Chip, State } in = Other;
    for (size_t i = 0; i < d.lines.size(); i++) {
        const std::string& l = d.lines[i];
        if (!l.empty() && l[0] == '[') {
            in = Other;
            const size_t close = l.find("][");
            if (close == std::string::npos || l.back() != ']') continue;
            const std::string type = l.substr(1, close - 1), name = l.substr(close + 2, l.size() - close - 3);
            if (type == "Pinloom" && edits::key_of_model(name) != "" &&
                family_of(edits::key_of_model(name)) == d.family && d.model.empty()) {
                in = Chip;
                d.model = name;
            } else if (type == "Pinloom state") {
                in = State;
            }
            continue;
        }
        if (l.find('=') == std::string::npos || l.find('=') == 0) continue;
        if (in == Chip) d.chip.push_back(i);
        if (in == State) d.state.push_back(i);
    }
    return d;
}

struct Maker {
    const edits::Base& base;
    Design d;
    std::vector<ValueCase> cases;
    size_t turn;

    // A case of the value `form` of item `item` of line `i` (for the view
    // state, item npos: the line's whole value). `comma`: the line keeps its
    // trailing comma, when it has one.
    ValueCase value_case(size_t i, size_t item, const KeyRange& range, const Form& form, bool comma = true) const
    {
        const std::string& line = d.lines[i];
        ValueCase c;
        c.kind = form.first;
        c.keyKind = key_kind(range);
        std::string edited, decimalLine, withoutPair;
        const PairLine pl(line);
        bool last = true;  // the value ends the line
        if (item == std::string::npos) {
            c.key = line.substr(0, line.find('='));
            c.name = c.key;
            edited = c.key + "=" + form.second;
            withoutPair = "";
        } else {
            c.key = pl.key(item);
            c.name = pl.name;
            PairLine e = pl;
            e.items[item] = c.key + "=" + form.second;
            e.comma = pl.comma && comma;
            edited = e.text();
            last = item + 1 == pl.items.size() && !e.comma;
            PairLine without = pl;
            without.items.erase(without.items.begin() + (long)item);
            withoutPair = without.items.empty() ? "" : without.text();
        }
        // The value as the line gives it: blanks at the very end of a line,
        // after its last value, carry nothing, and that value is read up to
        // them; blanks anywhere else are the value's.
        std::string given = form.second;
        if (last)
            while (!given.empty() && is_blank(given.back())) given.pop_back();
        Reading r = read_value(range, given);
        if (item != std::string::npos && range.count != Count::None) {
            std::map<std::string, std::string> pairs;
            for (size_t k = 0; k < pl.items.size(); k++) pairs[pl.key(k)] = pl.value(k);
            r = judge_count(range, r, pairs, pl.value(item), base.code, pl.name);
        }
        c.expect = r.outcome == Outcome::Read      ? Expect::Read
                   : r.outcome == Outcome::Refused ? Expect::Refuse
                                                   : Expect::Either;
        c.label = base.name + ": " + c.name + " " + c.key + "=" + shown(form.second, 40) + " (" +
                  outcome_name(r.outcome) + (r.why.empty() ? "" : ": " + r.why) + ")";
        c.text = with_line(d.lines, i, edited);
        c.kept = edited;
        c.lineNo = i + 1;
        c.value = given;
        if (r.outcome != Outcome::Refused) {
            std::string decimal;
            if (item == std::string::npos) {
                decimal = c.key + "=" + r.decimal;
            } else {
                PairLine e = pl;
                e.items[item] = c.key + "=" + r.decimal;
                decimal = e.text();
            }
            c.readRef = decimal == line ? "" : with_line(d.lines, i, decimal);
        }
        if (r.outcome != Outcome::Read && !d.empty)
            c.refuseRef = withoutPair.empty() ? without_line(d.lines, i) : with_line(d.lines, i, withoutPair);
        return c;
    }
    void value(size_t i, size_t item, const KeyRange& range, const Form& form)
    {
        cases.push_back(value_case(i, item, range, form));
    }

    // One form of every key of every line, turned over the keys.
    void every_key(std::vector<std::string>* unknown)
    {
        for (size_t n = 0; n < d.chip.size(); n++) {
            const size_t i = d.chip[n];
            const PairLine pl(d.lines[i]);
            // Of numbered keys (pins, pads, channels), one a line.
            std::vector<size_t> numbered;
            for (size_t k = 0; k < pl.items.size(); k++)
                if (is_number_key(pl.key(k))) numbered.push_back(k);
            const size_t chosen = numbered.empty() ? std::string::npos : numbered[turn % numbered.size()];
            for (size_t k = 0; k < pl.items.size(); k++) {
                const std::string key = pl.key(k);
                if (is_number_key(key) && k != chosen) continue;
                const KeyRange* range = range_of(d.family, d.model, pl.name, is_number_key(key) ? "#" + key : key);
                if (!range) {
                    unknown->push_back(pl.name + ": " + key);
                    continue;
                }
                const Forms forms = forms_of(*range, pl.value(k), is_clock(pl.name), turn);
                const std::vector<Form>& variants = forms[turn % forms.size()];
                value(i, k, *range, variants[turn / forms.size() % variants.size()]);
                turn++;
            }
        }
        for (size_t i : d.state) {
            const std::string key = d.lines[i].substr(0, d.lines[i].find('='));
            const KeyRange* range = range_of(d.family, d.model, "state", key);
            if (!range) {
                unknown->push_back("view state: " + key);
                continue;
            }
            const Forms forms = forms_of(*range, d.lines[i].substr(key.size() + 1), false, turn);
            const std::vector<Form>& variants = forms[turn % forms.size()];
            value(i, std::string::npos, *range, variants[turn / forms.size() % variants.size()]);
            turn++;
        }
    }

    // The chip line of `name`; npos for none.
    size_t line_of(const std::string& name) const
    {
        for (size_t i : d.chip)
            if (PairLine(d.lines[i]).name == name) return i;
        return std::string::npos;
    }

    // A clock value without a digit in a multiplexer, "RC", the PLL and a
    // divider.
    void no_digit()
    {
        const char* const lines[][3] = {{"PLL", "loop", "O"},          {"Mux##uart0", "index", "x"},
                                        {"Mux", "index", "O"},         {"RC", "index", "x"},
                                        {"DIV##spi0", "div", "x"},     {"DIV##sys32k", "en", "x"},
                                        {"DIV##loopback", "div", "x"}, {"PLL", "enable", ""}};
        for (const auto& l : lines) {
            const size_t i = line_of(l[0]);
            if (i == std::string::npos) continue;
            const size_t item = PairLine(d.lines[i]).find(l[1]);
            const KeyRange* range = range_of(d.family, d.model, l[0], l[1]);
            if (item != std::string::npos && range) value(i, item, *range, {"no digit", l[2]});
        }
    }

    // The line with each of its values in another form its key takes; ""
    // when none has one.
    std::string in_other_form(size_t i, size_t n) const
    {
        const std::string& line = d.lines[i];
        const bool state = std::find(d.state.begin(), d.state.end(), i) != d.state.end();
        if (state) {
            const std::string key = line.substr(0, line.find('='));
            const KeyRange* range = range_of(d.family, d.model, "state", key);
            const std::string o = range ? other_form(*range, line.substr(key.size() + 1), n) : "";
            return o.empty() ? "" : key + "=" + o;
        }
        PairLine pl(line);
        bool changed = false;
        for (size_t k = 0; k < pl.items.size(); k++) {
            const std::string key = pl.key(k);
            const KeyRange* range = range_of(d.family, d.model, pl.name, is_number_key(key) ? "#" + key : key);
            const std::string o = range ? other_form(*range, pl.value(k), n + k) : "";
            if (o.empty()) continue;
            pl.items[k] = key + "=" + o;
            changed = true;
        }
        return changed ? pl.text() : "";
    }

    // An empty item where a GPIO pin's list says whether it is used
    // ("9=|0|0|0|0|0"): a value in no form, refused like an empty value.
    void empty_items()
    {
        for (size_t i : d.chip) {
            const PairLine pl(d.lines[i]);
            if (pl.name.compare(0, 4, "GPIO") != 0) continue;
            std::vector<size_t> numbered;
            for (size_t k = 0; k < pl.items.size(); k++)
                if (is_number_key(pl.key(k))) numbered.push_back(k);
            if (numbered.empty()) continue;
            const size_t k = numbered[turn++ % numbered.size()];
            const std::string v = pl.value(k);
            const KeyRange* range = range_of(d.family, d.model, pl.name, "#");
            if (range && v.find('|') != std::string::npos) value(i, k, *range, {"empty item", v.substr(v.find('|'))});
        }
    }

    // A comment after the line's last value, with and without a trailing
    // comma; the values as the program writes them and in another form.
    void comments()
    {
        const char* const marks[] = {"  // 8 MHz", " ; fast", "\t# note", " //", "   ;", " #x"};
        std::vector<size_t> chosen;
        for (const char* name : {"PLL", "DIV##spi0", "DIV##loopback", "RC", "Mux##uart0", "Mux", "UART0", "Antenna",
                                 "TIMER1", "Misc", "GPIO0", "GPIO"}) {
            const size_t i = line_of(name);
            if (i != std::string::npos) chosen.push_back(i);
        }
        if (!d.state.empty()) chosen.push_back(d.state[turn % d.state.size()]);
        for (size_t n = 0; n < 2 * chosen.size(); n++) {
            const size_t i = chosen[n / 2];
            const bool other = n % 2;
            const std::string line = other ? in_other_form(i, turn + n) : d.lines[i];
            if (line.empty()) continue;
            const bool comma = !line.empty() && line.back() == ',';
            const bool trailing = (turn + n) % 2 == 0;  // a comma before the comment
            std::string edited = comma && !trailing ? line.substr(0, line.size() - 1) : line;
            if (!comma && trailing && std::find(d.state.begin(), d.state.end(), i) == d.state.end()) edited += ",";
            const std::string mark = marks[(turn + n / 2) % 6];
            edited += mark;
            ValueCase c;
            c.kind = other ? "comment after another form" : "comment";
            c.keyKind = std::find(d.state.begin(), d.state.end(), i) != d.state.end() ? "view state" : "line";
            c.label = base.name + ": '" + shown(edited.substr(0, 30)) + "...' with '" + shown(mark) + "'" +
                      (edited.find(',' + mark) != std::string::npos ? " after a comma" : " without a comma") +
                      (other ? ", its values in another form" : "");
            c.text = with_line(d.lines, i, edited);
            c.expect = Expect::Read;
            c.comment = true;
            c.kept = edited;
            c.lineNo = i + 1;
            c.name = line.substr(0, line.find('='));
            cases.push_back(c);
        }
    }

    // A blank and a tab after the last value of a line (the PLL, a divider,
    // "RC", a UART, a GPIO, the view state), with and without a comment after
    // them; the value
    // as the program writes it or in another form. A line the program writes
    // with a trailing comma has the blanks after its comma, or after its last
    // value without the comma.
    void line_end_blanks()
    {
        const char* const marks[] = {"// 8 MHz", "; fast", "# note"};
        std::vector<size_t> chosen;
        for (const char* prefix : {"PLL", "DIV##", "RC", "UART", "GPIO"})
            for (size_t at : d.chip)
                if (PairLine(d.lines[at]).name.rfind(prefix, 0) == 0) {
                    chosen.push_back(at);
                    break;
                }
        // And a line of the view state.
        if (!d.state.empty()) chosen.push_back(d.state[turn % d.state.size()]);
        for (const size_t i : chosen) {
            const bool state = std::find(d.state.begin(), d.state.end(), i) != d.state.end();
            const PairLine pl(d.lines[i]);
            if (!state && (pl.items.empty() || pl.items.back().find('=') == std::string::npos)) continue;
            const size_t k = state ? std::string::npos : pl.items.size() - 1;
            const std::string key = state ? pl.name : pl.key(k);
            const std::string written = state ? d.lines[i].substr(key.size() + 1) : pl.value(k);
            const KeyRange* range = range_of(d.family, d.model, state ? "state" : pl.name, is_number_key(key) ? "#" : key);
            if (!range) continue;
            for (const char* blank : {" ", "\t"})
                for (const bool commented : {false, true}) {
                    const std::string other = turn % 3 ? "" : other_form(*range, written, turn);
                    const std::string v = other.empty() ? written : other;
                    const bool afterComma = !state && pl.comma && turn % 2;
                    ValueCase c = afterComma ? value_case(i, k, *range, {"blanks at the end of a line", v})
                                             : value_case(i, k, *range, {"blanks at the end of a line", v + blank}, false);
                    if (afterComma) c.kept += blank;
                    if (commented) c.kept += marks[turn % 3];
                    c.text = with_line(d.lines, i, c.kept);
                    c.comment = commented;
                    // The line's end, where the blanks stand.
                    const size_t from = c.kept.size() > 60 ? c.kept.size() - 60 : 0;
                    c.label = base.name + ": '" + (from ? c.name + "=..." : "") + shown(c.kept.substr(from)) + "'" +
                              (other.empty() ? "" : ", in another form") +
                              (commented ? ", a comment after the blanks" : "");
                    cases.push_back(c);
                    turn++;
                }
        }
    }

    // A key given twice: in two lines (the later or the earlier with another
    // value), in one line, and a clock block's line twice.
    void twice()
    {
        auto add = [&](const std::string& what, const std::string& text, const std::string& kept, size_t lineNo,
                       const std::string& name, const std::string& key, const std::string& value,
                       const std::string& refuseRef) {
            ValueCase c;
            c.kind = "twice";
            c.keyKind = "line";
            c.label = base.name + ": " + what;
            c.text = text;
            c.expect = Expect::Refuse;
            c.kept = kept;
            c.lineNo = lineNo;
            c.name = name;
            c.key = key;
            c.value = value;
            c.refuseRef = refuseRef;
            cases.push_back(c);
        };
        // Line i with `key` set to `now`.
        auto changed = [&](size_t i, const std::string& key, const std::string& now) {
            PairLine l(d.lines[i]);
            const size_t k = l.find(key);
            l.items[k] = key + "=" + now;
            return l.text();
        };
        const size_t uart = line_of("UART0");
        if (uart != std::string::npos && PairLine(d.lines[uart]).find("baud") != std::string::npos) {
            const PairLine l(d.lines[uart]);
            const std::string baud = l.value(l.find("baud"));
            const std::string other = baud == "9600" ? "115200" : "9600";
            const std::string copy = changed(uart, "baud", other);
            add("UART0 twice, the later with baud=" + other, with_inserted(d.lines, uart + 1, copy), d.lines[uart],
                uart + 1, "UART0", "baud", baud, with_line(d.lines, uart, copy));
            add("UART0 twice, the earlier with baud=" + other, with_inserted(d.lines, uart, copy), copy, uart + 1,
                "UART0", "baud", other, "");
            const std::string later = baud == "921600" ? "9600" : "921600";
            const std::string both = changed(uart, "baud", other + ",baud=" + later);
            add("baud=" + other + ",baud=" + later + " in one line", with_line(d.lines, uart, both), both, uart + 1,
                "UART0", "baud", other, with_line(d.lines, uart, changed(uart, "baud", later)));
        }
        const size_t mux = line_of("Mux##uart0") != std::string::npos ? line_of("Mux##uart0") : line_of("Mux");
        if (mux != std::string::npos) {
            const PairLine l(d.lines[mux]);
            const std::string index = l.value(l.find("index")), other = index == "0" ? "1" : "0";
            const std::string copy = changed(mux, "index", other);
            add(l.name + " twice, the later with index=" + other, with_inserted(d.lines, mux + 1, copy), d.lines[mux],
                mux + 1, l.name, "index", index, with_line(d.lines, mux, copy));
        }
        const size_t pll = line_of("PLL");
        if (pll != std::string::npos) {
            const PairLine l(d.lines[pll]);
            const std::string loop = l.value(l.find("loop")), other = loop == "60" ? "61" : "60";
            const std::string copy = changed(pll, "loop", other);
            add("PLL twice, the earlier with loop=" + other, with_inserted(d.lines, pll, copy), copy, pll + 1, "PLL",
                "loop", other, "");
        }
    }
};

// The lines of a saved design, and where the user's line stands among them.
struct Placed {
    bool found = false, before = false;
    std::string rest;  // the design without the user's line
};

Placed place(const std::string& design, const std::string& kept, const std::string& name)
{
    Placed p;
    std::vector<std::string> lines = lines_of(design);
    for (size_t k = 0; k < lines.size() && !p.found; k++) {
        if (lines[k] != kept) continue;
        p.found = true;
        for (size_t j = k + 1; j < lines.size() && !(!lines[j].empty() && lines[j][0] == '['); j++)
            if (lines[j] != kept && lines[j].substr(0, lines[j].find('=')) == name) {
                p.before = true;
                break;
            }
        lines.erase(lines.begin() + (long)k);
        p.rest = text_of(lines);
        if (!design.empty() && design.back() != '\n' && !p.rest.empty()) p.rest.pop_back();
    }
    return p;
}

bool has_token(const std::string& line, const std::string& number)
{
    for (size_t at = line.find(number); at != std::string::npos; at = line.find(number, at + 1)) {
        const bool left = at == 0 || !isdigit((unsigned char)line[at - 1]);
        const bool right = at + number.size() >= line.size() || !isdigit((unsigned char)line[at + number.size()]);
        if (left && right) return true;
    }
    return false;
}

// Whether one line of the output names the file, the line's number, the key
// and (when it has one) the value.
bool told(const ValueCase& c, const std::string& output)
{
    const std::string value = c.value.size() > 40 ? c.value.substr(0, 16) : c.value;
    for (const std::string& l : lines_of(output)) {
        if (l.find("design.ini") == std::string::npos || l.find(c.key) == std::string::npos) continue;
        std::string rest = l;
        // The value as the pair shows it first: a short value ("2") may
        // also stand in the line's number ("line 26").
        const size_t pair = value.empty() ? std::string::npos : rest.find(c.key + "=" + value);
        if (pair != std::string::npos) {
            rest.erase(pair, c.key.size() + 1 + value.size());
        } else if (!value.empty()) {
            const size_t at = rest.find(value);
            if (at == std::string::npos) continue;
            rest.erase(at, value.size());
        }
        // The key told apart from its pair: a key of digits ("1", a pin's
        // number) may also stand in the line's number, which stays.
        if (pair == std::string::npos && rest.find(c.key) != std::string::npos)
            rest.erase(rest.find(c.key), c.key.size());
        if (has_token(rest, std::to_string(c.lineNo))) return true;
    }
    return false;
}

// The key's pair in the line of `name` in a design (the whole line of a
// view state), for a report.
std::string pair_named(const std::string& design, const std::string& name, const std::string& key)
{
    for (const std::string& l : lines_of(design)) {
        if (l.substr(0, l.find('=')) != name) continue;
        const PairLine pl(l);
        const size_t k = pl.find(key);
        if (name == key || key.empty() || k == std::string::npos) return "'" + shown(l, 100) + "'";
        return "'" + name + ": " + shown(pl.items[k], 100) + "'";
    }
    return "no line " + name;
}

}  // namespace

std::vector<ValueCase> value_cases(size_t index, const edits::Base& base, std::vector<std::string>* unknown)
{
    Maker m{base, cut(base), {}, index * 7919};
    if (m.d.model.empty()) return {};
    m.every_key(unknown);
    m.no_digit();
    m.empty_items();
    m.comments();
    m.twice();
    m.line_end_blanks();
    return m.cases;
}

ValueVerdict check_value(const ValueCase& c, const edits::Run& first, const edits::Run& again, const edits::Run& read,
                         const edits::Run& refused)
{
    ValueVerdict v;
    if (first.exitCode != 0 && first.exitCode != 2)
        v.problems.push_back("exit code: " + std::to_string(first.exitCode) + " " + shown(first.output, 200));
    if (again.design != first.design || again.code != first.code)
        v.problems.push_back(std::string("a second -gen changed the files:") +
                             (again.design != first.design ? " the design" : "") +
                             (again.code != first.code ? " the code" : ""));
    // What the program wrote is read again as it was: a design it wrote
    // from values all read holds nothing to tell (exit code 0, no message),
    // and one with a line kept and told keeps and tells it again.
    if (again.exitCode != first.exitCode)
        v.problems.push_back("second -gen exit code: " + std::to_string(again.exitCode) + " after " +
                             std::to_string(first.exitCode) + " " + shown(again.output, 200));
    else if (first.exitCode == 0 && again.output.find("design.ini") != std::string::npos)
        v.problems.push_back("second -gen told: " + shown(again.output, 200));

    // What went wrong if the value was to be read; empty when nothing.
    auto as_read = [&]() {
        std::vector<std::string> p;
        std::string design = first.design;
        if (c.comment) {
            const Placed at = place(first.design, c.kept, c.name);
            if (!at.found)
                p.push_back("line not kept: '" + shown(c.kept, 100) + "' (line " + std::to_string(c.lineNo) +
                            ") is not in the saved design");
            else if (!at.before)
                p.push_back("line not kept: '" + shown(c.kept, 100) + "' does not stand before the program's own line");
            else
                design = at.rest;
        }
        if (design != read.design || first.code != read.code)
            p.push_back(std::string("value not read as written: ") +
                        (first.code != read.code ? "the code differs from the decimal value's; " : "") + "saved " +
                        pair_named(first.design, c.name, c.key) + ", with the decimal value " +
                        pair_named(read.design, c.name, c.key));
        if (first.exitCode != 0) p.push_back("exit code: " + std::to_string(first.exitCode) + " for a value read");
        return p;
    };
    auto as_refused = [&]() {
        std::vector<std::string> p;
        const Placed at = place(first.design, c.kept, c.name);
        if (!at.found)
            p.push_back("line not kept: '" + shown(c.kept, 100) + "' (line " + std::to_string(c.lineNo) +
                        ") is not in the saved design, which holds " + pair_named(first.design, c.name, c.key));
        else if (!at.before)
            p.push_back("line not kept: '" + shown(c.kept, 100) + "' does not stand before the program's own line");
        else if (at.rest != refused.design || first.code != refused.code)
            p.push_back(std::string("value replaced: ") +
                        (first.code != refused.code ? "the code is not that of the design without the pair; " : "") +
                        "saved " + pair_named(at.rest, c.name, c.key) + ", without the pair " +
                        pair_named(refused.design, c.name, c.key));
        if (!told(c, first.output))
            p.push_back("not told: no line names design.ini, line " + std::to_string(c.lineNo) + ", " + c.key +
                        " and '" + shown(c.value, 40) + "'; the output: '" + shown(first.output, 160) + "'");
        if (first.exitCode != 2) p.push_back("exit code: " + std::to_string(first.exitCode) + " for a value told");
        return p;
    };
    std::vector<std::string> found;
    if (c.expect == Expect::Read) {
        found = as_read();
    } else if (c.expect == Expect::Refuse) {
        found = as_refused();
    } else {
        const std::vector<std::string> r = as_read(), f = as_refused();
        if (!r.empty() && !f.empty())
            found.push_back("neither read nor kept and told: as read, " + r.front() + "; as refused, " + f.front());
    }
    v.problems.insert(v.problems.end(), found.begin(), found.end());
    return v;
}

}  // namespace values
