#include "value_keys.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace values {

Family family_of(const std::string& familyKey)
{
    std::string k = familyKey;
    for (char& c : k) c = (char)tolower((unsigned char)c);
    if (k == "aldere" || k == "alderf") return Family::Alder;
    if (k == "birche") return Family::Birch;
    if (k == "cedare" || k == "cedarf") return Family::Cedar;
    return Family::None;
}

const char* outcome_name(Outcome o)
{
    return o == Outcome::Read ? "read" : o == Outcome::Refused ? "refused" : "unsure";
}

namespace {

constexpr double kIntMax = INT_MAX, kIntMin = INT_MIN;

// ---------------------------------------------------------------------------
// The kinds of key.

KeyRange whole(double lo, double hi, double refuseBelow, double refuseAbove, std::string takes)
{
    KeyRange s;
    s.kind = Kind::Int;
    s.lo = lo;
    s.hi = hi;
    s.refuseBelow = refuseBelow;
    s.refuseAbove = refuseAbove;
    s.takes = std::move(takes);
    return s;
}

// A whole number in [lo, hi] and nothing else.
KeyRange between(double lo, double hi)
{
    char t[64];
    snprintf(t, sizeof t, "a whole number from %.0f to %.0f", lo, hi);
    return whole(lo, hi, lo, hi, t);
}

// One of n choices, 0 to n - 1.
KeyRange choice(int n) { return between(0, n - 1); }

KeyRange flag()
{
    KeyRange s = between(0, 1);
    s.takes = "0 or 1";
    return s;
}

// A pin of a model: -1 or the number of one of its IO pads (the model's
// rows fill in the pads).
KeyRange pin()
{
    KeyRange s = whole(0, 41, -1, 255, "an IO number, or -1 for none");
    s.kind = Kind::Pin;
    s.ofPads = true;
    return s;
}

// The IO numbers of each model's IO pads, as its pin table holds them: the
// runs "from-to" of the pad names IO<n>.
struct ModelPads {
    Family family;
    const char* model;
    std::vector<std::pair<int, int>> runs;
};

const std::vector<ModelPads>& model_pads()
{
    static const std::vector<ModelPads> table = {
        {Family::Alder, "AlderK", {{0, 3}, {6, 11}, {17, 19}}},
        {Family::Alder, "AlderN", {{0, 3}, {6, 11}, {17, 19}}},
        {Family::Alder, "AlderP", {{0, 3}, {6, 11}, {17, 19}}},
        {Family::Alder, "AlderL", {{0, 13}, {16, 19}}},
        {Family::Alder, "AlderQ", {{0, 13}, {16, 19}}},
        {Family::Alder, "AlderM", {{0, 13}, {16, 19}}},
        {Family::Birch, "BirchK", {{0, 11}, {15, 17}}},
        {Family::Birch, "BirchL", {{0, 10}, {15, 17}}},
        {Family::Birch, "BirchM", {{0, 23}, {26, 28}, {31, 33}, {36, 36}}},
        {Family::Birch, "BirchN", {{0, 23}, {26, 28}, {31, 31}, {35, 36}}},
        {Family::Birch, "BirchP", {{0, 41}}},
        // CedarN has no IO20 (and IO30 twice).
        {Family::Cedar, "CedarL", {{0, 6}, {10, 10}, {16, 18}}},
        {Family::Cedar, "CedarM", {{0, 6}, {10, 10}, {16, 18}}},
        {Family::Cedar, "CedarK", {{0, 9}, {15, 18}, {21, 22}}},
        {Family::Cedar, "CedarN", {{0, 19}, {21, 41}}},
    };
    return table;
}

// A pin range, or a list's pin item, made the model's: -1 or one of its pads
// (of those the key's editor offers, when it offers only some).
template <class R>
void take_pads(R& s, const ModelPads& m, const std::vector<int>& offered = {})
{
    if (!s.ofPads) return;
    s.pads.clear();
    for (const auto& run : m.runs)
        for (int io = run.first; io <= run.second; io++)
            if (offered.empty() || std::find(offered.begin(), offered.end(), io) != offered.end()) s.pads.push_back(io);
    if (s.pads.empty()) return;
    s.lo = s.pads.front();
    s.hi = s.refuseAbove = s.pads.back();
}

KeyRange fraction(double lo, double hi, double refuseBelow, double refuseAbove, bool positive, std::string takes)
{
    KeyRange s = whole(lo, hi, refuseBelow, refuseAbove, std::move(takes));
    s.kind = Kind::Float;
    s.positive = positive;
    return s;
}

KeyRange text(size_t longest)
{
    KeyRange s;
    s.kind = Kind::Text;
    s.size = longest;
    s.takes = "a text of at most " + std::to_string(longest) + " characters";
    return s;
}

KeyRange record(size_t bytes)
{
    KeyRange s;
    s.kind = Kind::Record;
    s.size = bytes;
    s.takes = "the base64 text of at most " + std::to_string(bytes) + " bytes";
    return s;
}

Item item_of(const KeyRange& s, bool isFlag = false)
{
    return {s.kind, s.lo, s.hi, s.refuseBelow, s.refuseAbove, isFlag, s.ofPads, {}};
}

KeyRange list(std::vector<Item> items, size_t count, bool trailingBar, std::string takes)
{
    KeyRange s;
    s.kind = Kind::List;
    s.items = std::move(items);
    s.size = count;
    s.trailingBar = trailingBar;
    s.takes = std::move(takes);
    return s;
}

KeyRange bits(size_t n)
{
    KeyRange s;
    s.kind = Kind::Bits;
    s.size = n;
    s.takes = std::to_string(n) + " characters 0 or 1";
    return s;
}

// A key whose editor, and the part of the program that reads it, set no
// limit: any number its field holds (an int, a float) is read, and only a
// number past the field is refused.
KeyRange any_int(std::string takes) { return whole(kIntMin, kIntMax, kIntMin, kIntMax, std::move(takes)); }

KeyRange origin()
{
    KeyRange s = fraction(-FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, false, "two numbers x,y");
    s.kind = Kind::Origin;
    return s;
}

// ---------------------------------------------------------------------------
// The table: which key of which line takes what.

enum FamilyMask { A = 1, B = 2, C = 4, BC = B | C, ABC = A | B | C };

struct Row {
    int families;
    std::string names;  // "|"-separated; a trailing "*" matches any rest; "" any name
    std::string key;
    KeyRange range;
    std::string model;  // "" every model, else only this one
    std::vector<int> offered;  // a pin's editor offers only these IO numbers (those the model has)
};

bool name_matches(const std::string& patterns, const std::string& name)
{
    if (patterns.empty()) return true;
    size_t at = 0;
    while (at <= patterns.size()) {
        size_t bar = patterns.find('|', at);
        if (bar == std::string::npos) bar = patterns.size();
        const std::string p = patterns.substr(at, bar - at);
        if (!p.empty() && p.back() == '*' ? name.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0 : p == name)
            return true;
        at = bar + 1;
    }
    return false;
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = [] {
        std::vector<Row> r;
        auto add = [&r](int families, std::string names, std::string key, KeyRange range) {
            r.push_back(Row{families, std::move(names), std::move(key), std::move(range), "", {}});
        };
        const KeyRange gpioPin6 = list({item_of(flag(), true), item_of(choice(4)), item_of(choice(2)), item_of(choice(7)),
                                    item_of(flag(), true), item_of(choice(5))},
                                   6, false, "six items used|direction|value|interrupt|wake-up|wake-up mode");
        const KeyRange gpioPin4 = list({item_of(flag(), true), item_of(choice(4)), item_of(choice(2)), item_of(choice(7))},
                                   4, false, "four items used|direction|value|interrupt");
        // Birch pads: pull, a spare number kept as it is, drive strength.
        const KeyRange birchPad = list({item_of(choice(3)), item_of(any_int("")), item_of(choice(4))}, 3, false,
                                       "three items pull|spare|drive strength");
        const KeyRange pad = list({item_of(choice(3)), item_of(choice(2)), item_of(choice(4))}, 3, false,
                              "three items pull|slew rate|drive strength");
        auto pins = [](size_t n) {
            return list({item_of(pin())}, n, true, std::to_string(n) + " IO numbers or -1, each followed by |");
        };
        auto flags = [](size_t n) {
            return list({item_of(flag(), true)}, n, true, std::to_string(n) + " items 0 or 1, each followed by |");
        };

        // Every peripheral that writes the common pairs.
        for (const char* k : {"configIsr", "enableClk", "useDMA"}) add(ABC, "", k, flag());
        for (const char* k : {"isrName", "isrParam"}) add(ABC, "", k, text(199));

        // UART and I2C, in every family.
        for (const char* k : {"pinRx", "pinTx", "pinCts", "pinRts"}) add(ABC, "UART*", k, pin());
        // Editors without a limit give any whole number: the design check
        // and the generated code judge it, not the reading. The baud rate's
        // integer input has no limit: any int.
        add(ABC, "UART*", "baud", any_int("a baud rate, any whole number"));
        add(ABC, "UART*", "wlen", choice(4));
        add(ABC, "UART*", "parity", choice(5));
        add(ABC, "UART*", "stopBits", choice(2));
        for (const char* k : {"fifoEn", "rxEn", "txEn", "useCts", "useRts", "enableRxIRQ", "enableTxIRQ", "dmaEn[0]",
                              "dmaEn[1]", "dmaOnError"})
            add(ABC, "UART*", k, flag());
        for (const char* k : {"txFifoLevel", "rxFifoLevel"}) add(ABC, "UART*", k, between(0, 32));
        add(ABC, "UART*", "misc", record(5));
        for (const char* k : {"pinSCL", "pinSDA"}) add(ABC, "I2C*", k, pin());

        // Birch and Cedar peripherals.
        add(BC, "ADC", "mode", choice(2));
        add(BC, "ADC", "used", flags(8));
        r.push_back(Row{B, "ADC", "used", flags(12), "BirchP", {}});
        add(BC, "Antenna", "pins", pins(8));
        add(B, "Comparator", "cfg", record(32));
        add(BC, "KeyScan", "cfg", record(40));
        add(C, "KeyScan", "cfg2", record(4));
        add(B, "KeyScan", "cols", pins(20));
        add(B, "KeyScan", "rows", pins(20));
        add(C, "KeyScan", "cols", pins(22));
        add(C, "KeyScan", "rows", pins(8));
        for (const char* k : {"asDeeperWakeupSource", "retentionTypeA", "retentionTypeB", "highZTypeB"})
            add(BC, "GPIO*", k, flag());
        add(BC, "GPIO*", "deeperWakeupLevel", choice(2));
        add(BC, "GPIO*", "#", gpioPin6);
        add(BC, "I2S", "cfg", record(68));
        add(B, "IR", "mode", choice(3));
        for (const char* k : {"pinWakup", "pinDI", "pinDO"}) add(B, "IR", k, pin());
        add(B, "PDM", "cfg", record(20));
        add(BC, "PWM", "cfg", record(780));
        add(BC, "QDEC", "cfg", record(8));
        add(B, "RTC", "cfg", record(36));
        add(BC, "TIMER*", "cfg", record(96));
        add(BC, "SPI*", "role", choice(2));
        add(BC, "SPI*", "qualMode", choice(3));
        add(BC, "SPI*", "bitOrder", choice(2));
        add(BC, "SPI*", "transMode", choice(10));
        add(BC, "SPI*", "wrLen", between(1, 512));
        add(BC, "SPI*", "rdLen", between(1, 512));
        add(BC, "SPI*", "dummyLen", between(1, 4));
        // The clock frequency's integer field has no limit: any int.
        add(BC, "SPI*", "freq", any_int("a frequency in Hz, any whole number"));
        add(BC, "SPI*", "polarity", choice(2));
        add(BC, "SPI*", "phase", choice(2));
        add(BC, "SPI*", "dataWidth", between(8, 32));
        add(BC, "SPI*", "addrLen", choice(4));
        add(BC, "SPI*", "MOSI_dir", choice(2));
        // Interrupt enables are bits 2 to 5: the editor's four boxes set
        // those and clear every other.
        KeyRange intMask = whole(0, 60, 0, 60, "interrupt bits 2 to 5, 0 to 60");
        intMask.bits = 4 | 8 | 16 | 32;
        add(BC, "SPI*", "intMask", intMask);
        for (const char* k : {"rxThres", "txThres"}) add(BC, "SPI*", k, between(0, 255));
        for (const char* k : {"slaveDataOnly", "addrEn", "cmdEn", "dmaEn[0]", "dmaEn[1]"}) add(BC, "SPI*", k, flag());
        for (const char* k : {"pinClk", "pinMISO", "pinMOSI", "pinCSn", "pinWP", "pinHold"}) add(BC, "SPI*", k, pin());
        for (const char* k : {"pin_dio", "pin_clk"}) add(BC, "SWD", k, pin());
        add(BC, "USB", "phyEn", flag());
        add(BC, "USB", "pullMode", choice(4));
        add(BC, "WDT", "int_timeout", choice(16));
        add(BC, "WDT", "reset_timeout", choice(8));
        // An integer input without a clamp: any int.
        add(ABC, "Misc", "sca", any_int("an accuracy in ppm, any whole number"));
        for (const char* k : {"crystal32k", "enClkOutput"}) add(BC, "Misc", k, flag());
        // The radio's enable outputs: their editors offer only the pads that
        // carry them (receive IO11 to IO17, transmit IO4 to IO10, both IO34
        // and IO35), of those the model has.
        add(BC, "Misc", "rf_rx_en", pin());
        r.back().offered = {11, 12, 13, 14, 15, 16, 17, 34, 35};
        add(BC, "Misc", "rf_tx_en", pin());
        r.back().offered = {4, 5, 6, 7, 8, 9, 10, 34, 35};
        // The clock output takes any IO number: CedarN's repository design,
        // saved by the program, routes it to IO20, which that model's pin
        // table lacks.
        KeyRange anyIo = pin();
        anyIo.ofPads = false;
        anyIo.hi = anyIo.refuseAbove = kIntMax;
        anyIo.takes = "-1 or any IO number";
        add(BC, "Misc", "clkOutputPin", anyIo);
        // The editor clamps the divider to 1 to 1023; it is 0 before the
        // first choice.
        add(BC, "Misc", "clkOutputDiv", between(0, 1023));
        add(B, "Misc", "#", birchPad);
        add(C, "Misc", "#", pad);
        add(A, "Misc", "#", pad);
        add(A, "Misc", "useRfEn", flag());

        // Timers that count by a frequency or a compare value (Alder, and
        // Cedar's real-time timers).
        const char* counters = "TIMER*|R-TIMER*";
        add(A, "TIMER*", "asWdt", flag());
        // The timeout's float input sets a negative entry to 0 and has no
        // upper limit (the design check judges it).
        // Its count, 24 MHz times it, must fit the watchdog's 32 bits.
        KeyRange timeout = fraction(0, FLT_MAX, 0, FLT_MAX, false, "a timeout in seconds from 0 up");
        timeout.count = Count::Watchdog;
        add(A, "TIMER*", "wdtTimeout", timeout);
        for (const char* k : {"enable", "enableIrq"}) add(A | C, counters, k, flag());
        add(A | C, counters, "workMode", choice(3));
        // A float and an integer input without limits: any float, any int.
        // The compare value it gives must fit 32 bits.
        KeyRange frequency = fraction(-FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, false, "a frequency in Hz");
        frequency.count = Count::Compare;
        add(A | C, counters, "freq", frequency);
        add(A | C, counters, "compValue", any_int("a count of clock cycles, any whole number"));

        // Alder peripherals.
        add(A, "Antenna", "bits", bits(8));
        add(A, "GPIO", "#", gpioPin4);
        add(A, "PWM", "#", record(60));
        add(A, "SPI*", "mode", choice(3));
        // The clock frequency's integer input has no limit: any int.
        add(A, "SPI*", "freq", any_int("a frequency in Hz, any whole number"));
        add(A, "SPI*", "polarity", choice(2));
        add(A, "SPI*", "phase", choice(2));
        add(A, "SPI*", "dataWidth", between(4, 16));
        for (const char* k : {"pinClk", "pinMISO", "pinMOSI", "pinCSn"}) add(A, "SPI*", k, pin());

        // Clock blocks: every multiplexer has two inputs, "RC" five choices.
        add(ABC, "Mux*|SlowClkMux|HClkMux", "index", choice(2));
        add(BC, "RC", "index", choice(5));
        add(BC, "PLL", "enable", flag());
        add(BC, "PLL", "loop", between(1, 255));
        add(BC, "PLL", "div_pre", between(1, 63));
        add(BC, "PLL", "div_output", between(1, 63));
        add(ABC, "DIV##*", "multi", between(1, 1));
        add(A, "DIV##loopback", "div", between(2, 2));
        add(B, "DIV##sys32k", "div", between(1, 4095));
        add(B, "DIV##sys32k", "en", flag());
        add(BC, "DIV##pdm|DIV##adc", "div", between(1, 63));
        add(BC, "DIV##qdec", "div", between(1, 1023));
        add(C, "DIV##sdm", "div", between(1, 31));
        add(BC, "DIV##*", "div", between(1, 15));

        // The view state: a scale is taken when it is above 0, an origin
        // whatever its sign; no other limit is set, so any float above 0,
        // and any two floats.
        for (const char* k : {"Scale_PinPeripherals", "Scale_ClockTree"})
            add(ABC, "state", k, fraction(0, FLT_MAX, 0, FLT_MAX, true, "a scale above 0"));
        for (const char* k : {"OriginOnWindow_PinPeripherals", "OriginOnWindow_ClockTree"})
            add(ABC, "state", k, origin());

        // Each pin, and each list of pins, once more for every model of its
        // families, with that model's pads.
        const size_t common = r.size();
        for (size_t i = 0; i < common; i++) {
            bool ofPads = r[i].range.ofPads;
            for (const Item& item : r[i].range.items) ofPads = ofPads || item.ofPads;
            if (!ofPads) continue;
            for (const ModelPads& m : model_pads()) {
                const int bit = m.family == Family::Alder ? A : m.family == Family::Birch ? B : C;
                if (!(r[i].families & bit)) continue;
                Row row = r[i];
                row.families = bit;
                row.model = m.model;
                take_pads(row.range, m, row.offered);
                for (Item& item : row.range.items) take_pads(item, m);
                r.push_back(std::move(row));
            }
        }
        // The Alder antenna's eight bits drive IO 7, 8, 10, 11, 16, 17, 18
        // and 19: a bit whose pad the model lacks has no pin and is never 1.
        for (const ModelPads& m : model_pads()) {
            if (m.family != Family::Alder) continue;
            const int antennaIos[8] = {7, 8, 10, 11, 16, 17, 18, 19};
            KeyRange b = bits(8);
            for (int i = 0; i < 8; i++)
                for (const auto& run : m.runs)
                    if (antennaIos[i] >= run.first && antennaIos[i] <= run.second) b.bits |= 1LL << i;
            r.push_back(Row{A, "Antenna", "bits", b, m.model, {}});
        }
        // A GPIO pin's two wake-up items: only 0 on a pin that cannot wake
        // the chip (Birch: IO 0 to 17, 21 to 25 and 29 to 37 can; Cedar: IO 0
        // to 35). Its key is its place among the bank's pads: GPIO0 IO0 to
        // IO20, GPIO1 IO21 to IO41.
        KeyRange noWake = gpioPin6;
        noWake.items[4] = item_of(choice(1), true);
        noWake.items[5] = item_of(choice(1));
        for (const ModelPads& m : model_pads()) {
            if (m.family == Family::Alder) continue;
            const int bit = m.family == Family::Birch ? B : C;
            for (int bank = 0; bank < 2; bank++) {
                int place = 0;
                for (const auto& run : m.runs)
                    for (int io = run.first; io <= run.second; io++) {
                        if (io < bank * 21 || io >= bank * 21 + 21) continue;
                        const bool wakes = m.family == Family::Birch
                                               ? io <= 17 || (io >= 21 && io <= 25) || (io >= 29 && io <= 37)
                                               : io <= 35;
                        // CedarN's bank holds its IO30 pad twice.
                        const int copies = std::string(m.model) == "CedarN" && io == 30 ? 2 : 1;
                        for (int c = 0; c < copies; c++, place++)
                            if (!wakes)
                                r.push_back(Row{bit, bank ? "GPIO1" : "GPIO0", "#" + std::to_string(place), noWake,
                                                m.model, {}});
                    }
            }
        }
        return r;
    }();
    return table;
}

// ---------------------------------------------------------------------------
// Reading.

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool all_of(const std::string& s, int (*pred)(int))
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) { return pred((unsigned char)c) != 0; });
}

Reading refused(std::string why) { return {Outcome::Refused, "", std::move(why)}; }

std::string plain(long double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.0Lf", v);
    return buf;
}

// Places `v`, read in a form that is sure (`sure`) or not, within the ranges.
Reading placed(long double v, bool sure, const std::string& decimal, double lo, double hi, double refuseBelow,
               double refuseAbove, bool minusOne, bool positive, const std::string& why)
{
    if (positive && v <= 0) return refused("out of range (not above 0)");
    if (v < refuseBelow || v > refuseAbove) return refused("out of range");
    const bool within = (v >= lo && v <= hi) || (minusOne && v == -1);
    if (!within) return {Outcome::Unsure, decimal, "outside the usual range"};
    return {sure ? Outcome::Read : Outcome::Unsure, decimal, why};
}

// A whole number, by the forms an integer key takes.
Reading read_whole(const std::string& value, double lo, double hi, double refuseBelow, double refuseAbove,
                   bool minusOne)
{
    if (value.empty()) return refused("empty");
    if (value.find_first_of(" \t") != std::string::npos) return refused("a blank in the value");
    if (value[0] == '+') return refused("a plus sign");
    const bool negative = value[0] == '-';
    const std::string body = negative ? value.substr(1) : value;
    if (body.empty()) return refused("not a number");
    bool sure = true;
    std::string why;
    long double v = 0;
    if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        std::string digits = body.substr(2);
        if (!all_of(digits, isxdigit)) return refused("not a hexadecimal number");
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        if (digits.size() > 15) return refused("out of range");
        if (negative) return refused("a minus sign before a hexadecimal number");
        // "0X" is the same form as "0x".
        v = (long double)strtoull(digits.c_str(), nullptr, 16);
    } else if (all_of(body, isdigit)) {
        std::string digits = body;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        if (digits.size() > 18) return refused("out of range");
        // However many leading zeros: decimal.
        v = (long double)strtoull(digits.c_str(), nullptr, 10);
    } else {
        const size_t dot = body.find('.');
        const size_t e = body.find_first_of("eE");
        const std::string intPart = body.substr(0, std::min(dot, e));
        if (e != std::string::npos && (intPart.empty() || all_of(intPart, isdigit))) {
            std::string exp = body.substr(e + 1);
            if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp = exp.substr(1);
            if (all_of(exp, isdigit)) return refused("an exponent for a whole number");
        }
        if (dot == std::string::npos || e != std::string::npos) return refused("not a number");
        const std::string frac = body.substr(dot + 1);
        if ((!intPart.empty() && !all_of(intPart, isdigit)) || (!frac.empty() && !all_of(frac, isdigit)) ||
            (intPart.empty() && frac.empty()))
            return refused("not a number");
        return refused("a point in a whole number");
    }
    if (negative) {
        v = -v;
        if (v == 0) sure = false, why = "minus zero";
    }
    return placed(v, sure, plain(v), lo, hi, refuseBelow, refuseAbove, minusOne, false, why);
}

// A number that may hold a fraction.
Reading read_fraction(const std::string& value, const KeyRange& s)
{
    if (value.empty()) return refused("empty");
    if (value.find_first_of(" \t") != std::string::npos) return refused("a blank in the value");
    if (value[0] == '+') return refused("a plus sign");
    bool sure = true;
    std::string why, body = value;
    const bool negative = !body.empty() && body[0] == '-';
    if (negative) body = body.substr(1);
    if (body.empty()) return refused("not a number");
    long double v;
    std::string decimal;
    if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        const std::string digits = body.substr(2);
        if (!all_of(digits, isxdigit) || digits.size() > 15) return refused("not a hexadecimal number");
        if (negative) return refused("a minus sign before a hexadecimal number");
        v = (long double)strtoull(digits.c_str(), nullptr, 16);
    } else {
        const size_t e = body.find_first_of("eE");
        const std::string mantissa = body.substr(0, e);
        const size_t dot = mantissa.find('.');
        const std::string intPart = mantissa.substr(0, dot);
        const std::string frac = dot == std::string::npos ? "" : mantissa.substr(dot + 1);
        if ((!intPart.empty() && !all_of(intPart, isdigit)) || (!frac.empty() && !all_of(frac, isdigit)) ||
            (intPart.empty() && frac.empty()) ||
            mantissa.find('.', dot == std::string::npos ? 0 : dot + 1) != std::string::npos)
            return refused("not a number");
        if (e != std::string::npos) return refused("an exponent");
        if (intPart.empty() || (dot != std::string::npos && frac.empty()))
            return refused("a point without a digit beside it");
        // The design keeps six decimals: a seventh that is not 0 would be
        // lost at the save.
        if (frac.size() > 6 && frac.find_first_not_of('0', 6) != std::string::npos)
            return refused("more decimals than the design keeps");
        v = strtold(body.c_str(), nullptr);
        if (sure) {
            std::string i = intPart;
            i.erase(0, std::min(i.find_first_not_of('0'), i.size() - 1));
            decimal = i + (frac.empty() ? "" : "." + frac);
        }
    }
    if (negative) v = -v, decimal = decimal.empty() ? decimal : "-" + decimal;
    if (decimal.empty()) {
        char buf[64];
        snprintf(buf, sizeof buf, "%.6Lf", v);
        decimal = buf;
    }
    if (!std::isfinite((double)v)) return refused("out of range");
    return placed(v, sure, decimal, s.lo, s.hi, s.refuseBelow, s.refuseAbove, false, s.positive, why);
}

Reading read_text(const std::string& value, const KeyRange& s)
{
    if (value.size() > s.size) return refused("longer than " + std::to_string(s.size) + " characters");
    if (value.empty()) return {Outcome::Unsure, value, "empty"};
    if (is_blank(value.front()) || is_blank(value.back())) return {Outcome::Unsure, value, "blanks around it"};
    for (unsigned char c : value)
        if (c < 32 || c >= 127) return {Outcome::Unsure, value, "a character beyond ASCII"};
    return {Outcome::Read, value, ""};
}

// A record in base64: the standard alphabet ("+", "/") or the URL-safe one
// ("-", "_"), mixed too, its last group padded with "." or "=" or left
// short (two or three characters). Read as its bytes, which the program
// writes in the standard alphabet with "." padding.
Reading read_record(const std::string& value, const KeyRange& s)
{
    static const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (value.empty()) return refused("empty");
    if (value.find_first_of(" \t") != std::string::npos) return refused("a blank in the record");
    std::vector<int> sextets;
    size_t pad = 0;
    bool padInside = false;
    for (char c : value) {
        if (c == '.' || c == '=') {
            pad++;
            continue;
        }
        const size_t at = c == '-' ? 62 : c == '_' ? 63 : standard.find(c);
        if (at == std::string::npos) return refused("a character of neither base64 alphabet");
        padInside = padInside || pad > 0;
        sextets.push_back((int)at);
    }
    // A last group of one character carries no byte; padding after a whole
    // group would be read as a byte of its own: bytes the user did not write.
    if (sextets.size() % 4 == 1) return refused("a last group of one character");
    if (pad && sextets.size() % 4 == 0) return refused("padding after a whole group");
    // Padding inside, or not as much as the last group lacks: read group by
    // group, a hand may mean either.
    if (padInside) return {Outcome::Unsure, value, "padding inside the record"};
    if (pad && (sextets.size() + pad) % 4) return {Outcome::Unsure, value, "padding that does not end a group"};
    std::vector<unsigned char> bytes;
    unsigned bitsLeft = 0, acc = 0;
    for (int v : sextets) {
        acc = (acc << 6) | (unsigned)v;
        bitsLeft += 6;
        if (bitsLeft >= 8) {
            bitsLeft -= 8;
            bytes.push_back((unsigned char)(acc >> bitsLeft));
            acc &= (1u << bitsLeft) - 1;
        }
    }
    if (acc != 0) return {Outcome::Unsure, value, "bits set past the last byte"};
    if (bytes.size() > s.size) return refused("longer than " + std::to_string(s.size) + " bytes");
    std::string decimal;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = (unsigned)bytes[i] << 16 | (i + 1 < bytes.size() ? (unsigned)bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        decimal += standard[(v >> 18) & 63];
        decimal += standard[(v >> 12) & 63];
        decimal += i + 1 < bytes.size() ? standard[(v >> 6) & 63] : '.';
        decimal += i + 2 < bytes.size() ? standard[v & 63] : '.';
    }
    if (bytes.size() < s.size) return {Outcome::Unsure, decimal, "shorter than the record"};
    return {Outcome::Read, decimal, ""};
}

// A pin read as a number the model has no pad of is refused.
Reading on_pads(const Reading& r, const std::vector<int>& pads)
{
    if (r.outcome == Outcome::Refused || pads.empty() || r.decimal == "-1") return r;
    if (!std::binary_search(pads.begin(), pads.end(), atoll(r.decimal.c_str())))
        return refused("IO" + r.decimal + " is no IO pad of the model");
    return r;
}

Reading read_item(const std::string& piece, const Item& item)
{
    if (item.flag && !piece.empty() && isalpha((unsigned char)piece[0])) {
        static const char* const words[] = {"true", "false", "yes", "no", "on", "off"};
        for (const char* w : words)
            if (piece == w)
                return {Outcome::Unsure, piece[0] == 't' || piece[0] == 'y' || piece == "on" ? "1" : "0",
                        "a word for a flag"};
    }
    // An item is read by the forms of a whole number, hexadecimal and
    // leading zeros included.
    return on_pads(read_whole(piece, item.lo, item.hi, item.refuseBelow, item.refuseAbove, item.kind == Kind::Pin),
                   item.pads);
}

Reading read_list(const std::string& value, const KeyRange& s)
{
    std::vector<std::string> pieces;
    for (size_t at = 0;;) {
        const size_t bar = value.find('|', at);
        pieces.push_back(value.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    bool sure = true;
    std::string why;
    if (pieces.back().empty() && pieces.size() > 1) {
        pieces.pop_back();
        if (!s.trailingBar) sure = false, why = "a bar after the last item";
    } else if (s.trailingBar) {
        sure = false, why = "no bar after the last item";
    }
    // Items past the list's length: the program has always read its lists
    // up to their length and dropped the rest.
    if (pieces.size() > s.size) {
        pieces.resize(s.size);
        sure = false, why = "more than " + std::to_string(s.size) + " items";
    }
    std::string decimal;
    for (size_t i = 0; i < pieces.size(); i++) {
        const Item& item = s.items.size() == 1 ? s.items[0] : s.items[i];
        const Reading r = read_item(pieces[i], item);
        if (r.outcome == Outcome::Refused) return refused("item " + std::to_string(i + 1) + ": " + r.why);
        if (r.outcome == Outcome::Unsure) sure = false, why = "item " + std::to_string(i + 1) + ": " + r.why;
        decimal += (i && !s.trailingBar ? "|" : "") + r.decimal + (s.trailingBar ? "|" : "");
    }
    if (pieces.size() < s.size) return {Outcome::Unsure, decimal, "fewer items than the list has"};
    return {sure ? Outcome::Read : Outcome::Unsure, decimal, why};
}

Reading read_bits(const std::string& value, const KeyRange& s)
{
    if (value.find_first_not_of("01") != std::string::npos) return refused("a character other than 0 and 1");
    if (value.size() > s.size) return refused("more than " + std::to_string(s.size) + " bits");
    for (size_t i = 0; i < value.size(); i++)
        if (s.bits && value[i] == '1' && !(s.bits >> i & 1)) return refused("bit " + std::to_string(i) + " has no pin");
    if (value.size() < s.size) return {Outcome::Unsure, value, "fewer bits"};
    return {Outcome::Read, value, ""};
}

Reading read_origin(const std::string& value, const KeyRange& s)
{
    const size_t comma = value.find(',');
    if (comma == std::string::npos || value.find(',', comma + 1) != std::string::npos)
        return refused("not two numbers x,y");
    KeyRange one = s;
    one.kind = Kind::Float;
    const Reading x = read_fraction(value.substr(0, comma), one), y = read_fraction(value.substr(comma + 1), one);
    if (x.outcome == Outcome::Refused) return refused("x: " + x.why);
    if (y.outcome == Outcome::Refused) return refused("y: " + y.why);
    const bool sure = x.outcome == Outcome::Read && y.outcome == Outcome::Read;
    return {sure ? Outcome::Read : Outcome::Unsure, x.decimal + "," + y.decimal, sure ? "" : x.why + y.why};
}

}  // namespace

const KeyRange* range_of(Family family, const std::string& model, const std::string& name, const std::string& key)
{
    // A numbered key asked for with its number ("#18"): the row of that
    // place for the model, or the rows of every number.
    if (key.size() > 1 && key[0] == '#') {
        const int bit = family == Family::Alder ? A : family == Family::Birch ? B : family == Family::Cedar ? C : 0;
        for (const Row& r : rows())
            if ((r.families & bit) && r.key == key && r.model == model && name_matches(r.names, name)) return &r.range;
        return range_of(family, model, name, "#");
    }
    const int bit = family == Family::Alder ? A : family == Family::Birch ? B : family == Family::Cedar ? C : 0;
    const bool state = name == "state";
    for (const Row& r : rows()) {
        if (!(r.families & bit) || r.key != key || (!r.model.empty() && r.model != model)) continue;
        if (state != (r.names == "state")) continue;
        if (name_matches(r.names, name)) {
            // A row for this model before the rows for every model.
            if (r.model.empty())
                for (const Row& m : rows())
                    if ((m.families & bit) && m.key == key && m.model == model && name_matches(m.names, name))
                        return &m.range;
            return &r.range;
        }
    }
    return nullptr;
}

Reading judge_count(const KeyRange& s, const Reading& r, const std::map<std::string, std::string>& line,
                    const std::string& baseValue, const std::string& baseCode, const std::string& name)
{
    if (s.count == Count::None || r.outcome == Outcome::Refused) return r;
    auto is = [&](const char* key, const char* v) {
        const auto at = line.find(key);
        return at != line.end() && atoll(at->second.c_str()) == atoll(v) && !at->second.empty();
    };
    const double two32 = 4294967296.0, v = atof(r.decimal.c_str());
    // Far enough from the field's end not to hang on the rounding of single
    // precision.
    auto judged = [&](double count, double countHigh, const std::string& why) {
        if (count >= two32 * (1 + 1e-6)) return refused(why);
        if (countHigh < two32 * (1 - 1e-6)) return r;
        return Reading{Outcome::Unsure, r.decimal, "at the end of the 32-bit field: " + why};
    };
    if (s.count == Count::Watchdog) {
        if (!is("asWdt", "1")) return r;
        return judged(v * 2.4e7, v * 2.4e7, "the watchdog's count of 24 MHz cycles leaves 32 bits");
    }
    // The compare value of the wrapping mode: the timer's clock divided by
    // the frequency, written when the clock is on and the timer is no
    // watchdog. The clock is what the base's code shows: its compare value
    // C at the base's frequency F0 puts it between C F0 and (C + 1) F0.
    if (is("asWdt", "1") || !is("enableClk", "1") || !is("workMode", "0") || !(v > 0)) return r;
    std::string timer = name;
    if (name == "R-TIMER0") timer = "TIMER2";
    if (name == "R-TIMER1") timer = "TIMER3";
    const std::string call = "TMR_SetCMP(APB_TMR" + timer.substr(5) + ", ";
    const size_t at = baseCode.find(call);
    if (at == std::string::npos) return {Outcome::Unsure, r.decimal, "no compare value in the base's code"};
    const double c = atof(baseCode.c_str() + at + call.size()), f0 = atof(baseValue.c_str());
    if (!(f0 > 0)) return {Outcome::Unsure, r.decimal, "the base's frequency gives no clock"};
    return judged(c * f0 / v, (c + 1) * f0 / v, "the compare value, the timer's clock divided by it, leaves 32 bits");
}

Reading read_value(const KeyRange& s, const std::string& value)
{
    switch (s.kind) {
    case Kind::Int: {
        const Reading r = read_whole(value, s.lo, s.hi, s.refuseBelow, s.refuseAbove, false);
        if (s.bits && r.outcome != Outcome::Refused && (atoll(r.decimal.c_str()) & ~s.bits))
            return refused("a bit its editor never sets");
        return r;
    }
    case Kind::Pin: return on_pads(read_whole(value, s.lo, s.hi, s.refuseBelow, s.refuseAbove, true), s.pads);
    case Kind::Float: return read_fraction(value, s);
    case Kind::Text: return read_text(value, s);
    case Kind::Record: return read_record(value, s);
    case Kind::List: return read_list(value, s);
    case Kind::Bits: return read_bits(value, s);
    case Kind::Origin: return read_origin(value, s);
    }
    return refused("unknown kind");
}

}  // namespace values
