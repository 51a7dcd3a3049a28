// The forms a design value takes, and the values that take none: each is
// refused with what its key takes, and the field keeps what it had.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "base64.h"
#include "design_values.h"

namespace {

struct IntCase {
    const char* value;
    int lo, hi;
    bool read;
    int field;  // after the read, from 77
};

}  // namespace

TEST(DesignValues, WholeNumbers)
{
    const IntCase cases[] = {
        {"9600", 0, INT_MAX, true, 9600},
        {"0009600", 0, INT_MAX, true, 9600},  // leading zeros are decimal, not octal
        {"0x258", 0, INT_MAX, true, 600},
        {"0X25f", 0, INT_MAX, true, 607},
        {"2147483647", 0, INT_MAX, true, INT_MAX},
        {"0", 0, 1, true, 0},
        {"-1", -1, 5, true, -1},
        {"-1", 0, 5, false, 77},  // a sign where the key holds no negative number
        {"-2", -1, 5, false, 77},
        {"+5", 0, 9, false, 77},
        {"2147483648", 0, INT_MAX, false, 77},
        {"99999999999999999999999", 0, INT_MAX, false, 77},
        {"0xFFFFFFFFFFFFFFFFFFFF", 0, INT_MAX, false, 77},
        {"256", 0, 255, false, 77},
        {"fast", 0, INT_MAX, false, 77},
        {"O", 0, INT_MAX, false, 77},
        {"7o", 0, INT_MAX, false, 77},
        {"921_600", 0, INT_MAX, false, 77},
        {"9600.5", 0, INT_MAX, false, 77},
        {"1e3", 0, INT_MAX, false, 77},
        {" 9600", 0, INT_MAX, false, 77},
        {"9600 ", 0, INT_MAX, false, 77},
        {"", 0, INT_MAX, false, 77},
        {"0x", 0, INT_MAX, false, 77},
        {"-", -1, 5, false, 77},
        {"-0x1", -1, 5, false, 77},
        {"9600baud", 0, INT_MAX, false, 77},
    };
    for (const IntCase& c : cases) {
        int field = 77;
        take_refusal();
        EXPECT_EQ(read_int(c.value, field, c.lo, c.hi), c.read) << c.value;
        EXPECT_EQ(field, c.field) << c.value;
        EXPECT_EQ(take_refusal().empty(), c.read) << c.value;
    }
    int field = 3;
    EXPECT_FALSE(read_int("300", field, 0, 255));
    EXPECT_EQ(take_refusal(), "a whole number from 0 to 255");
    EXPECT_EQ(take_refusal(), "");
}

TEST(DesignValues, SwitchesAndPins)
{
    bool on = false;
    EXPECT_TRUE(read_flag("1", on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(read_flag("00", on));
    EXPECT_FALSE(on);
    for (const char* bad : {"2", "-1", "yes", "true", ""}) {
        on = true;
        EXPECT_FALSE(read_flag(bad, on)) << bad;
        EXPECT_TRUE(on);
        EXPECT_EQ(take_refusal(), "0 or 1");
    }
    // A GPIO pin's yes/no items take words too, but an empty item is no
    // value ("9=|0|0|0|0|0" would drop the pin from the code).
    for (const char* yes : {"1", "01", "0x1", "t", "true", "yes"}) {
        on = false;
        EXPECT_TRUE(read_yes_no(yes, on) && on) << yes;
    }
    for (const char* no : {"0", "000", "0x0", "f", "false"}) {
        on = true;
        EXPECT_TRUE(read_yes_no(no, on) && !on) << no;
    }
    for (const char* bad : {"", " ", "2", "-1", "no"}) {
        on = true;
        EXPECT_FALSE(read_yes_no(bad, on)) << bad;
        EXPECT_TRUE(on);
        EXPECT_EQ(take_refusal(), "1, t, true or yes; 0, f or false");
    }

    // A chip's table of IO pads by IO number: -1, or a pad's IO number.
    PinDef io0{"IO0", kPinIo, 0, 0}, io1{"IO1", kPinIo, 1, 1}, io2{"IO2", kPinIo, 2, 2}, io31{"IO31", kPinIo, 5, 31};
    std::vector<PinDef*> table(32, nullptr);
    table[0] = &io0, table[1] = &io1, table[2] = &io2, table[31] = &io31;
    int pin = 5;
    EXPECT_TRUE(read_pin_of("-1", pin, table));
    EXPECT_EQ(pin, -1);
    EXPECT_TRUE(read_pin_of("0x1f", pin, table));
    EXPECT_EQ(pin, 31);
    for (const char* bad : {"P2", "-2", "2a", "IO2", "3", "30", "256", "99999999999"}) {
        EXPECT_FALSE(read_pin_of(bad, pin, table)) << bad;
        EXPECT_EQ(pin, 31);
    }
    EXPECT_EQ(take_refusal(), "-1 (not used) or one of the IO numbers 0 to 2, 31");

    PinDef io4{"IO4", kPinIo, 3, 4}, io9{"IO9", kPinIo, 8, 9};
    const std::vector<PinDef*> pads = {&io4, &io9};
    EXPECT_TRUE(read_pin_of("9", pin, pads));
    EXPECT_EQ(pin, 9);
    EXPECT_FALSE(read_pin_of("5", pin, pads));
    EXPECT_EQ(take_refusal(), "-1 (not used) or one of the IO numbers 4, 9");
    EXPECT_TRUE(read_pin_of("-1", pin, {}));
    EXPECT_FALSE(read_pin_of("4", pin, {}));
    EXPECT_EQ(take_refusal(), "-1 (not used)");
}

TEST(DesignValues, Fractions)
{
    // As many decimals as the design keeps (six), and zeros past them.
    const std::pair<const char*, double> read[] = {
        {"5.5", 5.5},         {"5", 5},          {"5.", 5},        {".25", 0.25},        {"0005.500000", 5.5},
        {"0x10", 16},         {"0.333333", 0.333333}, {"2.5000000", 2.5}, {"0.000001000000", 1e-6}, {"99.999999", 99.999999}};
    for (const auto& [text, v] : read) {
        double field = -9;
        EXPECT_TRUE(read_fraction(text, field, 0, 100)) << text;
        EXPECT_DOUBLE_EQ(field, v) << text;
    }
    // A digit past the sixth decimal would be lost when the design is saved.
    for (const char* bad : {"1e3", "5,5", "5.5.5", ".", "-1", "+1", "inf", "nan", " 5", "5s", "", "101", "0.3333333",
                            "2.5000004", "0.0000004", "3.1415926535", "99.9999999", ".00000001"}) {
        double field = -9;
        EXPECT_FALSE(read_fraction(bad, field, 0, 100)) << bad;
        EXPECT_EQ(field, -9) << bad;
        EXPECT_EQ(take_refusal(), "a number from 0 to 100 with at most six decimals") << bad;
    }
    float single = -9;
    EXPECT_FALSE(read_fraction("1.0000001", single, 0.0f, 100.0f));
    EXPECT_EQ(single, -9);
    EXPECT_TRUE(read_fraction("1.0000000", single, 0.0f, 100.0f));
    EXPECT_EQ(single, 1);
    // A negative number where the key holds one (a view's origin).
    float origin = 0;
    EXPECT_TRUE(read_fraction("-12.5", origin, -1e6f, 1e6f));
    EXPECT_FLOAT_EQ(origin, -12.5f);
    EXPECT_FALSE(read_fraction("-0x10", origin, -1e6f, 1e6f));
}

TEST(DesignValues, TextsAndRecords)
{
    char field[8] = "old";
    EXPECT_TRUE(read_text("&buf[0]", field, sizeof field));
    EXPECT_STREQ(field, "&buf[0]");
    EXPECT_TRUE(read_text("", field, sizeof field));  // the program writes an empty text too
    EXPECT_STREQ(field, "");
    strcpy(field, "old");
    for (const char* bad : {"12345678", "a=b", "a,b"}) {
        EXPECT_FALSE(read_text(bad, field, sizeof field)) << bad;
        EXPECT_STREQ(field, "old");
    }
    EXPECT_EQ(take_refusal(), "a text of at most 7 characters without \",\" or \"=\"");

    const uint8_t bytes[5] = {1, 2, 3, 250, 0};
    const std::string text = base64_encode(bytes, 5);
    uint8_t record[5] = {9, 9, 9, 9, 9};
    EXPECT_TRUE(read_record(text, record));
    EXPECT_EQ(memcmp(record, bytes, 5), 0);
    // A shorter record sets the bytes it gives and leaves the rest.
    const uint8_t start[2] = {4, 5};
    EXPECT_TRUE(read_record(base64_encode(start, 2), record));
    const uint8_t merged[5] = {4, 5, 3, 250, 0};
    EXPECT_EQ(memcmp(record, merged, 5), 0);
    // The URL-safe alphabet ("-" for "+", "_" for "/"), also mixed with the
    // standard one, "=" padding or none: the same record ("AQID+gA.").
    ASSERT_EQ(text, "AQID+gA.");
    for (const std::string& good : {"AQID-gA.", "AQID-gA=", "AQID+gA", "AQID-gA", "AQID+gA="}) {
        uint8_t read[5] = {7, 7, 7, 7, 7};
        EXPECT_TRUE(read_record(good, read)) << good;
        EXPECT_EQ(memcmp(read, bytes, 5), 0) << good;
    }
    // A short last group of two or three characters, padded or not.
    const uint8_t ff[1] = {0xFF}, fbff[2] = {0xFB, 0xFF};
    for (const auto& [good, want, len] : {std::tuple{"/w..", ff, 1}, std::tuple{"/w==", ff, 1},
                                          std::tuple{"_w", ff, 1}, std::tuple{"/w.=", ff, 1},
                                          std::tuple{"-_8", fbff, 2}, std::tuple{"+/8=", fbff, 2}}) {
        uint8_t read[5] = {7, 7, 7, 7, 7};
        EXPECT_TRUE(read_record(good, read)) << good;
        EXPECT_EQ(memcmp(read, want, (size_t)len), 0) << good;
        EXPECT_EQ(read[len], 7) << good;
    }
    // Too long; a character of neither alphabet, blanks among them;
    // padding inside the record or more than its last group needs; a last
    // group of one character, which carries no byte; bits past the last
    // byte, which no byte holds; nothing: each would be read as a record
    // the user did not write.
    std::string otherBits = text;
    otherBits[6] = 'B';
    for (const std::string& bad :
         {text + "AAAA", std::string("AQID*gA."), std::string("AQID gA."), std::string("AQ==+gA."),
          std::string("AQID+gA.."), std::string("AQID+gA.A"), std::string("AQID+"),
          otherBits, std::string("AQID-gB"), std::string("A"), std::string("."), std::string()}) {
        uint8_t kept[5] = {7, 7, 7, 7, 7};
        EXPECT_FALSE(read_record(bad, kept)) << bad;
        EXPECT_EQ(kept[0], 7) << bad;
    }
    EXPECT_EQ(take_refusal(), "a record of at most 5 bytes in base64 (8 characters; \"+\" and \"/\" or \"-\" and "
                              "\"_\"; \".\", \"=\" or no padding)");
}

TEST(DesignValues, ListsAreReadItemByItem)
{
    int read[3] = {0, 0, 0};
    auto item = [&](size_t i, const std::string& text) { return read_int(text, read[i], 0, 3); };
    // A record of fixed items: all of them; items past them are dropped.
    for (const char* good : {"1|2|3", "1|2|3|", "1|2|3|0", "1|2|3||", "1|2|3|x"})
        EXPECT_TRUE(read_list(good, 3, 3, false, item)) << good;
    for (const char* bad : {"1|2", "1|x|3", "1||3", ""}) {
        EXPECT_FALSE(read_list(bad, 3, 3, false, item)) << bad;
        EXPECT_FALSE(take_refusal().empty()) << bad;
    }
    EXPECT_FALSE(read_list("1|9|3", 3, 3, false, item));
    EXPECT_EQ(take_refusal(), "3 values joined by \"|\", item 2 taking a whole number from 0 to 3");
    // A list read item by item: a shorter one sets the items it gives.
    int list[3] = {0, 0, 0};
    auto entry = [&](size_t i, const std::string& text) { return read_int(text, list[i], 0, 3); };
    EXPECT_TRUE(read_list("2|", 3, 1, true, entry));
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 0);
    for (const char* bad : {"", "|", "2|x|"}) EXPECT_FALSE(read_list(bad, 3, 1, true, entry)) << bad;
    EXPECT_EQ(take_refusal(),
              "1 to 3 values joined by \"|\" and ended by one, item 2 taking a whole number from 0 to 3");
    // Items past the list's length are dropped, whatever they hold.
    EXPECT_TRUE(read_list("3|2|1|x|", 3, 1, true, entry));
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[2], 1);
}

TEST(DesignValues, PairsEndAtAComment)
{
    struct Case {
        const char* value;
        std::vector<std::pair<std::string, std::string>> pairs;
        bool stray;
        const char* comment;
    };
    const Case cases[] = {
        {"multi=1,div=6  // 8 MHz", {{"multi", "1"}, {"div", "6"}}, false, "  // 8 MHz"},
        {"baud=9600, ; fast", {{"baud", "9600"}}, false, " ; fast"},
        {"baud=9600,; fast,parity=1", {{"baud", "9600"}}, false, "; fast,parity=1"},
        {"index=1,\t# was 0", {{"index", "1"}}, false, "\t# was 0"},
        {"// all of it", {}, false, "// all of it"},
        {"baud=9600   ", {{"baud", "9600"}}, false, ""},                       // blanks at the end carry nothing
        {"isrParam=&a;b,x=1", {{"isrParam", "&a;b"}, {"x", "1"}}, false, ""},  // a mark glued to a value
        {"cfg=AB//CD,", {{"cfg", "AB//CD"}}, false, ""},
        {"baud=9600=0,,,=5, ,x", {{"baud", "9600=0"}}, true, ""},
        {"isrName=,", {{"isrName", ""}}, false, ""},
        // A text runs to its comma, comment marks and all; other values do not.
        {"isrParam=ctx ;1,enableClk=1", {{"isrParam", "ctx ;1"}, {"enableClk", "1"}}, false, ""},
        {"isrName=h // x,baud=1 // note", {{"isrName", "h // x"}, {"baud", "1"}}, false, " // note"},
        {"baud=1, # note,isrName=a", {{"baud", "1"}}, false, " # note,isrName=a"},
        {"baud=96 ;1,enableClk=1", {{"baud", "96"}}, false, " ;1,enableClk=1"},
    };
    auto text = [](const std::string& key) { return key == "isrName" || key == "isrParam"; };
    for (const Case& c : cases) {
        const DesignPairs d = split_design_pairs(c.value, text);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& p : d.pairs) pairs.push_back({p.key, p.value});
        EXPECT_EQ(pairs, c.pairs) << c.value;
        EXPECT_EQ(d.stray, c.stray) << c.value;
        EXPECT_EQ(d.comment, c.comment) << c.value;
    }
}
