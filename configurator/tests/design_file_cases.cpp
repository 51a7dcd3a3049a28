// Design-file cases that a sweep does not reach: the window's design kept
// beside the files when another program changed them, twice in a row by
// sessions that have the same process number, and none kept by a window
// that changed nothing, also while another program changed the design; a
// window save that the file size limit cuts between the code and the
// design, and the order of a pair save killed between its steps; UTF-16
// and UTF-32 files in any script; two unread sections under one header;
// several chip sections of the family; a kept header behind a byte-order
// mark at the start of the saved file; routine names longer than their
// field; and hand-written values (fractions with more decimals than the
// design keeps, settings of pins the model lacks among them), comments after
// them and keys given twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "golden_generation.h"
#include "program_runner.h"
#include "window_sessions.h"
#include "x_session.h"  // after gtest: Xlib's macros clash with its names

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "Pinloom (v0.9.33)";

bool shows_the_main_window(const Image& image) { return image.count(0x242424, 1) > 1000; }

// The code that -gen writes for a design text.
std::string code_of(const std::string& design, const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "design.ini", std::ios::binary) << design;
    run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, dir.string());
    return read_file((dir / "setup_soc.cgen").string());
}

struct Session {
    int exitCode = -1;
    std::string log;
};

// A window on design.ini in `dir`, in which the user resets the design when
// `reset` is set, while `meanwhile` changes the files; then the window is
// closed. `prefix` comes before the program's command line (a new
// process-id namespace).
Session close_window(const XSession& x, const fs::path& dir, const std::vector<std::string>& prefix, bool reset,
                     const std::function<void(pid_t)>& meanwhile)
{
    std::vector<std::string> command = prefix;
    for (const char* a : {PINLOOM_PROGRAM, "birche", "design.ini"}) command.push_back(a);
    // The GL driver keeps its allocations.
    Process app = x.spawn(command, {"ASAN_OPTIONS=detect_leaks=0"}, dir.string(), (dir / "log").string());
    const Window window = x.wait_for_window(kTitle, 60s);
    Session s;
    if (window != 0) {
        DamageWatch drawing(x.display(), window);
        Image image;
        wait_for_stable_image(x, window, drawing, shows_the_main_window, &image, 60s);
        if (reset) reset_design(x, window);
        meanwhile(app.pid);
        x.close(window);
    }
    s.exitCode = app.wait(60s);
    s.log = read_file((dir / "log").string());
    return s;
}

// A design as the program saves it (with -gen, in `dir`), and its code.
struct Saved {
    std::string design, code;
};
Saved saved_of(const std::string& text, const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "design.ini", std::ios::binary) << text;
    EXPECT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, dir.string()).exitCode, 0);
    return {read_file((dir / "design.ini").string()), read_file((dir / "setup_soc.cgen").string())};
}
// The repository's BirchK design, and a BirchK design with its defaults,
// which a window changes nothing of.
Saved saved_birchk(const fs::path& dir)
{
    return saved_of(read_file(PINLOOM_MODELS_TEST_DATA "/birchk_design.ini"), dir);
}
Saved saved_default(const fs::path& dir) { return saved_of("[Pinloom][BirchK]\n", dir); }

// The line of NAME in a design: where it starts and its number (from 1).
size_t line_of(const std::string& design, const std::string& name, size_t* number = nullptr)
{
    const size_t at = design.find("\n" + name + "=") + 1;
    if (number) *number = (size_t)std::count(design.begin(), design.begin() + (long)at, '\n') + 1;
    return at;
}

// The design with the first pair of KEY in NAME's line given `value`.
std::string with_value(const std::string& design, const std::string& name, const std::string& key,
                       const std::string& value)
{
    const size_t line = line_of(design, name), end = design.find('\n', line);
    size_t at = design.find("=" + key + "=", line);
    if (at > end) at = design.find("," + key + "=", line);
    EXPECT_LT(at, end) << name << " has no " << key;
    at += key.size() + 2;
    return design.substr(0, at) + value + design.substr(std::min(design.find(',', at), end));
}

// The design with KEY's pair taken out of NAME's line.
std::string without_pair(const std::string& design, const std::string& name, const std::string& key)
{
    const size_t line = line_of(design, name), end = design.find('\n', line);
    size_t at = design.find("," + key + "=", line);
    if (at > end) {
        at = design.find("=" + key + "=", line);
        EXPECT_LT(at, end) << name << " has no " << key;
        const size_t comma = design.find(',', at + 1);
        return design.substr(0, at + 1) + design.substr(std::min(comma + 1, end));
    }
    return design.substr(0, at) + design.substr(std::min(design.find(',', at + 1), end));
}

// The value of KEY in NAME's line.
std::string value_of(const std::string& design, const std::string& name, const std::string& key)
{
    const size_t line = line_of(design, name), end = design.find('\n', line);
    size_t at = design.find("=" + key + "=", line);
    if (at > end) at = design.find("," + key + "=", line);
    at += key.size() + 2;
    return design.substr(at, std::min(design.find(',', at), end) - at);
}

// Base64 text in the URL-safe alphabet.
std::string url_safe(std::string text)
{
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

struct Generated {
    RunResult run;
    std::string design, code;
};
// -gen on `design` beside `code` in a fresh folder.
Generated generate(const std::string& design, const std::string& code, const fs::path& dir,
                   const char* family = "birche")
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "design.ini", std::ios::binary) << design;
    std::ofstream(dir / "setup_soc.cgen", std::ios::binary) << code;
    Generated g;
    g.run = run_program({PINLOOM_PROGRAM, family, "design.ini", "-gen"}, dir.string());
    g.design = read_file((dir / "design.ini").string());
    g.code = read_file((dir / "setup_soc.cgen").string());
    return g;
}

// A second -gen on what the first left changes neither file.
void expect_steady(const Generated& first, const fs::path& dir, const char* family = "birche")
{
    const RunResult again = run_program({PINLOOM_PROGRAM, family, "design.ini", "-gen"}, dir.string());
    EXPECT_EQ(again.exitCode, first.run.exitCode) << again.output;
    // A design whose values were all read tells nothing the second time.
    if (first.run.exitCode == 0) {
        EXPECT_EQ(again.output, "");
    }
    EXPECT_EQ(read_file((dir / "design.ini").string()), first.design);
    EXPECT_EQ(read_file((dir / "setup_soc.cgen").string()), first.code);
}

// The names a message gives to the window's design and code kept beside
// the files; empty when it names none.
std::pair<std::string, std::string> kept_names(const std::string& log)
{
    std::smatch m;
    static const std::regex saved("saved as (\\S+) and (\\S+)\n");
    if (!std::regex_search(log, m, saved)) return {};
    return {m[1].str(), m[2].str()};
}

// Two sessions, each the first process of its own process-id namespace, so
// each has the same number, on a design whose SPI clocks a window rounds to
// what the clock tree gives (a change of its own), while another program
// edits the file: each keeps its design beside the files. The second must
// not write over the first's kept design, and each message names the files
// that hold it.
TEST(KeptCopies, ASecondConflictKeepsTheFirstsCopy)
{
    TestFolder w("pinloom-kept-copies");
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::vector<std::string> pidOne = {"unshare", "--pid", "--fork", "--mount-proc"};
    const std::string given = read_file(PINLOOM_MODELS_TEST_DATA "/birchp_design.ini");
    ASSERT_NE(given.find(",baud=921600,"), std::string::npos);
    std::vector<std::pair<std::string, std::string>> kept;
    // Each session's design tells itself by UART0's baud rate.
    const char* const bauds[] = {"baud=9600", "baud=19200"};
    for (const char* baud : bauds) {
        SCOPED_TRACE(baud);
        std::string design = given;
        design.replace(design.find("baud=921600"), 11, baud);
        std::ofstream(w.dir / "design.ini") << design;
        const Session s = close_window(x, w.dir, pidOne, false, [&](pid_t) {
            std::ofstream(w.dir / "design.ini", std::ios::app) << "; edited by another program\n";
        });
        EXPECT_EQ(s.exitCode, 1) << s.log;
        const auto names = kept_names(s.log);
        ASSERT_FALSE(names.first.empty()) << s.log;
        // The files named hold this session's design and its code.
        const std::string keptDesign = w.Read(names.first), code = w.Read(names.second);
        EXPECT_NE(keptDesign.find(std::string(",") + baud + ","), std::string::npos) << names.first;
        EXPECT_EQ(code, code_of(keptDesign, w.dir / "again")) << names.second;
        kept.push_back(names);
        // Each kept design is still the one its session saved.
        for (size_t k = 0; k < kept.size(); k++)
            EXPECT_NE(w.Read(kept[k].first).find(std::string(",") + bauds[k] + ","), std::string::npos)
                << kept[k].first << " was written over";
    }
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0].first, kept[1].first);
    EXPECT_NE(kept[0].second, kept[1].second);
}

// A file size limit set on the running window, between the sizes of the new
// code and of the design: whatever the save could write, the design and the
// code file agree, or the message says which file now holds the unsaved
// design's part.
TEST(PairSave, AFileSizeLimitBetweenTheCodeAndTheDesign)
{
    TestFolder w("pinloom-pair-save");
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    fs::copy_file(PINLOOM_MODELS_TEST_DATA "/birchk_design.ini", w.dir / "design.ini");
    ASSERT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string()).exitCode, 0);
    const std::string before = w.Read("design.ini");
    // The reset design's code fits in 3000 bytes, its design does not.
    ASSERT_GT(before.size(), 3000u);
    const Session s = close_window(x, w.dir, {}, true, [&](pid_t pid) {
        ASSERT_EQ(run_program({"prlimit", "--pid", std::to_string(pid), "--fsize=3000"}, w.dir.string()).exitCode, 0);
    });
    const std::string design = w.Read("design.ini"), code = w.Read("setup_soc.cgen");
    ASSERT_LT(code.size(), 3000u) << "the new code was not written";
    const bool agree = code_of(design, w.dir / "again") == code;
    EXPECT_TRUE(agree || s.log.find("setup_soc.cgen") != std::string::npos)
        << "design.ini and setup_soc.cgen do not agree, and the message names only: " << s.log;
    EXPECT_NE(s.exitCode, 0) << s.log;
}

// A UTF-16 or UTF-32 design, with and without its byte-order mark, in
// either byte order, Latin or not, is refused by its name and left as it is.
TEST(Encodings, WideTextIsRefusedByItsName)
{
    TestFolder w("pinloom-utf32");
    // Code points: the text of the design, once Latin, once with a comment
    // in other scripts before the header.
    auto points = [](const std::string& utf8) {
        std::vector<uint32_t> cps;
        for (size_t i = 0; i < utf8.size();) {
            const unsigned char c = (unsigned char)utf8[i];
            const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            uint32_t v = n == 1 ? c : c & (0x7F >> n);
            for (size_t k = 1; k < n; k++) v = v << 6 | ((unsigned char)utf8[i + k] & 0x3F);
            cps.push_back(v);
            i += n;
        }
        return cps;
    };
    const std::string design = "[Pinloom][BirchP]\nUART1=enableClk=1,\n";
    const std::string texts[] = {design,
                                 "; \xE6\xB3\xA8\xE9\x87\x8A \xCE\xBB \xF0\x9F\x94\xA7 Gr\xC3\xB6\xC3\x9F"
                                 "e\n" +
                                     design};
    for (const int width : {2, 4})
        for (const std::string& utf8 : texts)
            for (const bool bigEndian : {false, true})
                for (const bool mark : {true, false}) {
                    const std::string name = width == 2 ? "UTF-16" : "UTF-32";
                    SCOPED_TRACE(name + (bigEndian ? " BE" : " LE") + (mark ? " with its mark" : " without a mark") +
                                 (utf8 == design ? ", Latin" : ", other scripts"));
                    std::string text;
                    auto unit = [&](uint32_t u) {
                        for (int b = 0; b < width; b++)
                            text += (char)(u >> (bigEndian ? 8 * (width - 1 - b) : 8 * b) & 0xFF);
                    };
                    auto put = [&](uint32_t c) {
                        if (width == 2 && c > 0xFFFF) {
                            unit(0xD800 + ((c - 0x10000) >> 10));
                            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
                        } else {
                            unit(c);
                        }
                    };
                    if (mark) put(0xFEFF);
                    for (uint32_t c : points(utf8)) put(c);
                    std::ofstream(w.dir / "design.ini", std::ios::binary) << text;
                    fs::remove(w.dir / "setup_soc.cgen");
                    const RunResult r = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
                    EXPECT_EQ(r.exitCode, 2) << r.output;
                    EXPECT_NE(r.output.find("it is " + name + ","), std::string::npos) << r.output;
                    EXPECT_EQ(w.Read("design.ini"), text);
                    EXPECT_FALSE(fs::exists(w.dir / "setup_soc.cgen"));
                }
}

// Two sections under one header that the program does not read come back in
// their order, each after the section it followed, whether the header is of
// an unknown type or names no model.
TEST(UnreadSections, TwoOfOneHeaderKeepTheirOrder)
{
    TestFolder w("pinloom-two-unread");
    for (const char* header : {"[Notes][kept]", "[Pinloom][BirchP1]"}) {
        SCOPED_TRACE(header);
        const std::string h = header;
        const std::string design = "[Window][Validation]\nPos=60,60\nSize=480,480\nCollapsed=0\n\n" + h +
                                   "\nfirst=1\n\n[Pinloom][BirchP]\nUART1=enableClk=1,\n\n" + h +
                                   "\nsecond=2\n\n[Pinloom state][BirchP]\nScale_ClockTree=200.000000\n";
        std::ofstream(w.dir / "design.ini") << design;
        ASSERT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string()).exitCode, 0);
        const std::string saved = w.Read("design.ini");
        const size_t first = saved.find(h + "\nfirst=1\n"), second = saved.find(h + "\nsecond=2\n");
        ASSERT_NE(first, std::string::npos) << saved;
        ASSERT_NE(second, std::string::npos) << saved;
        EXPECT_LT(first, second) << saved;
        EXPECT_LT(saved.find("[Window][Validation]"), first) << saved;
        EXPECT_LT(first, saved.find("[Pinloom][BirchP]\n")) << saved;
        EXPECT_LT(saved.find("[Pinloom][BirchP]\n"), second) << saved;
    }
}

// A chip's header behind a byte-order mark on a line of its own is not
// read; saved where that mark would stand at the very start of the file,
// where it is read as one, it gets a blank line before it, so that a second
// -gen reads the file as the first did.
TEST(UnreadSections, AHeaderBehindAByteOrderMarkStaysUnread)
{
    TestFolder w("pinloom-mark-first");
    const std::string kept = "\xEF\xBB\xBF[Pinloom][BirchK]\nUART1=baud=600,\n";
    std::ofstream(w.dir / "design.ini", std::ios::binary) << "\n" + kept + "\n[Pinloom][BirchK]\nUART0=enableClk=1,\n";
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        const RunResult r = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("section \\xEF\\xBB\\xBF[Pinloom][BirchK] was not read (text before the header)"),
                  std::string::npos)
            << r.output;
        const std::string saved = w.Read("design.ini");
        EXPECT_EQ(saved.rfind("\n" + kept, 0), 0u) << saved;
        EXPECT_EQ(w.Read("setup_soc.cgen"), code_of("[Pinloom][BirchK]\nUART0=enableClk=1,\n", w.dir / "alone"));
    }
}

// Of several chip sections of the family the last gives the design: an
// earlier one is not loaded at all (no class-wide GPIO setting of it reaches
// the chip used), it is kept whole and told, and it stands before the chip
// used in the saved design (even when the section before it in the file is
// written after the chip), so that the saved design read again is the same.
TEST(OneChipPerFamily, TheLastIsReadAndTheOthersAreKept)
{
    TestFolder w("pinloom-one-chip");
    const std::string birchp = read_file(PINLOOM_MODELS_TEST_DATA "/birchp_design.ini");
    ASSERT_NE(birchp.find("retentionTypeA=1"), std::string::npos);
    const std::string state = "[Pinloom state][BirchP]\nScale_ClockTree=200.000000\n\n";
    const std::string design = state + birchp + "\n[Pinloom][BirchK]\nUART1=enableClk=1,\n";
    std::ofstream(w.dir / "design.ini", std::ios::binary) << design;
    const RunResult r = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("section [Pinloom][BirchP] was not read (a later section, [Pinloom][BirchK], gives the "
                            "design); it is kept as it is"),
              std::string::npos)
        << r.output;
    const std::string saved = w.Read("design.ini"), code = w.Read("setup_soc.cgen");
    EXPECT_EQ(code, code_of("[Pinloom][BirchK]\nUART1=enableClk=1,\n", w.dir / "alone"));
    std::string section = birchp.substr(0, birchp.find_last_not_of('\n') + 1) + "\n";
    const size_t kept = saved.find(section);
    ASSERT_NE(kept, std::string::npos) << saved;
    EXPECT_LT(kept, saved.find("[Pinloom][BirchK]\n")) << saved;
    EXPECT_NE(saved.find(state), std::string::npos) << saved;
    ASSERT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string()).exitCode, 0);
    EXPECT_EQ(w.Read("design.ini"), saved);
    EXPECT_EQ(w.Read("setup_soc.cgen"), code);
}

// A value in a form its key takes is read as its value: the design and the
// code are those of the value written as the program writes it.
TEST(HandWrittenValues, AreReadInTheFormsTheirKeysTake)
{
    TestFolder w("pinloom-values-read");
    const Saved base = saved_birchk(w.dir / "base");
    struct Case {
        std::string name, key, value, written;
    };
    // The PWM's record as a new design holds it: the line's one record is
    // read over the values the key had before.
    const std::string pwm = value_of(generate("[Pinloom][BirchK]\n", "", w.dir / "new").design, "PWM", "cfg");
    const Case cases[] = {
        {"UART0", "baud", "0x258", "600"},
        {"UART0", "baud", "0X4B0", "1200"},
        {"UART0", "baud", "0009600", "9600"},
        {"PLL", "loop", "0x40", "64"},
        {"Mux##uart0", "index", "01", "1"},
        {"UART0", "pinCts", "-1", "-1"},
        {"UART1", "isrParam", "&buf[0][1]", "&buf[0][1]"},
        {"UART1", "isrName", "", ""},                    // an empty text, as the program writes it
        {"UART0", "misc", "AQEB", "AQEBAAA."},           // a shorter record sets the bytes it gives
        {"PWM", "cfg", "AQID", "AQID" + pwm.substr(4)},  // and keeps the rest of a record of three channels
        // Base64 of the URL-safe alphabet, also mixed with the standard one,
        // with "=" padding or none.
        {"UART0", "misc", "AQEB_w", "AQEB/w.."},
        {"UART0", "misc", "AQEB-w==", "AQEB+w.."},
        {"UART0", "misc", "AQIDBAU", "AQIDBAU."},
        {"UART0", "misc", "AQIDBAU=", "AQIDBAU."},
        {"PWM", "cfg", url_safe(pwm), pwm},
        {"PWM", "cfg", pwm.substr(0, 520) + url_safe(pwm.substr(520)), pwm},
        // What editors without a limit give; the design check judges it.
        {"UART0", "baud", "-100", "-100"},
        {"Misc", "sca", "-50", "-50"},
        // A GPIO pin's items in the forms of a whole number.
        {"GPIO0", "3", "0x1|01|0|0x0|0|0", "1|1|0|0|0|0"},
        // A text as the program writes it, comment marks and all.
        {"UART1", "isrParam", "ctx ;1", "ctx ;1"},
        {"UART1", "isrParam", "(void *)0 // none", "(void *)0 // none"},
        {"UART1", "isrName", "h #2", "h #2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.key + "=" + c.value);
        const Generated given = generate(with_value(base.design, c.name, c.key, c.value), base.code, w.dir / "given");
        const Generated plain = generate(with_value(base.design, c.name, c.key, c.written), base.code, w.dir / "plain");
        ASSERT_EQ(given.run.exitCode, 0) << given.run.output;
        EXPECT_EQ(given.run.output, "");
        // Read: no line of the name is kept beside the program's own.
        const std::string named = std::string("\n") + c.name + "=";
        EXPECT_EQ(given.design.find(named), given.design.rfind(named)) << given.design;
        EXPECT_EQ(given.design, plain.design);
        EXPECT_EQ(given.code, plain.code);
        expect_steady(given, w.dir / "given");
    }
}

// Any other value is not read: it is told (file, line, key, value, what the
// key takes), its line is kept before the program's own line, and the key
// keeps the value it had (its default here): the design and code are those
// of the design without the pair. -gen ends with exit code 2, and so does a
// second one, which changes nothing.
TEST(HandWrittenValues, OthersAreToldAndTheirKeysKeepTheirValues)
{
    TestFolder w("pinloom-values-refused");
    const Saved base = saved_birchk(w.dir / "base");
    struct Case {
        const char *name, *key;
        std::string value;
        const char* takes;
    };
    const Case cases[] = {
        {"UART0", "baud", "fast", "a whole number from -2147483648 to 2147483647"},
        {"UART0", "baud", "921_600", "a whole number"},
        {"UART0", "baud", "9600.5", "a whole number"},
        {"UART0", "baud", "99999999999", "a whole number"},
        {"UART0", "baud", "1e3", "a whole number"},
        {"UART0", "baud", " 9600", "a whole number"},
        {"UART0", "baud", "", "a whole number"},
        {"UART0", "pinRx", "P2", "-1 (not used) or one of the IO numbers 0 to 11, 15 to 17"},
        // A pin, or a list's pin, that BirchK has no pad of; bits its
        // editor never sets.
        {"UART0", "pinRx", "12", "-1 (not used) or one of the IO numbers 0 to 11, 15 to 17"},
        {"Antenna", "pins", "-1|256|-1|-1|-1|-1|-1|-1|", "1 to 8 values joined by \"|\" and ended by one, item 2"},
        {"SPI0", "intMask", "1", "the interrupt bits 2 to 5"},
        {"SPI0", "intMask", "64", "the interrupt bits 2 to 5"},
        // A blank, then base64 that begins with a comment mark: an empty
        // value and a comment, told as written.
        {"PWM", "cfg", " ////AQID", "a record of at most 780 bytes"},
        // A character of neither base64 alphabet, a last group of one
        // character, bits past the last byte: bytes the user did not write.
        {"UART0", "misc", "AQID*AU.", "a record of at most 5 bytes"},
        {"UART0", "misc", "AQIDB", "a record of at most 5 bytes"},
        {"UART0", "misc", "AQIDBAV.", "a record of at most 5 bytes"},
        {"UART0", "configIsr", "yes", "0 or 1"},
        // An empty item is no value: the pin is not dropped from the code.
        {"GPIO0", "3", "|1|0|0|0|0", "6 values joined by \"|\", item 1 taking 1, t, true or yes; 0, f or false"},
        {"UART0", "enableClk", "2", "0 or 1"},
        {"UART0", "isrName", std::string(200, 'n'), "a text of at most 199 characters"},
        {"Mux##uart0", "index", "O", "a whole number from 0 to "},
        {"PLL", "loop", "7o", "a whole number from 1 to 255"},
        {"PLL", "div_output", "-1", "a whole number from 1 to 63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.key + "=" + c.value.substr(0, 20));
        const std::string design = with_value(base.design, c.name, c.key, c.value);
        const Generated g = generate(design, base.code, w.dir / "case");
        EXPECT_EQ(g.run.exitCode, 2) << g.run.output;
        size_t number = 0;
        const size_t at = line_of(design, c.name, &number);
        const std::string line = design.substr(at, design.find('\n', at) - at + 1);
        // (A long value is shown shortened in its middle.)
        const std::string told = "pinloom: design.ini: line " + std::to_string(number) + ", " + c.name + ": " + c.key +
                                 "=" + c.value.substr(0, 12);
        EXPECT_NE(g.run.output.find(told), std::string::npos) << g.run.output;
        EXPECT_NE(g.run.output.find(std::string(" (") + c.key + " takes " + c.takes), std::string::npos)
            << g.run.output;
        // The user's line, then the program's own line of its name.
        const size_t kept = g.design.find(line);
        ASSERT_NE(kept, std::string::npos) << g.design;
        EXPECT_EQ(g.design.compare(kept + line.size(), strlen(c.name) + 1, std::string(c.name) + "="), 0) << g.design;
        const Generated without = generate(without_pair(base.design, c.name, c.key), base.code, w.dir / "without");
        EXPECT_EQ(std::string(g.design).erase(kept, line.size()), without.design);
        EXPECT_EQ(g.code, without.code);
        expect_steady(g, w.dir / "case");
    }
}

// A comment after a line's last value, with or without a comma before it:
// the values are read, the line is kept with its comment before the
// program's own line, and a second -gen changes nothing.
TEST(HandWrittenValues, ACommentAfterTheValuesKeepsItsLine)
{
    TestFolder w("pinloom-values-comment");
    const Saved base = saved_birchk(w.dir / "base");
    struct Case {
        const char *name, *line, *own;
    };
    const Case cases[] = {
        {"DIV##spi0", "DIV##spi0=multi=1,div=5  // 8 MHz", "DIV##spi0=multi=1,div=5"},
        {"PLL", "PLL=enable=1,loop=64,div_pre=5,div_output=1\t# slower", "PLL=enable=1,loop=64,div_pre=5,div_output=1"},
        {"Mux##uart0", "Mux##uart0=index=1, ; the other", "Mux##uart0=index=1,"},
        // Values in other forms their keys take, read as the same values
        // when the program's own line gives them again.
        {"DIV##spi0", "DIV##spi0=multi=01,div=0x5  // 8 MHz", "DIV##spi0=multi=1,div=5"},
        {"PLL", "PLL=enable=0x1,loop=0064,div_pre=5,div_output=1 ;", "PLL=enable=1,loop=64,div_pre=5,div_output=1"},
        {"UART1",
         "UART1=configIsr=0,isrName=uart1_isr,isrParam=NULL,enableClk=1,pinRx=-01,pinTx=-1,pinCts=-1,pinRts=-1,baud="
         "0xE100,wlen=3,parity=0,fifoEn=1,rxEn=0,txEn=0,stopBits=0,useCts=0,useRts=0,enableRxIRQ=0,enableTxIRQ=0,"
         "txFifoLevel=04,rxFifoLevel=8,misc=AAAAAAA.,dmaEn[0]=0,dmaEn[1]=0,dmaOnError=0, ; half",
         ""},
        {"Scale_ClockTree", "Scale_ClockTree=170 // default", "Scale_ClockTree=170.000000"},
        {"OriginOnWindow_ClockTree", "OriginOnWindow_ClockTree=100.5,0100 #",
         "OriginOnWindow_ClockTree=100.500000,100.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t at = line_of(base.design, c.name);
        std::string design = base.design;
        design.replace(at, design.find('\n', at) - at, c.line);
        const std::string own = *c.own ? c.own : base.design.substr(at, base.design.find('\n', at) - at);
        std::string plain = base.design;
        plain.replace(at, plain.find('\n', at) - at, own);
        const Generated g = generate(design, base.code, w.dir / "case");
        ASSERT_EQ(g.run.exitCode, 0) << g.run.output;
        EXPECT_EQ(g.run.output, "");
        EXPECT_NE(g.design.find(std::string(c.line) + "\n" + own + "\n"), std::string::npos) << g.design;
        EXPECT_EQ(g.code, generate(plain, base.code, w.dir / "plain").code);
        expect_steady(g, w.dir / "case");
    }
}

// A key given twice in the chip's section: the later value is read, the
// earlier line is kept before the program's own line and told with its
// value; -gen ends with exit code 2, and a second one changes nothing.
TEST(HandWrittenValues, AKeyGivenTwiceReadsTheLaterAndKeepsTheEarlierLine)
{
    TestFolder w("pinloom-values-twice");
    const Saved base = saved_birchk(w.dir / "base");
    size_t uart = 0, mux = 0;
    const size_t uartAt = line_of(base.design, "UART0", &uart), muxAt = line_of(base.design, "Mux##uart0", &mux);
    const std::string uartLine = base.design.substr(uartAt, base.design.find('\n', uartAt) - uartAt);
    const std::string baud = value_of(base.design, "UART0", "baud");
    const std::string fast = with_value(base.design, "UART0", "baud", "921600");
    struct Case {
        std::string what, design, kept, told, code;
    };
    std::string twoLines = base.design, inOneLine = base.design, twoMuxes = base.design, sameTwice = base.design;
    twoLines.insert(uartAt + uartLine.size() + 1, "UART0=baud=921600,\n");
    inOneLine.insert(uartAt + uartLine.size(), "baud=921600,");
    twoMuxes.insert(muxAt, "Mux##uart0=index=1,\n");
    sameTwice.insert(uartAt, uartLine + "\n");
    const Case cases[] = {
        {"a second UART0 line", twoLines, uartLine,
         "line " + std::to_string(uart) + ", UART0: baud=" + baud + " is given again on line " +
             std::to_string(uart + 1) + ", whose value is read; line " + std::to_string(uart) + " is kept as it is",
         generate(fast, base.code, w.dir / "fast").code},
        {"baud twice in the line", inOneLine, uartLine + "baud=921600,",
         "line " + std::to_string(uart) + ", UART0: baud=" + baud +
             " is given twice in the line; the later value is read and the line is kept as it is",
         generate(fast, base.code, w.dir / "fast").code},
        {"Mux##uart0 twice", twoMuxes, "Mux##uart0=index=1,",
         "line " + std::to_string(mux) + ", Mux##uart0: index=1 is given again on line " + std::to_string(mux + 1),
         base.code},
        {"the UART0 line twice", sameTwice, uartLine,
         "line " + std::to_string(uart) + ", UART0: its pairs are given again on line " + std::to_string(uart + 1) +
             " with the same values; line " + std::to_string(uart) + " is kept as it is",
         base.code},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Generated g = generate(c.design, base.code, w.dir / "case");
        ASSERT_EQ(g.run.exitCode, 2) << g.run.output;
        EXPECT_NE(g.run.output.find(c.told), std::string::npos) << g.run.output;
        EXPECT_EQ(g.code, c.code);
        // The earlier line stands before the program's own line of its name.
        const size_t kept = g.design.find(c.kept + "\n");
        ASSERT_NE(kept, std::string::npos) << g.design;
        const std::string name = c.kept.substr(0, c.kept.find('=') + 1);
        EXPECT_EQ(g.design.compare(kept + c.kept.size() + 1, name.size(), name), 0) << g.design;
        expect_steady(g, w.dir / "case");
    }
}

// A fraction given with more decimals than the design keeps (six): the code
// is made of the value the saved design holds, or the line is kept and
// told; either way a second -gen changes neither file.
TEST(HandWrittenValues, AFractionIsTheValueTheSavedDesignHolds)
{
    TestFolder w("pinloom-values-fraction");
    struct Case {
        const char *family, *model, *name, *value;
    };
    const Case cases[] = {
        {"aldere", "AlderK", "TIMER1", "0.3333333"},
        {"aldere", "AlderK", "TIMER1", "3.1415926535"},
        {"aldere", "AlderK", "TIMER1", "0.0000004"},
        {"aldere", "AlderK", "TIMER1", "2.5000004"},
        {"cedare", "CedarN", "R-TIMER0", "1.0000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.name + " freq=" + c.value);
        const std::string head = std::string("[Pinloom][") + c.model + "]\n" + c.name + "=enableClk=1,enable=1,freq=";
        const Generated g = generate(head + c.value + ",\n", "", w.dir / "case", c.family);
        if (g.run.exitCode == 0) {
            const std::string saved = value_of(g.design, c.name, "freq");
            EXPECT_EQ(g.code, generate(head + saved + ",\n", "", w.dir / "plain", c.family).code) << "saved as " << saved;
        } else {
            EXPECT_EQ(g.run.exitCode, 2) << g.run.output;
            EXPECT_NE(g.design.find(std::string(",freq=") + c.value + ","), std::string::npos) << g.design;
        }
        expect_steady(g, w.dir / "case", c.family);
    }
}

// A setting for a pin that the model has no pin or pin of that kind for
// (AlderK's antenna bit 4, BirchP's IO 18, which cannot wake the chip):
// their editors never give it, so it is no value of the key. It is told and
// its line kept, not read as 0.
TEST(HandWrittenValues, ASettingOfAPinThatIsNotThereIsTold)
{
    TestFolder w("pinloom-values-no-pin");
    struct Case {
        const char *family, *model, *name, *pair;
    };
    const Case cases[] = {
        {"aldere", "AlderK", "Antenna", "bits=00001000"},
        {"aldere", "AlderN", "Antenna", "bits=11111"},
        {"birche", "BirchP", "GPIO0", "18=1|1|0|0|1|1"},
        {"birche", "BirchP", "GPIO0", "20=1|0|0|0|0|3"},
        {"birche", "BirchP", "GPIO1", "5=1|0|0|0|yes|0"},
        {"cedare", "CedarN", "GPIO1", "16=1|0|0|0|1|1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.name + " " + c.pair);
        const std::string line = std::string(c.name) + "=" + c.pair + ",";
        const Generated g =
            generate(std::string("[Pinloom][") + c.model + "]\n" + line + "\n", "", w.dir / "case", c.family);
        EXPECT_EQ(g.run.exitCode, 2) << g.run.output;
        EXPECT_NE(g.run.output.find(std::string("design.ini: line 2, ") + c.name + ": " + c.pair), std::string::npos)
            << g.run.output;
        EXPECT_NE(g.design.find("\n" + line + "\n" + c.name + "="), std::string::npos) << g.design;
        expect_steady(g, w.dir / "case", c.family);
    }
}

// The same keys in the forms the program writes them are read, nothing
// told: six decimals and zeros past them, the antenna bits that have a pin,
// the wake-up items of a pin that cannot wake the chip as 0.
TEST(HandWrittenValues, WhatTheProgramWritesOfTheseKeysIsRead)
{
    TestFolder w("pinloom-values-no-pin-sound");
    struct Case {
        const char *family, *model, *line, *saved;
    };
    const Case cases[] = {
        {"aldere", "AlderK", "TIMER1=enableClk=1,enable=1,freq=2.5000000,", ",freq=2.500000,"},
        {"aldere", "AlderK", "TIMER1=enableClk=1,enable=1,freq=0.333333,", ",freq=0.333333,"},
        {"aldere", "AlderK", "TIMER0=asWdt=1,wdtTimeout=1.2345670,", ",wdtTimeout=1.234567,"},
        {"cedare", "CedarN", "R-TIMER0=enableClk=1,enable=1,freq=1.000000000,", ",freq=1.000000,"},
        {"aldere", "AlderK", "Antenna=bits=11110111", "\nAntenna=bits=11110111\n"},
        {"aldere", "AlderL", "Antenna=bits=11111111", "\nAntenna=bits=11111111\n"},
        {"birche", "BirchP", "GPIO0=enableClk=1,18=1|1|0|0|0|0,", ",18=1|1|0|0|0|0,"},
        {"birche", "BirchP", "GPIO0=enableClk=1,17=1|0|0|0|1|4,", ",17=1|0|0|0|1|4,"},
        {"cedare", "CedarN", "GPIO1=enableClk=1,16=1|0|0|0|f|0,", ",16=1|0|0|0|0|0,"},
        {"cedare", "CedarN", "GPIO1=enableClk=1,14=1|0|0|0|1|2,", ",14=1|0|0|0|1|2,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.line);
        const Generated g =
            generate(std::string("[Pinloom][") + c.model + "]\n" + c.line + "\n", "", w.dir / "case", c.family);
        EXPECT_EQ(g.run.exitCode, 0) << g.run.output;
        EXPECT_EQ(g.run.output, "");
        EXPECT_NE(g.design.find(c.saved), std::string::npos) << g.design;
        expect_steady(g, w.dir / "case", c.family);
    }
}

// A timer's frequency gives the compare value of its wrapping mode, the
// timer's clock divided by it, which the code writes into a 32-bit field;
// the watchdog's timeout gives its count, 24 MHz times it, in one too. A
// value whose result leaves the field is out of the key's range: told, its
// line kept before the program's own, the key at the value it had; the
// clock is the one the whole section gives (a PLL line after the timer's
// line). Exit code 2, and a second -gen changes nothing.
TEST(HandWrittenValues, AValueWhoseCompareValueLeavesItsFieldIsTold)
{
    TestFolder w("pinloom-values-compare");
    struct Case {
        const char *family, *model, *line, *after, *pair;
        bool told;
    };
    const char* slowPll = "PLL=enable=1,loop=40,div_pre=5,div_output=1\n";
    const Case cases[] = {
        // AlderK's TIMER1 runs at 24 MHz: 2^32 cycles last 178.956971 s.
        {"aldere", "AlderK", "TIMER1=enableClk=1,enable=1,workMode=0,", "", "freq=0.000001", true},
        {"aldere", "AlderK", "TIMER1=enableClk=1,enable=1,workMode=0,", "", "freq=0.005587", true},
        {"aldere", "AlderK", "TIMER1=enableClk=1,enable=1,workMode=0,", "", "freq=0.005589", false},
        {"aldere", "AlderK", "TIMER1=enableClk=1,enable=1,workMode=0,", "", "freq=0", false},
        {"aldere", "AlderK", "TIMER1=enableClk=1,enable=1,workMode=0,", "", "freq=-3.5", false},
        // Not written into the field: the clock is off, another mode.
        {"aldere", "AlderK", "TIMER1=enableClk=0,enable=1,workMode=0,", "", "freq=0.000001", false},
        {"aldere", "AlderK", "TIMER1=enableClk=1,enable=1,workMode=1,", "", "freq=0.000001", false},
        {"aldere", "AlderK", "TIMER0=enableClk=1,asWdt=1,", "", "wdtTimeout=178.95", false},
        {"aldere", "AlderK", "TIMER0=enableClk=1,asWdt=1,", "", "wdtTimeout=178.96", true},
        {"aldere", "AlderK", "TIMER0=enableClk=1,asWdt=1,", "", "wdtTimeout=500", true},
        {"aldere", "AlderK", "TIMER0=enableClk=1,asWdt=0,", "", "wdtTimeout=500", false},
        // CedarN's real-time timer at 128 MHz, and at 64 MHz from a PLL
        // line that follows it.
        {"cedare", "CedarN", "R-TIMER0=enableClk=1,enable=1,workMode=0,", "", "freq=0.02", true},
        {"cedare", "CedarN", "R-TIMER0=enableClk=1,enable=1,workMode=0,", slowPll, "freq=0.02", false},
        {"cedare", "CedarN", "R-TIMER0=enableClk=1,enable=1,workMode=0,", slowPll, "freq=0.01", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.line + c.pair + " " + c.after);
        const std::string head = std::string("[Pinloom][") + c.model + "]\n";
        const std::string line = std::string(c.line) + c.pair + ",";
        const Generated g = generate(head + line + "\n" + c.after, "", w.dir / "case", c.family);
        const Generated without = generate(head + c.line + "\n" + c.after, "", w.dir / "without", c.family);
        const std::string pair = c.pair, key = pair.substr(0, pair.find('='));
        const std::string name = line.substr(0, line.find('='));
        if (!c.told) {
            EXPECT_EQ(g.run.exitCode, 0) << g.run.output;
            EXPECT_EQ(g.run.output, "");
            // Read: the program's line holds the value (as a float).
            EXPECT_FLOAT_EQ((float)atof(value_of(g.design, name, key).c_str()),
                            (float)atof(pair.substr(key.size() + 1).c_str()));
        } else {
            EXPECT_EQ(g.run.exitCode, 2) << g.run.output;
            EXPECT_NE(g.run.output.find("design.ini: line 2, " + name + ": " + pair + " was not read (" + key +
                                        " takes "),
                      std::string::npos)
                << g.run.output;
            const size_t kept = g.design.find("\n" + line + "\n" + name + "=");
            ASSERT_NE(kept, std::string::npos) << g.design;
            EXPECT_EQ(std::string(g.design).erase(kept + 1, line.size() + 1), without.design);
            EXPECT_EQ(g.code, without.code);
            EXPECT_EQ(g.code.find("4294967295"), std::string::npos) << g.code;
        }
        expect_steady(g, w.dir / "case", c.family);
    }
}

// In a window, a value that is not read is told, and its line is kept
// before the program's own line, which holds the value the key had.
TEST(HandWrittenValues, AWindowKeepsALineItCouldNotRead)
{
    TestFolder w("pinloom-values-window");
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const Saved base = saved_default(w.dir / "base");
    const std::string design = with_value(base.design, "UART0", "baud", "fast");
    size_t number = 0;
    const size_t at = line_of(design, "UART0", &number);
    const std::string line = design.substr(at, design.find('\n', at) - at);
    std::ofstream(w.dir / "design.ini", std::ios::binary) << design;
    const Session s = close_window(x, w.dir, {}, false, [](pid_t) {});
    EXPECT_EQ(s.exitCode, 0) << s.log;
    EXPECT_NE(s.log.find("design.ini: line " + std::to_string(number) + ", UART0: baud=fast was not read"),
              std::string::npos)
        << s.log;
    const std::string saved = w.Read("design.ini");
    const size_t kept = saved.find(line + "\n");
    ASSERT_NE(kept, std::string::npos) << saved;
    const std::string own =
        base.design.substr(line_of(base.design, "UART0"),
                           base.design.find('\n', line_of(base.design, "UART0")) - line_of(base.design, "UART0") + 1);
    EXPECT_EQ(saved.compare(kept + line.size() + 1, own.size(), own), 0) << saved;
    EXPECT_EQ(w.Read("setup_soc.cgen"), base.code);
}

// A window that changed nothing, while another program saved the design,
// leaves that program's files as they are and keeps no copy beside them:
// exit code 0.
TEST(KeptCopies, AWindowThatChangedNothingKeepsNone)
{
    TestFolder w("pinloom-changed-nothing");
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const Saved base = saved_default(w.dir);
    Saved other;
    const Session s = close_window(x, w.dir, {}, false, [&](pid_t) {
        std::ofstream(w.dir / "design.ini", std::ios::binary) << with_value(base.design, "UART0", "baud", "9600");
        ASSERT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string()).exitCode, 0);
        other = {w.Read("design.ini"), w.Read("setup_soc.cgen")};
    });
    EXPECT_EQ(s.exitCode, 0) << s.log;
    EXPECT_NE(s.log.find("this window changed nothing"), std::string::npos) << s.log;
    for (const auto& e : fs::directory_iterator(w.dir))
        EXPECT_EQ(e.path().filename().string().find(".window-"), std::string::npos) << e.path();
    EXPECT_EQ(w.Read("design.ini"), other.design);
    EXPECT_EQ(w.Read("setup_soc.cgen"), other.code);
}

// A save killed between its two renames (the code file's done, the
// design's not yet): the design's new file was written before the code file
// took its name, and the next start says that the code file is the newer.
TEST(PairSave, AKillBetweenTheRenamesIsToldAtTheNextStart)
{
    TestFolder w("pinloom-cut-pair");
    const Saved base = saved_birchk(w.dir);
    const std::string edited = with_value(base.design, "UART0", "baud", "9600");
    std::ofstream(w.dir / "design.ini", std::ios::binary) << edited;
    const RunResult killed =
        run_program({"env", "LD_PRELOAD=" CUT_PAIR_SAVE, "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
                     PINLOOM_PROGRAM, "birche", "design.ini", "-gen"},
                    w.dir.string());
    EXPECT_NE(killed.exitCode, 0) << killed.output;
    const std::string newCode = w.Read("setup_soc.cgen");
    EXPECT_NE(newCode, base.code);
    EXPECT_EQ(w.Read("design.ini"), edited);
    // The design's new file, whole, beside it.
    std::string newDesign;
    for (const auto& e : fs::directory_iterator(w.dir))
        if (e.path().filename().string().rfind("design.ini.saving-", 0) == 0) newDesign = w.Read(e.path().filename());
    EXPECT_NE(newDesign.find(",baud=9600,"), std::string::npos) << newDesign;
    EXPECT_EQ(newCode, code_of(newDesign, w.dir / "again"));

    const RunResult next = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_NE(next.output.find("setup_soc.cgen is newer than design.ini: the save that wrote it was ended before it "
                               "wrote design.ini, so it holds the code of a design that was not saved"),
              std::string::npos)
        << next.output;
    for (const auto& e : fs::directory_iterator(w.dir))
        EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
    EXPECT_EQ(w.Read("setup_soc.cgen"), code_of(w.Read("design.ini"), w.dir / "again"));
}

// A header behind a byte-order mark that the first -gen keeps and writes at
// the very start of the saved file, where the file's own mark may stand: the
// second -gen reads it no more than the first did, and changes neither file.
TEST(KeptHeaders, BehindAMarkAtTheStartOfTheSavedFile)
{
    TestFolder w("pinloom-kept-mark");
    const std::string design = read_file(PINLOOM_MODELS_TEST_DATA "/birchk_design.ini");
    const std::string mark = "\xEF\xBB\xBF";
    const std::pair<const char*, std::string> cases[] = {
        {"a window's header after a blank line", "\n" + mark + "[Window][Extra]\nPos=5,5\nSize=100,100\n\n"},
        {"a window's header behind two marks", mark + mark + "[Window][Extra]\nPos=5,5\nSize=100,100\n\n"},
        {"a chip's header after a blank line", "\n" + mark + "[Pinloom][BirchK]\nUART0=baud=9600,\n\n"},
        {"a view state's header after blank lines",
         "\n\n" + mark + "[Pinloom state][BirchK]\nScale_ClockTree=300.000000\n\n"},
        {"an unknown header after a blank line", "\n" + mark + "[Notes][kept]\nnote=1\n\n"},
    };
    for (const auto& [what, before] : cases) {
        SCOPED_TRACE(what);
        const std::string header = before.substr(before.find(mark + "["),
                                                 before.find('\n', before.find(mark + "[")) - before.find(mark + "["));
        std::ofstream(w.dir / "design.ini", std::ios::binary) << before + design;
        fs::remove(w.dir / "setup_soc.cgen");
        const RunResult first = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
        ASSERT_TRUE(first.exitCode == 0 || first.exitCode == 2) << first.output;
        const std::string saved = w.Read("design.ini"), code = w.Read("setup_soc.cgen");
        EXPECT_NE(saved.find(header + "\n"), std::string::npos) << "the header is not kept:\n" << saved;
        const RunResult again = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
        EXPECT_EQ(again.exitCode, first.exitCode) << again.output;
        EXPECT_EQ(w.Read("design.ini"), saved);
        EXPECT_EQ(w.Read("setup_soc.cgen"), code);
    }
}

// Whether a message names line `n`: the number stands alone in it.
bool names_line(const std::string& message, size_t n)
{
    const std::string number = std::to_string(n);
    for (size_t at = message.find(number); at != std::string::npos; at = message.find(number, at + 1))
        if ((at == 0 || !isdigit((unsigned char)message[at - 1])) &&
            (at + number.size() == message.size() || !isdigit((unsigned char)message[at + number.size()])))
            return true;
    return false;
}

// An interrupt routine's name or parameter longer than its field (199
// characters) is told and its line kept as written; the routine keeps its
// name, never one cut to the field. One of 199 characters is read whole.
TEST(RoutineNames, LongerThanTheFieldAreToldNotCut)
{
    TestFolder w("pinloom-routine-names");
    for (const char* key : {"isrName", "isrParam"})
        for (const size_t length : {199u, 200u, 450u}) {
            SCOPED_TRACE(std::string(key) + " of " + std::to_string(length) + " characters");
            const std::string value(length, key[3] == 'N' ? 'n' : 'p');
            const std::string line = "UART1=configIsr=1,enableClk=1," + std::string(key) + "=" + value + ",";
            std::ofstream(w.dir / "design.ini", std::ios::binary) << "[Pinloom][BirchK]\n" + line + "\n";
            fs::remove(w.dir / "setup_soc.cgen");
            const RunResult r = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, w.dir.string());
            const std::string saved = w.Read("design.ini"), code = w.Read("setup_soc.cgen");
            const std::string callback =
                std::string("platform_set_irq_callback(PLATFORM_CB_IRQ_UART1, (f_platform_irq_cb)") +
                (key[3] == 'N' ? value.substr(0, std::min<size_t>(length, 199)) + ", NULL);"
                               : "uart1_isr, " + value.substr(0, std::min<size_t>(length, 199)) + ");");
            if (length <= 199) {
                EXPECT_EQ(r.exitCode, 0) << r.output;
                EXPECT_NE(saved.find(std::string(key) + "=" + value + ","), std::string::npos) << saved;
                EXPECT_NE(code.find(callback), std::string::npos) << "the code does not register the routine whole";
                continue;
            }
            EXPECT_EQ(r.exitCode, 2) << r.output;
            EXPECT_NE(saved.find(line + "\n"), std::string::npos) << "the line is not kept";
            EXPECT_EQ(saved.find(std::string(key) + "=" + value.substr(0, 199) + ","), std::string::npos)
                << "saved cut to 199 characters";
            EXPECT_EQ(code.find(callback), std::string::npos) << "the code uses the value cut short";
            EXPECT_NE(code.find(key[3] == 'N' ? "(f_platform_irq_cb)uart1_isr, NULL);" : "uart1_isr, NULL);"),
                      std::string::npos)
                << "the routine does not keep its name and parameter";
            bool told = false;
            for (size_t at = 0, end; at < r.output.size(); at = end + 1) {
                end = std::min(r.output.find('\n', at), r.output.size());
                const std::string l = r.output.substr(at, end - at);
                told = told || (l.find("design.ini") != std::string::npos && l.find(key) != std::string::npos &&
                                names_line(l, 2));
            }
            EXPECT_TRUE(told) << "no line names design.ini, line 2 and " << key << ": " << r.output;
        }
}

// The program under strace, killed when it calls rename for the `n`-th time:
// between two steps of a save that no signal handler can see.
std::vector<std::string> killed_at_rename(int n)
{
    return {"strace",
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-e",
            "trace=rename,renameat,renameat2",
            "-e",
            "inject=rename,renameat,renameat2:signal=SIGKILL:when=" + std::to_string(n)};
}

// The files that saves left beside the design: NAME.saving-XXXXXX.tmp.
std::vector<fs::path> new_files(const fs::path& dir, const std::string& name)
{
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.compare(0, name.size() + 8, name + ".saving-") == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".tmp")
            found.push_back(e.path());
    }
    return found;
}

// A design and code that agree (the repository's BirchK design), and a
// design to save over them whose code differs (UART0 at another rate).
struct Pair {
    std::string design, code, changed;
};

Pair pair_in(const fs::path& dir)
{
    fs::create_directories(dir);
    fs::copy_file(PINLOOM_MODELS_TEST_DATA "/birchk_design.ini", dir / "design.ini",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, dir.string()).exitCode, 0);
    Pair p{read_file((dir / "design.ini").string()), read_file((dir / "setup_soc.cgen").string()), ""};
    p.changed = p.design;
    const size_t at = p.changed.find(",baud=");
    EXPECT_NE(at, std::string::npos);
    p.changed.replace(at, p.changed.find(',', at + 1) - at, ",baud=9600");
    return p;
}

// A save of the design and its code, with -gen and when a window that the
// user reset is closed, killed at its first rename: both new files are
// whole by then (the code's is the code of the design's), and the two files
// are still the old pair. Killed at its second rename: the files agree, or
// the next start names the one that is new.
TEST(PairSave, BothNewFilesAreWrittenBeforeEitherIsRenamed)
{
    TestFolder w("pinloom-pair-order");
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    for (const bool window : {false, true})
        for (const int at : {1, 2}) {
            SCOPED_TRACE(std::string(window ? "a window's save" : "-gen") + ", killed at rename " + std::to_string(at));
            const fs::path dir = w.dir / ((window ? "window" : "gen") + std::to_string(at));
            const Pair p = pair_in(dir);
            if (window) {
                close_window(x, dir, killed_at_rename(at), true, [](pid_t) {});
            } else {
                std::ofstream(dir / "design.ini", std::ios::binary) << p.changed;
                std::vector<std::string> command = killed_at_rename(at);
                for (const char* a : {PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}) command.push_back(a);
                run_program(command, dir.string());
            }
            const std::string given = window ? p.design : p.changed;
            const std::string design = read_file((dir / "design.ini").string());
            const std::string code = read_file((dir / "setup_soc.cgen").string());
            if (at == 1) {
                const std::vector<fs::path> designs = new_files(dir, "design.ini"),
                                            codes = new_files(dir, "setup_soc.cgen");
                EXPECT_EQ(designs.size(), 1u) << "the new design was not written before the first rename";
                EXPECT_EQ(codes.size(), 1u) << "the new code was not written before the first rename";
                if (designs.size() == 1 && codes.size() == 1) {
                    const std::string newDesign = read_file(designs[0].string());
                    EXPECT_NE(newDesign.find("[Pinloom][BirchK]\n"), std::string::npos) << newDesign;
                    EXPECT_EQ(read_file(codes[0].string()), code_of(newDesign, w.dir / "again"));
                }
                EXPECT_EQ(design, given);
                EXPECT_EQ(code, p.code);
                continue;
            }
            if (code_of(design, w.dir / "again") == code) continue;
            const std::string newer = design != given ? "design.ini" : "setup_soc.cgen";
            const RunResult next = run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, dir.string());
            EXPECT_NE(next.output.find(newer), std::string::npos)
                << "design.ini and setup_soc.cgen do not agree and the next start does not name " << newer
                << " as the new one: '" << next.output << "'";
        }
}

// A window whose design is the one it read (the user changed nothing), while
// another program adds a line to the design file: it leaves both files as
// that program left them, writes nothing beside them and ends with exit
// code 0. The design is one that names only its model, one as -gen saved
// it, and one as a window saved it.
TEST(WindowSessions, ThatChangedNothingLeaveTheFilesOfAnotherProgram)
{
    TestFolder w("pinloom-unchanged-window");
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const char* const hows[] = {"named only", "saved by -gen", "saved by a window"};
    for (size_t h = 0; h < 3; h++) {
        const std::string how = hows[h];
        SCOPED_TRACE(how);
        const fs::path dir = w.dir / std::to_string(h);
        fs::create_directories(dir);
        if (how[0] == 'n') {
            std::ofstream(dir / "design.ini") << "[Pinloom][BirchK]\n";
        } else {
            fs::copy_file(PINLOOM_MODELS_TEST_DATA "/birchk_design.ini", dir / "design.ini");
            ASSERT_EQ(run_program({PINLOOM_PROGRAM, "birche", "design.ini", "-gen"}, dir.string()).exitCode, 0);
            if (how == "saved by a window") close_window(x, dir, {}, false, [](pid_t) {});
        }
        const std::string code = read_file((dir / "setup_soc.cgen").string());
        const std::string edited = read_file((dir / "design.ini").string()) + "; edited by another program\n";
        const Session s = close_window(x, dir, {}, false,
                                       [&](pid_t) { std::ofstream(dir / "design.ini", std::ios::binary) << edited; });
        EXPECT_EQ(s.exitCode, 0) << s.log;
        EXPECT_EQ(read_file((dir / "design.ini").string()), edited);
        EXPECT_EQ(read_file((dir / "setup_soc.cgen").string()), code);
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".window-"), std::string::npos)
                << e.path().filename() << " was written; " << s.log;
    }
}

}  // namespace
