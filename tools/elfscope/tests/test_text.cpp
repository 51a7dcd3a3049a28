// Text helpers, name keys, settings and the hex-dump printers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "function_db.h"
#include "name_key.h"
#include "settings.h"
#include "test_support.h"
#include "text_util.h"

using namespace elfscope;
using elfscope_test::capture_stdout;

// split keeps leading and inner empty pieces but drops a single trailing one, and empty input
// gives no pieces.
TEST(Text, SplitKeepsInnerEmptyPiecesOnly) {
    EXPECT_EQ(split("", ','), std::vector<std::string>{});
    EXPECT_EQ(split("a,,b,", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split(",a", ','), (std::vector<std::string>{"", "a"}));
    // A trailing separator adds no empty last piece.
    EXPECT_EQ(split("tool info 0 -1 24 1 ", ' '), (std::vector<std::string>{"tool", "info", "0", "-1", "24", "1"}));
}

// join_reversed joins in reverse order and returns an empty string for an empty list.
TEST(Text, JoinReversedAndLower) {
    EXPECT_EQ(join_reversed({"a", "b", "c"}, "."), "c.b.a");
    EXPECT_EQ(join_reversed({}, "."), "");
    EXPECT_EQ(to_lower("BirchE_V2"), "birche_v2");
}

// read_hex_long32 skips leading spaces and accepts an optional 0x and minus sign. It stops at the
// first non-hex character, so "12g4" gives 0x12, and text with no digits gives 0. Results clamp to
// the int32 range, so "80000000" gives 0x7fffffff. The minus sign applies to a hex value, so "-10"
// gives -16.
TEST(Text, HexReadLikeA32BitSignedLong) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"1234", 0x1234},          {"0x1234", 0x1234},         {"  0X1f", 0x1f},     {"-10", -16},
                 {"7fffffff", 0x7fffffff}, {"80000000", 0x7fffffff}, {"fffffff9", 0x7fffffff},
                 {"123456789abc", 0x7fffffff}, {"-80000000", INT32_MIN}, {"-fffffffff", INT32_MIN},
                 {"zz", 0},                 {"", 0},                   {"0x", 0},           {"12g4", 0x12}};
    for (const Case& c : cases) EXPECT_EQ(read_hex_long32(c.text), c.value) << c.text;
}

// parse_hex_u32 is strict: the whole text must be hex with an optional 0x, with no sign or spaces.
// Leading zeros do not count toward the limit, so "000000012345" fits, but "100000000" needs 33
// bits and fails.
TEST(Text, HexValueOf32Bits) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {{"1234", true, 0x1234},         {"0x1234", true, 0x1234},      {"0XfF", true, 0xff},
                 {"fffffff9", true, 0xfffffff9}, {"0xFFFFFFFF", true, 0xffffffff}, {"000000012345", true, 0x12345},
                 {"100000000", false, 0},        {"123456789abc", false, 0},    {"zz", false, 0},
                 {"", false, 0},                 {"0x", false, 0},              {"12g4", false, 0},
                 {"-10", false, 0},              {" 12", false, 0},             {"12 ", false, 0}};
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(parse_hex_u32(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// TextLines treats LF, CR LF and a lone CR alike, turning each into "\n". It drops a byte-order
// mark only at the very start, and cuts lines longer than piece_chars into pieces. Only the last
// piece of a line carries the "\n".
TEST(Text, LinesWhateverTheirEnds) {
    // 1 MiB is far longer than any line in these cases, so none of them is cut.
    const size_t kWhole = 1 << 20;  // pieces longer than any line here
    struct Case {
        const char* what;
        std::string text;
        size_t piece_chars;
        std::vector<std::string> pieces;
    } cases[] = {
        {"LF, CR LF and CR alike", "a\nb\r\nc\rd", kWhole, {"a\n", "b\n", "c\n", "d"}},
        {"empty lines", "\r\r\n\n", kWhole, {"\n", "\n", "\n"}},
        {"a CR LF split across reads",
         std::string(65535, 'x') + "\r\ny",
         kWhole,
         {std::string(65535, 'x') + "\n", "y"}},
        {"byte-order mark", "\xEF\xBB\xBFx\r", kWhole, {"x\n"}},
        {"a mark not at the start stays", "x\n\xEF\xBB\xBF\n", kWhole, {"x\n", "\xEF\xBB\xBF\n"}},
        {"half a mark stays", "\xEF\xBBx", kWhole, {"\xEF\xBBx"}},
        {"long lines in pieces", "abcdefg\rabc\r\nabcd\r\n", 4, {"abcd", "efg\n", "abc\n", "abcd", "\n"}},
        {"NUL bytes are characters", std::string("a\0b\n", 4), kWhole, {std::string("a\0b\n", 4)}},
        {"nothing", "", kWhole, {}},
    };
    for (const Case& c : cases) {
        // The stream reads the case text straight from memory.
        FILE* in = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "rb");
        // Empty text is read from /dev/null instead.
        if (c.text.empty()) in = std::fopen("/dev/null", "rb");
        ASSERT_NE(in, nullptr) << c.what;
        TextLines lines(in, c.piece_chars);
        std::vector<std::string> pieces;
        std::string piece;
        while (lines.Next(piece)) pieces.push_back(piece);
        std::fclose(in);
        EXPECT_EQ(pieces, c.pieces) << c.what;
    }
    // Line numbers and lengths count whole lines, whatever the pieces.
    std::string text = "ab\r\r\nabcdefghij\n";
    FILE* in = fmemopen(text.data(), text.size(), "rb");
    TextLines lines(in, 4);
    std::string piece;
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    while (lines.Next(piece)) seen.emplace_back(lines.line_number(), lines.line_length());
    std::fclose(in);
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}, {2, 0}, {3, 4}, {3, 8}, {3, 10}}));
    // bytes_read counts the raw bytes, the CR characters included.
    EXPECT_EQ(lines.bytes_read(), text.size());
}

// sha1_hex writes 40 hex digits and a NUL into a 41-byte buffer and returns 0. A null input or a
// null output returns -1. The "abc" digest is the standard SHA-1 test vector.
TEST(NameKey, Sha1AndSaltedKeys) {
    char out[41];
    ASSERT_EQ(sha1_hex("abc", 3, out), 0);
    EXPECT_STREQ(out, "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex(nullptr, 0, out), -1);
    EXPECT_EQ(sha1_hex("x", 1, nullptr), -1);

    const std::string salt = settings().name_salt;
    ASSERT_EQ(salt, "bqz_tkd8plmn%~+~5!");
    ASSERT_EQ(sha1_hex(salt.data(), salt.size(), out), 0);
    // name_key is "#" followed by the SHA-1 of the salt and the name joined, so the empty name
    // hashes the salt alone.
    EXPECT_EQ(name_key(""), std::string("#") + out);
    std::string text = salt + "lldEnv";
    ASSERT_EQ(sha1_hex(text.data(), text.size(), out), 0);
    EXPECT_EQ(name_key("lldEnv"), std::string("#") + out);
    // 41 characters: the "#" and 40 hex digits.
    EXPECT_EQ(name_key("lldEnv").size(), 41u);
}

// Each line is key=value and '#' starts a comment. The value is kept exactly as written, quotes
// and $() included. Keys the file does not set keep their defaults, and a missing file is silent
// and changes nothing.
TEST(Settings, FileReplacesDefaultsAndWarnsOfBadLines) {
    elfscope_test::TempDir dir;
    elfscope_test::write_file(dir / "elfscope.ini",
                              "# bundle database\narchive_password=a&b $(x) \"q\"\r\nname_salt=salt\n");
    Settings s;
    EXPECT_EQ(capture_stdout([&] { load_settings_file(dir / "elfscope.ini", s); }), "");
    EXPECT_EQ(s.archive_password, "a&b $(x) \"q\"");
    EXPECT_EQ(s.name_salt, "salt");
    EXPECT_EQ(s.assertion_page, Settings().assertion_page);

    Settings missing;
    EXPECT_EQ(capture_stdout([&] { load_settings_file(dir / "none.ini", missing); }), "");
    EXPECT_EQ(missing.archive_password, "kmp7%!&!QZRtna4v");

    // Bad lines are reported and skipped; the good ones still count.
    elfscope_test::write_file(dir / "bad.ini", "name_salt\nsalt=1\nassertion_page=http://x/\n");
    // A line without '=' and an unknown key each produce one warning and are skipped. The valid
    // line that comes after them still applies.
    Settings bad;
    std::string out = capture_stdout([&] { load_settings_file(dir / "bad.ini", bad); });
    EXPECT_EQ(out, "[\033[33;1mWARN\033[0m] " + (dir / "bad.ini") + ":1: expected key=value\n" +
                       "[\033[33;1mWARN\033[0m] " + (dir / "bad.ini") + ":2: unknown setting `salt`\n");
    EXPECT_EQ(bad.name_salt, Settings().name_salt);
    EXPECT_EQ(bad.assertion_page, "http://x/");

    // Saved with a byte-order mark, and with CR or CR LF line ends: every setting counts.
    for (const char* end : {"\r", "\r\n", "\n"}) {
        // A byte-order mark at the start is removed, so the first key is read as written.
        elfscope_test::write_file(dir / "marked.ini", std::string("\xEF\xBB\xBF") + "assertion_page=http://a/" + end +
                                                          "name_salt=s" + end + "archive_password=p" + end);
        Settings marked;
        EXPECT_EQ(capture_stdout([&] { load_settings_file(dir / "marked.ini", marked); }), "");
        EXPECT_EQ(marked.assertion_page, "http://a/");
        EXPECT_EQ(marked.name_salt, "s");
        EXPECT_EQ(marked.archive_password, "p");
    }
    elfscope_test::write_file(dir / "cr.ini", "name_salt=s\rsalt=1\r");
    Settings cr;
    EXPECT_EQ(capture_stdout([&] { load_settings_file(dir / "cr.ini", cr); }),
              "[\033[33;1mWARN\033[0m] " + (dir / "cr.ini") + ":2: unknown setting `salt`\n");

    // A line far longer than any setting: no settings file, and none of its
    // lines counts, not even those before it.
    elfscope_test::write_file(dir / "long.ini", "name_salt=s\n" + std::string(65537, 'x') + "\n");
    // One over-long line rejects the whole file, and even the earlier name_salt line is not
    // applied.
    Settings long_line;
    EXPECT_EQ(capture_stdout([&] { load_settings_file(dir / "long.ini", long_line); }),
              "[\033[31;1mERR \033[0m] settings file " + (dir / "long.ini") +
                  " is no list of settings: larger than 64 MiB, or a line longer than 65536 characters\n");
    EXPECT_EQ(long_line.name_salt, Settings().name_salt);
}

// A file that is not text gives exactly one error and no per-line warnings, and none of its
// settings is applied.
TEST(Settings, AFileThatIsNoTextIsOneErrorBeforeAnyLineIsTold) {
    elfscope_test::TempDir dir;
    const std::string path = dir / "elfscope.ini";
    const std::string err = "[\033[31;1mERR \033[0m] settings file " + path + " is ";
    auto load = [&](const std::string& text, Settings& into) {
        elfscope_test::write_file(path, text);
        return capture_stdout([&] { load_settings_file(path, into); });
    };
    // Random bytes: one error, and none of the settings they may spell counts.
    std::mt19937 random(40);
    // 1 MiB of seeded random bytes, so every run reads the same content.
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    Settings from_bytes;
    std::string out = load("name_salt=s\n" + bytes, from_bytes);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out.substr(0, 300);
    // The error must be the "is " prefix followed by "no text: ", which is 9 characters.
    EXPECT_EQ(out.substr(0, err.size() + 9), err + "no text: ") << out.substr(0, 300);
    EXPECT_EQ(from_bytes.name_salt, Settings().name_salt);

    Settings with_nul;
    EXPECT_EQ(load("salt=1\nno setting\nname_salt=s" + std::string(1, '\0') + "\n", with_nul),
              err + "no text: line 3 holds a NUL byte\n");
    EXPECT_EQ(with_nul.name_salt, Settings().name_salt);

    // A few hundred lines that are no setting are told, one more is no settings file.
    std::string bad_lines;
    for (int i = 0; i < 300; ++i) bad_lines += i % 2 == 0 ? "x=1\n" : "x\n";
    Settings told;
    out = load(bad_lines + "name_salt=s\n", told);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 300);
    EXPECT_NE(out.find("[\033[33;1mWARN\033[0m] " + path + ":300: expected key=value\n"), std::string::npos);
    EXPECT_EQ(told.name_salt, "s");
    Settings refused;
    // A 301st bad line turns the warnings into a single refusal, and the name_salt before them is
    // dropped too.
    EXPECT_EQ(load("name_salt=s\n" + bad_lines + "x\n", refused),
              err + "no list of settings: more than 300 of its lines are no setting\n");
    EXPECT_EQ(refused.name_salt, Settings().name_salt);
}

namespace {

// Lines from the dump printers, cleared by each test before it prints.
std::vector<std::string> g_lines;
int collect(const char* line) {
    g_lines.emplace_back(line);
    return 0;
}

}  // namespace

// Rows show 16 bytes as "XX " columns, a '|' at index 49 and the characters from index 51, with
// non-printable bytes shown as '.'. The short last row is padded with spaces to the same
// 68-character width.
TEST(HexDump, BytesTable) {
    g_lines.clear();
    uint8_t data[18];
    for (int i = 0; i < 18; ++i) data[i] = static_cast<uint8_t>(0x40 + i);
    // 0x0a and 0x90 are both shown as '.' in the character column.
    data[1] = 0x0a;
    data[2] = 0x90;
    hex_dump_bytes(data, 18, collect);
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[0], " 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15");
    EXPECT_EQ(g_lines[1], std::string(47, '='));
    EXPECT_EQ(g_lines[2].size(), 68u);
    EXPECT_EQ(g_lines[2].substr(0, 12), "40 0A 90 43 ");
    EXPECT_EQ(g_lines[2][49], '|');
    EXPECT_EQ(g_lines[2].substr(51, 17), "@..CDEFGHIJKLMNO ");
    EXPECT_EQ(g_lines[3].substr(0, 6), "50 51 ");
    EXPECT_EQ(g_lines[3].substr(51), "PQ" + std::string(15, ' '));
}

// Words are read little-endian, so the bytes 78 56 34 12 print as 12345678. The header starts with
// the base address, followed by the offsets 4, 8 and 12. Twenty bytes make one full row of four
// words and a second row holding DEADBEEF.
TEST(HexDump, WordsTable) {
    g_lines.clear();
    uint8_t data[20] = {0x78, 0x56, 0x34, 0x12};
    data[16] = 0xEF;
    data[17] = 0xBE;
    data[18] = 0xAD;
    data[19] = 0xDE;
    hex_dump_words(data, 20, collect, 0x20001000);
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[0], "20001000 4        8        12      ");
    EXPECT_EQ(g_lines[1], std::string(38, '='));
    EXPECT_EQ(g_lines[2].substr(0, 36), "12345678 00000000 00000000 00000000 ");
    EXPECT_EQ(g_lines[2][49], '|');
    EXPECT_EQ(g_lines[3].substr(0, 9), "DEADBEEF ");
}

// 3000 ticks is ~3.0s for alder and ~2.9s for birche, and an empty family gives the birche result.
TEST(Ticks, RateByFamily) {
    EXPECT_EQ(format_ticks(3000, "alder"), "3000 ticks (~3.0s)");
    EXPECT_EQ(format_ticks(3000, "birche"), "3000 ticks (~2.9s)");
    EXPECT_EQ(format_ticks(3000, ""), "3000 ticks (~2.9s)");
    // The count is unsigned: a delay just short of the tick counter's wrap.
    EXPECT_EQ(format_ticks(0xFFFFFF05u, "birche"), "4294967045 ticks (~4194303.8s)");
    EXPECT_EQ(format_ticks(0x80000000u, "alder"), "2147483648 ticks (~2147483.8s)");
}

// Everything before "NVL_SDK" is cut and the line end is removed. A path without that name keeps
// its full text, and a partial match is left unchanged.
TEST(SourceLine, SdkPathsAreCut) {
    EXPECT_EQ(cut_sdk_path("C:/work/NVL_SDK/src/x.c:12\r\n"), "NVL_SDK/src/x.c:12");
    EXPECT_EQ(cut_sdk_path("/home/a/src/x.c:12\n"), "/home/a/src/x.c:12");
    EXPECT_EQ(cut_sdk_path("NVL_SD"), "NVL_SD");
}
