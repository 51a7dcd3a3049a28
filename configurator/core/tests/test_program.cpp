// The pinloom program (built around the test family) run as a process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "golden_generation.h"
#include "program_runner.h"

namespace fs = std::filesystem;

struct Program : ::testing::Test {
    void SetUp() override
    {
        fs::copy_file(fs::path(PINLOOM_TEST_DATA) / "test_family_design.ini", dir / "design.ini");
        original = read_file((dir / "design.ini").string());
    }
    // A test may leave the folder read-only.
    void TearDown() override { fs::permissions(dir, fs::perms::owner_all); }
    RunResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), PINLOOM_TEST_APP);
        return run_program(args, dir.string());
    }
    std::vector<std::string> Files(const fs::path& folder = {})
    {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir / folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TestFolder folder{"pinloom-program"};
    const fs::path dir = folder.dir;
    std::string original;
};

TEST_F(Program, GenerationMatchesTheGoldenFiles)
{
    expect_golden_generation(folder, PINLOOM_TEST_APP, std::string(PINLOOM_TEST_DATA) + "/test_family", "birche",
                             "birche");
    EXPECT_EQ(Files(), (std::vector<std::string>{"design.ini", "setup_soc.cgen"}));
}

TEST_F(Program, UnknownKeyWritesNothing)
{
    RunResult r = Run({"oak", "design.ini", "-gen"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("unknown family key \"oak\""), std::string::npos) << r.output;
    EXPECT_EQ(read_file((dir / "design.ini").string()), original);
    EXPECT_EQ(Files(), std::vector<std::string>{"design.ini"});
}

TEST_F(Program, NoKeyClosesAtOnce)
{
    RunResult r = Run({});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Files(), std::vector<std::string>{"design.ini"});
}

TEST_F(Program, FamilyNotInTheProgram)
{
    RunResult r = Run({"aldere", "design.ini", "-gen"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("the Alder family (model AlderK) is not part of this program"), std::string::npos)
        << r.output;
    EXPECT_EQ(read_file((dir / "design.ini").string()), original);
}

TEST_F(Program, WrongFamilyKeepsTheOtherDesign)
{
    RunResult r = Run({"cedare", "design.ini", "-gen"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string design = read_file((dir / "design.ini").string());
    // The Birch design is written back as it was read; the CedarM section is used.
    EXPECT_NE(design.find("[Pinloom][birchk]\nUART0=configIsr=1,isrName=my_uart0_isr,isrParam=&ctx,enableClk=1,"),
              std::string::npos);
    EXPECT_NE(design.find("NOSUCH=index=1,\n"), std::string::npos);
    EXPECT_NE(design.find("[Pinloom][CedarM]\nUART0=configIsr=0,"), std::string::npos);
    EXPECT_NE(design.find("PLL=enable=0,loop=70,div_pre=5,div_output=1\n"), std::string::npos);
    EXPECT_NE(design.find("[Pinloom state][BirchK]\nScale_PinPeripherals=255.000000\n"), std::string::npos);
    std::string code = read_file((dir / "setup_soc.cgen").string());
    EXPECT_EQ(code.rfind("void loom_soc_init(void)\n{\n// PLL: 0Hz", 0), 0u);
}

TEST_F(Program, UnwritableCodeFileFails)
{
    fs::create_directories(dir / "setup_soc.cgen" / "busy");
    RunResult r = Run({"birche", "design.ini", "-gen"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("cannot write setup_soc.cgen"), std::string::npos) << r.output;
    // Nothing half-written is left beside it.
    EXPECT_EQ(Files(), (std::vector<std::string>{"design.ini", "setup_soc.cgen"}));
}

// A design file and a code file that are symbolic links are written
// through: the files they point to get what a plain design gets (the code
// file's not there yet), and the links stay.
TEST_F(Program, SymbolicLinksAreWrittenThrough)
{
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "kept");
    fs::create_directories(dir / "firmware");
    fs::copy_file(dir / "design.ini", dir / "plain" / "design.ini");
    ASSERT_EQ(Run({"birche", "plain/design.ini", "-gen"}).exitCode, 0);
    fs::rename(dir / "design.ini", dir / "kept" / "board.ini");
    fs::create_symlink("kept/board.ini", dir / "design.ini");
    fs::create_symlink(dir / "firmware" / "setup_soc.cgen", dir / "setup_soc.cgen");

    RunResult r = Run({"birche", "design.ini", "-gen"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(dir / "design.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "setup_soc.cgen"));
    EXPECT_EQ(read_file((dir / "kept" / "board.ini").string()), read_file((dir / "plain" / "design.ini").string()));
    EXPECT_EQ(read_file((dir / "firmware" / "setup_soc.cgen").string()),
              read_file((dir / "plain" / "setup_soc.cgen").string()));
    EXPECT_EQ(Files(), (std::vector<std::string>{"design.ini", "firmware", "kept", "plain", "setup_soc.cgen"}));
    EXPECT_EQ(Files("kept"), std::vector<std::string>{"board.ini"});
    EXPECT_EQ(Files("firmware"), std::vector<std::string>{"setup_soc.cgen"});
}

// The program run by a user who is not root (root may write every file).
// (setpriv comes with util-linux, which every Debian system has.)
static std::vector<std::string> as_user(std::vector<std::string> args)
{
    if (geteuid() == 0) args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return args;
}

// A file the user may not write is not replaced, and the message says so
// and which file now goes with the design that was not saved; the other
// file is still written. Each file is the user's (nobody's when
// the test runs as root) and read-only, in a folder the user may write.
TEST_F(Program, WhatTheUserMayNotWriteIsNotReplaced)
{
    ASSERT_EQ(Run({"birche", "design.ini", "-gen"}).exitCode, 0);
    const std::string design = read_file((dir / "design.ini").string());
    const std::string code = read_file((dir / "setup_soc.cgen").string());
    fs::permissions(dir, fs::perms::all);
    for (const char* locked : {"design.ini", "setup_soc.cgen"}) {
        const bool lockedDesign = std::string(locked) == "design.ini";
        // The locked file, and the other one, the user's own and writable, old.
        const fs::path other = dir / (lockedDesign ? "setup_soc.cgen" : "design.ini");
        const std::string kept = lockedDesign ? original : "kept";
        std::ofstream(dir / locked) << kept;
        std::ofstream(other) << (lockedDesign ? "old code" : original);
        for (const fs::path& file : {dir / locked, other}) {
            if (geteuid() == 0) {
                ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
            }
        }
        fs::permissions(dir / locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

        RunResult r = run_program(as_user({PINLOOM_TEST_APP, "birche", "design.ini", "-gen"}), dir.string());
        EXPECT_EQ(r.exitCode, 1) << r.output;
        // And which file now goes with the design that was not saved.
        EXPECT_EQ(r.output, std::string("pinloom: cannot write ") + locked + ": Permission denied\npinloom: " +
                                (lockedDesign ? "setup_soc.cgen now holds the code of the design that could not be "
                                                "saved as design.ini\n"
                                              : "design.ini now holds a design whose code could not be saved as "
                                                "setup_soc.cgen\n"));
        EXPECT_EQ(read_file((dir / locked).string()), kept);
        EXPECT_EQ(read_file(other.string()), lockedDesign ? code : design);
        EXPECT_EQ(Files(), (std::vector<std::string>{"design.ini", "setup_soc.cgen"}));
        fs::remove(dir / locked);
        fs::remove(other);
    }
}

// A design in a folder the user may not write to, both files the user's and
// writable, and a design whose name leaves no room for a suffix (255
// bytes): no new file can be made beside them, and they are saved in place,
// as a design in a folder the user may write.
TEST_F(Program, WhereNoNewFileCanBeMadeTheFilesAreSavedInPlace)
{
    ASSERT_EQ(Run({"birche", "design.ini", "-gen"}).exitCode, 0);
    const std::string design = read_file((dir / "design.ini").string());
    const std::string code = read_file((dir / "setup_soc.cgen").string());

    fs::permissions(dir, fs::perms::all);
    fs::create_directories(dir / "locked");
    std::ofstream(dir / "locked" / "setup_soc.cgen") << "old code";
    std::ofstream(dir / "locked" / "design.ini") << original;
    for (const char* file : {"design.ini", "setup_soc.cgen"})
        if (geteuid() == 0) {
            ASSERT_EQ(chown((dir / "locked" / file).c_str(), 65534, 65534), 0);
        }
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    RunResult r = run_program(as_user({PINLOOM_TEST_APP, "birche", "design.ini", "-gen"}), (dir / "locked").string());
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(read_file((dir / "locked" / "design.ini").string()), design);
    EXPECT_EQ(read_file((dir / "locked" / "setup_soc.cgen").string()), code);
    EXPECT_EQ(Files("locked"), (std::vector<std::string>{"design.ini", "setup_soc.cgen"}));

    const std::string longName = std::string(251, 'd') + ".ini";
    fs::create_directories(dir / "long");
    std::ofstream(dir / "long" / longName) << original;
    r = Run({"birche", "long/" + longName, "-gen"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(read_file((dir / "long" / longName).string()), design);
    EXPECT_EQ(read_file((dir / "long" / "setup_soc.cgen").string()), code);
}

// A file size limit (ulimit -f, as a full disk) with the signal it sends at
// its default: the save that passes the limit is told, naming the code file
// and the reason, the file stays whole, and the design (smaller than the
// limit) is still written. Nothing is left beside them.
TEST_F(Program, AFileSizeLimitIsToldAndTheFilesStayWhole)
{
    ASSERT_EQ(Run({"birche", "design.ini", "-gen"}).exitCode, 0);
    const std::string design = read_file((dir / "design.ini").string());
    ASSERT_LT(design.size(), 3000u);
    ASSERT_GT(read_file((dir / "setup_soc.cgen").string()).size(), 3000u);
    std::ofstream(dir / "design.ini") << original;
    std::ofstream(dir / "setup_soc.cgen") << "old code";
    // (prlimit comes with util-linux, which every Debian system has.)
    RunResult r =
        run_program({"prlimit", "--fsize=3000", PINLOOM_TEST_APP, "birche", "design.ini", "-gen"}, dir.string());
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output,
              "pinloom: cannot write setup_soc.cgen: File too large\npinloom: design.ini now holds a design whose "
              "code could not be saved as setup_soc.cgen\n");
    EXPECT_EQ(read_file((dir / "setup_soc.cgen").string()), "old code");
    EXPECT_EQ(read_file((dir / "design.ini").string()), design);
    EXPECT_EQ(Files(), (std::vector<std::string>{"design.ini", "setup_soc.cgen"}));
}

// Two runs that save one design at the same moment each leave the whole
// design; what a run that was ended before its rename left beside the files
// never takes their place, and the next run removes it.
TEST_F(Program, SavesAtTheSameMomentAndLeftoversOfEndedOnes)
{
    ASSERT_EQ(Run({"birche", "design.ini", "-gen"}).exitCode, 0);
    const std::string design = read_file((dir / "design.ini").string());
    const std::string code = read_file((dir / "setup_soc.cgen").string());
    for (int pair = 0; pair < 40; pair++) {
        auto other = std::async(std::launch::async, [&] { return Run({"birche", "design.ini", "-gen"}); });
        RunResult r = Run({"birche", "design.ini", "-gen"});
        RunResult o = other.get();
        ASSERT_EQ(r.exitCode, 0) << "pair " << pair << ": " << r.output;
        ASSERT_EQ(o.exitCode, 0) << "pair " << pair << ": " << o.output;
        ASSERT_EQ(read_file((dir / "design.ini").string()), design) << "pair " << pair;
        ASSERT_EQ(read_file((dir / "setup_soc.cgen").string()), code) << "pair " << pair;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"design.ini", "setup_soc.cgen"}));

    // Empty new files of runs ended (killed) before their rename.
    for (const char* left : {"design.ini.saving-k3x9q1.tmp", "setup_soc.cgen.saving-0a7zq2.tmp"})
        std::ofstream(dir / left).close();
    std::ofstream(dir / "design.ini") << original;
    RunResult r = Run({"birche", "design.ini", "-gen"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(read_file((dir / "design.ini").string()), design);
    EXPECT_EQ(read_file((dir / "setup_soc.cgen").string()), code);
    EXPECT_EQ(Files(), (std::vector<std::string>{"design.ini", "setup_soc.cgen"}));
}

// A design path that exists but cannot be read as a file (or holds no
// design, or UTF-16 text) ends the program at start with the path and the
// reason, in generation and in the window, and nothing is written over it
// or beside it.
TEST_F(Program, UnreadableDesignPathEndsWithAMessage)
{
    fs::create_directories(dir / "designs");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::permissions(dir / "pipe", fs::perms::all);
    // Sparse: larger than any design without taking the disk.
    std::ofstream(dir / "huge.ini").close();
    fs::resize_file(dir / "huge.ini", (64u << 20) + 1);
    // Unreadable to the user in a folder that user may write: the design
    // must not be replaced by a new one.
    fs::copy_file(dir / "design.ini", dir / "locked.ini");
    fs::permissions(dir / "locked.ini", fs::perms::none);
    fs::permissions(dir, fs::perms::all);
    fs::create_symlink("missing/design.ini", dir / "dangling.ini");
    // Files that hold no design, named by a slip: a source file, the code
    // file itself, 200 KB of a firmware image.
    std::ofstream(dir / "main.c") << "#include \"setup_soc.h\"\n\nint main(void)\n{\n    loom_soc_init();\n}\n";
    fs::copy_file(fs::path(PINLOOM_TEST_DATA) / "test_family_expected.cgen", dir / "setup_soc.cgen");
    std::string image(200 << 10, '\0');
    for (size_t i = 0, v = 1; i < image.size(); i++, v = v * 1103515245 + 12345) image[i] = (char)(v >> 16);
    std::ofstream(dir / "firmware.bin", std::ios::binary) << image;
    // UTF-16 text, with its byte-order mark either way round and without one.
    const std::string wide("[\0P\0i\0n\0l\0o\0o\0m\0]\0[\0B\0i\0r\0c\0h\0K\0]\0\n\0", 36);
    std::ofstream(dir / "le.ini", std::ios::binary) << "\xFF\xFE" << wide;
    std::string big = wide;
    for (size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
    std::ofstream(dir / "be.ini", std::ios::binary) << "\xFE\xFF" << big;
    std::ofstream(dir / "plain.ini", std::ios::binary) << wide;
    std::map<std::string, std::string> kept;
    for (const char* name : {"main.c", "setup_soc.cgen", "firmware.bin", "le.ini", "be.ini", "plain.ini"}) {
        kept[name] = read_file((dir / name).string());
        // The user's own: the program could write them.
        if (geteuid() == 0) {
            ASSERT_EQ(chown((dir / name).c_str(), 65534, 65534), 0);
        }
    }
    const std::vector<std::string> files = Files();

    const char* const kNoDesign = "it is not a design (it has no [Pinloom], [Pinloom state] or [Window] section)";
    const char* const kUtf16 = "it is UTF-16, which Pinloom does not read; save it as UTF-8";
    struct Case {
        std::string path;
        const char* reason;
        bool window;  // also tried in the window host
    };
    const Case cases[] = {
        {"designs", "it names a folder, not a file", false},
        {"designs/", "it names a folder, not a file", true},
        {".", "it names a folder, not a file", false},
        {"designs/..", "it names a folder, not a file", false},
        {"missing/", "it names a folder, not a file", false},
        {"design.ini/x", "Not a directory", false},
        {"missing/design.ini", "No such file or directory", true},  // could never be saved
        {"dangling.ini", "No such file or directory", true},        // a link to missing/design.ini
        {"/dev/zero", "it is a device, not a file", true},
        {"pipe", "it is a pipe, not a file", true},
        {"/proc/self/mem", "Input/output error", false},  // a read error
        {"huge.ini", "it is larger than 64 MiB", false},
        {"locked.ini", "Permission denied", false},
        {"main.c", kNoDesign, true},
        {"setup_soc.cgen", kNoDesign, true},
        {"firmware.bin", kNoDesign, false},
        {"le.ini", kUtf16, true},
        {"be.ini", kUtf16, false},
        {"plain.ini", kUtf16, false},
    };
    for (const Case& c : cases) {
        // A program that waits for a writer of the pipe would never end.
        std::vector<std::string> gen = {"timeout", "60", PINLOOM_TEST_APP, "birche", c.path, "-gen"};
        // Root reads any file: the program runs as an unprivileged user.
        // (setpriv comes with util-linux, which every Debian system has.)
        if (geteuid() == 0) gen.insert(gen.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        std::vector<std::vector<std::string>> runs = {gen};
        // The GL driver keeps its allocations.
        if (c.window)
            runs.push_back({"env", "ASAN_OPTIONS=detect_leaks=0", XVFB_SHOT, "-k", "-w", "0", "--", "timeout", "60",
                            PINLOOM_TEST_APP, "birche", c.path});
        for (const auto& args : runs) {
            RunResult r = run_program(args, dir.string());
            EXPECT_EQ(r.exitCode, 2) << c.path << ": " << r.output;
            EXPECT_NE(r.output.find("pinloom: cannot read design file " + c.path + ": " + c.reason + "\n"),
                      std::string::npos)
                << r.output;
        }
    }
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(read_file((dir / "design.ini").string()), original);
    for (const auto& [name, text] : kept) EXPECT_EQ(read_file((dir / name).string()), text) << name;
    fs::permissions(dir / "locked.ini", fs::perms::owner_read);
    EXPECT_EQ(read_file((dir / "locked.ini").string()), original);
}

static std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Header lines with blanks around them, and a byte-order mark before the
// first (as some editors write), are read as the headers they surround: the
// design comes out as without them.
TEST_F(Program, HeadersWithBlanksOrAByteOrderMarkAreRead)
{
    ASSERT_EQ(Run({"birche", "design.ini", "-gen"}).exitCode, 0);
    const std::string design = read_file((dir / "design.ini").string());
    const std::string code = read_file((dir / "setup_soc.cgen").string());
    const struct {
        const char *start, *blank;
    } cases[] = {{"\xEF\xBB\xBF", ""}, {"", " "}, {"\xEF\xBB\xBF", "\t"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.start) + c.blank));
        std::string text = c.start;
        for (const std::string& line : split_lines(original))
            text += line[0] == '[' ? c.blank + line + " \n" : line + "\n";
        std::ofstream(dir / "design.ini") << text;
        fs::remove(dir / "setup_soc.cgen");
        RunResult r = Run({"birche", "design.ini", "-gen"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(read_file((dir / "design.ini").string()), design);
        EXPECT_EQ(read_file((dir / "setup_soc.cgen").string()), code);
    }
}

// Generation from a design none of whose sections the key reads, with one
// that looks like a design's, says why and writes nothing; with a section
// the key reads as well, it generates and says why the other was not read.
TEST_F(Program, AnUnreadSectionIsToldAndKept)
{
    const std::string typo = "[Pinloom][BirchK1]\nUART1=baud=600,\n";
    const std::string notice =
        "pinloom: design.ini: section [Pinloom][BirchK1] was not read (no model of that name); it is kept as it is\n";
    std::ofstream(dir / "design.ini") << typo;
    RunResult r = Run({"birche", "design.ini", "-gen"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, notice +
                            "pinloom: cannot generate the code of design.ini: none of its sections is a design that "
                            "the key birche reads; nothing is written\n");
    EXPECT_EQ(read_file((dir / "design.ini").string()), typo);
    EXPECT_EQ(Files(), std::vector<std::string>{"design.ini"});

    std::ofstream(dir / "design.ini") << original << typo;
    r = Run({"birche", "design.ini", "-gen"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, notice);
    EXPECT_NE(read_file((dir / "design.ini").string())
                  .find("[Pinloom state][CedarM]\nScale_PinPeripherals=170.000000\n\n" + typo),
              std::string::npos);
}

TEST_F(Program, SameFilesUnderXvfb)
{
    ASSERT_EQ(Run({"birche", "design.ini", "-gen"}).exitCode, 0);
    std::string code = read_file((dir / "setup_soc.cgen").string());
    std::string design = read_file((dir / "design.ini").string());
    fs::copy_file(fs::path(PINLOOM_TEST_DATA) / "test_family_design.ini", dir / "design.ini",
                  fs::copy_options::overwrite_existing);
    fs::remove(dir / "setup_soc.cgen");
    RunResult r = run_program({XVFB_SHOT, "-k", "-w", "0", "--", PINLOOM_TEST_APP, "birche", "design.ini", "-gen"},
                              dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(read_file((dir / "setup_soc.cgen").string()), code);
    EXPECT_EQ(read_file((dir / "design.ini").string()), design);
}

// Generation draws nothing: the program starts without GLFW, X11 or OpenGL.
TEST(ProgramLinks, NoWindowLibraries)
{
    RunResult r = run_program({"ldd", PINLOOM_TEST_APP}, ".");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("libc.so"), std::string::npos) << r.output;
    for (const char* lib : {"libglfw", "libGL", "libOpenGL", "libX11", "libxcb"})
        EXPECT_EQ(r.output.find(lib), std::string::npos) << lib << " in\n" << r.output;
}

// The window host loads GLFW itself: under Xvfb it opens its window, and a
// start-up error then closes it with the program's own code and message.
TEST_F(Program, WindowHostUnderXvfb)
{
    std::string longPath(1100, 'd');
    // The GL driver keeps its allocations.
    RunResult r = run_program({"env", "ASAN_OPTIONS=detect_leaks=0", XVFB_SHOT, "-k", "-w", "0", "--",
                               PINLOOM_TEST_APP, "birche", longPath},
                              dir.string());
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("pinloom: the design file path is longer than 1024 characters"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Glfw Error"), std::string::npos) << r.output;
}
