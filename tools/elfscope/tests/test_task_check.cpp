// check-task, check-host-queue and check-os-timer: dumps of the RTOS firmware
// run in QEMU, and hand-built lists, queues and timers for the edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "dump_builder.h"
#include "function_db.h"
#include "mem.h"
#include "os_queues.h"
#include "task_check.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

// Builds the elfscope command line for one firmware series: the command, then the bundle family,
// variant and version, the function database, the names file and the application ELF, all taken
// from the fixtures. Any series other than "birche" is treated as AlderE. Callers append their own
// flags, such as the dump, after this list.
std::vector<std::string> rtos_args(const std::string& command, const std::string& series) {
    std::string family = series == "birche" ? "BirchE" : "AlderE";
    return {command, "-bundle", family, "typical", "v3.0.0", "-db", fixture("firmware/rtos.db"), "-decrypt",
            fixture("firmware/bundle/names_" + series + ".txt"), "-app",
            fixture("firmware/" + series + "/app_" + series + ".elf")};
}

// One line per task: "state | task | its recovered call stack".
std::vector<std::string> task_summaries(const std::string& out) {
    // Parses the plain-text report line by line. A state header sets the state for the tasks that
    // follow it. A "[INFO] \t#" line starts a new task. Every other line is collected as that
    // task's call-stack walk.
    std::vector<std::string> tasks;
    std::istringstream in(plain(out));
    std::string line, state, task, walk;
    // Emits a summary only when a task has been seen. It clears the task and the walk on every
    // call, so lines that come before the first task line of a state are dropped.
    auto flush = [&] {
        if (!task.empty()) tasks.push_back(state + " | " + task + " | " + walk_summary(walk));
        task.clear();
        walk.clear();
    };
    while (std::getline(in, line)) {
        size_t at;
        if ((at = line.find("task(s) of state '")) != std::string::npos) {
            flush();
            // 18 is the length of "task(s) of state '". The state is the text from there up to the
            // last quote, so "dump 1 task(s) of state 'Ready - Priority 0 <lowest>':" gives "Ready
            // - Priority 0 <lowest>".
            state = line.substr(at + 18, line.rfind('\'') - at - 18);
        } else if ((at = line.find("[INFO] \t#")) == 0) {
            flush();
            task = line.substr(line.find(": ") + 2);
            while (!task.empty() && task.back() == ' ') task.pop_back();
        } else {
            // Priority, stack and frame lines all land here. walk_summary later reduces them to
            // the "a < b < c" chain.
            walk += line + "\n";
        }
    }
    // The last task has no following header, so it is flushed here.
    flush();
    return tasks;
}

}  // namespace

// Runs check-task with call stacks on both series' QEMU dumps. Each of the ten tasks must appear
// under its state, in report order, with the expected call chain.
TEST(TaskCheckQemu, EveryListAndEveryTaskStack) {
    for (const std::string series : {"aldere", "birche"}) {
        std::vector<std::string> args = rtos_args("check-task", series);
        // The flags are appended after the bundle arguments, so rtos_args stays the same for every
        // check.
        args.insert(args.end(), {"+call_stack", "-dump", fixture("firmware/" + series + "/dump.txt")});
        RunResult r = run_elfscope(args);
        EXPECT_EQ(r.exit_code, 0);
        std::vector<std::string> tasks = task_summaries(r.out);
        // Every task except the running one must end its walk at this frame.
        const std::string bottom = " < prvTaskExitError .";
        std::vector<std::string> expected = {
            "Ready - Priority 0 <lowest> | <FreeRTOS Idle> | vPortYield < prvIdleTask" + bottom,
            "Ready - Priority 1  | <FreeRTOS Timer> | vPortYield < xQueueReceive < prvTimerTask" + bottom,
            "Ready - Priority 2  | <Host> | vPortYield < xQueueReceive < profiles_task" + bottom,
            "Ready - Priority 3  | app_worker  <- current | *",
            "Delayed 1 | <Controller> | vPortYield < vTaskDelay < controller_task" + bottom,
            "Delayed 1 | app_sensor | vPortYield < vTaskDelay < app_sensor" + bottom,
            "Delayed 2 | app_logger | vPortYield < vTaskDelay < app_logger" + bottom,
            "Pending Ready | app_parked | vPortYield < vTaskSuspend < app_parked" + bottom,
            "Waiting Termination | app_once | vPortYield < vTaskDelete < app_once" + bottom,
            "Suspended | app_waiter | vPortYield < xQueueReceive < app_waiter" + bottom,
        };
        // The running task's saved context is stale: whatever it gives is not checked.
        ASSERT_EQ(tasks.size(), expected.size()) << r.out;
        // Index 3 is the running task (app_worker). Everything after its last "| " is replaced
        // with "*", so whatever its stale context yields is never compared. The size assertion
        // above guarantees this index exists.
        tasks[3] = tasks[3].substr(0, tasks[3].rfind("| ") + 2) + "*";
        EXPECT_EQ(tasks, expected) << series;

        std::string out = plain(r.out);
        // This warning must appear at least once in the report, for whichever task triggers it.
        EXPECT_NE(out.find("[WARN] \t\t>> this is probably wrong (use call-stack) <<"), std::string::npos);
        // The first task of the Delayed 2 list carries the lowest-priority warning, placed between
        // its name line and its stack line.
        EXPECT_NE(out.find("[INFO] \t#0: app_logger \n[WARN] \t\tpriority: lowest --- this not recommended if power "
                           "saving is used.\n[INFO] \t\tstack   : bottom @"),
                  std::string::npos);
        // At least one task must report its minimum free stack as OK.
        EXPECT_NE(out.find("[ OK ] \t\tstack minimum free: "), std::string::npos);
        // The Birch port keeps each task's exception return: with floating-point state for the sensor.
        bool birch = series == "birche";
        // This line must be present for birche and absent for aldere, because EXPECT_EQ compares
        // the search result against the series flag.
        EXPECT_EQ(out.find("\t\tLR = fffffffd, [....] \t\t\ttop function @pc is `vPortYield`") != std::string::npos, birch);
        // In both series the sensor task's priority line carries no warning.
        EXPECT_EQ(out.find("[INFO] \t#1: app_sensor \n[INFO] \t\tpriority: 1 \n[INFO] \t\tstack   : bottom @") !=
                      std::string::npos,
                  true);
        // The search for ffffffed starts at the sensor's own header, so that exception-return
        // value must appear at or after it.
        if (birch) {
            size_t sensor = out.find("#1: app_sensor");
            EXPECT_NE(out.find("\t\tLR = ffffffed, ", sensor), std::string::npos);
        }
    }
}

// Builds a dump in which the running task's stacked PC falls two bytes into a wide instruction of
// app_worker, then checks that the report still names app_worker and does not suggest another
// application.
TEST(TaskCheckQemu, TheRunningTasksStaleContextNamesNoApplication) {
    // The running task's saved context dates from its last switch; its stack
    // has moved on since. A frame there whose PC lies inside an instruction
    // is no sign of another application.
    FunctionDb platform, app;
    // Loading prints progress, which is captured here so the test output stays quiet.
    capture_stdout([&] {
        platform.LoadApp(fixture("firmware/birche/typical_birche.elf"), true, true);
        app.LoadApp(fixture("firmware/birche/app_birche.elf"), false, false);
    });
    const VarInfo* current = platform.FindVariable("pxCurrentTCB");
    const FuncInfo* worker = app.FindByName("app_worker");
    ASSERT_NE(current, nullptr);
    ASSERT_NE(worker, nullptr);
    // Finds the first entry of app_worker's instruction list with bit 0 set. That bit is cleared
    // again before the offset is used.
    auto wide = std::find_if(worker->instructions.begin(), worker->instructions.end(),
                             [](uint32_t insn) { return (insn & 1) != 0; });
    // Without such an entry the test cannot place a PC inside an instruction, so it stops here.
    ASSERT_NE(wide, worker->instructions.end());
    DumpBuilder d = DumpBuilder::FromText(read_file(fixture("firmware/birche/dump.txt")));
    // Reads pxCurrentTCB from the dump, then that TCB's first word, which is the saved top of
    // stack.
    uint32_t top = d.word(d.word(current->address));
    // top+32 takes the value the first test expects to see printed as "LR = fffffffd". In the
    // frame at top+36, the word at +20 (LR) is zeroed and the word at +24 (PC) becomes worker
    // start + offset + 2.
    d.u32(top + 32, 0xFFFFFFFD).u32(top + 36 + 20, 0).u32(top + 36 + 24, worker->address + (*wide & ~1u) + 2);
    TempDir dir;
    // The edited dump goes to a temporary file, because elfscope reads its dump from the path
    // given after -dump.
    write_file(dir / "dump.txt", d.Text());
    std::vector<std::string> args = rtos_args("check-task", "birche");
    args.insert(args.end(), {"+call_stack", "-dump", dir / "dump.txt"});
    RunResult r = run_elfscope(args);
    std::string out = plain(r.out);
    EXPECT_EQ(r.exit_code, 0) << out;
    // The top frame must resolve to the application function even though its PC does not sit on an
    // instruction start.
    EXPECT_NE(out.find("top function @pc is `app_worker`"), std::string::npos) << out;
    EXPECT_EQ(out.find("the application that ran?"), std::string::npos) << out;
}

// Checks the host queue in the birche dump. It holds two pending messages, and its slots, when
// dumped, show every decoded message kind plus an unused slot of zeros.
TEST(QueueCheckQemu, HostMessagesOfEveryKind) {
    std::vector<std::string> args = rtos_args("check-host-queue", "birche");
    args.insert(args.end(), {"-dump", fixture("firmware/birche/dump.txt")});
    RunResult r = run_elfscope(args);
    EXPECT_EQ(r.exit_code, 0);
    std::string out = plain(r.out);
    // Each fragment only has to occur somewhere in the report. Their order is not checked.
    for (const char* line : {
             "[ OK ] queue structure seems ok\n[INFO] message waiting = 2\n[....] dumping all messages:\n",
             "    > [ OK ] Host timer (@", "): sm_connection_timeout(param = @2000",
             "    > [INFO] SM connection timer\n", "    > [ OK ] L2CAP: CAN_SEND_NOW\n",
             "    > [ OK ] HCI EVENT: data = @", "    > [ OK ] ACL DATA: conn_handle = 64, data = @",
             "    > [ OK ] User Msg: id =   6, data = @", "    <last>\n",
             // The runnable lives in the application, which this check does not load.
             "    > [ERR ] User Runnable: ??func@",
             // Slots never used hold zeros.
             "    > [ERR ] bad HCI packet: 0\n"}) {
        // On failure, the missing fragment is printed first, then the whole report.
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
}

// Checks the timer command queue and both timer lists of the birche dump, including delays near
// the 32-bit wrap of the tick counter.
TEST(TimerCheckQemu, CommandsAndBothTimerLists) {
    std::vector<std::string> args = rtos_args("check-os-timer", "birche");
    args.insert(args.end(), {"-dump", fixture("firmware/birche/dump.txt")});
    RunResult r = run_elfscope(args);
    EXPECT_EQ(r.exit_code, 0);
    std::string out = plain(r.out);
    std::vector<std::string> commands, handlers;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // A command line starts with "[....] " and has its ':' at index 32, after a 25-character
        // padded name. substr(7, 13) keeps the first 13 characters, which is the width of
        // "CHANGE_PERIOD". STOP has no delay and so no colon, which is why it is checked
        // separately below.
        if (line.rfind("[....] ", 0) == 0 && line.size() > 32 && line[32] == ':') commands.push_back(line.substr(7, 13));
        // Collects the handler names in output order, across commands and both lists.
        if (line.find("handler: ") != std::string::npos) handlers.push_back(line.substr(line.find("handler: ") + 9));
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"START        ", "START        ", "START        ", "RESET        ",
                                                  "CHANGE_PERIOD"}));
    // The STOP command is followed directly by the dump of its timer.
    EXPECT_NE(out.find("[....] STOP                     \n    dumping timer @"), std::string::npos) << out;
    EXPECT_NE(out.find("[....] CHANGE_PERIOD            : delay = 300 ticks (~0.3s)\n"), std::string::npos);
    // Commands (blink, watchdog, report, report, watchdog, blink), then the
    // current list (blink, watchdog) and the overflow list (report).
    EXPECT_EQ(handlers, (std::vector<std::string>{"blink_cb", "watchdog_cb", "report_cb", "report_cb", "watchdog_cb",
                                                  "blink_cb", "blink_cb", "watchdog_cb", "report_cb"}));
    // The overflow list holds exactly one timer.
    EXPECT_NE(out.find("[....] dumping pxOverflowTimerList:\n[INFO] number of items = 1\n"), std::string::npos);
    // The 40-tick period prints as ~0.0s.
    EXPECT_NE(out.find("       status : active, on heap, periodic\n       period : 40 ticks (~0.0s)"), std::string::npos);
    // The tick counter starts shortly before it wraps: counts near 2^32 are
    // printed unsigned, the time from the same count.
    EXPECT_NE(out.find(": delay = 42949"), std::string::npos) << out;
    // 4194303.8s is the time format_ticks gives for 0xFFFFFF05 ticks on birche (see
    // Ticks.RateByFamily), so the delay is printed from the unsigned count.
    EXPECT_NE(out.find(" ticks (~4194303.8s)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   value    : 42949"), std::string::npos) << out;
    // Neither form of a negative number may appear anywhere in the report.
    EXPECT_EQ(out.find("= -"), std::string::npos) << out;
    EXPECT_EQ(out.find(": -"), std::string::npos) << out;
}

namespace {

// Hand-built operating-system state: the six task lists (two priorities),
// the current task, the known handles, a host queue and a timer queue.
constexpr uint32_t kReady = 0x20000000, kDelayed1 = 0x20000028, kDelayed2 = 0x2000003c, kPending = 0x20000050,
                   kTermination = 0x20000064, kSuspended = 0x20000078, kCurrent = 0x2000008c,
                   kIdleHandle = 0x20000090, kHostQueueVar = 0x20000094, kTimerQueueVar = 0x20000098;

// Each test builds operating-system state by hand in a DumpBuilder. SetUp and TearDown reset the
// shared mem() model, so no dump leaks from one test into the next. Tests call LoadBundle, then
// write lists and tasks, then run a check, which loads the dump first.
class HandBuiltOs : public testing::Test {
protected:
    // Series and variant match the birche regions, and tests may change the variant before calling
    // LoadBundle.
    void SetUp() override {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        opts.series = "birche";
        opts.variant = "typical";
    }
    void TearDown() override { mem().Reset(); }

    // The default ready_size of 40 holds two 20-byte lists, so there are two priorities; 20 gives
    // one. list_size changes only xDelayedTaskList1, and hashed is passed to every variable, so a
    // test can make one variable odd. runnable starts at 0x10100 and timer_cb at 0x10200.
    void LoadBundle(uint32_t ready_size = 40, uint32_t list_size = 20, bool hashed = true) {
        BundleBuilder b;
        b.variable("pxReadyTasksLists", kReady, ready_size, hashed)
            .variable("xDelayedTaskList1", kDelayed1, list_size, hashed)
            .variable("xDelayedTaskList2", kDelayed2, 20, hashed)
            .variable("xPendingReadyList", kPending, 20, hashed)
            .variable("xTasksWaitingTermination", kTermination, 20, hashed)
            .variable("xSuspendedTaskList", kSuspended, 20, hashed)
            .variable("pxCurrentTCB", kCurrent, 4, hashed)
            .variable("xIdleTaskHandle", kIdleHandle, 4, hashed)
            .variable("Profiles_MSQ", kHostQueueVar, 4, hashed)
            .variable("xTimerQueue", kTimerQueueVar, 4, hashed)
            .function("runnable", 0x10100, 0x20, 0, 8)
            .function("timer_cb", 0x10200, 0x20, 0, 8);
        // A fresh database on each call lets a test reload the bundle with other sizes, as the
        // MissingOrOddListVariables loop does.
        db = std::make_unique<FunctionDb>();
        // Loading output is captured and discarded.
        capture_stdout([&] { db->LoadDisassemblyText(b.Text(), true); });
    }

    // An empty list, or one holding the TCBs in order through their state items.
    void List(uint32_t list, std::vector<uint32_t> tcbs, uint32_t count) {
        // Layout written here: the count at +0, 0xFFFFFFFF at +8 (the end item), the first item at
        // +12 and the last at +16. Each TCB's item is at tcb+4; item+4 holds the next item (the
        // last one leads to the end), and item+12 holds the owning TCB. For example, List(kReady +
        // 20, {A, B}, 2) makes +12 = A+4, +16 = B+4, A+8 = B+4 and B+8 = kReady+28. The count is
        // passed separately so a test can make it disagree with the items.
        uint32_t end = list + 8;
        d.u32(list, count).u32(list + 8, 0xFFFFFFFF);
        std::vector<uint32_t> items;
        for (uint32_t tcb : tcbs) items.push_back(tcb + 4);
        d.u32(list + 12, items.empty() ? end : items.front()).u32(list + 16, items.empty() ? end : items.back());
        for (size_t i = 0; i < items.size(); ++i) {
            d.u32(items[i] + 4, i + 1 < items.size() ? items[i + 1] : end);
            d.u32(items[i] + 12, tcbs[i]);
        }
    }

    // A task whose stack at 0x2000a000 + ... keeps `fill` bytes of 0xA5.
    void Task(uint32_t tcb, const std::string& name, uint32_t priority, uint32_t stack, uint32_t top, uint32_t fill) {
        // TCB fields: the top of stack at +0, the priority at +44, the stack bottom at +48 and a
        // NUL-terminated name at +52.
        d.u32(tcb, top).u32(tcb + 44, priority).u32(tcb + 48, stack).text(tcb + 52, name + std::string(1, '\0'));
        // The 0x11 byte ends the run of 0xA5. With fill = 64, the report gives "stack minimum
        // free: 64 bytes".
        d.fill(stack, fill, 0xA5).u8(stack + fill, 0x11);
    }

    std::string RunTasks() {
        // The dump built so far is loaded into mem() only here, so every write has to come before
        // this call.
        d.Load();
        SourceIndex sources(*db);
        TaskCheck check{*db, opts, sources, {}, 0, 0};
        // Color is stripped by plain(), so tests can compare the text exactly.
        return plain(capture_stdout([&] { check_tasks(check); }));
    }

    std::unique_ptr<FunctionDb> db;
    Options opts;
    DumpBuilder d;
};

}  // namespace

// Three tasks across the two ready lists, with every other list empty and left out of the report.
// idle is the idle handle and is shown as "<FreeRTOS Idle>". short is current; with 3 free bytes
// it gets the OVERFLOW? mark. overrun's top, 0x200023f0, is 16 bytes below its bottom, 0x20002400,
// which gives "stack overflow 16 bytes".
TEST_F(HandBuiltOs, TaskListEdges) {
    LoadBundle();
    for (uint32_t list : {kReady, kReady + 20, kDelayed1, kDelayed2, kPending, kTermination, kSuspended})
        List(list, {}, 0);
    Task(0x20001000, "idle", 0, 0x20002000, 0x20002100, 64);
    Task(0x20001100, "short", 1, 0x20002200, 0x20002300, 3);
    Task(0x20001200, "overrun", 1, 0x20002400, 0x200023f0, 0);
    List(kReady, {0x20001000}, 1);
    List(kReady + 20, {0x20001100, 0x20001200}, 2);
    // The current task gets "<- current", and the task matching the idle handle has its name
    // replaced.
    d.u32(kCurrent, 0x20001100).u32(kIdleHandle, 0x20001000);
    std::string out = RunTasks();
    EXPECT_EQ(out,
              "[....] dump 1 task(s) of state 'Ready - Priority 0 <lowest>':\n"
              "[INFO] \t#0: <FreeRTOS Idle> \n"
              "[INFO] \t\tpriority: 0 <lowest>\n"
              "[INFO] \t\tstack   : bottom @20002000\n"
              "[ OK ] \t\tstack minimum free: 64 bytes\n"
              "[ OK ] \t\tno error\n"
              "[....] dump 2 task(s) of state 'Ready - Priority 1 <highest>':\n"
              "[INFO] \t#0: short  <- current\n"
              "[INFO] \t\tpriority: 1 <highest>\n"
              "[INFO] \t\tstack   : bottom @20002200\n"
              "[ERR ] \t\tstack minimum free: 3 bytes (<- OVERFLOW?)\n"
              "[INFO] \t#1: overrun \n"
              "[INFO] \t\tpriority: 1 <highest>\n"
              "[INFO] \t\tstack   : bottom @20002400\n"
              "[ERR ] \t\tstack overflow 16 bytes\n");
}

// With a 20-byte ready area there is only one priority, and it is labelled lowest. The suspended
// list claims 5 items, and its chain loops before reaching the end, so both the broken list and
// the count mismatch are reported.
TEST_F(HandBuiltOs, OnePriorityIsTheLowestAndALoopingListEnds) {
    LoadBundle(20);
    for (uint32_t list : {kReady, kDelayed1, kDelayed2, kPending, kTermination, kSuspended}) List(list, {}, 0);
    Task(0x20001000, "a", 0, 0x20002000, 0x20002100, 8);
    Task(0x20001100, "b", 0, 0x20002200, 0x20002300, 8);
    Task(0x20001200, "c", 0, 0x20002400, 0x20002500, 8);
    List(kReady, {0x20001000}, 1);
    // The count of 5 differs from the three TCBs, and the loop below means not even those three
    // are reached.
    List(kSuspended, {0x20001000, 0x20001100, 0x20001200}, 5);
    d.u32(0x20001104 + 4, 0x20001004);  // b's item leads back to a's: c and the end are never reached
    std::string out = RunTasks();
    EXPECT_NE(out.find("[....] dump 1 task(s) of state 'Ready - Priority 0 <lowest>':"), std::string::npos) << out;
    EXPECT_NE(out.find("[ERR ] \t\ttask list broken at item @20001004: it does not lead back to its end\n"
                       "[ERR ] task number mismatch\n"),
              std::string::npos)
        << out;
}

// Each case pairs a variant with an odd size for xDelayedTaskList1 or unhashed names, and expects
// the whole report to be just one error line.
TEST_F(HandBuiltOs, MissingOrOddListVariables) {
    struct Case {
        const char* variant;
        uint32_t delayed_size;
        bool hashed;
        const char* error;
    } cases[] = {
        {"typical", 24, true, "[ERR ] internal error\n"},
        {"noos_typical", 24, false, "[ERR ] FreeRTOS version/config not supported.\n"},
        {"noos_typical", 20, true, "[ERR ] information is missing. Is FreeRTOS in use?\n"},
        {"typical", 20, false, "[ERR ] information is missing.\n"},
    };
    // opts.variant is set before LoadBundle, and each LoadBundle replaces the database, so no case
    // sees the previous case's bundle.
    for (const Case& c : cases) {
        opts.variant = c.variant;
        LoadBundle(40, c.delayed_size, c.hashed);
        EXPECT_EQ(RunTasks(), c.error) << c.variant;
    }
}

// The queue variable points to 0x20003000, with length at +60 and item size at +64. An item size
// of 32 is accepted for lengths 11 to 199; lengths 10 and 200, and an item size of 24, are
// reported as a broken structure and return -2.
TEST_F(HandBuiltOs, HostQueueLimits) {
    LoadBundle();
    struct Case {
        uint32_t item_size, length;
        int result;
    } cases[] = {{32, 10, -2}, {32, 11, 0}, {32, 199, 0}, {32, 200, -2}, {24, 16, -2}};
    for (const Case& c : cases) {
        d.u32(kHostQueueVar, 0x20003000).u32(0x20003000 + 60, c.length).u32(0x20003000 + 64, c.item_size);
        d.Load();
        int result = 0;
        std::string out = plain(capture_stdout([&] { result = check_host_queue(*db, opts); }));
        EXPECT_EQ(result, c.result) << c.item_size << " " << c.length;
        // A rejected structure prints the offending values on the "queue structure broken?" line.
        if (c.result == -2) {
            EXPECT_NE(out.find("[ OK ] queue structure broken? item_size = " + std::to_string(c.item_size) +
                               ", length = " + std::to_string(c.length) + "\n"),
                      std::string::npos);
        } else {
            // An accepted queue prints one '#' per slot, so the count of '#' equals the length.
            EXPECT_EQ(std::count(out.begin(), out.end(), '#'), static_cast<long>(c.length)) << out.substr(0, 400);
        }
    }
}

// Message at 0x20003000: the kind at +4, a pointer at +8 (here the timer at 0x20004000), the id at
// +12, the length at +16, the data at +20 and a 16-bit connection handle at +28.
TEST_F(HandBuiltOs, HostMessageKinds) {
    LoadBundle();
    // The handler word 0x10201 is timer_cb's start, 0x10200, with bit 0 set, so the timer prints
    // as timer_cb. In the same way, 0x10101 resolves to runnable.
    d.u32(0x20004000 + 12, 0x10201).u32(0x20004000 + 16, 0x2000abcd);  // a host timer
    struct Case {
        uint32_t kind, id;
        const char* text;
    } cases[] = {
        {10, 7, "[ OK ] User Msg: id =   7, data = @20005000, len = 3\n"},
        {11, 0, "[ OK ] L2CAP: CAN_SEND_NOW\n"},
        {11, 1, "[ERR ] bad L2CAP msg id: 1\n"},
        {12, 0x10101, "[ OK ] User Runnable: runnable(data = @20005000, len = 3)\n"},
        {12, 0x10301, "[ERR ] User Runnable: ??func@00010301(data = @20005000, len = 3)\n"},
        {0, 0x281, "[ OK ] Host timer (@20004000): timer_cb(param = @2000ABCD)\n    > [INFO] SM connection timer\n"},
        {5, 0x183, "[ OK ] Host timer (@20004000): timer_cb(param = @2000ABCD)\n    > [ERR ] bad timer id: 0x0183\n"},
        {0, 2, "[ OK ] ACL DATA: conn_handle = 64, data = @20005000, length = 3\n"},
        {5, 4, "[ OK ] HCI EVENT: data = @20005000, length = 3\n"},
        {5, 3, "[ERR ] bad HCI packet: 3\n"},
        {7, 0, "[ERR ] unknown task id: 7\n"},
    };
    // The same slot is rewritten for each case, and the dump is reloaded before decoding.
    for (const Case& c : cases) {
        d.u32(0x20003000 + 4, c.kind).u32(0x20003000 + 8, 0x20004000).u32(0x20003000 + 12, c.id);
        d.u32(0x20003000 + 16, 3).u32(0x20003000 + 20, 0x20005000).u16(0x20003000 + 28, 64);
        d.Load();
        std::string out = plain(capture_stdout([&] { decode_host_message(*db, 0x20003000); }));
        EXPECT_EQ(out, std::string("    > ") + c.text) << c.kind << " " << c.id;
    }
    // So far no application path is set, so an unresolved runnable raises no unconfirmed flag.
    EXPECT_FALSE(mem().unconfirmed()) << "without the application, an unknown runnable may be one of its functions";
    // With the application loaded, a word at which none of its functions
    // starts is no handler of the application that ran: not confirmed.
    db->app_path = "app.elf";
    // A runnable message and the timer's handler at +32 both point at 0x10301, where no loaded
    // function starts.
    d.u32(0x20003000 + 4, 12).u32(0x20003000 + 12, 0x10301).u32(0x20004000 + 32, 0x10301);
    d.Load();
    std::string out = plain(capture_stdout([&] {
        decode_host_message(*db, 0x20003000);
        print_timer(*db, 0x20004000, "    ");
    }));
    EXPECT_NE(
        out.find("[ERR ] User Runnable: ??func@00010301(data = @20005000, len = 3)\n[ERR ]     not confirmed: the "
                 "runnable of the message @20003000; no function of app.elf starts at 00010301\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("    handler: ?@00010301\n[ERR ]     not confirmed: the handler of timer @20004000; no function "
                       "of app.elf starts at 00010301\n"),
              std::string::npos)
        << out;
    // The unresolved addresses must also mark the run as unexplained.
    EXPECT_TRUE(mem().unexplained());
}

// Timer at 0x20004000: the name at +0, the period at +24, the id at +28, the handler at +32 and a
// status byte at +36; status 3 prints as "active, static, single". Command at 0x20003000: the id
// at +0, the value at +4 and the timer at +8. Id 10 returns -1 and prints only its error line.
TEST_F(HandBuiltOs, TimerCommandsAndALoopingTimerList) {
    LoadBundle();
    uint32_t timer = 0x20004000;
    d.u32(timer, 0x1234).u32(timer + 24, 2048).u32(timer + 28, 9).u32(timer + 32, 0x10201).u8(timer + 36, 3);
    struct Case {
        int32_t id;
        const char* first_line;
    } cases[] = {
        {3, "[....] STOP                     \n"},
        {-2, "[....] EXECUTE_CALLBACK_FROM_ISR\n"},
        {9, "[....] CHANGE_PERIOD_FROM_ISR   : delay = 100 ticks (~0.1s)\n"},
        {10, "[ERR ] bad xMessageID: 10\n"},
    };
    for (const Case& c : cases) {
        d.u32(0x20003000, static_cast<uint32_t>(c.id)).u32(0x20003004, 100).u32(0x20003008, timer);
        d.Load();
        int result = 0;
        std::string out = plain(capture_stdout([&] { result = print_timer_command(*db, 0x20003000); }));
        // Only the unknown id 10 fails; every known id returns 0.
        EXPECT_EQ(result, c.id == 10 ? -1 : 0);
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.first_line);
        if (c.id != 10) {
            // Every known command is followed by the same dump of its timer.
            EXPECT_EQ(out.substr(out.find('\n') + 1),
                      "    dumping timer @20004000 (may not work)\n    name   : @00001234\n    id     : @00000009\n"
                      "    handler: timer_cb\n    status : active, static, single\n    period : 2048 ticks (~2.0s)\n");
        }
    }
    // A list of two timers whose second leads back to the first, counted as 9.
    d.u32(0x20006000, 0x20006100).u32(0x20006100, 9).u32(0x20006100 + 12, 0x20006200);
    // The list at 0x20006000 points to 0x20006100, which claims 9 items and whose first item is
    // 0x20006200. That item leads to 0x20006300, which leads back to 0x20006200; both name the
    // same timer.
    d.u32(0x20006200 + 4, 0x20006300).u32(0x20006200 + 12, timer);
    d.u32(0x20006300 + 4, 0x20006200).u32(0x20006300 + 12, timer);
    d.Load();
    // A command slot never used names no timer.
    std::string out = plain(capture_stdout([&] { print_timer(*db, 0, "    "); }));
    // Address 0 is not in the dump, so only the header and an error are printed.
    EXPECT_EQ(out, "    dumping timer @00000000 (may not work)\n[ERR ]     timer @00000000 is not in the dump\n");
    out = plain(capture_stdout([&] { dump_timer_list(*db, 0x20006000); }));
    // The second item is listed as #1 before the repeat of 0x20006200 is detected.
    EXPECT_NE(out.find("[....] #1: @20006300\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ERR ] timer list broken: item @20006200 occurred more than once\n"), std::string::npos) << out;
}

// The cases run in order on one shared dump, and each one's damage adds to what came before. For
// example, the HCI event case keeps slot+16 = big from the user message case, and the last case
// reuses the list written by the case before it.
TEST_F(HandBuiltOs, CountsAndLengthsPrintUnsigned) {
    // Damaged fields above the signed range print as the unsigned values they are.
    LoadBundle();
    // big is 0x83400000, which is 2202009600 printed unsigned.
    const uint32_t big = 0x83400000, queue = 0x20003000, slot = queue + 76;
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::function<void()> run;
        std::string line;
    } cases[] = {
        {"message waiting",
         [&] { d.u32(kHostQueueVar, queue).u32(queue + 56, 0x80000000).u32(queue + 60, 11).u32(queue + 64, 32); },
         [&] { check_host_queue(*db, opts); }, "[INFO] message waiting = 2147483648\n"},
        {"queue item size", [&] { d.u32(queue + 64, 0x80000020); }, [&] { check_host_queue(*db, opts); },
         "[ OK ] queue structure broken? item_size = 2147483680, length = 11\n"},
        {"user message", [&] { d.u32(slot + 4, 10).u32(slot + 12, 0xA5000000).u32(slot + 16, big); },
         [&] { decode_host_message(*db, slot); },
         "    > [ OK ] User Msg: id = 2768240640, data = @00000000, len = 2202009600\n"},
        {"HCI event", [&] { d.u32(slot + 4, 5).u32(slot + 12, 4); }, [&] { decode_host_message(*db, slot); },
         "    > [ OK ] HCI EVENT: data = @00000000, length = 2202009600\n"},
        {"ACL data", [&] { d.u32(slot + 12, 2); }, [&] { decode_host_message(*db, slot); },
         "    > [ OK ] ACL DATA: conn_handle = 0, data = @00000000, length = 2202009600\n"},
        {"HCI packet type", [&] { d.u32(slot + 12, 0x80000003); }, [&] { decode_host_message(*db, slot); },
         "    > [ERR ] bad HCI packet: 2147483651\n"},
        {"L2CAP message id", [&] { d.u32(slot + 4, 11).u32(slot + 12, 0xFFFFFFFF); },
         [&] { decode_host_message(*db, slot); }, "    > [ERR ] bad L2CAP msg id: 4294967295\n"},
        {"runnable length", [&] { d.u32(slot + 4, 12).u32(slot + 12, 0x10101); },
         [&] { decode_host_message(*db, slot); },
         "    > [ OK ] User Runnable: runnable(data = @00000000, len = 2202009600)\n"},
        {"message kind", [&] { d.u32(slot + 4, 0xA0000000); }, [&] { decode_host_message(*db, slot); },
         "    > [ERR ] unknown task id: 2684354560\n"},
        {"timer list items",
         [&] {
             // 0xA55A0000 is 2774138880 unsigned.
             d.u32(0x20006000, 0x20006100).u32(0x20006100, 0xA55A0000).u32(0x20006100 + 12, 0x20006200);
             d.u32(0x20006200 + 4, 0x20006200);  // one item, leading to itself
         },
         [&] { dump_timer_list(*db, 0x20006000); }, "[INFO] number of items = 2774138880\n"},
        {"task priority", [&] { Task(0x20001000, "t", 0xEC000026, 0x20002000, 0x20002100, 8); },
         [&] {
             // Each of these cases builds its own TaskCheck, because only the TCB or list fields
             // are damaged.
             SourceIndex sources(*db);
             TaskCheck check{*db, opts, sources, {}, 0, 2};
             // Priority 0xEC000026 prints as 3959423014.
             print_task_info(check, 0, 0x20001000);
         },
         "[INFO] \t\tpriority: 3959423014 \n"},
        {"tasks in a list",
         [&] {
             // A count of 0x80000001 prints as 2147483649.
             List(kSuspended, {0x20001000}, 0x80000001);
             // The overflow is the bottom minus the top: 0xF0000000 - 0x20002100 = 0xCFFFDF00,
             // which is 3489652480.
             d.u32(0x20001000 + 48, 0xF0000000);  // the stack's bottom far above its top
         },
         [&] {
             SourceIndex sources(*db);
             TaskCheck check{*db, opts, sources, {}, 0, 2};
             dump_task_list(check, kSuspended, "Suspended", 4);
         },
         "[....] dump 2147483649 task(s) of state 'Suspended':\n"},
        {"stack overflow (the same list)", [] {},
         [&] {
             SourceIndex sources(*db);
             TaskCheck check{*db, opts, sources, {}, 0, 2};
             dump_task_list(check, kSuspended, "Suspended", 4);
         },
         "[ERR ] \t\tstack overflow 3489652480 bytes\n"},
    };
    for (const Case& c : cases) {
        // The damage is applied and the dump reloaded before each run, so the run sees every
        // change made so far.
        c.damage();
        d.Load();
        std::string out = plain(capture_stdout(c.run));
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << "\n" << out;
    }
}
