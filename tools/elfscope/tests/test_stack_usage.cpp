// Stack-depth analysis, its reports, and the stack-usage command on the
// fixture application with its platform bundle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "function_db.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

// Bold red escape that the reports wrap around each total, as the expected texts below show.
const char kRed[] = "\033[31;1m";
const char kReset[] = "\033[0m";

// Builds a function body: a push of n registers (last one lr), a subtraction,
// and calls: ("bl" or "b", callee name) in order.
struct Fn {
    std::string name;
    // Registers pushed, 4 bytes each, with lr as the last; 0 emits no push line.
    int pushed_regs;
    // Bytes taken by "sub sp"; 0 emits no sub line.
    int sub;
    // Each pair is the mnemonic ("bl" for a call, "b" for a tail branch) and the callee's name,
    // emitted in this order.
    std::vector<std::pair<std::string, std::string>> calls;
};

// Addresses are assigned to all functions first, 0x40 apart from 0x1000, so a call can name a
// function defined later; a push takes 2 bytes, a sub 2 and each call 4.
std::string disassembly(const std::vector<Fn>& fns) {
    std::map<std::string, uint32_t> addr;
    uint32_t a = 0x1000;
    for (const Fn& f : fns) {
        addr[f.name] = a;
        a += 0x40;
    }
    std::string text;
    char line[256];
    for (const Fn& f : fns) {
        uint32_t pc = addr[f.name];
        std::snprintf(line, sizeof line, "%08x <%s>:\n", pc, f.name.c_str());
        text += line;
        if (f.pushed_regs > 0) {
            std::string regs;
            // pushed_regs 3 gives "r4, r5, lr", a 12-byte frame.
            for (int i = 0; i < f.pushed_regs - 1; ++i) regs += "r" + std::to_string(4 + i) + ", ";
            std::snprintf(line, sizeof line, "%8x:\tb500      \tpush\t{%slr}\n", pc, regs.c_str());
            text += line;
            pc += 2;
        }
        if (f.sub > 0) {
            std::snprintf(line, sizeof line, "%8x:\tb082      \tsub\tsp, #%d\n", pc, f.sub);
            text += line;
            pc += 2;
        }
        for (const auto& [op, callee] : f.calls) {
            // A callee missing from fns is inserted into addr with address 0 by operator[].
            std::snprintf(line, sizeof line, "%8x:\tf000 f800 \t%s\t%x <%s>\n", pc, op.c_str(), addr[callee],
                          callee.c_str());
            text += line;
            pc += 4;
        }
    }
    return text;
}

// Loads and analyses inside capture_stdout, so the database's log lands in out and not in the test
// output.
struct Analyzed {
    FunctionDb db;
    std::string out;
    explicit Analyzed(const std::vector<Fn>& fns) {
        out = capture_stdout([&] {
            db.LoadDisassemblyText(disassembly(fns), false);
            db.AnalyzeStack();
        });
    }
    FuncInfo* operator[](const char* n) { return db.FindByName(n); }
};

// Rebuilds one line of print_call_chain's output: mark, name padded to 70, frame right-aligned in
// 5, then the flags in parentheses.
std::string chain_line(const char* mark, const std::string& name, int frame, const std::string& flags = "") {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %-70s (%5d) (%s)\n", mark, name.c_str(), frame, flags.c_str());
    return buf;
}

// Reads the compiler's stack-usage file, whose lines are "file:line:col:name<TAB>bytes<TAB>kind",
// keeping the text after the last colon as the key; a name that appears twice keeps its last
// value.
std::map<std::string, int> su(const std::string& file) {
    std::map<std::string, int> frames;
    std::ifstream in(fixture(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string where, bytes;
        std::getline(fields, where, '\t');
        std::getline(fields, bytes, '\t');
        frames[where.substr(where.rfind(':') + 1)] = std::stoi(bytes);
    }
    return frames;
}

}  // namespace

TEST(StackAnalysis, TotalsFollowTheDeepestCallSite) {
    // R (16) calls A at depth 16; A (24) calls B at depth 24; B has 8.
    Analyzed deep({{"R", 4, 0, {{"bl", "A"}}}, {"A", 4, 8, {{"bl", "B"}}}, {"B", 0, 8, {}}});
    // Each total is the call-site depth plus the callee's total, or the own frame when that is
    // larger: A 16 + 8 = 24 own and 24 + 8 = 32; R 16 + 32 = 48.
    EXPECT_EQ(deep["B"]->total_stack, 8u);
    EXPECT_EQ(deep["A"]->total_stack, 32u);
    EXPECT_EQ(deep["R"]->total_stack, 48u);
    std::string chain = capture_stdout([&] { print_call_chain(deep["R"]); });
    EXPECT_EQ(chain, chain_line("├─", "R", 16) + chain_line("├─", "A", 24) + chain_line("└─", "B", 8));

    // A calls B before its second push: 8 + 8 does not exceed A's 24.
    FunctionDb early;
    capture_stdout([&] {
        early.LoadDisassemblyText(
            "00001000 <A>:\n"
            "    1000:\tb500      \tpush\t{r4, lr}\n"
            "    1002:\tf000 f800 \tbl\t1040 <B>\n"
            "    1006:\tb084      \tsub\tsp, #16\n"
            "00001040 <B>:\n"
            "    1040:\tb082      \tsub\tsp, #8\n",
            false);
        early.AnalyzeStack();
    });
    EXPECT_EQ(early.FindByName("A")->total_stack, 24u);
    EXPECT_EQ(early.FindByName("A")->deepest_callee, nullptr);

    // Six pushed registers give R a 24-byte frame.
    Analyzed own_frame({{"R", 6, 0, {{"b", "B"}}}, {"B", 0, 8, {}}});
    EXPECT_EQ(own_frame["R"]->total_stack, 24u);  // tail branch at depth 0: 8 < 24
    EXPECT_EQ(own_frame["R"]->deepest_callee, nullptr);
    // With no deepest callee the chain is R alone, drawn with the closing mark.
    EXPECT_EQ(capture_stdout([&] { print_call_chain(own_frame["R"]); }), chain_line("└─", "R", 24));
}

TEST(StackAnalysis, EqualDepthsPickTheLaterCallSite) {
    // R pushes only lr, so X and Y are both reached at depth 4, each giving 4 + 8 = 12.
    Analyzed a({{"R", 1, 0, {{"bl", "X"}, {"bl", "Y"}}}, {"X", 0, 8, {}}, {"Y", 0, 8, {}}});
    // On a tie the later call site, Y, is kept.
    EXPECT_EQ(a["R"]->deepest_callee, a["Y"]);
    EXPECT_EQ(a["R"]->total_stack, 12u);
}

TEST(StackAnalysis, DirectRecursionIsMarked) {
    // f pushes two registers (8 bytes) and calls itself; the self-call adds nothing, so R totals 4
    // + 8 = 12.
    Analyzed a({{"R", 1, 0, {{"bl", "f"}}}, {"f", 2, 0, {{"bl", "f"}}}});
    FuncInfo* f = a["f"];
    EXPECT_TRUE(f->in_cycle);
    EXPECT_TRUE(f->recursion);
    EXPECT_TRUE(a["R"]->recursion);
    EXPECT_EQ(a["R"]->total_stack, 12u);
    std::string chain = capture_stdout([&] { print_call_chain(a["R"]); });
    // A recursive frame gets "+recursion," in bold yellow as its flags.
    EXPECT_EQ(chain, chain_line("├─", "R", 4) + chain_line("└─", "f", 8, "+\033[33;1mrecursion\033[0m,"));
    std::string report = capture_stdout([&] { a.db.ReportTop(1); });
    // The one top report is R, whose total carries the recursion flag up from f.
    EXPECT_NE(report.find(" bytes (+recursion)\n"), std::string::npos);
}

TEST(StackAnalysis, ABranchToTheOwnStartIsALoop) {
    // f loops back to its first instruction and calls g; R calls f.
    Analyzed a({{"R", 1, 0, {{"bl", "f"}}},
                {"f", 2, 0, {{"bl", "g"}, {"b", "f"}}},
                {"g", 0, 8, {}},
                {"idle", 0, 0, {{"b", "idle"}}}});
    // f's branch to its own first instruction is a loop, not a call cycle; g is called at depth 8
    // inside f, so R gets 4 + 8 + 8.
    EXPECT_FALSE(a["f"]->in_cycle);
    EXPECT_FALSE(a["R"]->recursion);
    EXPECT_EQ(a["R"]->total_stack, 4u + 8u + 8u);
    // idle only branches to itself, nothing calls it, and it counts as a root.
    EXPECT_EQ(a.db.roots().count(a["idle"]), 1u);
    EXPECT_EQ(capture_stdout([&] { a.db.ReportFunction("idle"); }).find("recursion"), std::string::npos);
}

TEST(StackAnalysis, RecursionTravelsUpTheDeepestPathOnly) {
    // M is no root: its flag comes from its deepest callee, not from a chain walk.
    Analyzed a({{"R", 1, 0, {{"bl", "M"}, {"bl", "N"}}},
                {"M", 1, 0, {{"bl", "f"}}},
                {"f", 2, 0, {{"bl", "f"}}},
                {"N", 1, 0, {{"bl", "f"}, {"bl", "big"}}},
                {"big", 0, 64, {}}});
    EXPECT_TRUE(a["M"]->recursion);
    EXPECT_NE(capture_stdout([&] { a.db.ReportFunction("M"); }).find(" bytes (+recursion)\n"), std::string::npos);
    // N reaches the recursive f on a shallower branch only.
    EXPECT_EQ(a["N"]->deepest_callee, a["big"]);
    EXPECT_FALSE(a["N"]->recursion);
    EXPECT_FALSE(a["R"]->recursion);
}

TEST(StackAnalysis, ChainStopsAtARepeatedFunction) {
    // deepest_callee pointers are set by hand to loop x → y → x; printing stops when x comes round
    // again, yet chain_has_recursion still reports false.
    FuncInfo x(0x100, "x"), y(0x200, "y");
    x.frame_size = 4;
    y.frame_size = 8;
    x.deepest_callee = &y;
    y.deepest_callee = &x;
    std::string chain = capture_stdout([&] { print_call_chain(&x); });
    EXPECT_EQ(chain, chain_line("├─", "x", 4) + chain_line("├─", "y", 8) + "... recursion ...\n");
    EXPECT_FALSE(chain_has_recursion(&x));
}

TEST(StackAnalysis, ReportTopSkipsPlatformNamesAndNumbersFromZero) {
    // kv_put (32 bytes) and "#0123" (36) would outrank the rest, but the report skips them and
    // starts at big with 8.
    Analyzed a({{"small", 1, 0, {}}, {"big", 2, 0, {}}, {"kv_put", 8, 0, {}}, {"#0123", 9, 0, {}}});
    std::string out = capture_stdout([&] { a.db.ReportTop(3); });
    std::string expected = std::string("TOP [ 0#] stack usage: total ") + kRed + "8" + kReset + " bytes ()\n" +
                           chain_line("└─", "big", 8) + "--------------------------------\n" +
                           "TOP [ 1#] stack usage: total " + kRed + "4" + kReset + " bytes ()\n" +
                           chain_line("└─", "small", 4) + "--------------------------------\n";
    EXPECT_EQ(out, expected);

    // With a count of 1 only big's entry is printed.
    std::string one = capture_stdout([&] { a.db.ReportTop(1); });
    EXPECT_EQ(one.find("small"), std::string::npos);

    std::string missing = capture_stdout([&] { a.db.ReportFunction("nosuch"); });
    // An unknown name gives a red ERR line and no report.
    EXPECT_EQ(missing, "[\033[31;1mERR \033[0m] nosuch not exists\n");
}

TEST(StackUsageCommand, FixtureAppWithBundleGivesTheDeepestChain) {
    // "-top 2" limits the ranking to two entries, and "-fun" adds the chain of my_timer_cb.
    RunResult r = run_elfscope({"stack-usage", "-bundle", "BirchE", "typical", "v2.1.0", "-app", "app_O2.elf", "-top",
                                "2", "-fun", "my_timer_cb"},
                               fixture(""));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto app = su("app_O2.su");
    auto plat = su("platform.su");
    // The expected total is the sum of the compiler's frame sizes along the chain, so the
    // disassembly analysis must match them frame by frame.
    int total = app["app_main"] + app["deep_path"] + app["middle"] + app["big_frame"] + app["leaf_frame"];
    std::string expected_top0 = std::string("TOP [ 0#] stack usage: total ") + kRed + std::to_string(total) + kReset +
                                " bytes ()\n" + chain_line("├─", "app_main", app["app_main"]) +
                                chain_line("├─", "deep_path", app["deep_path"]) +
                                chain_line("├─", "middle", app["middle"]) +
                                chain_line("├─", "big_frame", app["big_frame"]) +
                                chain_line("└─", "leaf_frame", app["leaf_frame"]) + "--------------------------------\n";
    EXPECT_NE(r.out.find(expected_top0), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TOP [ 1#] stack usage"), std::string::npos);
    EXPECT_EQ(r.out.find("TOP [ 2#]"), std::string::npos);
    EXPECT_EQ(r.out.find("WARN"), std::string::npos) << r.out;

    // Into the platform: the hidden function shows as "..." with its total.
    int timer_total = app["my_timer_cb"] + plat["att_server_notify"] + plat["hidden_tx"];
    std::string expected_fun = std::string("Stack usage of (my_timer_cb): total ") + kRed +
                               std::to_string(timer_total) + kReset + " bytes ()\n" +
                               chain_line("├─", "my_timer_cb", app["my_timer_cb"]) +
                               chain_line("├─", "att_server_notify", plat["att_server_notify"]) +
                               chain_line("└─", "...", plat["hidden_tx"]);
    EXPECT_NE(r.out.find(expected_fun), std::string::npos) << r.out;
    // rfind at position 0 checks that the output begins with the bundle load line, whose name is
    // version, configuration and the lowercased board joined by underscores.
    EXPECT_EQ(r.out.rfind("[....] try to load v2.1.0_typical_birche\n", 0), 0u);
}

TEST(StackUsageCommand, WithoutBundlePlatformCallsAreUnknown) {
    RunResult r = run_elfscope({"stack-usage", "-app", fixture("app_O0.elf"), "-fun", "nosuch"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("[\033[33;1mWARN\033[0m] without platform bundle, stack used by platform is not taken "
                         "into account\n"),
              std::string::npos);
    // Without a bundle the top chain is flagged "+unknown," and starts at app_main.
    EXPECT_NE(r.out.find("bytes (+unknown,)\n├─ app_main"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nosuch not exists"), std::string::npos);
}

TEST(StackUsageCommand, UnknownBundleIsRejectedWithUsage) {
    RunResult r = run_elfscope({"stack-usage", "-bundle", "AlderE", "typical", "v1.0.0", "-app", "app_O2.elf"},
                               fixture(""));
    // An unrecognized bundle ends with status 253 and prints the usage text after the error.
    EXPECT_EQ(r.exit_code, 253);
    EXPECT_NE(r.out.find("[\033[31;1mERR \033[0m] bundle `v1.0.0_typical_aldere` is unrecognized\nUsage of "
                         "stack-usage:\n"),
              std::string::npos)
        << r.out;
}

TEST(StackUsageCommand, BadExecutableIsAnErrorNotAnEmptyReport) {
    // A C source file is handed over as the executable; the disassembler's failure must surface as
    // an error, not as an empty ranking.
    RunResult r = run_elfscope({"stack-usage", "-app", source_fixture("app.c")});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find("`arm-none-eabi-objdump` failed"), std::string::npos);
    EXPECT_EQ(r.out.find("TOP ["), std::string::npos);
}

TEST(StackUsageCommand, HandWrittenCodeWithoutFunctionTypesIsReadFromItsLabels) {
    // Routines whose symbols carry no function type are analysed from their
    // labels; once stripped of them, nothing names the code; and before they
    // are linked, the code lies at no address it runs from.
    TempDir dir;
    write_file(dir / "boot.S",
               ".syntax unified\n.thumb\n.text\n.global reset_handler\n"
               "reset_handler:\n push {r4, r5, lr}\n sub sp, #16\n bl worker\n add sp, #16\n pop {r4, r5, pc}\n"
               "worker:\n push {r7, lr}\n sub sp, #8\n add sp, #8\n pop {r7, pc}\n");
    ASSERT_EQ(run_program({"arm-none-eabi-gcc", "-mcpu=cortex-m3", "-mthumb", "-nostdlib", "-Wl,-e,reset_handler", "-T",
                           source_fixture("app.ld"), "boot.S", "-o", "boot.elf"},
                          nullptr, dir.path()),
              0);
    RunResult r = run_elfscope({"stack-usage", "-app", dir / "boot.elf"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // reset_handler pushes 3 registers (12) and subtracts 16, giving 28; worker pushes 2 (8) and
    // subtracts 8, giving 16; 28 + 16 = 44.
    EXPECT_NE(r.out.find(std::string("TOP [ 0#] stack usage: total ") + kRed + "44" + kReset + " bytes ()\n" +
                         chain_line("├─", "reset_handler", 28) + chain_line("└─", "worker", 16)),
              std::string::npos)
        << r.out;

    ASSERT_EQ(run_program({"arm-none-eabi-strip", "-o", dir / "stripped.elf", dir / "boot.elf"}), 0);
    r = run_elfscope({"stack-usage", "-app", dir / "stripped.elf"});
    // With its symbols stripped the file has no function symbol, which is rejected with status 255
    // and the usage text.
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(plain(r.out).find("[ERR ] no function symbol in " + dir / "stripped.elf" +
                                " (a stripped executable?): nothing to analyse\nUsage of stack-usage:\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("TOP ["), std::string::npos) << r.out;

    ASSERT_EQ(run_program({"arm-none-eabi-gcc", "-mcpu=cortex-m3", "-mthumb", "-c", "boot.S", "-o", "boot.o"}, nullptr,
                          dir.path()),
              0);
    // An unlinked object file is rejected the same way, with status 255.
    r = run_elfscope({"stack-usage", "-app", dir / "boot.o"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(plain(r.out).find("[ERR ] " + dir / "boot.o" +
                                " is a relocatable object, not a linked executable: nothing to analyse\n"
                                "Usage of stack-usage:\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("TOP ["), std::string::npos) << r.out;
}

TEST(StackUsageCommand, FileNamesAreTakenLiterally) {
    TempDir dir;
    // The folder and file names carry quotes, spaces, "&", ";" and "$(touch pwned)"; had any path
    // gone through a shell, a file named pwned would appear, and the checks below test for it in
    // both folders.
    std::string odd = dir / "a b \"c\" 'd' $(touch pwned) & e;f";
    std::filesystem::create_directory(odd);
    std::filesystem::copy_file(fixture("app_O2.elf"), odd + "/app $(x) & \"y\".elf");
    std::filesystem::copy_file(fixture("database.db"), odd + "/data base&$(z).db");
    RunResult r = run_elfscope({"stack-usage", "-bundle", "BirchE", "typical", "v2.1.0", "-app",
                                odd + "/app $(x) & \"y\".elf", "-db", odd + "/data base&$(z).db"},
                               dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("├─ app_main"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(odd + "/pwned"));
}

TEST(SourceLine, AddressToSdkRelativeSourceLine) {
    FunctionDb db;
    bool ok = false;
    capture_stdout([&] { ok = db.LoadApp(fixture("app_O2.elf"), false, false); });
    ASSERT_TRUE(ok);
    FuncInfo* f = db.FindByName("leaf_frame");
    ASSERT_NE(f, nullptr);
    // The first instruction belongs to the function's first statement.
    std::string source = read_file(source_fixture("app.c"));
    size_t at = source.find("buf[0] = (char)x;");
    ASSERT_NE(at, std::string::npos);
    // The source line number is one more than the count of line feeds before the statement.
    int line = 1 + static_cast<int>(std::count(source.begin(), source.begin() + static_cast<long>(at), '\n'));
    EXPECT_EQ(db.SourceLine(f->address), "NVL_SDK/examples/app.c:" + std::to_string(line));
    // An address that belongs to no line gives an empty text.
    EXPECT_EQ(db.SourceLine(0x00000010), "");
}

TEST(StackAnalysis, VeryLongCallChainsDoNotExhaustTheStack) {
    // 60000 functions each call the next, a chain far deeper than an analysis that recursed once
    // per call could follow on the native stack.
    const int n = 60000;
    std::string text;
    char line[128];
    for (int i = 0; i < n; ++i) {
        // Functions lie 8 bytes apart: a 2-byte push of lr, then a 4-byte bl to the next function.
        uint32_t a = 0x10000 + 8u * static_cast<uint32_t>(i);
        std::snprintf(line, sizeof line, "%08x <c%d>:\n%8x:\tb500      \tpush\t{lr}\n", a, i, a);
        text += line;
        if (i + 1 < n) {
            std::snprintf(line, sizeof line, "%8x:\tf000 f800 \tbl\t%x <c%d>\n", a + 2, a + 8, i + 1);
            text += line;
        }
    }
    FunctionDb db;
    capture_stdout([&] {
        db.LoadDisassemblyText(text, false);
        db.AnalyzeStack();
    });
    // Every function pushes only lr, so c0's total is 4 bytes times n, 240000.
    EXPECT_EQ(db.FindByName("c0")->total_stack, 4u * n);
}
