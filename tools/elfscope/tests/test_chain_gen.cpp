// The call-chain generator (chain_gen.h) and the two rules its dumps are
// walked by (chain_oracle.h, chain_sweep.h). CI runs a sample;
// chain_sweep.sh runs the whole sweep (ELFSCOPE_SWEEP=full).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "chain_gen.h"
#include "chain_oracle.h"
#include "chain_sweep.h"
#include "test_support.h"

using namespace elfscope_test;

// The emulator allocates and frees small blocks on every write to memory
// that held code; holding each freed block back (the sanitizer's quarantine)
// makes a dump take seconds instead of milliseconds. Leaks and overflows are
// still found.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }

namespace {

bool whole_sweep() {
    const char* sweep = std::getenv("ELFSCOPE_SWEEP");
    return sweep != nullptr && std::string(sweep) == "full";
}

// The QEMU fixtures as builds of the generator.
Build qemu_build(const std::string& name) {
    Build b;
    b.name = name;
    if (name.rfind("callstack", 0) == 0) {
        b.kind = "callstack";
        b.core = name.find("extended") != std::string::npos ? "m4f" : "m3";
        b.stack = name.find("psp") != std::string::npos ? "psp_sym" : "msp";
        b.app = fixture("firmware/" + name + ".elf");
    } else {
        b.kind = "rtos";
        b.stack = "task";
        b.family = name == "birche" ? "birch" : "alder";
        b.series = name;
        b.core = name == "birche" ? "m4f" : "m3";
        b.platform = fixture("firmware/" + name + "/typical_" + name + ".elf");
        b.app = fixture("firmware/" + name + "/app_" + name + ".elf");
        b.db = fixture("firmware/rtos.db");
        b.names = fixture("firmware/bundle/names_" + name + ".txt");
    }
    return b;
}

std::string qemu_dump(const std::string& name) {
    return name.rfind("callstack", 0) == 0 ? fixture("firmware/" + name + ".txt")
                                           : fixture("firmware/" + name + "/dump.txt");
}

const Build& manifest_build(const std::string& name) {
    static const std::vector<Build> builds = read_chain_manifest(ELFSCOPE_CHAIN_MANIFEST);
    for (const Build& b : builds)
        if (b.name == name) return b;
    throw std::runtime_error("no build " + name + " in the chain manifest");
}

// An Intel HEX data record of 16 bytes at the address (the extended base set before it).
std::string hex_words(uint32_t address, uint32_t word, size_t records) {
    char line[64];
    std::string text;
    std::snprintf(line, sizeof line, ":02000004%04X%02X\n", address >> 16,
                  (0x100 - ((2 + 4 + (address >> 24) + ((address >> 16) & 0xFF)) & 0xFF)) & 0xFF);
    text += line;
    for (size_t r = 0; r < records; ++r) {
        uint32_t at = address + 16 * static_cast<uint32_t>(r);
        std::string data;
        unsigned sum = 16 + ((at >> 8) & 0xFF) + (at & 0xFF);
        for (int i = 0; i < 16; ++i) {
            unsigned byte = (word >> (8 * (i % 4))) & 0xFF;
            std::snprintf(line, sizeof line, "%02X", byte);
            data += line;
            sum += byte;
        }
        std::snprintf(line, sizeof line, ":10%04X00%s%02X\n", at & 0xFFFF, data.c_str(), (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text;
}

Walk one_walk(const std::vector<std::string>& args, const Expect& expect, bool right_app,
              const std::string& input = "") {
    std::vector<Walk> walks(1);
    walks[0].args = args;
    walks[0].expect = expect;
    walks[0].right_app = right_app;
    run_walks(walks, 1);
    if (!input.empty()) {  // a fixed answer instead of the known one
        walks[0].run.input = input;
        std::vector<ToolRun> runs = {walks[0].run};
        runs[0].args = args;
        run_tool(runs, 1);
        walks[0].run = runs[0];
        walks[0].result = read_walk(runs[0].out, runs[0].timed_out);
    }
    return walks[0];
}

std::string describe(const Walk& w) {
    std::string out = plain(w.run.out), printed = w.result.chain.Text();
    std::string text = "exit " + std::to_string(w.run.exit_code) + "\nprinted: " + printed.substr(0, 400) +
                       (w.result.done ? " (done)" : "") + "\ntrue:    " + w.expect.truth.Text() + "\n";
    for (const Justification& j : w.expect.why_not) text += "why not: " + j.cause + ": " + j.text + "\n";
    if (w.rerun) text += "re-run: " + w.rerun_result.chain.Text() + "\ntrue:   " + w.rerun_expect.truth.Text() + "\n";
    return text + out.substr(0, 4000);
}

// The index of the n-th step (from 1) that the test picks.
uint64_t nth_step(ChainGenerator& gen, const std::function<bool(const Step&)>& pick, int n = 1) {
    for (const Step& s : gen.Steps())
        if (pick(s) && --n == 0) return s.index;
    throw std::runtime_error(gen.build().name + ": no such step");
}

// The step is in the function (at its start when at_start).
std::function<bool(const Step&)> in_function(ChainGenerator& gen, const std::string& name, bool at_start = false) {
    const FunctionSymbol* f = gen.symbols().Named(name);
    if (f == nullptr) throw std::runtime_error(gen.build().name + ": no function " + name);
    uint32_t start = f->start, end = f->start + f->size;
    return [=](const Step& s) { return at_start ? s.pc == start : s.pc >= start && s.pc < end; };
}

// The firmware's own stop, recorded by the generator.
const Stop& own_stop(const std::string& name) {
    static std::map<std::string, Stop> stops;
    auto it = stops.find(name);
    if (it == stops.end()) {
        ChainGenerator gen(qemu_build(name));
        it = stops.emplace(name, gen.Dumps({}, {}).back()).first;
    }
    return it->second;
}

}  // namespace

TEST(ChainGenerator, TheFirmwaresOwnStopGivesQemusDumpByteForByte) {
    // The same firmware run by QEMU and by the generator to its own fault or
    // assertion: exception entry, the extended frame, the RTOS's context
    // switches and the dump routine all as the core does them.
    for (const char* name : {"callstack_msp_basic", "callstack_psp_basic", "callstack_msp_extended",
                             "callstack_psp_extended", "callstack_branch", "birche", "aldere"}) {
        const Stop& stop = own_stop(name);
        EXPECT_TRUE(stop.dump == read_file(qemu_dump(name))) << name;
    }
    // The record of calls, not the stack: the chains the tool printed on these
    // dumps before any misfit check, with a call through a register shown
    // without its offset.
    EXPECT_EQ(own_stop("callstack_psp_extended").expect.truth.Text(),
              "trace_full_dump < HardFault_Handler+4 | thread mode (psp) | leaf < mid+10 < main+24 < Reset_Handler+34");
    EXPECT_EQ(own_stop("callstack_branch").expect.truth.Text(),
              "trace_full_dump < HardFault_Handler+4 | thread mode (msp) | leaf < mid+10 < main+24");
    EXPECT_EQ(own_stop("birche").expect.truth.Text(),
              "trace_full_dump < platform_call_on_stack < HardFault_Handler+8 | thread mode (psp) | "
              "app_parse_field < app_handle_packet+6 < app_worker+110 < prvTaskExitError");
    EXPECT_EQ(own_stop("aldere").expect.truth.Text(),
              "trace_full_dump < platform_raise_assertion+92 < app_parse_field+28 < app_handle_packet+6 < "
              "app_worker+110 < prvTaskExitError");
}

TEST(ChainGenerator, EveryStopPushesTheFrameOfTheStoppedInstruction) {
    // Each dump holds the exception frame the stop pushed: its PC is the
    // stopped instruction, below the stack pointer of the stopped code; the
    // stops of mid (which never returns: leaf faults) cover its prologue and
    // body.
    ChainGenerator gen(manifest_build("cs_b0_O2_m4f_psp"));
    const FunctionSymbol* mid = gen.symbols().Named("mid");
    ASSERT_NE(mid, nullptr);
    std::vector<uint64_t> indexes;
    std::set<StopKind> kinds;
    std::set<uint32_t> seen;
    for (const Step& s : gen.Steps())
        if (s.pc >= mid->start && s.pc < mid->start + mid->size && seen.insert(s.pc).second) {
            indexes.push_back(s.index);
            kinds.insert(s.kind);
        }
    EXPECT_EQ(kinds, (std::set<StopKind>{StopKind::Prologue, StopKind::Body}));
    std::vector<Stop> stops = gen.Dumps(indexes, std::vector<bool>(indexes.size(), true));
    ASSERT_EQ(stops.size(), indexes.size() + 1);
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        const Stop& s = stops[i];
        uint32_t size = s.extended_frame ? 0x68 : 0x20;
        uint32_t frame = (s.typed_sp - size) & ~4u, pc = 0, lr = 0;
        HexImage image(s.dump);
        ASSERT_TRUE(image.Word(frame + 24, pc)) << s.Describe();
        EXPECT_EQ(pc, s.pc) << s.Describe();
        EXPECT_EQ(s.exc_return & ~0x10u, 0xFFFFFFEDu) << s.Describe();
        EXPECT_TRUE(image.Word(frame + 20, lr));
        EXPECT_EQ(s.expect.truth.segments.size(), 2u) << s.expect.truth.Text();
        EXPECT_EQ(s.expect.truth.segments.back().front().name, "mid") << s.expect.truth.Text();
        EXPECT_EQ(s.expect.truth.segments.back().back().name, "main") << s.expect.truth.Text();
    }
}

TEST(ChainGenerator, TheRecordTellsWhereAWalkCannotBeRightAndWhereItsStackStarted) {
    struct Case {
        const char* base;
        const char* what;
        std::function<uint64_t(ChainGenerator&)> step;  // none: the firmware's own stop
        bool typed;
        std::set<std::string> causes;
        const char* stack;
        StackStart start;
        const char* truth;  // the chain's last segment, when given
    };
    auto first_in = [](const char* name) {
        return [=](ChainGenerator& g) { return nth_step(g, in_function(g, name)); };
    };
    std::vector<Case> cases = {
        {"dc_b0_O2_m4f_psp_sym",
         "below a variable-length array and alloca",
         first_in("dyn_leaf"),
         false,
         {"dynamic frame"},
         "psp_sym",
         StackStart::Given,
         "dyn_leaf < dyn_alloca+32 < dyn_vla+28 < main+40"},
        {"dc_b0_O2_m4f_psp_sym",
         "in a function with a dynamic frame, back at its static size",
         [](ChainGenerator& g) {
             const FunctionSymbol* f = g.symbols().Named("dyn_vla");
             uint64_t last = 0;
             for (const Step& s : g.Steps())
                 if (f != nullptr && s.pc >= f->start && s.pc < f->start + f->size) last = s.index;
             return last;
         },
         false,
         {},
         "psp_sym",
         StackStart::Given,
         nullptr},
        {"dc_b0_O2_m4f_psp_sym",
         "in a leaf with two callers",
         first_in("helper"),
         false,
         {},
         "psp_sym",
         StackStart::Given,
         nullptr},
        {"dc_b0_O2_m4f_psp_sym",
         "in a leaf with two callers, entered by a tail call",
         [](ChainGenerator& g) { return nth_step(g, in_function(g, "helper", true), 3); },
         false,
         {"tail call"},
         "psp_sym",
         StackStart::Given,
         "helper < main+22"},
        {"dc_b0_O2_m4f_psp_sym",
         "main entered with LR = 0, its registers typed",
         first_in("main"),
         true,
         {"missing word"},
         "psp_sym",
         StackStart::Given,
         "main"},
        {"dc_bl_O2_m3_psp_lit",
         "on a process stack set from a literal",
         nullptr,
         false,
         {},
         "psp_lit",
         StackStart::Given,
         nullptr},
        {"dc_b0_Os_m4f_psp_run",
         "on a process stack computed at run time",
         nullptr,
         false,
         {},
         "psp_run",
         StackStart::NotGiven,
         nullptr},
        {"dc_fp_Os_m3_msp", "a call through a bad pointer", nullptr, false, {}, "msp", StackStart::Given, nullptr},
        {"rt_birch_b0_O2",
         "a platform function between its pushes (before the scheduler)",
         [](ChainGenerator& g) {
             return nth_step(g, [&](const Step& s) {
                 const FunctionSymbol* f = g.symbols().Containing(s.pc);
                 return f != nullptr && f->platform && !s.in_handler && s.pc != f->start &&
                        (s.kind == StopKind::Prologue || s.kind == StopKind::Epilogue);
             });
         },
         false,
         {"compact frame"},
         "msp",
         StackStart::Either,
         nullptr},
    };
    for (const Case& c : cases) {
        ChainGenerator gen(manifest_build(c.base));
        std::vector<Stop> stops = c.step ? gen.Dumps({c.step(gen)}, {false}) : gen.Dumps({}, {});
        const Stop& stop = stops.front();
        const Expect& e = c.typed ? stop.typed : stop.expect;
        std::set<std::string> causes;
        for (const Justification& j : e.why_not) causes.insert(j.cause);
        EXPECT_EQ(causes, c.causes) << c.base << ": " << c.what << "\n" << e.truth.Text();
        EXPECT_EQ(e.stack, c.stack) << c.base << ": " << c.what;
        EXPECT_EQ(e.start, c.start) << c.base << ": " << c.what;
        if (c.truth != nullptr) {
            Chain last;
            last.segments.push_back(e.truth.segments.back());
            EXPECT_EQ(last.Text(), c.truth) << c.base << ": " << c.what;
        }
    }
    // A fault at an address where no function is: the walk goes on from the
    // frame's LR, in the function that made the call, shown alone.
    ChainGenerator gen(manifest_build("dc_fp_Os_m3_msp"));
    Stop own = gen.Dumps({}, {}).back();
    EXPECT_EQ(own.kind, StopKind::NoFunction);
    EXPECT_EQ(own.pc, 0xE00FF000u);
    ASSERT_EQ(own.expect.truth.segments.size(), 2u);
    EXPECT_EQ(own.expect.truth.segments[1].front().Text(), "bad_call") << own.expect.truth.Text();
    EXPECT_EQ(own.expect.truth.segments[1].back().Text(), "Reset_Handler") << own.expect.truth.Text();
}

TEST(ChainOracle, JudgesWhatAWalkPrintedByTheRules) {
    // Outputs as the program prints them, judged against one truth.
    const std::string head =
        "[....] Call stack:\n"
        "[....]  0. \u251c\u2500 `trace_full_dump`\n"
        "[....]  1. \u251c\u2500 `HardFault_Handler+4`     (trace.c:1@00000044)\n"
        "[INFO] EXC_RETURN to thread mode (msp). continue to recover the call stack.\n"
        "[....] top function @pc is `leaf` (c.c:1@00000058)\n"
        "[....] Call stack:\n"
        "[....]  0. \u251c\u2500 `leaf`\n";
    const std::string rest =
        "[....]  1. \u251c\u2500 `mid+10`     (c.c:2@0000006e)\n"
        "[....]  2. \u251c\u2500 `main+24`    (c.c:3@000000d4)\n";
    const std::string done = "[ OK ] \u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2500 (done)\n";
    const std::string unchecked = "[WARN] the end of the chain could not be checked against the start of its stack\n";
    const std::string not_confirmed = "[ERR ] not confirmed: the call stack; `main` has a saved LR of 0\n";
    const std::string asked = "[....] multiple callers are found:\n[....] \t0: `left+4`\n[....] \t1: `right+6`\n"
                              "input your choice (0..1): ";
    const std::string prompt = "input pc/sp/lr to run again (e.g. pc=0x1234 sp=0xabcd):\n";
    Expect given;
    given.truth.segments = {{{"trace_full_dump"}, {"HardFault_Handler", true, 4}},
                            {{"leaf"}, {"mid", true, 10}, {"main", true, 24}}};
    given.truth.returns = {"thread mode (msp)"};
    Expect not_given = given, justified = given, asking = given, elsewhere = given, lacking = given;
    not_given.start = StackStart::NotGiven;
    justified.why_not.push_back({"compact frame", "a platform function between its pushes", "main"});
    // A justification about another function, or a missing word, does not
    // cover a cause that names main.
    elsewhere.why_not.push_back({"dynamic frame", "a dynamic frame", "mid"});
    elsewhere.why_not.push_back({"compact frame", "a platform function between its pushes", "mai"});
    lacking.why_not.push_back({"missing word", "the dump has no register line PSP: ", ""});
    asking.must_ask.emplace_back(1, "leaf");
    struct Case {
        const char* what;
        std::string out;
        int exit_code;
        const Expect* expect;
        bool right_app;
        std::string rerun_out;  // with -i: what the second walk printed
        const char* broken;
    } cases[] = {
        {"the true chain", head + rest + done, 0, &given, true, "", ""},
        {"a shorter chain", head + done, 0, &given, true, "", "(done) with a wrong chain"},
        {"unchecked where the start is given", head + rest + unchecked + done, 0, &given, true, "",
         "(done) says its end could not be checked, though the application gives the start of its stack"},
        {"unchecked where nothing gives the start", head + rest + unchecked + done, 0, &not_given, true, "", ""},
        {"checked where nothing gives the start", head + rest + done, 0, &not_given, true, "",
         "(done) does not say that its end could not be checked, though nothing gives the start of its stack"},
        {"not confirmed", head + rest + not_confirmed, 254, &given, true, "",
         "not confirmed, the record shows no cause: `F` has a saved LR of 0"},
        {"not confirmed, justified", head + rest + not_confirmed, 254, &justified, true, "", ""},
        {"not confirmed, justified elsewhere", head + rest + not_confirmed, 254, &elsewhere, true, "",
         "not confirmed by a cause the record does not show there: `F` has a saved LR of 0"},
        {"not confirmed, a register missing", head + rest + not_confirmed, 254, &lacking, true, "",
         "not confirmed by a cause the record does not show there: `F` has a saved LR of 0"},
        {"not confirmed for the register missing", head + "[ERR ] not confirmed: the call stack; the dump gives no PSP\n",
         254, &lacking, true, "", ""},
        {"not confirmed with exit 0", head + rest + not_confirmed, 0, &justified, true, "", "exit 0 without (done)"},
        {"a misfit", head + "[ERR ] not confirmed: the call stack; x (is a.elf the application that ran?)\n", 254,
         &justified, true, "", "does not fit the application"},
        {"a leaf's caller not asked for", head + rest + done, 0, &asking, true, "",
         "a leaf with several callers resolved without asking, the stop's LR following no call of it"},
        {"a leaf's caller asked for", head.substr(0, head.rfind("[....] Call stack:")) + asked +
         "[....] Call stack:\n[....]  0. \u251c\u2500 `leaf`\n" + rest + done, 0, &asking, true, "", ""},
        {"nearby: another chain", head + done, 0, &given, false, "", "(done) with a wrong chain"},
        {"nearby: another chain, its end unchecked", head + unchecked + done, 0, &given, false, "", ""},
        {"nearby: not confirmed", head + not_confirmed, 254, &given, false, "", ""},
        {"a session", head + rest + done + prompt, 254, &given, true, head + rest + not_confirmed,
         "re-run: not confirmed, the record shows no cause: `F` has a saved LR of 0"},
        {"a session, both done", head + rest + done + prompt, 0, &given, true, head + rest + done, ""},
        {"nearby: a session", head + rest + done + prompt, 254, &given, false, head + done,
         "(done) with a wrong chain"},
    };
    for (const Case& c : cases) {
        Walk w;
        w.expect = *c.expect;
        w.right_app = c.right_app;
        w.run.exit_code = c.exit_code;
        w.run.out = c.out;
        if (!c.rerun_out.empty()) {
            w.rerun = "";
            w.rerun_expect = *c.expect;
            w.run.out += c.rerun_out + prompt;
            std::vector<WalkOutput> walks = read_session(w.run.out, false);
            ASSERT_EQ(walks.size(), 3u) << c.what;
            w.result = walks[0];
            w.rerun_result = walks[1];
        } else {
            w.result = read_walk(w.run.out, false);
        }
        EXPECT_EQ(rule_break(w), c.broken) << c.what << "\n" << w.result.chain.Text();
    }
}

// The parts of a whole sweep run apart (ELFSCOPE_CHAIN_SHARD=i/n), each in
// a folder of ELFSCOPE_CHAIN_JOIN, joined into one report.
void join_sweep_parts(const std::string& dir) {
    ChainReport report;
    std::string failures, justified;
    std::vector<std::string> parts;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (std::filesystem::exists(entry.path() / "report.log")) parts.push_back(entry.path());
    std::sort(parts.begin(), parts.end());
    ASSERT_FALSE(parts.empty()) << "no parts of a sweep in " << dir;
    for (const std::string& part : parts) {
        report.Replay(read_file(part + "/report.log"));
        failures += read_file(part + "/failures.txt");
        justified += read_file(part + "/justified.txt");
    }
    write_file(dir + "/failures.txt", failures);
    write_file(dir + "/justified.txt", justified);
    write_file(dir + "/counts.txt", report.Text(0));
    std::printf("call chains, %zu parts: %zu walks, %zu broke rule 1, %zu broke rule 2\n%s", parts.size(),
                report.walks("rule 1") + report.walks("rule 2"), report.breaks("rule 1"), report.breaks("rule 2"),
                report.Text(3).c_str());
    EXPECT_EQ(report.breaks("rule 1") + report.breaks("rule 2"), 0u);
}

TEST(ChainRules, WalksOfSoundDumpsGiveTheTrueChainOrSayWhyNot) {
    if (const char* join = std::getenv("ELFSCOPE_CHAIN_JOIN")) return join_sweep_parts(join);
    std::vector<Build> builds = read_chain_manifest(ELFSCOPE_CHAIN_MANIFEST);
    SweepPlan plan;
    if (const char* seed = std::getenv("ELFSCOPE_CHAIN_SEED"))
        plan.seed = static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
    if (!whole_sweep()) {
        // A seeded sample: stops of the deep chains entered by b with LR = 0 on
        // a process stack set from a symbol, and of the Birch RTOS application
        // entered through a register; nearby builds by nops and edits; a
        // session that runs each walk again.
        plan.bases = {"dc_b0_O2_m4f_psp_sym", "rt_birch_fp_Os"};
        plan.stops_per_build = 1;
        plan.nearby_forms = {"pad", "edit"};
        plan.timer_every = 0;
        plan.rerun_every = 2;
    } else {
        const char* out = std::getenv("ELFSCOPE_CHAIN_OUT");
        if (out != nullptr) plan.out_dir = out;
        const char* stops = std::getenv("ELFSCOPE_CHAIN_STOPS");
        if (stops != nullptr) plan.stops_per_build = std::strtoul(stops, nullptr, 10);
        if (const char* nearby = std::getenv("ELFSCOPE_CHAIN_NEARBY"))
            plan.nearby_per_stop = std::strtoul(nearby, nullptr, 10);
        if (const char* jobs = std::getenv("ELFSCOPE_CHAIN_JOBS")) plan.parallel = std::max(1, std::atoi(jobs));
        if (const char* shard = std::getenv("ELFSCOPE_CHAIN_SHARD")) {
            std::string text = shard;
            plan.shard = std::strtoul(text.c_str(), nullptr, 10);
            size_t slash = text.find('/');
            if (slash != std::string::npos)
                plan.shards = std::max<size_t>(1, std::strtoul(&text[slash + 1], nullptr, 10));
        }
        // A part of the sweep: the builds named, separated by commas.
        if (const char* bases = std::getenv("ELFSCOPE_CHAIN_BASES")) {
            std::string list = bases;
            for (size_t from = 0; from <= list.size();) {
                size_t comma = std::min(list.find(',', from), list.size());
                if (comma > from) plan.bases.push_back(list.substr(from, comma - from));
                from = comma + 1;
            }
        }
        // Every instruction of a few functions of some builds.
        plan.every_instruction_of["dc_b0_O2_m4f_psp_sym"] = {"d3", "hop", "helper", "tailer", "main"};
        plan.every_instruction_of["dc_fp_O0_m3_psp_sym"] = {"big", "d4", "leaf"};
        plan.every_instruction_of["dc_bl_Os_m4f_msp"] = {"wide", "d2", "dyn_vla"};
        plan.every_instruction_of["cs_b0_O2_m4f_psp"] = {"leaf", "mid"};
        plan.every_instruction_of["rt_birch_b0_O2"] = {"app_handle_packet", "sensor_update", "vTaskDelay"};
        plan.every_instruction_of["rt_alder_fp_O0"] = {"app_parse_field", "app_logger", "xQueueReceive"};
    }
    auto start = std::chrono::steady_clock::now();
    SweepResult result = sweep_chains(builds, plan);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("call chains (seed %u): %zu dumps, %zu walks, %zu broke rule 1, %zu broke rule 2, %.0f s\n", plan.seed,
                result.dumps, result.walks, result.report.breaks("rule 1"), result.report.breaks("rule 2"), seconds);
    if (whole_sweep()) std::printf("%s", result.report.Text(3).c_str());
    if (!plan.out_dir.empty()) {
        std::string all;
        for (const std::string& f : result.failures) all += f;
        write_file(plan.out_dir + "/failures.txt", all);
        all.clear();
        for (const std::string& j : result.justified) all += j;
        write_file(plan.out_dir + "/justified.txt", all);
        write_file(plan.out_dir + "/counts.txt", result.report.Text(0));
        write_file(plan.out_dir + "/report.log", result.report.Log());
    }
    EXPECT_TRUE(result.failures.empty()) << result.failures.size() << " breaks; the first:\n"
                                         << result.failures.front() << result.report.Text(0);
}

// Cases a user met, each as the user meets it.

TEST(ChainRules, SoundWalksOfTheRightApplicationEndDone) {
    // Each walked alone and in a session that runs it again; the truth and
    // what the record justifies from the generator.
    struct Case {
        const char* base;
        const char* what;
        std::function<uint64_t(ChainGenerator&)> step;  // none: the firmware's own stop
    };
    auto nth_in = [](const char* name, int n, bool at_start) {
        return [=](ChainGenerator& g) { return nth_step(g, in_function(g, name, at_start), n); };
    };
    std::vector<Case> cases = {
        // main entered by b with LR = 0, a fault in leaf <- mid <- main: the
        // caller of the interrupted leaf comes from the call graph, then main's
        // saved LR of 0 ends the chain where the stack started.
        {"cs_b0_O2_m4f_psp", "LR = 0, leaf <- mid <- main", nullptr},
        {"cs_b0_Os_m4f_msp", "LR = 0, leaf <- mid <- main", nullptr},
        {"cs_b0_Os_m3_msp", "LR = 0, leaf <- mid <- main", nullptr},
        {"cs_b0_O0_m4f_msp", "LR = 0, leaf <- mid <- main", nullptr},
        // A call through a pointer to 0xE00FF001: the frame's PC lies in no function.
        {"dc_fp_Os_m3_msp", "a frame's PC in no function", nullptr},
        // helper, called by left and right, entered from tailer by a tail call.
        {"dc_b0_O2_m4f_psp_sym", "a leaf with several callers, entered by a tail call", nth_in("helper", 3, true)},
        {"dc_b0_O2_m4f_psp_sym", "a leaf with several callers", nth_in("helper", 2, true)},
        // Tasks started 32 and 40 bytes below the end of their stacks.
        {"rt_birch_b0_O2", "a task started below a guard", nth_in("sensor_update", 1, false)},
        {"rt_birch_b0_O2", "a task started below a guard", nth_in("app_handle_packet", 1, false)},
        // A process stack whose start only the run computes.
        {"dc_b0_Os_m4f_psp_run", "a process stack computed at run time", nth_in("d4", 2, false)},
        {"dc_b0_Os_m4f_psp_run", "a process stack computed at run time, a call through a bad pointer", nullptr},
        // A process stack set from a literal.
        {"dc_bl_O2_m3_psp_lit", "a process stack set from a literal", nth_in("d4", 2, false)},
        // Below dynamic frames.
        {"dc_b0_O2_m4f_psp_sym", "below dynamic frames", nth_in("dyn_leaf", 1, false)},
    };
    TempDir dir;
    std::vector<Walk> walks;
    for (const Case& c : cases) {
        const Build& b = manifest_build(c.base);
        ChainGenerator gen(b);
        std::vector<Stop> stops = c.step ? gen.Dumps({c.step(gen)}, {false}) : gen.Dumps({}, {});
        const Stop& stop = stops.front();
        std::string path = dir / (std::to_string(walks.size()) + ".txt");
        write_file(path, stop.dump);
        Walk w;
        w.what = std::string(c.base) + ": " + c.what + " (" + stop.Describe() + ")";
        w.args = call_stack_words(b, b.app, path);
        w.expect = stop.expect;
        walks.push_back(w);
        plan_rerun(w, stop);
        w.what += " in a session";
        walks.push_back(w);
    }
    run_walks(walks, 4);
    for (const Walk& w : walks) EXPECT_EQ(rule1_break(w), "") << w.what << "\n" << describe(w);
}

TEST(ChainRules, EnteringMainByABranchWithLrZeroEndsDoneOnTheRightApplication) {
    const Stop& stop = own_stop("callstack_branch");
    Build b = qemu_build("callstack_branch");
    Walk w = one_walk(call_stack_words(b, b.app, qemu_dump("callstack_branch")), stop.expect, true);
    EXPECT_EQ(w.run.exit_code, 0) << describe(w);
    EXPECT_TRUE(w.result.done) << describe(w);
    EXPECT_EQ(w.result.chain, stop.expect.truth) << describe(w);
}

TEST(ChainRules, TheBirchApplicationWithNopsInOneFunctionNeverEndsInSilence) {
    const Stop& stop = own_stop("birche");
    Build b = qemu_build("birche");
    for (int bytes : {24, 32, 48, 64}) {
        std::string app = fixture("firmware/birche/app_birche_watchdog_cb_" + std::to_string(bytes) + ".elf");
        Walk w = one_walk(call_stack_words(b, app, qemu_dump("birche")), stop.expect, false);
        EXPECT_EQ(rule2_break(w), "") << bytes << " bytes\n" << describe(w);
    }
}

TEST(ChainRules, ADumpOfMainEnteredWithLrZeroReadWithTheBuildThatCallsMainEndsOnNoOtherChain) {
    // The same program built to enter main by bl: the call graph's caller
    // of main (the reset code, which has no frame) is no frame of the run,
    // and the bottom frame still meets the main stack's start.
    const Stop& stop = own_stop("callstack_branch");
    Build b = qemu_build("callstack_branch");
    Walk w = one_walk(call_stack_words(b, fixture("firmware/callstack_msp_basic.elf"), qemu_dump("callstack_branch")),
                      stop.expect, false);
    EXPECT_EQ(rule2_break(w), "") << describe(w);
}

TEST(ChainRules, TypedRegistersGiveTheTrueChainOrSayWhyNot) {
    // The registers of the stopped task typed on the command line, with the
    // right application (rule 1) and with the nearby builds (rule 2).
    const Stop& stop = own_stop("birche");
    Build b = qemu_build("birche");
    char pc[16], psp[16];
    std::snprintf(pc, sizeof pc, "0x%x", stop.typed_pc);
    std::snprintf(psp, sizeof psp, "0x%x", stop.typed_sp);
    std::vector<std::string> typed = {"-pc", pc, "-psp", psp, "-control", "2"};
    Walk w = one_walk(call_stack_words(b, b.app, qemu_dump("birche"), typed), stop.typed, true);
    EXPECT_EQ(rule1_break(w), "") << describe(w);
    for (int bytes : {24, 64}) {
        std::string app = fixture("firmware/birche/app_birche_watchdog_cb_" + std::to_string(bytes) + ".elf");
        Walk n = one_walk(call_stack_words(b, app, qemu_dump("birche"), typed), stop.typed, false);
        EXPECT_EQ(rule2_break(n), "") << bytes << " bytes\n" << describe(n);
    }
}

TEST(ChainRules, CheckOsTimerWithEightBytesOfNopNamesNoWrongHandler) {
    Build b = qemu_build("birche");
    ChainGenerator gen(b);
    ToolRun run;
    run.args = {"check-os-timer"};
    for (const std::string& w : b.BundleWords()) run.args.push_back(w);
    run.args.insert(run.args.end(),
                    {"-app", fixture("firmware/birche/app_birche_blink_cb_8.elf"), "-dump", qemu_dump("birche")});
    std::vector<ToolRun> runs = {run};
    run_tool(runs, 1);
    EXPECT_EQ(timer_break(runs[0], read_file(qemu_dump("birche")), gen.symbols(), false), "")
        << "exit " << runs[0].exit_code << "\n"
        << plain(runs[0].out);
    // The right application names every handler right.
    runs[0].args[runs[0].args.size() - 3] = b.app;
    run_tool(runs, 1);
    EXPECT_EQ(runs[0].exit_code, 0);
    EXPECT_EQ(timer_break(runs[0], read_file(qemu_dump("birche")), gen.symbols(), true), "") << plain(runs[0].out);
}

TEST(ChainRules, WalksThatCannotEndDoneSayNotConfirmedWithANonZeroExit) {
    // A question for a caller left unanswered at the end of input (helper
    // has two callers; typed registers give no exception frame whose LR
    // would tell), a return address in no function, no function at PC.
    const Build& b = manifest_build("cs_b0_O2_m4f_psp");
    ChainGenerator gen(b);
    const FunctionSymbol* helper = gen.symbols().Named("helper");
    const FunctionSymbol* leaf = gen.symbols().Named("leaf");
    ASSERT_TRUE(helper && leaf);
    uint64_t in_helper = 0, in_leaf = 0;
    for (const Step& s : gen.Steps()) {
        if (in_helper == 0 && s.pc == helper->start) in_helper = s.index;
        if (s.pc >= leaf->start && s.pc < leaf->start + leaf->size && s.kind == StopKind::Leaf) in_leaf = s.index;
    }
    std::vector<Stop> stops = gen.Dumps({in_helper, in_leaf}, {false, false});
    ASSERT_EQ(stops.size(), 3u);
    TempDir dir;
    write_file(dir / "helper.txt", stops[0].dump);
    // Past the dump's records, the words of a stack that holds no return address.
    write_file(dir / "garbage.txt", stops[1].dump + hex_words(0x20001000, 0x00FF0001, 8));
    char leaf_pc[16], helper_pc[16], helper_sp[16], helper_control[16];
    std::snprintf(leaf_pc, sizeof leaf_pc, "0x%x", stops[1].pc);
    std::snprintf(helper_pc, sizeof helper_pc, "0x%x", stops[0].typed_pc);
    std::snprintf(helper_sp, sizeof helper_sp, "0x%x", stops[0].typed_sp);
    std::snprintf(helper_control, sizeof helper_control, "0x%x", stops[0].typed_control);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* said;  // what the walk met
    } cases[] = {
        {"unanswered question",
         call_stack_words(b, b.app, dir / "helper.txt",
                          {"-pc", helper_pc, "-psp", helper_sp, "-control", helper_control}),
         "input your choice (0..1): "},
        {"invalid lr",
         call_stack_words(b, b.app, dir / "garbage.txt", {"-pc", leaf_pc, "-psp", "0x20001000", "-control", "2"}),
         "00ff0001"},
        {"no function for pc", call_stack_words(b, b.app, dir / "helper.txt", {"-pc", "0xff0000"}), "00ff0000"},
    };
    for (const Case& c : cases) {
        std::vector<ToolRun> runs(1);
        runs[0].args = c.args;
        run_tool(runs, 1);
        WalkOutput out = read_walk(runs[0].out, runs[0].timed_out);
        EXPECT_NE(runs[0].exit_code, 0) << c.what << "\n" << plain(runs[0].out);
        EXPECT_FALSE(out.done) << c.what;
        EXPECT_NE(out.not_confirmed, "") << c.what << "\n" << plain(runs[0].out);
        EXPECT_FALSE(out.misfit) << c.what << "\n" << plain(runs[0].out);
        EXPECT_NE(plain(runs[0].out).find(c.said), std::string::npos) << c.what << "\n" << plain(runs[0].out);
    }
}

TEST(ChainRules, AWalkMustEndWhereItsStackStarts) {
    // Stops whose words a nearby build's instructions explain with a shorter
    // chain, whose bottom frame then lies short of the main stack's start
    // (the other core's build); and a stop in the handler that switches
    // tasks (after vTaskSwitchContext has chosen the next task), whose walk
    // goes on down the stack of the task switched out, not of the task
    // about to run.
    struct Case {
        const char* base;
        std::function<uint64_t(ChainGenerator&)> step;
        uint32_t pc;      // where the stop lands; 0: not checked
        const char* app;  // a nearby build's; none: the right application
    };
    auto index = [](uint64_t i) { return [=](ChainGenerator&) { return i; }; };
    std::vector<Case> cases = {
        {"cs_bl_Os_m4f_msp", index(18), 0xd2, "cs_bl_Os_m3_msp"},
        {"cs_b0_Os_m4f_msp", index(26), 0xe2, "cs_b0_Os_m3_msp"},
        {"rt_alder_bl_Os",
         [](ChainGenerator& g) {
             const FunctionSymbol* pendsv = g.symbols().Named("PendSV_Handler");
             const FunctionSymbol* next = g.symbols().Named("vTaskSwitchContext");
             if (pendsv == nullptr || next == nullptr) throw std::runtime_error("no PendSV_Handler");
             // The instruction after the call of vTaskSwitchContext, the second time.
             uint32_t after = 0;
             for (const Step& s : g.Steps()) {
                 if (s.pc >= next->start && s.pc < next->start + next->size) {
                     after = 1;
                 } else if (after == 1 && s.pc > pendsv->start && s.pc < pendsv->start + pendsv->size) {
                     after = s.pc;
                     break;
                 }
             }
             return nth_step(
                 g, [=](const Step& s) { return s.pc == after; }, 2);
         },
         0, nullptr},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const Build& b = manifest_build(c.base);
        ChainGenerator gen(b);
        std::vector<Stop> stops = gen.Dumps({c.step(gen)}, {false});
        ASSERT_EQ(stops.size(), 2u) << c.base;
        if (c.pc != 0) {
            ASSERT_EQ(stops[0].pc, c.pc) << c.base << " " << stops[0].Describe();
        }
        write_file(dir / "dump.txt", stops[0].dump);
        std::string app = c.app != nullptr ? manifest_build(c.app).app : b.app;
        Walk w = one_walk(call_stack_words(b, app, dir / "dump.txt"), stops[0].expect, c.app == nullptr);
        EXPECT_EQ(c.app != nullptr ? rule2_break(w) : rule1_break(w), "") << c.base << "\n" << describe(w);
    }
}
