/*
 * Checks the text helpers used for generated code and layout: frequency formatting, bounded
 * formatting, splitting, trimming, replacing, interned ImGui ids, number parsing and two line
 * breakers. Each test compares exact expected strings or offsets and prints the input beside a
 * mismatch.
 */
#include <gtest/gtest.h>

#include "text_layout.h"
#include "text_util.h"

TEST(FormatFreq, Ranges)
{
    // Below 1000 a value stays plain. From 1000 it is scaled with three decimals and a k or M
    // suffix, so 999999 gives 999.999k and 24000000 gives 24.000M. At 1e9 the G form has two
    // decimals, and negatives stay unscaled.
    const std::pair<int, const char*> cases[] = {
        {999, "999"},           {1000, "1.000k"},      {999999, "999.999k"}, {1000000, "1.000M"},
        {24000000, "24.000M"},  {1000000000, "1.00G"}, {-5, "-5"},           {0, "0"},
    };
    for (const auto& [hz, text] : cases) EXPECT_EQ(format_freq(hz), text) << hz;
    EXPECT_EQ(format_freq64(512000000LL), "512.000M");
    EXPECT_EQ(format_freq64(5000000000LL), "5.00G");
    EXPECT_EQ(format_freq64(-12), "-12");
}

TEST(StrFormat, CutsAtLimitAndAppendsLines)
{
    std::string big(20000, 'x');
    // A 20000-character argument is cut to exactly kFormatLimit characters, while a 300-character
    // one passes whole.
    EXPECT_EQ(str_format("%s", big.c_str()).size(), kFormatLimit);
    std::string mid(300, 'y');
    EXPECT_EQ(str_format("<%s>", mid.c_str()), "<" + mid + ">");
    std::string out = "a";
    append_format_line(out, "%d-%s", 7, "b");
    EXPECT_EQ(out, "a7-b\n");
}

TEST(FormatShort, CutsAtThirtyCharacters)
{
    char buf[kShortTextSize];
    EXPECT_EQ(format_short(buf, "#%s%s", "#1", "IO5"), 6);
    EXPECT_STREQ(buf, "##1IO5");
    // Forty characters do not fit, so the text is cut to 29 and the return is that cut length, not
    // 40; above, the return is 6, the length of ##1IO5.
    EXPECT_EQ(format_short(buf, "%s", std::string(40, 'x').c_str()), 29);
    EXPECT_EQ(std::string(buf), std::string(29, 'x'));
}

TEST(Split, PiecesBetweenSeparators)
{
    using V = std::vector<std::string>;
    // A trailing separator adds no empty piece, yet a lone separator gives one and an empty text
    // none; empty pieces before or between separators are kept.
    const std::pair<const char*, V> cases[] = {
        {"a,b,", V{"a", "b"}},  {"a,,b", V{"a", "", "b"}}, {",a", V{"", "a"}},
        {"", V{}},              {"abc", V{"abc"}},          {",", V{""}},
    };
    for (const auto& [text, pieces] : cases) EXPECT_EQ(split(text, ','), pieces) << text;
}

TEST(Trim, BlanksAtBothEnds)
{
    EXPECT_EQ(trim(" \t\r\n\f\v"), "");
    EXPECT_EQ(trim("  a b \n"), "a b");
    EXPECT_EQ(trim(""), "");
}

TEST(ReplaceAll, ReplacementNeverSearchedAgain)
{
    // The replacement is never scanned again, so doubling each a gives aaXaa. Matches are taken
    // left to right without overlap, so aaa with aa becomes ba. An empty pattern changes nothing.
    EXPECT_EQ(replace_all("aXa", "a", "aa"), "aaXaa");
    EXPECT_EQ(replace_all("{{CONTENTS}}!", "{{CONTENTS}}", "body"), "body!");
    EXPECT_EQ(replace_all("abc", "", "z"), "abc");
    EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
}

TEST(JoinLower, Basics)
{
    EXPECT_EQ(join({"UART0.Tx", "GPIO3"}, ", "), "UART0.Tx, GPIO3");
    EXPECT_EQ(join({}, ", "), "");
    EXPECT_EQ(to_lower("Birch-UART"), "birch-uart");
}

TEST(UniqueId, SameArgumentsSameStoredString)
{
    static int a, b;
    // Identical arguments return a reference to the same stored string, and the store does not
    // grow on the repeat.
    const std::string& first = unique_id("Switch", &a, "CMux::Draw", 10);
    size_t size = unique_id_store_size();
    const std::string& again = unique_id("Switch", &a, "CMux::Draw", 10);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(unique_id_store_size(), size);
    const std::string& other = unique_id("Switch", &b, "CMux::Draw", 10);
    EXPECT_NE(first, other);
    // The label sits before ## and the rest depends on the pointer, so equal labels on different
    // objects differ; the optional last argument separates ids too.
    EXPECT_EQ(other.substr(0, other.find("##")), "Switch");
    EXPECT_NE(unique_id("", &a, "f", 1, "0"), unique_id("", &a, "f", 1, "1"));
}

TEST(ParseNumbers, DigitRunAndCRule)
{
    // parse_digit_run takes the first digit run, ignoring any sign, and gives -1 without digits.
    // parse_c_int keeps a leading sign, stops at the first non-digit and gives 0 without digits.
    // Both clamp overflow at the int limits.
    EXPECT_EQ(parse_digit_run("-3"), 3);
    EXPECT_EQ(parse_digit_run("x"), -1);
    EXPECT_EQ(parse_digit_run(""), -1);
    EXPECT_EQ(parse_digit_run("ab12c3"), 12);
    EXPECT_EQ(parse_digit_run("99999999999"), 2147483647);
    EXPECT_EQ(parse_c_int("abc"), 0);
    EXPECT_EQ(parse_c_int("-7x"), -7);
    EXPECT_EQ(parse_c_int("99999999999"), 2147483647);
    EXPECT_EQ(parse_c_int("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(trailing_number("TIMER12"), 12);
    EXPECT_EQ(trailing_number("Misc"), 0);
}

TEST(BreakTextLines, NewlinesAndOverflow)
{
    auto unit = [](char) { return 1.0f; };
    auto lines = break_text_lines("ab\ncd", 10, unit);
    ASSERT_EQ(lines.size(), 2u);
    // Lines are begin/end offsets with the newline left out: ab\ncd gives [0,2) and [3,5).
    EXPECT_EQ(lines[0].begin, 0u);
    EXPECT_EQ(lines[0].end, 2u);
    EXPECT_EQ(lines[1].begin, 3u);
    EXPECT_EQ(lines[1].end, 5u);

    EXPECT_EQ(break_text_lines("ab\n", 10, unit).size(), 2u);
    EXPECT_EQ(break_text_lines("", 10, unit).size(), 1u);

    // The character that overflows opens the next line.
    lines = break_text_lines("abcde", 2, unit);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].end, 2u);
    EXPECT_EQ(lines[1].begin, 2u);
}

TEST(BreakTextLines, LongTextKeepsFullPositions)
{
    // Offsets above 255 are checked: the newline at 400 ends the first line and the next begins at
    // 401.
    std::string text(600, 'x');
    text[400] = '\n';
    auto lines = break_text_lines(text, 1000, [](char) { return 1.0f; });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].end, 400u);
    EXPECT_EQ(lines[1].begin, 401u);
    EXPECT_EQ(lines[1].end, 600u);
}

// Lines break only right after a break string; each character is 1 wide.
TEST(WrapTextLines, BreaksOnlyAfterTheBreakStrings)
{
    struct Case {
        const char* text;
        float width;
        std::vector<std::string> breaks;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> names = {", "}, words = {" "}, path = {"/"};
    // In the first case, SPI0.CLK, SPI0.Hold, is 8 + 2 + 9 + 1 = 20 units, so it just fits; the
    // blank after it is dropped.
    const Case cases[] = {
        // A list of names breaks between names, never inside one at its dot.
        {"SPI0.CLK, SPI0.Hold, UART0.CTS", 20, names, {"SPI0.CLK, SPI0.Hold,", "UART0.CTS"}},
        {"SPI0.CLK, SPI0.Hold, UART0.CTS", 14, names, {"SPI0.CLK,", "SPI0.Hold,", "UART0.CTS"}},
        // A name with a blank stays whole too.
        {"Clock Output, RF.RxEn", 16, names, {"Clock Output,", "RF.RxEn"}},
        // Prose breaks between words, the blank at the end left out.
        {"IO 9 is set to Bi-direction", 12, words, {"IO 9 is set", "to", "Bi-direction"}},
        // A path breaks after a folder's "/", not at a blank of a name.
        {"/tmp/My Designs/pinloom/snippets/temp.html",
         18,
         path,
         {"/tmp/My Designs/", "pinloom/snippets/", "temp.html"}},
        // A piece wider than a line on its own is broken inside; the rest
        // takes what follows as usual.
        {"/a-long-folder-name/x", 8, path, {"/", "a-long-f", "older-na", "me/x"}},
        {"see averyveryverylongword here", 8, words, {"see", "averyver", "yverylon", "gword", "here"}},
        // A UTF-8 character stays whole; one wider than a line stands alone.
        {"a\xc3\xa9\x62", 2, words, {"a", "\xc3\xa9", "b"}},
        {"abc", 0, words, {"a", "b", "c"}},
        // Lines end at "\n"; an empty line stays.
        {"ab cd\n\nef", 10, words, {"ab cd", "", "ef"}},
        {"", 10, words, {""}},
        // Everything on one line when it fits; trailing blanks are dropped.
        {"a, b, ", 10, names, {"a, b,"}},
    };
    // Width is the byte count, so the two-byte é is two units wide and fits alone at width 2.
    auto width = [](const char* b, const char* e) { return (float)(e - b); };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::vector<std::string> lines;
        for (const TextLine& l : wrap_text_lines(text, c.width, width, c.breaks))
            lines.push_back(text.substr(l.begin, l.end - l.begin));
        EXPECT_EQ(lines, c.lines) << c.text << " at " << c.width;
    }
}
