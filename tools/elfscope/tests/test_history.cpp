// history and bt-isr-history: the link layer of the RTOS firmware run in
// QEMU, and hand-built schedulers of all three layouts.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>

#include "dump_builder.h"
#include "function_db.h"
#include "history.h"
#include "mem.h"
#include "name_key.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

// Both subcommands run on one dump, so the activity table and the message ring come from the same
// moment of the firmware run.
TEST(HistoryQemu, ActivitiesLatestFirstAndTheMessageRing) {
    // The bundle, database and dump arguments are shared, and the subcommand name stays at
    // args[0], so the second run only has to swap that one word.
    std::vector<std::string> common = {"-bundle", "BirchE", "typical", "v3.0.0", "-db", fixture("firmware/rtos.db"),
                                       "-dump", fixture("firmware/birche/dump.txt")};
    std::vector<std::string> args = {"history"};
    args.insert(args.end(), common.begin(), common.end());
    RunResult r = run_elfscope(args);
    EXPECT_EQ(r.exit_code, 0);
    std::string out = plain(r.out);
    EXPECT_NE(out.find("[ OK ] integrity check\ncurrent task     : @"), std::string::npos) << out;
    EXPECT_NE(out.find("current timer (T): 1011250us (~1011.250000ms) (~1.011s) (~0:0:1.011)\n"
                       "current time     : 1011400us (~1011.400ms) (~1.011s) (~0:0:1.011)\n"),
              std::string::npos)
        << out;
    // Rows count up from the latest activity; times fall row by row.
    std::istringstream in(out);
    std::string line;
    std::vector<long long> times;
    std::vector<std::string> kinds;
    int current = 0;
    while (std::getline(in, line)) {
        // Only table rows are kept: those that start with the box bar and carry a " T+" time cell.
        // Headers, separators and status lines are skipped.
        if (line.rfind("│", 0) != 0 || line.find(" T+") == std::string::npos) continue;
        size_t t = line.find(" T+");
        // stoll reads the digits after "T+" and stops at the first non-digit, so the padding and
        // the bar that follow are ignored.
        times.push_back(std::stoll(line.substr(t + 3)));
        // "│" is three bytes in UTF-8. Searching from byte 3 skips the leading bar and finds the
        // bar before the Task column, and +4 steps over that bar and its space. 20 is the width of
        // the Task column.
        kinds.push_back(line.substr(line.find("│ ", 3) + 4, 20));
        // The bool adds 0 or 1, so this counts the rows marked as current.
        current += line.find("<- current") != std::string::npos;
    }
    ASSERT_GE(times.size(), 5u) << out;
    // Each row's time may be no later than the one above it, so one row placed out of order fails
    // here.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i - 1], times[i]) << out;
    EXPECT_EQ(current, 1);
    EXPECT_NE(out.find("│  0 │ "), std::string::npos);
    // The trailing space makes each kind match a whole Task cell rather than the prefix of a
    // longer name.
    for (const char* kind : {"CONN", "SCAN", "Legacy_ADV"})
        EXPECT_NE(out.find(std::string("│ ") + kind + " "), std::string::npos) << kind;

    args[0] = "bt-isr-history";
    r = run_elfscope(args);
    EXPECT_EQ(r.exit_code, 0);
    out = plain(r.out);
    EXPECT_NE(out.find("[INFO] write = "), std::string::npos) << out;
    EXPECT_NE(out.find(" 0: @"), std::string::npos);
    // Each entry's header line is followed by its field line, so each check ties a pair of
    // endpoints to the first field of that same entry.
    EXPECT_NE(out.find(" LLD(#3)->LLC(#7)\n40, "), std::string::npos) << out;
    EXPECT_NE(out.find(" LLD(#5)->LLM(#1)\n5a, "), std::string::npos) << out;
}

namespace {

// Twelve task records at 0x20002000: two past ones in the pool (the first is
// current), two future ones active, eight free.
class HandBuiltHistory : public testing::Test {
protected:
    // The tests call SetUp again inside their loops, so every case starts from empty memory.
    // Precision and float format are reset because format_duration leaves its precision in force
    // on the stream (see Durations), which would otherwise change the output of later cases.
    void SetUp() override {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        opts.ll_count_a = 1;
        opts.ll_count_b = 1;
        std::cout.precision(6);
        std::cout.unsetf(std::ios::floatfield);
    }
    void TearDown() override { mem().Reset(); }

    // The declared size of the scheduler variable is what selects the layout. lldEnv holds an
    // 8-byte head and two 24-byte ring entries. Without lldUsTimerState, a layout that keeps no
    // timer of its own cannot be read. Some functions are named by name_key and others by plain
    // name, so both lookups are exercised. The exec values in the records are these addresses plus
    // one, as in Thumb function pointers.
    void LoadBundle(uint32_t scheduler_size, bool with_timer_state = true) {
        BundleBuilder b;
        b.variable("lldTaskSchler", 0x20001000, scheduler_size).variable("lldEnv", 0x20003000, 8 + 2 * 24);
        if (with_timer_state) b.variable("lldUsTimerState", 0x20001100, 128);
        b.function(name_key("llcTemporalTaskExec"), 0x10100, 0x20, 0, 8)
            .function(name_key("llcomTaskExecScan"), 0x10200, 0x20, 0, 8)
            .function("llmTaskExecLegacyAdv", 0x10300, 0x20, 0, 8)
            .function(name_key("vendor_exec"), 0x10400, 0x20, 0, 8)
            .function("my_exec", 0x10500, 0x20, 0, 8);
        db = std::make_unique<FunctionDb>();
        capture_stdout([&] { db->LoadDisassemblyText(b.Text(), true); });
    }

    // Lays out one 48-byte task record. The next pointer is at +0, tid at +4, the 64-bit time at
    // +8 and 800 at +24. tid+1 and tid+2 sit at +32 and +36, and exec at +40. row() derives the
    // same columns from tid. For example, index 3 lands at 0x20002000 + 144 = 0x20002090.
    void Record(int index, uint32_t next, uint32_t exec, int64_t time, uint32_t tid) {
        uint32_t at = 0x20002000 + 48 * static_cast<uint32_t>(index);
        d.u32(at, next).u32(at + 4, tid).i64(at + 8, time).u32(at + 24, 800).u32(at + 32, tid + 1);
        d.u32(at + 36, tid + 2).u32(at + 40, exec);
    }
    static uint32_t At(int index) { return 0x20002000 + 48 * static_cast<uint32_t>(index); }

    // The scheduler of a layout, with T = 2500 and the current time 2600.
    void Scheduler(const SchedulerLayout& layout) {
        uint32_t s = 0x20001000;
        // The active list starts at record 2 and links to record 3 (times 3000 and 5000). Pool and
        // current both point at record 0, which links to record 1 (1000 and 2000). Offset 16 holds
        // the current time.
        d.u32(s, At(2)).i64(s + 16, 2600).u32(s + layout.current, At(0)).u32(s + layout.pool, At(0));
        // The expected count is 2, the length of the active list. The free list starts at record
        // 4.
        d.u32(s + layout.free, At(4)).u16(s + layout.expected, 2);
        // When a layout has no timer field (offset 0), T is read from offset 16 of lldUsTimerState
        // instead.
        if (layout.timer != 0)
            d.i64(s + layout.timer, 2500);
        else
            d.i64(0x20001100 + 16, 2500);
        Record(0, At(1), 0x10101, 1000, 64);
        Record(1, 0, 0x10301, 2000, 257);
        Record(2, At(3), 0x10201, 3000, 514);
        Record(3, 0, 0x10101, 5000, 64);
        // Records 4 to 11 form a zeroed free chain, and record 11's next pointer of 0 ends it.
        for (int i = 4; i < 12; ++i) Record(i, i + 1 < 12 ? At(i + 1) : 0, 0, 0, 0);
    }

    std::string Run() {
        // The dump is loaded only here, so damage written after Scheduler() still reaches memory.
        d.Load();
        return plain(capture_stdout([&] { run_history(*db, opts); }));
    }

    std::unique_ptr<FunctionDb> db;
    Options opts;
    DumpBuilder d;
};

// Mirrors one report row. Params print as 8-digit hex of tid+1 and tid+2, the duration is always
// 800, and a row that is not current keeps a trailing space. For example, tid 64 gives 00000041
// and 00000042.
std::string row(int n, const char* kind, unsigned tid, long long time, uint32_t at, bool current = false) {
    char text[256];
    std::snprintf(text, sizeof text, "│%3d │ %-20s │ %12u │   %08x │   %08x │ %15s │ %10u │ %08x %s\n", n, kind, tid, tid + 1,
                  tid + 2, ("T+" + std::to_string(time)).c_str(), 800u, at, current ? "<- current" : "");
    return text;
}

}  // namespace

// All three layout sizes must give byte-identical reports. Rows run 5000, 3000, 2000, 1000, so
// future activities come above past ones, and the pool head At(0) is the row marked current.
TEST_F(HandBuiltHistory, ThreeSchedulerLayoutsGiveOneReport) {
    const std::string separator = "├────┼──────────────────────┼──────────────┼────────────┼────────────┼─────────────────┼────────────┤\n";
    std::string expected = "[ OK ] integrity check\n"
                           "current task     : @20002000 (CONN)\n"
                           "current timer (T): 2500us (~2.500000ms)\n"
                           "current time     : 2600us (~2.600000ms)\n"
                           "[....] BLE activities (history & future) in descending order:\n"
                           "┌────┬──────────────────────┬──────────────┬────────────┬────────────┬─────────────────┬────────────┐\n"
                           "│  # │ Task                 │ Tid          │    Param 1 │    Param 2 │            Time │  Duration  │\n" +
                           separator + row(0, "CONN", 64, 5000, At(3)) + separator + row(1, "SCAN", 514, 3000, At(2)) +
                           separator + row(2, "Legacy_ADV", 257, 2000, At(1)) + separator +
                           row(3, "CONN", 64, 1000, At(0), true) +
                           "└────┴──────────────────────┴──────────────┴────────────┴────────────┴─────────────────┴────────────┘\n"
                           "[ OK ] done\n";
    for (uint32_t size : {72u, 80u, 88u}) {
        // TEST_F runs SetUp once per test, so it is called again here and d is replaced; nothing
        // then carries over from the previous layout.
        SetUp();
        d = DumpBuilder();
        LoadBundle(size);
        Scheduler(*scheduler_layout(size));
        EXPECT_EQ(Run(), expected) << size;
    }
}

TEST_F(HandBuiltHistory, BrokenSchedulers) {
    // Each case damages a good layout-80 dump, then checks the start of the report and whether the
    // table is still printed.
    struct Case {
        const char* what;
        uint32_t size;
        bool timer_state;
        void (*damage)(DumpBuilder&);
        const char* text;
        bool table;
    } cases[] = {
        {"unknown layout", 76, true, [](DumpBuilder&) {}, "[ERR ] variable size (76) unrecognized.\n", false},
        {"no timer state", 72, false, [](DumpBuilder&) {}, "[ERR ] could not find an internal variable.\n", false},
        {"a task twice in the active list", 80, true, [](DumpBuilder& d) { d.u32(At(3), At(2)); },
         "[ERR ] error detected in `active`: task @20002060 occurred more than once\n", false},
        {"a task in two lists", 80, true, [](DumpBuilder& d) { d.u32(At(11), At(0)); },
         "[ERR ] error detected in `free`: task @20002000 occurred more than once\n", false},
        {"active count and order wrong", 80, true, [](DumpBuilder& d) { d.i64(At(3) + 8, 2900).u16(0x20001000 + 72, 3); },
         "[ERR ] task number mismatch: 2 found, but 3 is expected\n"
         "[ERR ] task @20002090 (CONN) time error: 2900 (previous 3000)\n",
         true},
        {"empty pool", 80, true, [](DumpBuilder& d) { d.u32(0x20001000, 0).u32(0x20001000 + 64, 0).u32(0x20001000 + 68, 0).u16(0x20001000 + 72, 0); },
         "[WARN] task pool size: 0\n", true},
    };
    // In the cases: pointing At(3) back to At(2) loops the active list. Linking the last free
    // record to At(0) puts the pool head in two lists. Time 2900 after 3000 breaks the descending
    // order, and count 3 disagrees with the 2 found. Zeroing the head, offsets 64, 68 and the
    // count empties the pool, and that only warns.
    for (const Case& c : cases) {
        SetUp();
        d = DumpBuilder();
        LoadBundle(c.size, c.timer_state);
        // Size 76 has no layout to dereference, so its dump is built with layout 80 while the
        // bundle still declares 76.
        Scheduler(*scheduler_layout(c.size == 76 ? 80 : c.size));
        c.damage(d);
        std::string out = Run();
        // Only the prefix is compared, so the table after the errors is left unpinned here.
        EXPECT_EQ(out.substr(0, std::string(c.text).size()), c.text) << c.what << "\n" << out;
        EXPECT_EQ(out.find("in descending order") != std::string::npos, c.table) << c.what << "\n" << out;
    }
}

TEST_F(HandBuiltHistory, TaskKindNames) {
    LoadBundle(80);
    struct Case {
        uint32_t exec;
        const char* kind;
    } cases[] = {
        {0x10101, "CONN"},                     // hashed name of the table
        {0x10301, "Legacy_ADV"},               // plain name of the table
        {0x10401, "ADV?"},                     // hashed name outside it
        {0x10501, "my_exec"},                  // plain name outside it
        {0x12345, "\033[31;1m ??\033[0m@00012345"},
    };
    for (const Case& c : cases) EXPECT_EQ(task_kind_name(*db, c.exec), c.kind);
}

TEST(Durations, FormatsAndTheLastingPrecision) {
    struct Case {
        int64_t us;
        const char* text;
    } cases[] = {
        {1000, "1000us"},
        {1500, "1500us (~1.500000ms)"},
        {-5000, "-5000us"},
        {3723500000, "3723500000us (~3723500.000000ms) (~3723.500s) (~1:2:3.500)"},
        {1500, "1500us (~1.500ms)"},  // the seconds above left three decimals in force
    };
    std::ostringstream out;
    for (const Case& c : cases) {
        // str("") clears the text but not the stream's format flags, which is what lets the
        // precision carry into the last case.
        out.str("");
        format_duration(out, c.us);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST_F(HandBuiltHistory, MessageRing) {
    LoadBundle(80);
    // The first ring entry starts at lldEnv+4 and the second at +0x1c, 24 bytes apart. The fields
    // print in order, the first in hex (0xabc as "abc").
    d.u32(0x20003004, 0x00030007).u32(0x20003008, 0x00001202).u32(0x2000300c, 0xabc).u32(0x20003010, 9);
    d.u8(0x20003014, 1).u8(0x20003015, 2).u16(0x20003016, 300).u16(0x20003018, 4);
    // 0x000000FF - 0xF6 is 9, which the report shows as Unknown(9).
    d.u32(0x2000301c, 0x00FF0001).u32(0x20003020, 0x000000FF - 0xF6);
    // The write index is at +0x34 and the read index at +0x36. Both slots are printed even though
    // only one has been written.
    d.u16(0x20003034, 1).u16(0x20003036, 0);
    d.Load();
    std::string out = plain(capture_stdout([&] { run_bt_isr_history(*db); }));
    EXPECT_EQ(out,
              "[INFO] write = 1, read = 0\n"
              " 0: @20003004 LLCOM(#7)->LLD(#18)\nabc, 9, 1, 2, 300, 4\n\n"
              " 1: @2000301c NONE(#1)->Unknown(9)(#0)\n0, 0, 0, 0, 0, 0\n\n");
}
