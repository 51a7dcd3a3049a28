// The program frame: help output, dispatch, exit codes and the option parser.
#include <gtest/gtest.h>

#include "commands.h"
#include "log.h"
#include "options.h"
#include "test_support.h"

using namespace elfscope_test;

namespace {

// Reads an expected-output file from the ELFSCOPE_GOLDEN directory, joining the directory and the
// file name with "/".
std::string golden(const std::string& name) { return read_file(std::string(ELFSCOPE_GOLDEN) + "/" + name); }

std::string general_help() {
    std::string text = golden("general_help.txt");
    // Only the first "{prog}" (6 characters) is replaced with the binary path. If the golden file
    // lacks the placeholder, find returns npos and std::string::replace throws std::out_of_range.
    text.replace(text.find("{prog}"), 6, ELFSCOPE_BIN);
    return text;
}

// These commands have their own help_<name>.txt golden file. Hidden commands such as test,
// dump-funs and convert-platform are left out, because their help falls back to the general text.
const char* const kVisible[] = {"stack-usage", "bt-api-thread-safety", "call-stack", "history", "check-heap",
                                "check-task", "check-host-queue", "check-os-timer", "list-bundles"};

}  // namespace

TEST(Help, GeneralHelpForNoCommandHelpAloneAndHiddenCommands) {
    // Each argument list must print the general help with exit 0. That covers no command, bare
    // help, help for a hidden or unknown command, and help for a visible command followed by an
    // extra word.
    for (auto args : std::vector<std::vector<std::string>>{{}, {"help"}, {"help", "test"}, {"help", "dump-funs"},
                                                           {"help", "nosuch"}, {"help", "stack-usage", "x"}}) {
        RunResult r = run_elfscope(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, general_help()) << testing::PrintToString(args);
    }
}

TEST(Help, EveryVisibleCommandPrintsItsGoldenText) {
    for (const char* name : kVisible) {
        RunResult r = run_elfscope({"help", name});
        EXPECT_EQ(r.exit_code, 0);
        // The golden name is built from the command, e.g. "stack-usage" reads
        // help_stack-usage.txt.
        EXPECT_EQ(r.out, golden(std::string("help_") + name + ".txt")) << name;
    }
}

TEST(Help, UnknownCommandIsLoggedThenGeneralHelpWithExitZero) {
    RunResult r = run_elfscope({"stack-usge"});
    EXPECT_EQ(r.exit_code, 0);
    // The error tag is wrapped in ANSI bold-red codes. An unknown command is still not a failure:
    // exit code 0.
    EXPECT_EQ(r.out, "[\033[31;1mERR \033[0m] unknown command `stack-usge`\n" + general_help());
}

TEST(Dispatch, TestCommandPrintsNothing) {
    RunResult r = run_elfscope({"test", "whatever"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
}

TEST(Dispatch, RejectedOptionsGiveUsageOrSilentZeroByCommand) {
    RunResult r = run_elfscope({"stack-usage"});
    // A visible command whose options are rejected exits 255. After the error it prints "Usage of
    // <command>:" and that command's help text.
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, "[\033[31;1mERR \033[0m] -app param is missing\nUsage of stack-usage:\n" +
                         golden("help_stack-usage.txt"));

    // Level 5 hides the error, the result stays a failure.
    r = run_elfscope({"stack-usage", "-log-level", "5"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, "Usage of stack-usage:\n" + golden("help_stack-usage.txt"));

    // check-heap shows the other outcome: the bundle error is logged, but the exit code stays 0
    // and no usage text follows.
    r = run_elfscope({"check-heap", "-dump", "x.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "[\033[31;1mERR \033[0m] -bundle param is missing or incorrect\n");

    // Only checks that the missing-app message appears somewhere in the output, so other errors
    // may come before it.
    r = run_elfscope({"bt-api-thread-safety", "-bundle", "BirchE", "typical"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.out.find("-app param is missing"), std::string::npos);

    // A hidden command prints no usage after a failure.
    r = run_elfscope({"convert-platform", "only-one"});
    // Hidden commands still fail with 255, but print neither usage nor errors.
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, "");
}

TEST(Dispatch, MisspeltOptionLogsEachWordThenMissingApp) {
    RunResult r = run_elfscope({"stack-usage", "-ap", "some/path"});
    EXPECT_EQ(r.exit_code, 255);
    // Each unrecognised word is logged on its own line, including the value after the misspelt
    // option. Only the text before "Usage of" is compared; if that marker were absent, substr
    // would keep the whole output.
    EXPECT_EQ(r.out.substr(0, r.out.find("Usage of")),
              "[\033[31;1mERR \033[0m] unknown param -ap\n"
              "[\033[31;1mERR \033[0m] unknown param some/path\n"
              "[\033[31;1mERR \033[0m] -app param is missing\n");
}

TEST(Dispatch, MissingAppFileIsRejected) {
    RunResult r = run_elfscope({"stack-usage", "-app", "/nonexistent/app.elf"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.out.find("specified app executable cannot be found: /nonexistent/app.elf"), std::string::npos);
}

namespace {

// Turns off the bundle requirement and sets log level 9 around Parse. The previous level is put
// back afterwards, so the global level does not leak into later tests, even if the words contain
// -log-level.
elfscope::Options parse(std::vector<const char*> words, bool* ok = nullptr) {
    elfscope::Options o;
    o.bundle_required = false;
    int level = elfscope::log_level();
    elfscope::set_log_level(9);
    // The words go in as argv without a program name in front, with the count taken from the
    // vector size.
    bool r = o.Parse(static_cast<int>(words.size()), words.data());
    elfscope::set_log_level(level);
    if (ok != nullptr) *ok = r;
    return o;
}

}  // namespace

TEST(Options, BundleIdSeriesAndFamilyCounts) {
    elfscope::Options o = parse({"-bundle", "BirchE", "typical", "v2.1.0"});
    // The id is version, variant and lower-cased series joined by underscores: "v2.1.0" +
    // "typical" + "BirchE" gives "v2.1.0_typical_birche".
    EXPECT_EQ(o.bundle_id, "v2.1.0_typical_birche");
    EXPECT_EQ(o.series, "birche");
    EXPECT_EQ(o.variant, "typical");
    EXPECT_EQ(o.version, "v2.1.0");
    EXPECT_EQ(o.ll_count_a, 5);
    EXPECT_EQ(o.ll_count_b, 5);

    struct Case {
        const char* series;
        const char* variant;
        int a, b;
    } cases[] = {{"BirchE", "mass_conn", 5, 10}, {"BirchE", "Mini", 5, 5},  {"birchx", "noos_mini", 1, 1},
                 {"AlderE", "mass_conn", 8, 26}, {"AlderE", "mini", 1, 1},  {"AlderE", "typical", 8, 8},
                 {"CedarE", "mini", 0, 0},       {"alderbirch", "x", 8, 8}};
    // Each row pairs a series and a variant with both expected counts. "Mini" vs "mini" and
    // "BirchE" vs "birchx" show that mixed case is accepted.
    for (const Case& c : cases) {
        elfscope::Options p = parse({"-bundle", c.series, c.variant, "v1.0.0"});
        EXPECT_EQ(p.ll_count_a, c.a) << c.series << " " << c.variant;
        EXPECT_EQ(p.ll_count_b, c.b) << c.series << " " << c.variant;
    }
}

TEST(Options, BundleWithTwoWordsStopsParsing) {
    elfscope::Options o;
    std::vector<const char*> words = {"-bundle", "BirchE", "typical"};
    // Here bundle_required keeps its default. With only two words after -bundle, Parse returns
    // false, leaves bundle_id empty and logs the bundle error once.
    std::string out = capture_stdout([&] { EXPECT_FALSE(o.Parse(3, words.data())); });
    EXPECT_EQ(o.bundle_id, "");
    EXPECT_EQ(out, "[\033[31;1mERR \033[0m] -bundle param is missing or incorrect\n");
}

TEST(Options, ValueTable) {
    struct Case {
        std::vector<const char*> words;
        std::function<void(const elfscope::Options&)> check;
    } cases[] = {
        {{"-top", "0"}, [](auto& o) { EXPECT_EQ(o.top, 1); }},
        {{"-top", "-3"}, [](auto& o) { EXPECT_EQ(o.top, 1); }},
        {{"-top", "many"}, [](auto& o) { EXPECT_EQ(o.top, 1); }},
        {{"-top", "7"}, [](auto& o) { EXPECT_EQ(o.top, 7); }},
        {{"-pc", "0x1234"}, [](auto& o) { EXPECT_EQ(o.pc, 0x1234u); }},
        {{"-pc", "1234"}, [](auto& o) { EXPECT_EQ(o.pc, 0x1234u); }},
        {{"-msp", "0X2000ABCD"}, [](auto& o) { EXPECT_EQ(o.msp, 0x2000abcdu); }},
        {{"-psp", "20001ff0"}, [](auto& o) { EXPECT_EQ(o.psp, 0x20001ff0u); }},
        {{"-control", "7FFFFFFF"}, [](auto& o) { EXPECT_EQ(o.control, 0x7FFFFFFFu); }},
        // Every EXC_RETURN value lies above 0x7FFFFFFF.
        {{"-lr", "fffffff9"},
         [](auto& o) {
             // Giving -lr explicitly clears lr_automatic.
             EXPECT_EQ(o.lr, 0xFFFFFFF9u);
             EXPECT_FALSE(o.lr_automatic);
         }},
        {{"-lr", "80000000"}, [](auto& o) { EXPECT_EQ(o.lr, 0x80000000u); }},
        {{"-pc", "0xffffffff"}, [](auto& o) { EXPECT_EQ(o.pc, 0xFFFFFFFFu); }},
        {{"-dump", "a.txt", "-app", "b.elf"},
         [](auto& o) {
             // -dump swallows every remaining word, option-like ones too, so "-app" becomes a dump
             // file and app_path stays empty. -bt_cb behaves the same way below.
             EXPECT_EQ(o.dump_files, (std::vector<std::string>{"a.txt", "-app", "b.elf"}));
             EXPECT_EQ(o.app_path, "");
         }},
        {{"-bt_cb"}, [](auto& o) { EXPECT_TRUE(o.callback_names.empty()); }},
        {{"-bt_cb", "cb1", "-top", "3"},
         [](auto& o) {
             EXPECT_EQ(o.callback_names, (std::vector<std::string>{"cb1", "-top", "3"}));
             EXPECT_EQ(o.top, 1);
         }},
        {{}, [](auto& o) { EXPECT_EQ(o.callback_names.size(), 4u); EXPECT_EQ(o.database_path, "database.db"); }},
        {{"-db", "x.db", "-decrypt", "names.txt", "-fun", "main", "-i", "+mem", "+call_stack"},
         [](auto& o) {
             EXPECT_EQ(o.database_path, "x.db");
             EXPECT_EQ(o.name_file, "names.txt");
             EXPECT_EQ(o.function_name, "main");
             EXPECT_TRUE(o.interactive);
             EXPECT_TRUE(o.memory_wanted);
             EXPECT_TRUE(o.call_stack_wanted);
         }},
        {{"-fun"}, [](auto& o) { EXPECT_EQ(o.function_name, ""); }},
        {{"-TOP", "3"}, [](auto& o) { EXPECT_EQ(o.top, 1); }},
    };
    for (const Case& c : cases) {
        bool ok = false;
        SCOPED_TRACE(testing::PrintToString(c.words));
        elfscope::Options o = parse(c.words, &ok);
        // Every row must parse successfully, even those where a bad -top value was quietly
        // replaced by 1.
        EXPECT_TRUE(ok);
        c.check(o);
    }
}

TEST(Options, RegisterValuesThatAreNoHexOr32BitsAreRefused) {
    for (const char* option : {"-pc", "-msp", "-psp", "-control", "-lr"}) {
        // The values are rejected for different reasons: one hex digit too many for 32 bits,
        // non-hex, trailing junk, a sign, and a bare prefix.
        for (const char* value : {"100000000", "zz", "12zz", "-1", "0x"}) {
            elfscope::Options o;
            o.bundle_required = false;
            std::vector<const char*> words = {option, value, "-app", "/nonexistent"};
            bool ok = true;
            std::string out = capture_stdout([&] { ok = o.Parse(4, words.data()); });
            EXPECT_FALSE(ok) << option << " " << value;
            // Refused at once: the walk stops and no further check speaks.
            EXPECT_EQ(out.rfind(std::string("[\033[31;1mERR \033[0m] ") + option + " `" + value +
                                    "`: not a 32-bit value in hex format\n",
                                0),
                      0u)
                << out;
            // After the refusal comes the hex-format help. No app-file check runs, so "cannot be
            // found" must not appear, even though /nonexistent is given.
            EXPECT_NE(out.find("in hex format (optional)\n\nAbout hex format:\n"), std::string::npos) << out;
            EXPECT_EQ(out.find("cannot be found"), std::string::npos) << out;
        }
    }
    // The call-stack command shows the option's own help line.
    RunResult r = run_elfscope({"call-stack", "-bundle", "BirchE", "typical", "v3.0.0", "-lr", "fffffff9x", "-dump",
                                "dump.txt"});
    // For call-stack, the same refusal still ends with exit 0. The output shows only the -lr help
    // line plus the hex note.
    EXPECT_EQ(r.exit_code, 0);
    // plain() strips the colour codes, so the text can be compared literally.
    EXPECT_EQ(plain(r.out),
              "[ERR ] -lr `fffffff9x`: not a 32-bit value in hex format\n"
              "    * -lr           Value of LR register in hex format (optional)\n\n"
              "About hex format:\n"
              "    prefix `0x` is optional. 1234 is equivalent to 0x1234.\n");
}

TEST(Options, LogLevelIsReadAsHex) {
    int before = elfscope::log_level();
    std::vector<const char*> words = {"-log-level", "10"};
    elfscope::Options o;
    o.bundle_required = false;
    o.Parse(2, words.data());
    // The level is parsed as hex, so "10" sets 16.
    EXPECT_EQ(elfscope::log_level(), 16);
    elfscope::set_log_level(before);
}

TEST(Log, LevelFilter) {
    int before = elfscope::log_level();
    struct Case {
        int level;
        const char* expected;
    } cases[] = {
        {1, "E\nW\nI\nD\nO\nP\n"}, {2, "E\nW\nI\nO\nP\n"}, {3, "E\nW\nO\nP\n"}, {4, "E\nO\nP\n"}, {5, "O\nP\n"},
    };
    for (const Case& c : cases) {
        elfscope::set_log_level(c.level);
        std::string out = capture_stdout([] {
            LOG_ERR("E");
            LOG_WARN("W");
            LOG_INFO("I");
            LOG_DBG("D");
            LOG_OK("O");
            LOG_PROGRESS("P");
        });
        std::string plain;
        // Skips each "[tag] " prefix: i jumps to the space after "]", and the loop increment steps
        // over it, leaving just the message letters and newlines.
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '[') {
                i = out.find("] ", i) + 1;
                continue;
            }
            plain += out[i];
        }
        EXPECT_EQ(plain, c.expected) << c.level;
    }
    // Restores the global level so later tests see the original filter.
    elfscope::set_log_level(before);
}
