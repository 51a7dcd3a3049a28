// Damaged dumps: the RTOS firmware's dump with a list made to loop, a
// pointer set to 0xFFFFFFFF, a block of size 0 or the file cut short. Every
// command ends, within seconds and without a sanitizer report, with an error.
#include <gtest/gtest.h>

#include "dump_builder.h"
#include "function_db.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

uint32_t variable(const FunctionDb& db, const char* name) {
    const VarInfo* v = db.FindVariable(name);
    if (v == nullptr) throw std::runtime_error(std::string("no variable ") + name);
    return v->address;
}

}  // namespace

TEST(CorruptDumps, EveryCommandEndsWithAnError) {
    // The platform's own symbol table gives the variables' addresses.
    FunctionDb platform;
    capture_stdout([&] { platform.LoadApp(fixture("firmware/birche/typical_birche.elf"), true, true); });
    const std::string dump = read_file(fixture("firmware/birche/dump.txt"));
    const DumpBuilder sound = DumpBuilder::FromText(dump);
    auto first_item = [&](const char* list) { return sound.word(variable(platform, list) + 12); };

    struct Case {
        const char* what;
        const char* command;
        std::function<std::string()> damage;  // the damaged dump's text
        const char* error;
    } cases[] = {
        {"task list item leading to itself", "check-task",
         [&] {
             uint32_t item = first_item("xDelayedTaskList1");
             return DumpBuilder(sound).u32(item + 4, item).Text();
         },
         "task list broken at item @"},
        {"task list pointer of 0xFFFFFFFF", "check-task",
         [&] { return DumpBuilder(sound).u32(first_item("xDelayedTaskList1") + 4, 0xFFFFFFFF).Text(); },
         // the item's task sits 4 bytes before it
         "Exception occurred: memory access violation: @0xfffffffb, size = 68"},
        {"heap free list leading to itself", "check-heap",
         [&] {
             uint32_t block = sound.word(variable(platform, "xStart"));
             return DumpBuilder(sound).u32(block, block).Text();
         },
         "free list broken: block @"},
        {"heap free list pointer of 0xFFFFFFFF", "check-heap",
         [&] { return DumpBuilder(sound).u32(sound.word(variable(platform, "xStart")), 0xFFFFFFFF).Text(); },
         "Mem: memory range restricted: @0xffffffff, size = 8"},
        {"allocated heap block of size 0", "check-heap",
         [&] { return DumpBuilder(sound).u32(variable(platform, "ucHeap") + 4, 0x80000000).Text(); },
         "size is zero"},
        {"link-layer free list leading to itself", "check-heap",
         [&] {
             uint32_t head = sound.word(variable(platform, "mss") + 24);
             return DumpBuilder(sound).u32(sound.word(head), sound.word(head)).Text();
         },
         "free list broken: block @"},
        {"timer list item leading to itself", "check-os-timer",
         [&] {
             uint32_t list = sound.word(variable(platform, "pxCurrentTimerList"));
             uint32_t item = sound.word(list + 12);
             return DumpBuilder(sound).u32(item + 4, item).Text();
         },
         "timer list broken: item @"},
        {"link-layer activity listed twice", "history",
         [&] {
             uint32_t task = sound.word(variable(platform, "lldTaskSchler"));
             return DumpBuilder(sound).u32(task, task).Text();
         },
         "error detected in `active`: task @"},
        {"process stack pointer outside every region", "call-stack",
         [&] {
             DumpBuilder d = DumpBuilder::FromText(dump);
             return DumpBuilder::FromText(d.Text() + "PSP: FFFFFFF0\n").Text();
         },
         "Exception occurred: memory access violation: @0x7fffffff"},
        {"file cut inside a record", "check-task", [&] { return dump.substr(0, dump.size() * 3 / 5); },
         "bad hex line: "},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir / "dump.txt";
        write_file(path, c.damage());
        std::vector<std::string> args = {c.command, "-bundle", "BirchE", "typical", "v3.0.0", "-db",
                                         fixture("firmware/rtos.db"), "+call_stack", "-dump", path};
        // Only these two commands need the application.
        std::string command = c.command;
        if (command == "call-stack" || command == "check-os-timer")
            args.insert(args.end() - 2, {"-app", fixture("firmware/birche/app_birche.elf")});
        RunResult r = run_elfscope_input(args, "", 8);
        EXPECT_FALSE(r.timed_out) << c.what;
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 255) << c.what << " " << r.exit_code;
        std::string out = plain(r.out);
        EXPECT_NE(out.find(c.error), std::string::npos) << c.what << "\n" << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << c.what;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << c.what;
    }
}
