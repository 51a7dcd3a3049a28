// The Bluetooth API thread-safety audit.
#include <gtest/gtest.h>

#include "api_names.h"
#include "audit.h"
#include "function_db.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

// Prefix of the tool's warning lines, including its terminal color codes.
const char kWarn[] = "[\033[33;1mWARN\033[0m] ";
const char kOk[] = "[\033[32;1m OK \033[0m] no violation of Bluetooth thread confinement has been found.\n";

// Runs the audit command on the test bundle and application, with any extra arguments appended.
RunResult audit(std::vector<std::string> extra) {
    std::vector<std::string> args = {"bt-api-thread-safety", "-bundle", "BirchE", "typical", "v2.1.0", "-app",
                                     "app_O2.elf"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_elfscope(args, fixture(""));
}

// Builds the warning block expected for one entry: one tab-bulleted line per API, then a blank
// line; violation("f", {"x"}) ends in ":\n\t* x\n\n".
std::string violation(const std::string& entry, const std::vector<std::string>& apis) {
    std::string text = std::string(kWarn) + "`" + entry +
                       "` is calling Bluetooth stack API, check if it is in ISR or other threads:\n";
    for (const std::string& a : apis) text += "\t* " + a + "\n";
    return text + "\n";
}

}  // namespace

TEST(ApiNames, SetSizesAndFamilies) {
    EXPECT_EQ(platform_api_names().size(), 425u);
    const auto& confined = thread_confined_api_names();
    EXPECT_EQ(confined.size(), 195u);
    std::map<std::string, int> families;
    // The nine prefix counts below add up to 195, so every confined name falls in exactly one
    // family.
    for (const char* p : {"att_", "btstack_", "gap_", "gatt_client_", "hci_", "kv_", "l2cap_", "le_device_db_", "sm_"})
        for (const std::string& n : confined) families[p] += n.rfind(p, 0) == 0;
    EXPECT_EQ(families["att_"], 18);
    EXPECT_EQ(families["btstack_"], 5);
    EXPECT_EQ(families["gap_"], 73);
    EXPECT_EQ(families["gatt_client_"], 34);
    EXPECT_EQ(families["hci_"], 3);
    EXPECT_EQ(families["kv_"], 10);
    EXPECT_EQ(families["l2cap_"], 17);
    EXPECT_EQ(families["le_device_db_"], 8);
    EXPECT_EQ(families["sm_"], 27);
    EXPECT_EQ(confined.count("gap_disconnect2"), 0u);
    EXPECT_EQ(platform_api_names().count("prvTaskExitError"), 1u);
}

TEST(AuditCommand, TimerCallbackAndAppMainAreFlagged) {
    RunResult r = audit({});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Concatenating both blocks also checks that the app_main block comes directly before the
    // my_timer_cb block.
    std::string expected = violation("app_main", {"gap_set_adv_set_random_addr", "l2cap_can_send_packet_now"}) +
                           violation("my_timer_cb", {"att_server_notify"});
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("kv_put"), std::string::npos);         // app_main's kv_ calls are allowed
    EXPECT_EQ(r.out.find("user_packet_handler"), std::string::npos);
    EXPECT_EQ(r.out.find("gap_disconnect"), std::string::npos);  // reached only inside the platform
    // With violations present, the success line must not appear.
    EXPECT_EQ(r.out.find(" OK "), std::string::npos);
}

TEST(AuditCommand, DeclaredCallbacksSuppressReports) {
    // Declaring all three reported functions as callbacks silences every report.
    RunResult r = audit({"-bt_cb", "app_main", "my_timer_cb", "user_packet_handler"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find(kOk), std::string::npos);
    EXPECT_EQ(r.out.find("is calling Bluetooth stack API"), std::string::npos);

    // An unknown name is warned about and skipped; user_packet_handler, now undeclared, is
    // reported.
    r = audit({"-bt_cb", "my_timer_cb", "no_such_cb"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find(std::string(kWarn) + "can't find callback function `no_such_cb`, ignore\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(violation("user_packet_handler", {"gap_set_ext_adv_enable"})), std::string::npos) << r.out;

    // The flag with no names is a usage error with exit code 255.
    r = audit({"-bt_cb"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.out.find("-bt_cb must provide at least 1 function name\nUsage of bt-api-thread-safety:"),
              std::string::npos);
}

TEST(AuditCommand, BundleIsRequired) {
    // Without -bundle the command fails with exit code 255.
    RunResult r = run_elfscope({"bt-api-thread-safety", "-app", "app_O2.elf"}, fixture(""));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.out.find("-bundle param is missing or incorrect"), std::string::npos);
}

TEST(AuditWalk, CyclesThroughNamedFunctionsAreReportedOthersStillWalked) {
    // api <- a <-> b (named cycle); api <- c <- root; api <- #h <-> #k (hidden cycle) <- top
    FunctionDb db;
    // Captures the loader's output so it stays out of the test log.
    capture_stdout([&] {
        db.LoadDisassemblyText(
            "00001000 <gap_disconnect>:\n    1000:\t4770      \tbx\tlr\n"
            "00001010 <a>:\n    1010:\tf000 f800 \tbl\t1000 <gap_disconnect>\n"
            "    1014:\tf000 f800 \tbl\t1020 <b>\n"
            "00001020 <b>:\n    1020:\tf000 f800 \tbl\t1010 <a>\n"
            "00001030 <c>:\n    1030:\tf000 f800 \tbl\t1000 <gap_disconnect>\n"
            "00001040 <root>:\n    1040:\tf000 f800 \tbl\t1030 <c>\n"
            "00001050 <#h>:\n    1050:\tf000 f800 \tbl\t1000 <gap_disconnect>\n"
            "    1054:\tf000 f800 \tbl\t1060 <#k>\n"
            "00001060 <#k>:\n    1060:\tf000 f800 \tbl\t1050 <#h>\n"
            "00001070 <top>:\n    1070:\tf000 f800 \tbl\t1060 <#k>\n",
            false);
    });
    FuncSet entries;
    std::string out = capture_stdout([&] { audit_api_callers(db, "gap_disconnect", entries); });
    // The named cycle a <-> b is reported as an error and yields no entry.
    EXPECT_EQ(out, "[\033[31;1mERR \033[0m] recursion usage of `gap_disconnect` detected, `a\n");
    std::vector<std::string> names;
    for (FuncInfo* f : entries) names.push_back(f->name);
    // The cycle through the #-named functions is still walked up to top, so exactly root and top
    // are entries.
    EXPECT_EQ(names, (std::vector<std::string>{"root", "top"}));

    std::vector<FuncInfo*> path;
    FuncSet more;
    // From a the walk finds the cycle, returns false and leaves path empty; from #h it succeeds.
    EXPECT_FALSE(collect_roots(db.FindByName("a"), more, path));
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(collect_roots(db.FindByName("#h"), more, path));
}

TEST(AuditWalk, SharedCallersAreWalkedOnceAndGiveTheSameEntries) {
    // A ladder of diamonds: walking every path would take 2^40 steps.
    std::string text = "00001000 <gap_disconnect>:\n    1000:\t4770      \tbx\tlr\n";
    char buf[160];
    uint32_t a = 0x2000;
    std::vector<uint32_t> level = {0x1000};
    std::vector<std::string> level_names = {"gap_disconnect"};
    // Each of the 40 levels has two functions that both call both functions of the level below.
    for (int i = 0; i < 40; ++i) {
        std::vector<uint32_t> next;
        std::vector<std::string> next_names;
        for (int j = 0; j < 2; ++j) {
            std::string name = "n" + std::to_string(i) + "_" + std::to_string(j);
            std::snprintf(buf, sizeof buf, "%08x <%s>:\n", a, name.c_str());
            text += buf;
            for (size_t k = 0; k < level.size(); ++k) {
                // One bl per callee, 4 bytes apart from the function start.
                std::snprintf(buf, sizeof buf, "%8x:\tf000 f800 \tbl\t%x <%s>\n", a + 4 * static_cast<uint32_t>(k),
                              level[k], level_names[k].c_str());
                text += buf;
            }
            next.push_back(a);
            next_names.push_back(name);
            // 0x10 per function leaves room for its two 4-byte calls.
            a += 0x10;
        }
        level = next;
        level_names = next_names;
    }
    FunctionDb db;
    capture_stdout([&] { db.LoadDisassemblyText(text, false); });
    FuncSet entries;
    audit_api_callers(db, "gap_disconnect", entries);
    // Only the two functions of the top level call nobody's callers, so they are the only entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ((*entries.begin())->name, "n39_0");
}

TEST(AuditWalk, VeryLongCallerChainsDoNotExhaustTheStack) {
    // A single chain c0 -> c1 -> ... -> c59999 -> gap_disconnect, far deeper than a recursive walk
    // could go.
    const int n = 60000;
    std::string text = "00001000 <gap_disconnect>:\n    1000:\t4770      \tbx\tlr\n";
    char line[128];
    for (int i = 0; i < n; ++i) {
        // 8 bytes per function: its label and one call.
        uint32_t a = 0x10000 + 8u * static_cast<uint32_t>(i);
        // Each function calls the next one; the last calls the API.
        if (i + 1 < n)
            std::snprintf(line, sizeof line, "%08x <c%d>:\n%8x:\tf000 f800 \tbl\t%x <c%d>\n", a, i, a, a + 8, i + 1);
        else
            std::snprintf(line, sizeof line, "%08x <c%d>:\n%8x:\tf000 f800 \tbl\t1000 <gap_disconnect>\n", a, i, a);
        text += line;
    }
    FunctionDb db;
    capture_stdout([&] { db.LoadDisassemblyText(text, false); });
    FuncSet entries;
    audit_api_callers(db, "gap_disconnect", entries);
    ASSERT_EQ(entries.size(), 1u);
    // c0 has no callers, so it is the only entry.
    EXPECT_EQ((*entries.begin())->name, "c0");
}
