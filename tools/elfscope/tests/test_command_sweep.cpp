// The command-level damage sweep (command_sweep.h): CI runs a sample of it;
// command_sweep.sh runs the whole sweep (ELFSCOPE_SWEEP=full).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "command_sweep.h"
#include "test_support.h"

using namespace elfscope_test;

namespace {

bool whole_sweep() {
    const char* sweep = std::getenv("ELFSCOPE_SWEEP");
    return sweep != nullptr && std::string(sweep) == "full";
}

// Prints the figures of a sweep (the whole sweep's are the ones to report).
void print_figures(const char* name, const SweepReport& report, std::chrono::steady_clock::time_point start) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu runs, %zu cases, %zu failed, %.0f s\n", name, report.runs, report.cases,
                report.failures.size(), seconds);
    if (whole_sweep())
        for (const std::string& line : report.tally) std::printf("  %s\n", line.c_str());
}

}  // namespace

TEST(CommandSweep, ADamagedCaptureExitsZeroOnlyWithTheIntactOutput) {
    SweepSize size;
    if (!whole_sweep()) {
        // The Birch dump cut where the forms were found (the host
        // queue's timer at 868, the message ring at 881, the activities at
        // 900, the heap's end marker after 594), and a few noisy records.
        size.dumps = {"birche"};
        size.zero_records_left_out = false;
        size.variants = {"call-stack", "history", "bt-isr-history", "check-heap", "check-task +call_stack",
                         "check-host-queue", "check-os-timer"};
        size.cut_every = 1000;
        size.extra_cuts = {600, 868, 881, 900};
        size.damage_every = 700;
        size.word_segments = 2;
    }
    auto start = std::chrono::steady_clock::now();
    SweepReport report = sweep_damaged_captures(size);
    print_figures("damaged captures", report, start);
    EXPECT_TRUE(report.failures.empty()) << describe(report, 3);
}

TEST(CommandSweep, ACutCaptureSaysWhatItLacksInPlaceOfAResult) {
    // The captures: the Birch dump cut before what a result rests on,
    // and, for the heap, with its end marker changed before the cut.
    Firmware birch{"BirchE", "typical", "v3.0.0", fixture("firmware/rtos.db"),
                   fixture("firmware/birche/app_birche.elf")};
    DumpCommands commands(birch);
    std::vector<std::string> lines = text_lines(read_file(fixture("firmware/birche/dump.txt")));
    std::vector<WordAt> marker;
    for (const RecordLine& r : data_records(lines))
        if (lines[r.line].rfind(":1035B000", 0) == 0) marker.push_back({r.line, 0});
    ASSERT_EQ(marker.size(), 1u);
    std::vector<std::string> changed = text_lines(with_changed_words(lines, marker));
    struct Case {
        CommandVariant variant;
        std::string capture;
        std::string told, not_told;
    } cases[] = {
        {{"history", {}},
         join_lines(lines, 900),
         "[ERR ] not confirmed: task number mismatch: 1 found, but 3 is expected; the dump ends before @[20003860..",
         "[ OK ] done"},
        {{"bt-isr-history", {}},
         join_lines(lines, 881),
         "[ERR ] not confirmed: the link layer's message ring; the dump ends before @[",
         "write = "},
        {{"check-host-queue", {}},
         join_lines(lines, 868),
         "[ERR ] not confirmed: Host timer (@200035fc); the dump ends before @[20003608..20003610)",
         "Host timer (@200035fc): "},
        {{"check-heap", {}},
         join_lines(changed, 700),
         "[ERR ] \t not confirmed: xFreeBytesRemaining = 4424, 4424 is collected; the dump ends before @[200035b0..",
         "[ OK ] \t confirmed"},
    };
    for (const Case& c : cases) {
        Outcome o = commands.Run(c.variant, c.capture);
        std::string out = plain(o.out);
        EXPECT_EQ(o.exit_code, 254) << c.variant.Name() << "\n" << out;
        EXPECT_NE(out.find(c.told), std::string::npos) << c.variant.Name() << "\n" << out;
        EXPECT_EQ(out.find(c.not_told), std::string::npos) << c.variant.Name() << "\n" << out;
    }
    // The changed marker itself is a finding of damage on a complete capture.
    EXPECT_NE(plain(commands.Run({"check-heap", {}}, join_lines(changed, changed.size())).out).find("free list broken"),
              std::string::npos);
}

TEST(CommandSweep, AWalkWithAnotherApplicationNeverEndsDone) {
    std::vector<std::string> dumps, apps = {"firmware/birche/app_birche.elf", "firmware/aldere/app_aldere.elf"};
    if (whole_sweep()) {
        for (const char* app : {"app_O0.elf", "app_O2.elf", "m4f_O1.elf", "m4f_O2.elf"}) apps.push_back(app);
        for (const char* variant : {"msp_basic", "psp_basic", "msp_extended", "psp_extended"})
            apps.push_back(std::string("firmware/callstack_") + variant + ".elf");
    } else {
        // The slip of the issue: a build of the other family.
        dumps = {"birche", "aldere"};
    }
    auto start = std::chrono::steady_clock::now();
    SweepReport report = sweep_wrong_applications(dumps, apps);
    print_figures("wrong applications", report, start);
    EXPECT_TRUE(report.failures.empty()) << describe(report, 3);
}
