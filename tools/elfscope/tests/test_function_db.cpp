// The function database: frames against the compiler's own figures, and the
// parsing, linking and lookup rules on small disassembly texts.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "function_db.h"
#include "mem.h"
#include "name_key.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

// "file:line:col:name<TAB>bytes<TAB>static" lines of -fstack-usage.
std::map<std::string, int> read_stack_usage(const std::string& path) {
    // Checks FunctionDb, which reads disassembled ARM Thumb code, given as text or produced from
    // an ELF by the disassembler, and derives for each function its frame size, where LR and PC
    // were pushed, its call sites with depth and callee, its callers and its total stack. Frames
    // of compiled fixtures are compared with the compiler's -fstack-usage files; short
    // hand-written texts then fix the rules for register lists, labels and data symbols, duplicate
    // headers, overflowing numbers, platform calls, hashed names and address lookups. Totals and
    // recursion are read only after AnalyzeStack, and printed warnings are captured and searched
    // as text.
    std::map<std::string, int> frames;
    // An unreadable file gives an empty map, which the caller's ASSERT_GE on the count rejects.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string where, bytes, kind;
        std::getline(fields, where, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, kind, '\t');
        if (kind != "static") continue;
        // The key is the text after the last colon, so "main.c:12:5:foo" gives foo; std::stoi
        // throws if the byte field is not a number.
        frames[where.substr(where.rfind(':') + 1)] = std::stoi(bytes);
    }
    return frames;
}

void load_text(FunctionDb& db, const std::string& text) {
    capture_stdout([&] { db.LoadDisassemblyText(text, false); });
}

}  // namespace

TEST(FunctionDb, FrameSizesEqualTheCompilersStackUsage) {
    struct Build {
        const char* elf;
        const char* su;
        size_t functions;
    } builds[] = {{"app_O0.elf", "app_O0.su", 10},
                  {"app_O2.elf", "app_O2.su", 10},
                  {"typical_birche.elf", "platform.su", 10},
                  // Hard float: the saves of s16-s31 count, 8 bytes a d register.
                  {"m4f_O1.elf", "m4f_O1.su", 6},
                  {"m4f_O2.elf", "m4f_O2.su", 6}};
    for (const Build& b : builds) {
        std::map<std::string, int> expected = read_stack_usage(fixture(b.su));
        // An empty or misread .su file fails here instead of passing with nothing compared.
        ASSERT_GE(expected.size(), b.functions) << b.su;
        FunctionDb db;
        bool ok = false;
        capture_stdout([&] { ok = db.LoadApp(fixture(b.elf), false, false); });
        ASSERT_TRUE(ok);
        for (const auto& [name, frame] : expected) {
            // Every static entry must name a loaded function, looked up by the name the compiler
            // wrote.
            FuncInfo* f = db.FindByName(name);
            ASSERT_NE(f, nullptr) << name << " in " << b.elf;
            EXPECT_EQ(f->frame_size, frame) << name << " in " << b.elf;
        }
    }
}

TEST(FunctionDb, PushesSubtractionsAndCallDepths) {
    FunctionDb db;
    std::string out = capture_stdout([&] {
        // Header lines are "address <name>:"; instruction lines are address, encoding, mnemonic
        // and operands separated by tabs; two functions may be parted by a blank line or by none.
        db.LoadDisassemblyText(
            "00001000 <f>:\n"
            "    1000:\tb570      \tpush\t{r4, r5, r6, lr}\n"
            "    1002:\tb082      \tsub\tsp, #8\n"
            "    1004:\tf000 f808 \tbl\t1018 <g>\n"
            "    1008:\tbd70      \tpop\t{r4, r5, r6, pc}\n"
            "\n"
            "0000100c <two_push>:\n"
            "    100c:\tb580      \tpush\t{r7, lr}\n"
            "    100e:\tb410      \tpush\t{r4}\n"
            "    1010:\tb500      \tpush\t{lr}\n"
            "    1012:\tb001      \tadd\tsp, #4\n"
            "00001018 <g>:\n"
            "    1018:\te92d 4ff0 \tstmdb\tsp!, {r4, r5, r6, r7, r8, r9, sl, fp, lr}\n"
            "    101c:\ted2d 8a10 \tvstmdb\tsp!, {s16-s31}\n"
            "    1020:\ted2d 8b02 \tvpush\t{d8}\n"
            "    1022:\ted2d 8b0a \tvpush\t{d9-d13}\n"
            "    1022:\ted2d 8a03 \tvpush\t{s1-s3}\n"
            "    1024:\tf2ad 4d04 \tsubw\tsp, sp, #1028\n"
            "    1028:\tf7ff fff2 \tbl\t1010 <two_push+0x4>\n"
            "    102c:\tf7ff fffc \tbl\t1028 <g+0x10>\n"
            "    1030:\te7ec      \tb.n\t100c <two_push>\n"
            "    1032:\tbf18      \tit\tne\n"
            "    1034:\td1ea      \tbne.n\t100c <two_push>\n"
            "    1036:\t4798      \tblx\tr3\n"
            "    1038:\t4770      \tbx\tlr\n"
            "0000103a <pcsave>:\n"
            "    103a:\tb500      \tpush\t{lr, pc}\n",
            false);
    });
    FuncInfo* f = db.FindByName("f");
    ASSERT_NE(f, nullptr);
    // lr_offset counts down from the top of the frame: LR is the highest register of the first
    // push, so it sits at 0.
    EXPECT_EQ(f->lr_offset, 0);
    // Four registers, 16 bytes, plus sub sp, #8 give 24, all before the bl, so the call site sees
    // 24 too.
    EXPECT_EQ(f->frame_size, 24);
    ASSERT_EQ(f->call_sites.size(), 1u);
    EXPECT_EQ(f->call_sites[0].depth, 24);
    // Offset from the function start, 0x1004 - 0x1000; size 4 for the two halfwords of bl.
    EXPECT_EQ(f->call_sites[0].offset, 4u);
    EXPECT_EQ(f->call_sites[0].size, 4);
    EXPECT_EQ(f->call_sites[0].callee, db.FindByName("g"));
    EXPECT_EQ(f->code_size, 12u);  // distance to the next header

    FuncInfo* t = db.FindByName("two_push");
    EXPECT_EQ(t->lr_offset, 0);
    // push {r7, lr}, push {r4} and push {lr} give 8 + 4 + 4 = 16, the depth before add sp, #4;
    // only the first LR save sets lr_offset, and the second is warned about.
    EXPECT_EQ(t->frame_size, 16);
    EXPECT_NE(out.find("func two_push pushes LR multiply times?"), std::string::npos);

    FuncInfo* g = db.FindByName("g");
    EXPECT_EQ(g->lr_offset, 0);
    // Nine core registers make 36, s16-s31 64, d8 8, d9-d13 five d registers 40, s1-s3 12, and
    // subw adds 1028; both lines at 0x1022 count.
    EXPECT_EQ(g->frame_size, 36 + 64 + 8 + 40 + 12 + 1028);
    // bl into the middle of another function is a call site (unresolved);
    // bl inside g itself is not; b.n and bne.n to two_push are tail calls.
    ASSERT_EQ(g->call_sites.size(), 3u);
    // The sites are the bl to two_push+0x4, then the b.n and the bne.n, in text order; blx r3 adds
    // none.
    EXPECT_EQ(g->call_sites[0].target_name, "two_push+0x4");
    EXPECT_EQ(g->call_sites[0].callee, nullptr);
    // The b.n tail call is recorded at depth 0 with size 2, not at the depth of g's frame.
    EXPECT_EQ(g->call_sites[1].depth, 0);
    EXPECT_EQ(g->call_sites[1].size, 2);
    EXPECT_EQ(g->call_sites[2].callee, t);
    EXPECT_TRUE(g->has_unknown_call);
    EXPECT_EQ(g->code_size, 0x103au - 0x1018u);
    EXPECT_NE(out.find("callee two_push+0x4@00001010 of g is unknown, ignored"), std::string::npos);

    FuncInfo* p = db.FindByName("pcsave");
    // push {lr, pc} puts PC above LR, so PC is at offset 0 and LR at 4.
    EXPECT_EQ(p->lr_offset, 4);
    EXPECT_EQ(p->pc_offset, 0);
    EXPECT_EQ(p->code_size, 2u);  // last function: end of its last instruction

    // Callers, roots and lookups.
    EXPECT_EQ(t->callers.size(), 1u);
    // f is called by no function and is a root; g, called by f, is not.
    EXPECT_EQ(db.roots().count(f), 1u);
    EXPECT_EQ(db.roots().count(g), 0u);
    // t->callers has a single entry, while CallersOf(t) gives two, matching g's b.n and bne.n.
    auto callers = db.CallersOf(t);
    ASSERT_EQ(callers.size(), 2u);
    EXPECT_EQ(callers[0].first, g);
    // 0x1019 is g's start with the Thumb bit set, and it still finds g.
    EXPECT_EQ(db.FindByAddress(0x1019), g);
    // 0x1039 lies in g's 0x22 bytes; 0x103c is just past pcsave's two bytes, so no function
    // contains it.
    EXPECT_EQ(db.FindContaining(0x1018 + 0x21), g);
    EXPECT_EQ(db.FindContaining(0x103c), nullptr);
    const CallSite* site = nullptr;
    // 0x1009 is 0x1008, the address after the bl at 0x1004, with the Thumb bit: f and its site at
    // offset 4.
    EXPECT_EQ(db.FindReturnSite(0x1009, &site), f);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->offset, 4u);
    // 0x1006 is inside the bl and follows no call, so f is found and the site is set to null.
    EXPECT_EQ(db.FindReturnSite(0x1006, &site), f);
    EXPECT_EQ(site, nullptr);
}

TEST(FunctionDb, LabelsAndLoopsOnTheM4fFixture) {
    FunctionDb db;
    bool ok = false;
    capture_stdout([&] { ok = db.LoadApp(fixture("m4f_O1.elf"), false, false); });
    ASSERT_TRUE(ok);
    // The labels inside copy_words start no functions; its frame is its
    // push of three registers and 16 bytes, and its own loop is no call.
    EXPECT_EQ(db.FindByName("copy_loop"), nullptr);
    EXPECT_EQ(db.FindByName("copy_done"), nullptr);
    FuncInfo* copy = db.FindByName("copy_words");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->frame_size, 12 + 16);
    EXPECT_TRUE(copy->call_sites.empty());
    EXPECT_FALSE(copy->has_unknown_call);
    // A call to the label lands in the function that holds it.
    FuncInfo* entry = db.FindByName("copy_entry");
    ASSERT_EQ(entry->call_sites.size(), 1u);
    EXPECT_EQ(entry->call_sites[0].target_name, "copy_loop");
    EXPECT_EQ(entry->call_sites[0].callee, copy);
    EXPECT_FALSE(entry->has_unknown_call);
    EXPECT_EQ(db.CallersOf(copy).size(), 2u);  // fpu_main and copy_entry

    // The endless wait branches to its own start: a loop, so it is a root
    // without recursion.
    FuncInfo* wait = db.FindByName("wait_forever");
    EXPECT_TRUE(wait->call_sites.empty());
    EXPECT_EQ(db.roots().count(wait), 1u);
    // Recursion flags and totals are read only after AnalyzeStack.
    capture_stdout([&] { db.AnalyzeStack(); });
    EXPECT_FALSE(wait->recursion);
    // The call site's depth of 8 in copy_entry plus copy_words' 28, which calls nothing.
    EXPECT_EQ(entry->total_stack, 8u + 28u);
}

TEST(FunctionDb, TargetsNamedByDataOrLabelsResolveByRange) {
    // Symbol table lines as the disassembler prints them.
    const char* symbols =
        "00001000 g     F .text\t00000020 f\n"
        "00001010 g     O .text\t00000008 table\n"
        "00001018 l       .text\t00000000 tail\n"
        "00001020 g     F .text\t00000010 g\n"
        "00001030 g     F .text\t00000010 h\n"
        "00001030 g       .text\t00000000 h_alias\n"
        "00001000 l    d  .text\t00000000 .text\n"
        "00000000 l    df *ABS*\t00000000 x.c\n"
        "00001000 l       .text\t00000000 $t\n"
        "20000000 g     O RW_IRAM1\t00000004 .hidden lldEnv\n";
    FunctionDb db;
    // F marks a function with its size and O a data object; tail and h_alias carry neither.
    db.NoteSymbolKinds(symbols);
    std::string out = capture_stdout([&] {
        db.LoadDisassemblyText(
            "00001000 <f>:\n"
            "    1000:\tb500      \tpush\t{lr}\n"
            "00001010 <table>:\n"
            "    1010:\t0001 0000 \t.word\t0x00000001\n"
            "00001018 <tail>:\n"
            "    1018:\tb082      \tsub\tsp, #8\n"
            "    101a:\td1f1      \tbne.n\t1000 <f>\n"
            "00001020 <g>:\n"
            "    1020:\tb500      \tpush\t{lr}\n"
            "    1022:\tf7ff fff0 \tbl\t1014 <table+0x4>\n"
            "    1026:\tf7ff fff0 \tbl\t1018 <tail>\n"
            "    102a:\tf7ff fff0 \tbl\t1004 <f+0x4>\n"
            "00001030 <h_alias>:\n"
            "    1030:\t4770      \tbx\tlr\n",
            false);
    });
    // table and tail are no functions: their lines belong to f.
    ASSERT_EQ(db.functions().size(), 3u);
    // push {lr} gives 4, plus the sub sp, #8 under the tail header: 12.
    FuncInfo* f = db.FindByName("f");
    EXPECT_EQ(f->frame_size, 12);
    EXPECT_TRUE(f->call_sites.empty());  // the loop back to its start
    FuncInfo* g = db.FindByName("g");
    ASSERT_EQ(g->call_sites.size(), 3u);
    // table+0x4 (0x1014) and tail (0x1018) lie inside f's symbol range, 0x1000 plus 0x20, so both
    // resolve to f.
    EXPECT_EQ(g->call_sites[0].callee, f);
    EXPECT_EQ(g->call_sites[1].callee, f);
    // Into the middle of a function named by the function itself: unknown, as before.
    EXPECT_EQ(g->call_sites[2].callee, nullptr);
    EXPECT_NE(out.find("callee f+0x4@00001004 of g is unknown, ignored"), std::string::npos);
    // Where a function starts too, the header is that function whatever it is called.
    EXPECT_NE(db.FindByName("h_alias"), nullptr);

    // The .hidden marker is dropped from the name, and O gives a symbol that is no function.
    auto kind = parse_symbol_kind("20000004 g     O *ABS*\t00000020 .hidden lldEnv\n");
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->name, "lldEnv");
    EXPECT_FALSE(kind->function);
    // A function symbol's odd address loses its low bit, 0x02040011 becoming 0x02040010; the size
    // field reads as hex, 0x22.
    EXPECT_EQ(parse_symbol_kind("02040011 g     F .text\t00000022 middle")->address, 0x02040010u);
    EXPECT_EQ(parse_symbol_kind("02040011 g     F .text\t00000022 middle")->size, 0x22u);
    // The table's heading and an undefined (*UND*) symbol give no kind.
    EXPECT_FALSE(parse_symbol_kind("SYMBOL TABLE:\n"));
    EXPECT_FALSE(parse_symbol_kind("00000000         *UND*\t00000000 _start\n"));
}

TEST(FunctionDb, UntypedRoutinesOutsideEveryFunctionStayFunctions) {
    // Hand-written code whose entry symbol carries no function type: outside
    // every function's range it is a routine of its own, not a label of the
    // function before it.
    const char* symbols =
        "00001000 g     F .text\t00000004 f\n"
        "00001004 g       .text\t00000000 stub\n"
        "00001010 g     F .text\t00000008 g\n";
    FunctionDb db;
    db.NoteSymbolKinds(symbols);
    capture_stdout([&] {
        db.LoadDisassemblyText(
            "00001000 <f>:\n"
            "    1000:\tb500      \tpush\t{lr}\n"
            "    1002:\tbd00      \tpop\t{pc}\n"
            "00001004 <stub>:\n"
            "    1004:\tb5f0      \tpush\t{r4, r5, r6, r7, lr}\n"
            "    1006:\tb090      \tsub\tsp, #64\n"
            "    1008:\tbdf0      \tpop\t{r4, r5, r6, r7, pc}\n"
            "00001010 <g>:\n"
            "    1010:\tb500      \tpush\t{lr}\n"
            "    1012:\tf7ff fff7 \tbl\t1004 <stub>\n"
            "    1016:\tbd00      \tpop\t{pc}\n",
            false);
    });
    FuncInfo* stub = db.FindByName("stub");
    ASSERT_NE(stub, nullptr);
    // stub starts at 0x1004, just past f's four bytes, so it stays a function: five registers make
    // 20, plus sub sp, #64.
    EXPECT_EQ(stub->frame_size, 20 + 64);
    EXPECT_EQ(db.FindByName("f")->frame_size, 4);
    ASSERT_EQ(db.FindByName("g")->call_sites.size(), 1u);
    // The call resolves to stub itself rather than to the function before it.
    EXPECT_EQ(db.FindByName("g")->call_sites[0].callee, stub);
}

TEST(FunctionDb, ImpossibleFramesAreReportedNotWrapped) {
    FunctionDb db;
    std::string out = capture_stdout([&] {
        db.LoadDisassemblyText(
            "00001000 <huge>:\n"
            "    1000:\tb500      \tpush\t{lr}\n"
            "    1002:\tf1ad 4d70 \tsub.w\tsp, sp, #4026531840\t@ 0xf0000000\n"
            "    1006:\tf1ad 4d70 \tsub.w\tsp, sp, #4026531840\t@ 0xf0000000\n"
            "    100a:\tf1ad 4d70 \tsub.w\tsp, sp, #4026531840\t@ 0xf0000000\n"
            "    100e:\tf7ff fff0 \tbl\t1010 <leaf>\n"
            "00001010 <leaf>:\n"
            "    1010:\tb082      \tsub\tsp, #8\n",
            false);
        db.AnalyzeStack();
    });
    FuncInfo* huge = db.FindByName("huge");
    // 4 for push {lr} plus three times 0xf0000000, computed in 64 bits, makes 12079595524.
    const int64_t frame = 4 + 3 * 4026531840LL;
    EXPECT_EQ(huge->frame_size, frame);
    EXPECT_EQ(huge->call_sites[0].depth, frame);
    EXPECT_EQ(huge->total_stack, static_cast<uint64_t>(frame) + 8);
    // Beyond the 32-bit address space after the second subtraction; said once.
    EXPECT_NE(out.find("func huge has an impossible stack frame of 8053063684 bytes"), std::string::npos) << out;
    // The third subtraction brings no further warning with the final figure.
    EXPECT_EQ(out.find("impossible stack frame of 12079595524"), std::string::npos);
    std::string report = capture_stdout([&] { db.ReportTop(1); });
    // The total, the frame plus the leaf's 8, is printed between the red-bold escape codes, and
    // the frame follows in parentheses.
    EXPECT_NE(report.find("total \033[31;1m12079595532\033[0m bytes"), std::string::npos) << report;
    EXPECT_NE(report.find(" (12079595524) ("), std::string::npos) << report;

    // The compact bundle format keeps such figures.
    TempDir dir;
    // The bundle is read back with LoadDisassemblyText, so the 64-bit frame and depth must survive
    // that loader.
    ASSERT_TRUE(db.WriteToolFormat(dir / "b.asm"));
    FunctionDb back;
    load_text(back, read_file(dir / "b.asm"));
    EXPECT_EQ(back.FindByName("huge")->frame_size, frame);
    EXPECT_EQ(back.FindByName("huge")->call_sites[0].depth, frame);
}

TEST(FunctionDb, RegisterListsBeyondTheCoreAreNotRead) {
    // Damaged or hand-edited lines: each is left out with a warning naming its
    // function, and the lines after it are read as usual.
    FunctionDb db;
    std::string out = capture_stdout([&] {
        db.LoadDisassemblyText(
            "00001000 <damaged>:\n"
            "    1000:\tb500      \tpush\t{r4-r99999999}\n"
            "    1002:\tb500      \tpush\t{r4, r99, lr}\n"
            "    1004:\te92d 4ff0 \tstmdb\tsp!, {r4, r5, r4-r999999999999999999999999}\n"
            "    1008:\ted2d 8a10 \tvpush\t{s16-s32}\n"
            "    100c:\tb510      \tpush\t{r4, lr}\n"
            "    100e:\tf000 f800 \tbl\t1020 <callee>\n"
            "00001020 <callee>:\n"
            "    1020:\tb500      \tpush\t{lr}\n",
            false);
    });
    const FuncInfo* f = db.FindByName("damaged");
    ASSERT_NE(f, nullptr);
    // Only push {r4, lr} counts, 8 bytes with LR at offset 0; the four damaged lines add nothing.
    EXPECT_EQ(f->frame_size, 8);
    EXPECT_EQ(f->lr_offset, 0);
    ASSERT_EQ(f->call_sites.size(), 1u);
    EXPECT_EQ(f->call_sites[0].depth, 8);
    // Each warning must match exactly, colour codes, backquotes and trailing newline included.
    for (const char* reg : {"r4-r99999999", "r99", "r4-r999999999999999999999999", "s16-s32"})
        EXPECT_NE(out.find("[\033[33;1mWARN\033[0m] func damaged saves `" + std::string(reg) +
                           "`, which is no register of the core: line ignored\n"),
                  std::string::npos)
            << reg << "\n"
            << out;
}

TEST(FunctionDb, FramesBeyondAnyNumberStopAtTheLargestDepth) {
    // Numbers past the 64-bit range in the text, and a chain of such frames:
    // every depth and total stays at the largest value instead of wrapping.
    FunctionDb db;
    capture_stdout([&] {
        db.LoadDisassemblyText(
            "00001000 <top>:\n"
            "    1000:\tb082      \tsub\tsp, #99999999999999999999999\n"
            "    1002:\tf7ff fff0 \tbl\t1010 <mid>\n"
            "00001010 <mid>:\n"
            "    1010:\tb082      \tsub\tsp, #99999999999999999999999\n"
            "    1012:\tb082      \tsub\tsp, #99999999999999999999999\n"
            "    1014:\tb500      \tpush\t{lr}\n"
            "    1016:\tf7ff fff0 \tbl\t1020 <leaf>\n"
            "00001020 <leaf>:\n"
            "    1020:\tb082      \tsub\tsp, #99999999999999999999999\n",
            false);
        db.AnalyzeStack();
    });
    const int64_t most = std::numeric_limits<int64_t>::max();
    // Two saturated subtractions and a 4-byte push stay at the int64_t maximum.
    EXPECT_EQ(db.FindByName("mid")->frame_size, most);
    EXPECT_EQ(db.FindByName("mid")->call_sites[0].depth, most);
    // The call depth in mid, the maximum, plus leaf's total, the maximum: 2 * (2^63 - 1) = 2^64 -
    // 2, which still fits a uint64_t.
    EXPECT_EQ(db.FindByName("mid")->total_stack, 2 * static_cast<uint64_t>(most));
    // top's depth, the maximum, plus mid's 2^64 - 2 passes the uint64_t range, so the total stops
    // at its largest value.
    EXPECT_EQ(db.FindByName("top")->total_stack, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(db.FindByName("top")->deepest_callee, db.FindByName("mid"));
}

TEST(FunctionDb, DuplicateHeaderIsIgnoredWithItsBody) {
    FunctionDb db;
    std::string out = capture_stdout([&] {
        db.LoadDisassemblyText(
            "00002000 <a>:\n"
            "    2000:\tb510      \tpush\t{r4, lr}\n"
            "00002000 <a_alias>:\n"
            "    2002:\tb082      \tsub\tsp, #8\n"
            "    2004:\tf000 f800 \tbl\t2008 <b>\n"
            "00002008 <b>:\n"
            "    2008:\t4770      \tbx\tlr\n",
            false);
    });
    // a_alias has a's address, 0x2000, so its header and every line up to the next header are
    // dropped.
    EXPECT_NE(out.find("a_alias redefined. ignored."), std::string::npos);
    EXPECT_EQ(db.functions().size(), 2u);
    // 8 is push {r4, lr} alone; the sub sp, #8 and the bl under a_alias are not added to a.
    EXPECT_EQ(db.FindByName("a")->frame_size, 8);
    EXPECT_TRUE(db.FindByName("a")->call_sites.empty());
    EXPECT_EQ(db.FindByName("a_alias"), nullptr);
}

TEST(FunctionDb, PlatformApiCallsWithoutBundleOnlyCount) {
    FunctionDb db;
    std::string out = capture_stdout([&] {
        db.LoadDisassemblyText(
            "00003000 <main>:\n"
            "    3000:\tb508      \tpush\t{r3, lr}\n"
            "    3002:\tf7fd fffd \tbl\t1000 <gap_disconnect>\n"
            "    3006:\tf7fd fffb \tbl\t1000 <kv_put+0x4>\n"
            "    300a:\tf7fd fff9 \tbl\t1000 <?hidden>\n"
            "    300e:\tf7fd fff7 \tbl\t1000 <memcpy>\n",
            false);
    });
    // Two of the bl targets count as unresolved platform calls, and neither gap_disconnect nor the
    // ?hidden target gets an unknown-callee line.
    EXPECT_EQ(db.unresolved_platform_calls, 2);
    EXPECT_EQ(out.find("gap_disconnect@"), std::string::npos);
    EXPECT_EQ(out.find("hidden@"), std::string::npos);
    EXPECT_NE(out.find("callee memcpy@00001000 of main is unknown, ignored"), std::string::npos);
    EXPECT_TRUE(db.FindByName("main")->has_unknown_call);
}

TEST(FunctionDb, ClearNameFindsHashedFunction) {
    FunctionDb db;
    // The header carries the hashed form of the name that the lookup below uses in clear.
    load_text(db, "00004000 <" + name_key("lldTaskSchler") + ">:\n    4000:\t4770      \tbx\tlr\n");
    FuncInfo* f = db.FindByName("lldTaskSchler");
    ASSERT_NE(f, nullptr);
    // A function found through its hash is anonymous and displays as "...".
    EXPECT_TRUE(f->IsAnonymous());
    EXPECT_EQ(f->DisplayName(), "...");
}

TEST(FunctionDb, SavedLrReadsTheStackOrNothing) {
    mem().Reset();
    FunctionDb db;
    load_text(db,
              "00005000 <noframe>:\n    5000:\t4770      \tbx\tlr\n"
              "00005002 <framed>:\n    5002:\tb580      \tpush\t{r7, lr}\n    5004:\tb082      \tsub\tsp, #8\n");
    // noframe has no saved LR, and the 0 comes back though no region maps 0x12345678 after Reset.
    EXPECT_EQ(db.FindByName("noframe")->SavedLr(0x12345678, -1), 0u);  // no memory touched
    FuncInfo* f = db.FindByName("framed");
    // framed has to read memory, and before AddRegion no region holds 0x2000000c.
    EXPECT_THROW(f->SavedLr(0x20000000, -1), MemAccessException);
    mem().AddRegion(0x20000000, 0x100);
    // frame 16, LR pushed first (offset 0): at SP + 16 - 0 - 4.
    uint8_t word[4] = {0x55, 0x10, 0x04, 0x02};
    mem().Write(0x2000000c, word, 4);
    // Bytes 55 10 04 02 read little-endian as 0x02041055; with -1 the whole frame of 16 is used:
    // 0x20000000 + 16 - 0 - 4 = 0x2000000c.
    EXPECT_EQ(f->SavedLr(0x20000000, -1), 0x02041055u);
    // Passing 12 as the depth from SP 0x20000004 reaches the same word: 0x20000004 + 12 - 0 - 4.
    EXPECT_EQ(f->SavedLr(0x20000004, 12), 0x02041055u);
    mem().Reset();
}

TEST(FunctionDb, EveryInstructionTakesItsPlaceAndEveryRegisterCallReturns) {
    // Instructions of forms the frame analysis does not read (two suffixes, a
    // digit in the name) still lie where a PC may stand; a call through any
    // register, named r0-r12 or by its alias, returns after it.
    FunctionDb db;
    load_text(db,
              "00002000 <fpu>:\n"
              "    2000:\tb510      \tpush\t{r4, lr}\n"
              "    2002:\teeb8 7ac7 \tvcvt.f32.s32\ts14, s14\n"
              "    2006:\tfa2f f080 \tsxtb16\tr0, r0\n"
              "    200a:\t47e0      \tblx\tip\n"
              "    200c:\t47d0      \tblx\tsl\n"
              "    200e:\t4798      \tblx\tr3\n"
              "    2010:\tbd10      \tpop\t{r4, pc}\n"
              "    2012:\tbf00      \tnop\n"
              "    2014:\t20000000 \t.word\t0x20000000\n"
              "00002018 <through_ip>:\n"
              "    2018:\tb510      \tpush\t{r4, lr}\n"
              "    201a:\t47e0      \tblx\tip\n"
              "    201c:\tbd10      \tpop\t{r4, pc}\n");
    const FuncInfo* f = db.FindByName("fpu");
    ASSERT_NE(f, nullptr);
    // vcvt.f32.s32 and sxtb16 are four bytes at 0x2002 and 0x2006; their second halfwords, 0x2004
    // and 0x2008, start no instruction, and neither does the data word at 0x2014.
    for (uint32_t at : {0x2002u, 0x2006u, 0x200au, 0x2012u})
        EXPECT_TRUE(f->IsInstructionAt(at, false)) << std::hex << at;
    for (uint32_t at : {0x2004u, 0x2008u, 0x2014u}) EXPECT_FALSE(f->IsInstructionAt(at, false)) << std::hex << at;
    // With within, 0x2005 inside vcvt counts; 0x2016 lies inside the data word and does not.
    EXPECT_TRUE(f->IsInstructionAt(0x2005, true));
    EXPECT_FALSE(f->IsInstructionAt(0x2016, true));  // a data word
    // These are the return addresses after blx ip, blx sl and blx r3, with the Thumb bit; 0x2012
    // follows the pop and no call.
    for (uint32_t at : {0x200cu, 0x200eu, 0x2010u}) EXPECT_TRUE(f->MayReturnIndirectly(at | 1)) << std::hex << at;
    EXPECT_FALSE(f->MayReturnIndirectly(0x2012 | 1));
    // Only calls through r0-r15 count as unknown calls, as before.
    EXPECT_TRUE(f->has_unknown_call);
    const FuncInfo* ip = db.FindByName("through_ip");
    ASSERT_NE(ip, nullptr);
    EXPECT_FALSE(ip->has_unknown_call);
    // The call through ip still returns at 0x201c, given as 0x201d with the Thumb bit.
    EXPECT_TRUE(ip->MayReturnIndirectly(0x201d));
}

TEST(FunctionDb, LongLinesArriveInPieces) {
    FunctionDb db;
    // 1500 characters make the header line long enough to arrive in pieces.
    std::string name(1500, 'n');
    load_text(db, "00006000 <" + name + ">:\n    6000:\tb500      \tpush\t{lr}\n"
                  "00006010 <after>:\n    6010:\tb500      \tpush\t{lr}\n");
    // The header piece has no closing ">:", so no function starts there; the
    // next short header is read as usual.
    ASSERT_EQ(db.functions().size(), 1u);
    EXPECT_EQ(db.functions()[0]->name, "after");
    EXPECT_EQ(db.FindByName(name), nullptr);
}

TEST(FunctionDb, MissingDisassemblerOrBadFileIsAFailure) {
    FunctionDb db;
    // A C source is no ELF, so the disassembler exits with an error and LoadApp returns false.
    std::string out = capture_stdout([&] { EXPECT_FALSE(db.LoadApp(source_fixture("app.c"), false, false)); });
    EXPECT_NE(out.find("`arm-none-eabi-objdump` failed with exit status"), std::string::npos);
}
