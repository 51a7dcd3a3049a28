// The value oracle without the program: how it reads values of each kind of
// key, what its rule accepts and catches on hand-made saved files, and what
// the generator makes of a design.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "value_edits.h"
#include "value_keys.h"

namespace {

using values::Family;
using values::Outcome;

// One row of the reading table: the key is found for the BirchK model of the given family, and the
// value is judged by the reading for its kind.
struct ReadingCase {
    Family family;
    const char* name;
    const char* key;
    std::string value;
    Outcome outcome;
    // Checked only when the outcome is Read; nullptr means the expected form is the value itself,
    // as for a text the reading returns unchanged.
    const char* decimal;  // for read values
};

// Each row is run through range_of and read_value. Hexadecimal and leading zeros give a plain
// decimal: "0x258" gives 600 and "00960" gives 960. Blanks, signs, points and exponents are
// refused.
TEST(ValueReading, EachFormByItsKey)
{
    // Short aliases keep each row of the table on one line.
    const Outcome R = Outcome::Read, X = Outcome::Refused, U = Outcome::Unsure;
    const Family B = Family::Birch, A = Family::Alder;
    // Limits come from the table's rows. any_int refuses past INT_MAX, so "2147483648" is refused.
    // BirchK's pads run 0 to 11 and 15 to 17, so pinRx takes 0x11 (17) but refuses 12, 0x23 and
    // 100. clkOutputPin is no pad list, so 100 is read. PLL loop is between 1 and 255, so 0 is
    // refused.
    const ReadingCase cases[] = {
        {B, "UART0", "baud", "9600", R, "9600"},
        {B, "UART0", "baud", "0x258", R, "600"},
        {B, "UART0", "baud", "00960", R, "960"},
        {B, "UART0", "baud", "0X258", R, "600"},
        {B, "UART0", "baud", "+9600", X, ""},
        {B, "UART0", "baud", " 9600", X, ""},
        {B, "UART0", "baud", "9600\t", X, ""},
        {B, "UART0", "baud", "9600.0", X, ""},
        {B, "UART0", "baud", "-0x1", X, ""},
        {B, "UART0", "baud", "0", R, "0"},
        {B, "UART0", "baud", "9600.5", X, ""},
        {B, "UART0", "baud", "1e3", X, ""},
        {B, "UART0", "baud", "96 00", X, ""},
        {B, "UART0", "baud", "9600bps", X, ""},
        {B, "UART0", "baud", "921_600", X, ""},
        {B, "UART0", "baud", "fast", X, ""},
        {B, "UART0", "baud", "", X, ""},
        {B, "UART0", "baud", "99999999999", X, ""},
        {B, "UART0", "baud", "2147483648", X, ""},
        // Its editor has no limit: any int.
        {B, "UART0", "baud", "-9600", R, "-9600"},
        {B, "UART0", "baud", "-2147483648", R, "-2147483648"},
        {B, "UART0", "baud", "-2147483649", X, ""},
        {B, "UART0", "baud", std::string(300, '0') + "9600", R, "9600"},
        {B, "Misc", "sca", "-5", R, "-5"},
        {B, "Misc", "clkOutputDiv", "1023", R, "1023"},
        {B, "Misc", "clkOutputDiv", "1024", X, ""},
        {B, "SPI0", "freq", "-2000", R, "-2000"},
        {B, "UART0", "pinRx", "-1", R, "-1"},
        {B, "UART0", "pinRx", "-01", R, "-1"},
        {B, "UART0", "pinRx", "0x11", R, "17"},
        {B, "UART0", "pinRx", "P2", X, ""},
        {B, "UART0", "pinRx", "-2", X, ""},
        {B, "UART0", "pinRx", "256", X, ""},
        {B, "UART0", "pinRx", "100", X, ""},
        {B, "UART0", "pinRx", "0x23", X, ""},  // IO35: BirchK has no such pad
        {B, "UART0", "pinRx", "12", X, ""},
        {B, "Misc", "clkOutputPin", "100", R, "100"},
        {B, "UART0", "configIsr", "0x1", R, "1"},
        {B, "UART0", "configIsr", "yes", X, ""},
        {B, "UART0", "configIsr", "2", X, ""},
        {B, "PLL", "loop", "255", R, "255"},
        {B, "PLL", "loop", "O", X, ""},
        {B, "PLL", "loop", "7o", X, ""},
        {B, "PLL", "loop", "256", X, ""},
        {B, "PLL", "loop", "0", X, ""},
        {B, "PLL", "enable", "", X, ""},
        {B, "Mux##uart0", "index", "x", X, ""},
        {B, "Mux##uart0", "index", "2", X, ""},
        {B, "RC", "index", "4", R, "4"},
        {B, "RC", "index", "5", X, ""},
        {B, "DIV##spi0", "div", "16", X, ""},
        {B, "DIV##qdec", "div", "1023", R, "1023"},
        {B, "DIV##sys32k", "en", "true", X, ""},
        {B, "UART0", "isrName", std::string(199, 'a'), R, nullptr},
        {B, "UART0", "isrName", std::string(200, 'a'), X, ""},
        {B, "QDEC", "cfg", "//////////8.", R, "//////////8."},
        {B, "QDEC", "cfg", "AAAAAAAAAAAA", X, ""},
        {B, "QDEC", "cfg", "*///////////", X, ""},
        {B, "QDEC", "cfg", "AAAA", U, ""},
        {B, "GPIO0", "#", "1|1|0|0|0|0", R, "1|1|0|0|0|0"},
        {B, "GPIO0", "#", "1|1|0|7|0|0", X, ""},
        {B, "GPIO0", "#", "1|1|0|0|0|0|0", U, ""},  // a seventh value, dropped
        {B, "GPIO0", "#", "1|x|0|0|0|0", X, ""},
        {B, "GPIO0", "#", "1|0x1|0|0|0|0", R, "1|1|0|0|0|0"},
        {B, "GPIO0", "#", "01|0X1|0|0|0|0", R, "1|1|0|0|0|0"},
        {B, "GPIO0", "#", "|0|0|0|0|0", X, ""},
        {B, "GPIO0", "#", "true|1|0|0|0|0", U, ""},
        {B, "Antenna", "pins", "-1|-1|-1|-1|-1|-1|-1|7|", R, "-1|-1|-1|-1|-1|-1|-1|7|"},
        {B, "Antenna", "pins", "-1|-1|-1|-1|-1|-1|-1|-1|-1|", U, ""},
        {A, "TIMER0", "wdtTimeout", "5.5", R, "5.5"},
        {A, "TIMER0", "wdtTimeout", "05.50", R, "5.50"},
        {A, "TIMER0", "wdtTimeout", "1e1", X, ""},
        {A, "TIMER0", "wdtTimeout", "+5.5", X, ""},
        {A, "TIMER0", "wdtTimeout", "0x10", R, "16.000000"},
        {A, "TIMER0", "wdtTimeout", "500", R, "500"},
        {A, "TIMER0", "freq", "-1.5", R, "-1.5"},
        {A, "TIMER0", "wdtTimeout", "-1", X, ""},
        {A, "TIMER0", "wdtTimeout", "5.5s", X, ""},
        {A, "TIMER0", "wdtTimeout", "5.5.5", X, ""},
        // Six decimals, as the design keeps them, and zeros past them.
        {A, "TIMER0", "freq", "0.333333", R, "0.333333"},
        {A, "TIMER0", "freq", "2.5000000", R, "2.5000000"},
        {A, "TIMER0", "freq", "0.3333333", X, ""},
        {A, "TIMER0", "wdtTimeout", "0.0000004", X, ""},
        {B, "state", "Scale_ClockTree", "150.0000001", X, ""},
        {A, "Antenna", "bits", "000000000", X, ""},
        {A, "Antenna", "bits", "00000010", R, "00000010"},
        {B, "state", "Scale_ClockTree", "150.5", R, "150.5"},
        {B, "state", "Scale_ClockTree", "0", X, ""},
        {B, "state", "Scale_ClockTree", "0170", R, "170"},
        {B, "state", "Scale_ClockTree", "abc", X, ""},
        {B, "state", "OriginOnWindow_ClockTree", "100.5,-3", R, "100.5,-3"},
        {B, "state", "OriginOnWindow_ClockTree", "100", X, ""},
        {B, "state", "OriginOnWindow_ClockTree", "1,2,3", X, ""},
        // A record: either base64 alphabet, mixed, "." or "=" padding or
        // none, read as its bytes in the program's own form.
        {B, "UART0", "misc", "AQIDBAU.", R, "AQIDBAU."},
        {B, "UART0", "misc", "AQIDBAU=", R, "AQIDBAU."},
        {B, "UART0", "misc", "AQID-gA", R, "AQID+gA."},
        {B, "UART0", "misc", "-/+_+/8=", R, "+/+/+/8."},
        {B, "UART0", "misc", "_-8A_w", U, ""},
        {B, "UART0", "misc", "AQID*AU.", X, ""},
        {B, "UART0", "misc", "AQIDA", X, ""},
        {B, "UART0", "misc", "AQID==", X, ""},
        {B, "UART0", "misc", "AQIDBAUAAAA.", X, ""},
        {B, "UART0", "misc", "AQIDBAV.", U, ""},
        {B, "UART0", "misc", "AQ==BAUA", U, ""},
    };
    // The scoped trace cuts the value to 40 characters, so the 300-zero row stays readable in a
    // failure message.
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.key + "=" + c.value.substr(0, 40));
        // range_of prefers a row for the given model over the family's row. A null result would
        // mean no row matches, and the reading below dereferences it, so the assertion stops that
        // row first.
        const values::KeyRange* range = values::range_of(c.family, "BirchK", c.name, c.key);
        ASSERT_NE(range, nullptr);
        const values::Reading r = values::read_value(*range, c.value);
        // Outcomes are compared by name so a mismatch prints words, and the reading's reason
        // follows.
        EXPECT_EQ(values::outcome_name(r.outcome), std::string(values::outcome_name(c.outcome))) << r.why;
        if (c.outcome == Outcome::Read) {
            // The decimal is the form the program itself would write. For "0x258" that is "600";
            // for an unchanged text it is the value.
            EXPECT_EQ(r.decimal, c.decimal ? c.decimal : c.value);
        }
    }
    // A pin is -1 or one of the model's IO pads, alone or in a list.
    const struct {
        Family family;
        // The model selects the per-model copy of a pin row. CedarL's pads run 0 to 6, 10 and 16
        // to 18, so pinTx 6 is read and 7 refused.
        const char* model;
        const char* name;
        const char* key;
        const char* value;
        Outcome outcome;
    } pins[] = {
        {Family::Cedar, "CedarL", "UART0", "pinTx", "6", R},
        {Family::Cedar, "CedarL", "UART0", "pinTx", "7", X},
        {Family::Cedar, "CedarM", "SPI0", "pinClk", "10", R},
        {Family::Cedar, "CedarM", "SPI0", "pinClk", "19", X},
        {Family::Cedar, "CedarN", "I2C0", "pinSCL", "41", R},
        {Family::Cedar, "CedarN", "I2C0", "pinSCL", "20", X},
        {Family::Birch, "BirchP", "IR", "pinDI", "41", R},
        {Family::Birch, "BirchN", "IR", "pinDI", "32", X},
        {Family::Birch, "BirchM", "IR", "pinDI", "32", R},
        {Family::Alder, "AlderK", "SPI0", "pinMOSI", "4", X},
        {Family::Alder, "AlderL", "SPI0", "pinMOSI", "4", R},
        {Family::Alder, "AlderM", "UART1", "pinRx", "15", X},
        {Family::Cedar, "CedarK", "Antenna", "pins", "22|-1|-1|-1|-1|-1|-1|-1|", R},
        {Family::Cedar, "CedarK", "Antenna", "pins", "-1|-1|-1|23|-1|-1|-1|-1|", X},
        {Family::Cedar, "CedarN", "Misc", "clkOutputPin", "20", R},
        // An antenna bit is 1 only where the model has its pad (AlderK has
        // no IO16, bit 4).
        {Family::Alder, "AlderK", "Antenna", "bits", "00001000", X},
        {Family::Alder, "AlderK", "Antenna", "bits", "11110111", R},
        {Family::Alder, "AlderL", "Antenna", "bits", "00001000", R},
        // A pin that cannot wake the chip has its wake-up items 0; the key
        // is the place in the bank (CedarN's GPIO1 holds IO30 twice).
        {Family::Birch, "BirchP", "GPIO0", "#18", "1|1|0|0|1|1", X},
        {Family::Birch, "BirchP", "GPIO0", "#18", "1|1|0|0|0|0", R},
        {Family::Birch, "BirchP", "GPIO0", "#17", "1|0|0|0|1|3", R},
        {Family::Birch, "BirchP", "GPIO1", "#5", "1|0|0|0|0|3", X},
        {Family::Birch, "BirchP", "GPIO1", "#4", "1|0|0|0|1|3", R},
        {Family::Cedar, "CedarN", "GPIO1", "#16", "1|0|0|0|1|1", X},
        {Family::Cedar, "CedarN", "GPIO1", "#15", "1|0|0|0|1|1", R},
    };
    // Only the outcome is checked here; the decimal of a pin is the plain number already covered
    // above.
    for (const auto& c : pins) {
        SCOPED_TRACE(std::string(c.model) + " " + c.name + " " + c.key + "=" + c.value);
        const values::KeyRange* range = values::range_of(c.family, c.model, c.name, c.key);
        ASSERT_NE(range, nullptr);
        const values::Reading r = values::read_value(*range, c.value);
        EXPECT_EQ(values::outcome_name(r.outcome), std::string(values::outcome_name(c.outcome))) << r.why;
    }
    // A size that differs by model.
    EXPECT_EQ(values::range_of(Family::Birch, "BirchP", "ADC", "used")->size, 12u);
    // BirchP has its own row of twelve flags, which range_of finds before the family's eight-flag
    // row. BirchK has no such row and falls back to eight.
    EXPECT_EQ(values::range_of(Family::Birch, "BirchK", "ADC", "used")->size, 8u);
}

// A timer's frequency whose compare value, its clock divided by it, leaves
// 32 bits where the code writes it, and a watchdog timeout whose count of
// 24 MHz cycles does: out of range. The clock is read from the base's code.
TEST(ValueReading, ACountPastItsFieldIsOutOfRange)
{
    // Only Read and Refused occur here. The Unsure band lies within a millionth of 2^32, and no
    // row lands there.
    const Outcome R = Outcome::Read, X = Outcome::Refused;
    // Each map stands for the other pairs of the timer's line. judge_count checks the compare
    // value only when enableClk is 1, workMode is 0 and asWdt is not 1. It checks the watchdog
    // count only when asWdt is 1.
    const std::map<std::string, std::string> wrapping = {{"enableClk", "1"}, {"workMode", "0"}, {"asWdt", "0"}};
    const std::map<std::string, std::string> oneShot = {{"enableClk", "1"}, {"workMode", "1"}};
    const std::map<std::string, std::string> gated = {{"enableClk", "0"}, {"workMode", "0"}};
    const std::map<std::string, std::string> watchdog = {{"enableClk", "1"}, {"asWdt", "1"}};
    // The compare value 24000000 at the base's 1 Hz puts TIMER1's clock near 24 MHz. At 0.005587
    // Hz the count is about 4.2957e9, past 2^32, so it is refused. At 0.005588 Hz it is about
    // 4.2949e9, below 2^32 even with C + 1, so it is read.
    const std::string alder = "TMR_SetOpMode(APB_TMR1, 0);\nTMR_SetCMP(APB_TMR1, 24000000);\n";
    // judge_count searches for "TMR_SetCMP(APB_TMR2, ", which this RTMR call contains, and maps
    // R-TIMER0 to TIMER2. A clock of 1280000 × 100 = 128 MHz gives 6.4e9 at 0.02 Hz (refused) and
    // 3.2e9 at 0.04 Hz (read).
    const std::string cedar = "RTMR_SetOpMode(APB_TMR2, 0);\nRTMR_SetCMP(APB_TMR2, 1280000);\n";
    // The fields hold references to the maps and code strings above. Those outlive the array
    // within this test body.
    const struct {
        Family family;
        const char *name, *key;
        const std::map<std::string, std::string>& line;
        const char *baseValue, *value;
        const std::string& code;
        Outcome outcome;
    } cases[] = {
        {Family::Alder, "TIMER1", "freq", wrapping, "1.000000", "0.000001", alder, X},
        {Family::Alder, "TIMER1", "freq", wrapping, "1.000000", "0.005587", alder, X},
        {Family::Alder, "TIMER1", "freq", wrapping, "1.000000", "0.005588", alder, R},
        {Family::Alder, "TIMER1", "freq", wrapping, "1.000000", "0.00559", alder, R},
        {Family::Alder, "TIMER1", "freq", wrapping, "1.000000", "0", alder, R},
        {Family::Alder, "TIMER1", "freq", wrapping, "1.000000", "-0.000001", alder, R},
        {Family::Alder, "TIMER1", "freq", oneShot, "1.000000", "0.000001", alder, R},
        {Family::Alder, "TIMER1", "freq", gated, "1.000000", "0.000001", alder, R},
        {Family::Alder, "TIMER0", "freq", watchdog, "1.000000", "0.000001", alder, R},
        // CedarN's R-TIMER0 (APB_TMR2) at 128 MHz, its compare value 1280000
        // at 100 Hz.
        {Family::Cedar, "R-TIMER0", "freq", wrapping, "100.000000", "0.02", cedar, X},
        {Family::Cedar, "R-TIMER0", "freq", wrapping, "100.000000", "0.04", cedar, R},
        {Family::Alder, "TIMER0", "wdtTimeout", watchdog, "10.000000", "178.95", alder, R},
        {Family::Alder, "TIMER0", "wdtTimeout", watchdog, "10.000000", "178.96", alder, X},
        {Family::Alder, "TIMER0", "wdtTimeout", wrapping, "10.000000", "500", alder, R},
    };
    // The freq and wdtTimeout rows carry no model and no pads, so the AlderK passed here finds the
    // same row for the Cedar rows too.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.key + "=" + c.value);
        const values::KeyRange* range = values::range_of(c.family, "AlderK", c.name, c.key);
        ASSERT_NE(range, nullptr);
        // read_value comes first, since judge_count passes a refused reading through unchanged.
        // Zero and negative frequencies also pass unchanged, because a count is only judged for v
        // above 0. For the watchdog, 178.95 × 24e6 = 4.2948e9 is read, and 178.96 gives 4.29504e9,
        // which is refused.
        const values::Reading r = values::judge_count(*range, values::read_value(*range, c.value), c.line,
                                                      c.baseValue, c.code, c.name);
        EXPECT_EQ(values::outcome_name(r.outcome), std::string(values::outcome_name(c.outcome))) << r.why;
    }
}

const std::string kHead = "[Pinloom][BirchK]\n";
const std::string kUart = "UART0=baud=115200,wlen=3,\n";
const std::string kPll = "PLL=enable=1,loop=70\n";
// The state section gives the view's scale key. The generator tests expect a case for it named
// like its key.
const std::string kTail = "\n[Pinloom state][BirchK]\nScale_ClockTree=170.000000\n";
const std::string kBase = kHead + kUart + kPll + kTail;

// The parameters put the design before the output, but the Run aggregate takes exit code, output,
// design and code in that order. The code is fixed, so runs differ only in their design, output
// and exit code.
edits::Run run(int exitCode, const std::string& design, const std::string& output = "")
{
    return {exitCode, output, design, "code\n"};
}

// A hand-made first -gen run and the problems check_value should report for it.
struct CheckCase {
    const char* what;
    values::Expect expect;
    std::string edited;  // the user's UART0 or PLL line
    edits::Run first;
    // Each problem is compared only up to its first colon, so the details after it may change
    // freely.
    std::vector<std::string> problems;  // the start of each problem expected
    // Set for the PLL line that ends in a comment. The reference run is then the base, whose PLL
    // line the program writes unchanged.
    bool comment = false;
};

TEST(ValueRule, AcceptsWhatIsReadOrKeptAndToldAndCatchesTheRest)
{
    // "fast" is refused by the baud rate's any_int range, so the rule expects the line kept and a
    // message.
    const std::string bad = "UART0=baud=fast,wlen=3,";
    // The kept user line sits above the program's own UART0 line. The program's line keeps the
    // default 115200.
    const std::string kept = kHead + bad + "\n" + kUart + kPll + kTail;
    const std::string said = "pinloom: design.ini: line 2: baud=fast is no baud rate; the line is kept\n";
    // The run with the edited pair removed: the program's default of 115200 stays on the line.
    const std::string withoutPair = kHead + "UART0=baud=115200,wlen=3,\n" + kPll + kTail;  // the default stays
    // The design when the value is read as written: 0x2580 is 9600.
    const std::string decimal = kHead + "UART0=baud=9600,wlen=3,\n" + kPll + kTail;
    const std::string commented = "PLL=enable=1,loop=70  // 8 MHz";
    // A refused value must be kept on the user's line, told on stderr, and exit 2. Read values
    // must match the reading run, and an Unsure value may pass either way.
    const CheckCase cases[] = {
        {"read as written", values::Expect::Read, "UART0=baud=0x2580,wlen=3,", run(0, decimal), {}},
        {"read as another value",
         values::Expect::Read,
         "UART0=baud=0x2580,wlen=3,",
         run(0, kHead + "UART0=baud=0,wlen=3,\n" + kPll + kTail),
         {"value not read as written"}},
        {"refused, kept and told", values::Expect::Refuse, bad, run(2, kept, said), {}},
        {"refused and dropped", values::Expect::Refuse, bad, run(0, kBase), {"line not kept", "not told", "exit code"}},
        {"refused, kept after the program's line",
         values::Expect::Refuse,
         bad,
         run(2, kHead + kUart + bad + "\n" + kPll + kTail, said),
         {"line not kept"}},
        {"refused, kept, not told", values::Expect::Refuse, bad, run(2, kept), {"not told"}},
        {"refused, kept and told, the value replaced",
         values::Expect::Refuse,
         bad,
         run(2, kHead + bad + "\nUART0=baud=0,wlen=3,\n" + kPll + kTail, said),
         {"value replaced"}},
        {"a comment kept",
         values::Expect::Read,
         commented,
         run(0, kHead + kUart + commented + "\n" + kPll + kTail),
         {},
         true},
        {"a comment dropped", values::Expect::Read, commented, run(0, kBase), {"line not kept"}, true},
        {"unsure, read", values::Expect::Either, "UART0=baud=+9600,wlen=3,", run(0, decimal), {}},
        {"unsure, kept and told",
         values::Expect::Either,
         "UART0=baud=+9600,wlen=3,",
         run(2, kHead + "UART0=baud=+9600,wlen=3,\n" + kUart + kPll + kTail,
             "pinloom: design.ini: line 2: baud=+9600 is not taken\n"),
         {}},
        {"unsure, neither",
         values::Expect::Either,
         "UART0=baud=+9600,wlen=3,",
         run(0, kBase),
         {"neither read nor kept and told"}},
    };
    // Each table row becomes a ValueCase against fixed reading and without-pair runs.
    for (const CheckCase& k : cases) {
        SCOPED_TRACE(k.what);
        values::ValueCase c;
        c.expect = k.expect;
        c.kept = k.edited;
        c.lineNo = 2;
        // The line's name is the text before its first '=': "UART0" or "PLL".
        c.name = k.edited.substr(0, k.edited.find('='));
        c.key = "baud";
        // Only the two UART0 values appear in the expected messages. The PLL rows take their
        // outcome from the design alone.
        c.value = k.edited == bad ? "fast" : "+9600";
        c.comment = k.comment;
        const edits::Run read = k.comment ? run(0, kBase) : run(0, decimal);
        // The first run is passed twice, as first and second -gen, so no second -gen problem is
        // raised in these rows.
        const values::ValueVerdict v = values::check_value(c, k.first, k.first, read, run(0, withoutPair));
        std::vector<std::string> starts;
        for (const std::string& p : v.problems) starts.push_back(p.substr(0, p.find(':')));
        EXPECT_EQ(starts, k.problems) << (v.problems.empty() ? "" : v.problems.front());
    }
    // A second -gen that changes a file is caught whatever the first did.
    values::ValueCase c;
    // Only the code differs between the two runs, and the rule still reports one problem.
    c.expect = values::Expect::Read;
    const edits::Run first = run(0, kBase), read = run(0, kBase);
    edits::Run again = first;
    again.code += "changed";
    const values::ValueVerdict v = values::check_value(c, first, again, read, read);
    ASSERT_EQ(v.problems.size(), 1u);
    // The first 32 characters are exactly the problem's prefix, up to and including its colon.
    EXPECT_EQ(v.problems[0].substr(0, 32), "a second -gen changed the files:");
    // The second -gen ends as the first did, and tells nothing after a
    // first that read every value.
    const struct {
        edits::Run first, again;
        const char* problem;
    } seconds[] = {
        {run(0, kBase), run(2, kBase, "pinloom: design.ini: line 2, PLL: loop=0x46 is given again\n"),
         "second -gen exit code"},
        {run(0, kBase), run(0, kBase, "pinloom: design.ini: line 2, PLL: loop=0x46 is given again\n"),
         "second -gen told"},
        {run(2, kBase, "pinloom: design.ini: line 2: baud=fast\n"), run(0, kBase), "second -gen exit code"},
        {run(2, kBase, "pinloom: design.ini: line 2: baud=fast\n"),
         run(2, kBase, "pinloom: design.ini: line 2: baud=fast\n"), nullptr},
    };
    // The first and second runs differ here while the reading runs stay the base.
    for (const auto& k : seconds) {
        values::ValueCase r;
        // With Either, the first run's outcome passes as read or as kept and told. The filter
        // below keeps only second -gen problems anyway.
        r.expect = values::Expect::Either;
        r.kept = "nothing";
        const values::ValueVerdict w = values::check_value(r, k.first, k.again, read, read);
        std::vector<std::string> starts;
        for (const std::string& p : w.problems)
            if (p.rfind("second -gen", 0) == 0) starts.push_back(p.substr(0, p.find(':')));
        // An exit code that changes is one problem, and output after a first run that said nothing
        // is another. Two runs that both exit 2 with the same message give none.
        EXPECT_EQ(starts, k.problem ? std::vector<std::string>{k.problem} : std::vector<std::string>{})
            << k.again.output;
    }
}

TEST(ValueGenerator, EveryKeyGetsAFormAndEveryLineKindItsEdits)
{
    // The nosuch key has no row in the table, so the generator lists it as unknown instead of
    // making cases for it.
    const std::string design = kHead + "UART0=configIsr=0,isrName=uart0_isr,baud=115200,nosuch=1,\n" +
                               "Mux##uart0=index=0,\n" + kPll + "RC=index=2\nDIV##spi0=multi=1,div=6\n" + kTail;
    // "birche" is the family key family_of maps to Birch.
    const edits::Base base{"empty BirchK", "birche", design, "code\n"};
    std::vector<std::string> unknown;
    // Only problems of reading the design end up in unknown, named "name: key".
    const std::vector<values::ValueCase> cases = values::value_cases(3, base, &unknown);
    EXPECT_EQ(unknown, std::vector<std::string>{"UART0: nosuch"});
    std::set<std::string> keys, kinds;
    for (const values::ValueCase& c : cases) {
        keys.insert(c.name + " " + c.key);
        kinds.insert(c.kind);
        // The edited line is the user's line, at its number.
        EXPECT_NE(c.text.find(c.kept + "\n"), std::string::npos) << c.label;
    }
    // The state section's scale key is listed under its own name twice, as line name and key.
    for (const char* k :
         {"UART0 configIsr", "UART0 isrName", "UART0 baud", "Mux##uart0 index", "PLL enable", "PLL loop", "RC index",
          "DIV##spi0 multi", "DIV##spi0 div", "Scale_ClockTree Scale_ClockTree"})
        EXPECT_TRUE(keys.count(k)) << k;
    for (const char* k : {"no digit", "comment", "twice"}) EXPECT_TRUE(kinds.count(k)) << k;
}

}  // namespace

// The generator indices 0 to 5 are gathered, and the "blanks at the end of a line" cases are keyed
// by their edited line. A later case for the same line replaces an earlier one.
TEST(ValueGenerator, BlanksThatEndALineAreNoPartOfItsLastValue)
{
    const std::string design =
        kHead + "UART0=configIsr=0,baud=115200,\n" + kPll + "RC=index=2\nDIV##spi0=multi=1,div=6\n" + kTail;
    const edits::Base base{"empty BirchK", "birche", design, "code\n"};
    std::map<std::string, values::ValueCase> byLine;
    for (size_t index = 0; index < 6; index++) {
        std::vector<std::string> unknown;
        for (const values::ValueCase& c : values::value_cases(index, base, &unknown))
            if (c.kind == "blanks at the end of a line") byLine[c.kept] = c;
    }
    for (const auto& [line, c] : byLine) {
        SCOPED_TRACE(c.label);
        // The edited line stands where the line of that name first appears, so it replaces the
        // base's line in place.
        EXPECT_EQ(c.text.find(line + "\n"), c.text.find(c.name + "="));
        // The value read stops before the trailing blanks: "div=6\t" gives 6, not "6\t".
        EXPECT_TRUE(c.value.empty() || (c.value.back() != ' ' && c.value.back() != '\t'));
    }
    // The value is read up to the blanks: the design and the code are those
    // of the base (the same value as the program writes it); a comment after
    // the blanks keeps the line.
    const struct {
        const char* line;
        bool comment;
    } expected[] = {
        {"DIV##spi0=multi=1,div=6\t", false},
        {"DIV##spi0=multi=1,div=6 ", false},
        {"RC=index=2\t", false},
        {"PLL=enable=1,loop=70 ", false},
        {"UART0=configIsr=0,baud=115200\t", false},
        {"UART0=configIsr=0,baud=115200, ", false},
        {"DIV##spi0=multi=1,div=0x6\t", false},
        {"RC=index=2 # note", true},
        {"UART0=configIsr=0,baud=115200, ; fast", true},
        {"PLL=enable=1,loop=0x46\t// 8 MHz", true},
        {"Scale_ClockTree=170.000000\t", false},
        {"Scale_ClockTree=170.000000 ; fast", true},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.line);
        auto it = byLine.find(e.line);
        ASSERT_NE(it, byLine.end());
        const values::ValueCase& c = it->second;
        // An empty readRef means the design and code to compare against are the base's own.
        EXPECT_EQ(c.expect, values::Expect::Read) << c.label;
        EXPECT_EQ(c.comment, e.comment);
        EXPECT_EQ(c.readRef, "");
    }
}
