// The command-level damage sweep (command_sweep.h): CI runs a sample of it;
// command_sweep.sh runs the whole sweep (ELFSCOPE_SWEEP=full).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "command_sweep.h"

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
