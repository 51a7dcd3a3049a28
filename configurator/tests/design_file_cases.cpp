// Design-file cases that a sweep does not reach: the window's design kept
// beside the files when another program changed them, twice in a row by
// sessions that have the same process number; a window save that the file
// size limit cuts between the code and the design; UTF-16 and UTF-32
// files in any script; two unread sections under one header; and several
// chip sections of the family.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
