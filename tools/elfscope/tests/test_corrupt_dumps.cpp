// Damaged dumps: the RTOS firmware's dump with a list made to loop, a
// pointer set to 0xFFFFFFFF, a block of size 0 or the file cut short. Every
// command ends, within seconds and without a sanitizer report, with an error;
// a heap walk's error is never followed by a confirmation. Dumps and
// applications that cannot be read stop a command before any check; a result
// that read what records dropped at loading held, or memory no record gave,
// is not confirmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "dump_builder.h"
#include "function_db.h"
#include "test_support.h"
#include "text_util.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

uint32_t variable(const FunctionDb& db, const char* name) {
    const VarInfo* v = db.FindVariable(name);
    if (v == nullptr) throw std::runtime_error(std::string("no variable ") + name);
    return v->address;
}

// The dump's text with every line passed through `edit` (which may change
// the line or empty it), with the address of the 16-byte data record on it.
std::string edit_lines(const std::string& text,
                       const std::function<void(std::string&, std::optional<uint32_t>)>& edit) {
    std::string out;
    uint32_t upper = 0;
    for_each_line(text, 0, [&](std::string_view view) {
        std::string line(view);
        std::optional<uint32_t> at;
        if (line.rfind(":02000004", 0) == 0)
            upper = static_cast<uint32_t>(std::stoul(line.substr(9, 4), nullptr, 16)) << 16;
        else if (line.rfind(":10", 0) == 0 && line.substr(7, 2) == "00")
            at = upper + static_cast<uint32_t>(std::stoul(line.substr(3, 4), nullptr, 16));
        edit(line, at);
        out += line;
    });
    return out;
}

bool holds(std::optional<uint32_t> record, uint32_t address) {
    return record && address >= *record && address < *record + 16;
}

// The dump's text with every 16-byte data record that holds one of the
// addresses passed through `edit` (which may change the line or empty it).
std::string edit_records(const std::string& text, const std::vector<uint32_t>& addresses,
                         const std::function<void(std::string&)>& edit) {
    return edit_lines(text, [&](std::string& line, std::optional<uint32_t> at) {
        for (uint32_t address : addresses)
            if (!line.empty() && holds(at, address)) edit(line);
    });
}

// The dump's text with the 16-byte data record that holds the address
// changed by noise: `noise` rewrites its line, and `joined` more lines
// are joined to it (a lost line break).
std::string noisy_record(const std::string& text, uint32_t address, const std::function<void(std::string&)>& noise,
                         int joined = 0) {
    int to_join = 0;
    return edit_lines(text, [&](std::string& line, std::optional<uint32_t> at) {
        if (to_join > 0) {
            --to_join;
        } else if (holds(at, address)) {
            noise(line);
            to_join = joined;
        }
        if (to_join > 0) line.erase(line.find_last_not_of("\r\n") + 1);  // the line break before the next
    });
}

// The dump's text with one digit changed (the checksum's last, unless another
// position in the line is given) on each 16-byte data record that holds one
// of the addresses, as a noisy serial line leaves it.
std::string damage_records(const std::string& text, const std::vector<uint32_t>& addresses,
                           size_t position = std::string::npos) {
    return edit_records(text, addresses, [&](std::string& line) {
        char& digit = line[position != std::string::npos ? position : line.find_last_not_of("\r\n")];
        digit = digit == '0' ? '1' : '0';
    });
}

// The same, with the page in force named again after each damaged record (a
// sound extended address): what the damaged line held lies between the record
// before it and that address, and the records after it give the rest of the
// page again; the damaged record's own range stays lost.
std::string damage_records_page_named(const std::string& text, const std::vector<uint32_t>& addresses) {
    return edit_records(text, addresses, [&](std::string& line) {
        size_t end = line.find_last_not_of("\r\n");
        line[end] = line[end] == '0' ? '1' : '0';
        line += ":020000042000DA" + line.substr(end + 1);
    });
}

// The number (from 1) of the first line where the changed text differs from the text.
size_t first_changed_line(const std::string& text, const std::string& changed) {
    std::vector<std::string_view> a, b;
    for_each_line(text, 0, [&](std::string_view line) { a.push_back(line); });
    for_each_line(changed, 0, [&](std::string_view line) { b.push_back(line); });
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i + 1;
}

// The first lines of the text, as a console log cut there.
std::string first_lines(const std::string& text, int count) {
    std::string head;
    for_each_line(text, 0, [&](std::string_view line) {
        if (count-- > 0) head += line;
    });
    return head;
}

// The command line of a dump command on a dump of the RTOS firmware.
std::vector<std::string> rtos_command(const std::string& command, const std::string& series, const std::string& dump,
                                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {command,
                                     "-bundle",
                                     series == "aldere" ? "AlderE" : "BirchE",
                                     "typical",
                                     "v3.0.0",
                                     "-db",
                                     fixture("firmware/rtos.db")};
    if (command == "call-stack" || command == "check-os-timer" || command == "check-task")
        args.insert(args.end(), {"-app", fixture("firmware/" + series + "/app_" + series + ".elf")});
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-dump", dump});
    return args;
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
             // The dump's own PSP line changed (a second PSP line of another
             // value would leave PSP conflicting, not outside the image).
             std::string text = dump;
             const size_t psp = text.find("\nPSP: ") + 1;
             text.replace(psp, text.find('\n', psp) - psp, "PSP: FFFFFFF0");
             return text;
         },
         "Exception occurred: memory access violation: @0xfffffff0, size = 32"},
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
        std::string out = plain(r.out);
        // 254 only where a result is said to be not confirmed (without the
        // application no task's walk can be).
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 255 ||
                    (r.exit_code == 254 && out.find("not confirmed: ") != std::string::npos))
            << c.what << " " << r.exit_code;
        EXPECT_NE(out.find(c.error), std::string::npos) << c.what << "\n" << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        // A heap walk that met an error never goes on to confirm its figure.
        size_t error = out.find(c.error);
        if (std::string(c.command) == "check-heap" && error != std::string::npos) {
            size_t next = out.find('\n', error) + 1;
            EXPECT_NE(out.compare(next, 6, "[ OK ]"), 0) << c.what << "\n" << out.substr(error, 300);
        }
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << c.what;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << c.what;
    }
}

TEST(CorruptDumps, ADumpThatCannotBeReadStopsEveryDumpCommand) {
    TempDir dir;
    write_file(dir / "empty.txt", "");
    const std::string good = fixture("firmware/birche/dump.txt");
    const std::string missing = dir / "missing.txt";
    // A console log cut before its dump part: registers and an assertion, no memory.
    const std::string dump = read_file(good);
    std::string registers_only;
    for_each_line(dump, 0, [&](std::string_view line) {
        if (line.substr(0, 1) != ":") registers_only += line;
    });
    ASSERT_NE(registers_only.find("PC: "), std::string::npos);
    write_file(dir / "registers.txt", registers_only);
    write_file(dir / "assertion.txt", "[ASSERTION] @ src/main.c:42\n");
    // Every record placed outside the chip's memory by a wrong extended address.
    std::string outside = dump;
    ASSERT_NE(outside.find(":020000042000DA"), std::string::npos);
    outside.replace(outside.find(":020000042000DA"), 15, ":020000043000CA");
    write_file(dir / "outside.txt", outside);
    const std::string no_memory = "no memory of the target was found in dump file ";
    struct Case {
        const char* command;
        std::vector<std::string> dumps;
        std::string error;
    } cases[] = {
        {"check-heap", {dir / "registers.txt"}, no_memory + dir / "registers.txt"},
        {"check-task",
         {dir / "registers.txt", dir / "assertion.txt"},
         "no memory of the target was found in dump files " + dir / "registers.txt" + ", " + dir / "assertion.txt"},
        {"call-stack", {dir / "outside.txt"}, no_memory + dir / "outside.txt"},
        {"history", {dir / "assertion.txt"}, no_memory + dir / "assertion.txt"},
        {"bt-isr-history", {dir / "registers.txt"}, no_memory + dir / "registers.txt"},
        {"check-host-queue", {dir / "outside.txt"}, no_memory + dir / "outside.txt"},
        {"check-os-timer", {dir / "registers.txt"}, no_memory + dir / "registers.txt"},
        {"check-task", {"/dev/zero"}, "dump file /dev/zero is larger than 64 MiB: no memory dump is that large"},
        {"check-heap", {missing}, "cannot read dump file " + missing + ": No such file or directory"},
        {"call-stack", {dir.path()}, "cannot read dump file " + dir.path() + ": Is a directory"},
        {"history", {dir / "empty.txt"}, "no record found in dump file " + dir / "empty.txt"},
        {"bt-isr-history", {missing}, "cannot read dump file " + missing + ": No such file or directory"},
        {"check-task", {good, missing}, "cannot read dump file " + missing + ": No such file or directory"},
        {"check-host-queue", {"/proc/self/mem"}, "cannot read dump file /proc/self/mem: Input/output error"},
        {"check-os-timer", {dir.path(), good}, "cannot read dump file " + dir.path() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.command, "-bundle", "BirchE", "typical", "v3.0.0", "-db",
                                         fixture("firmware/rtos.db")};
        std::string command = c.command;
        if (command == "call-stack" || command == "check-os-timer")
            args.insert(args.end(), {"-app", fixture("firmware/birche/app_birche.elf")});
        args.push_back("-dump");
        args.insert(args.end(), c.dumps.begin(), c.dumps.end());
        RunResult r = run_elfscope_input(args, "", 20);
        EXPECT_FALSE(r.timed_out) << c.command;
        EXPECT_EQ(r.exit_code, 254) << c.command;
        std::string out = plain(r.out);
        // The loader's own errors (records outside the image), then one error
        // line and at most the command's usage: no check ran.
        size_t error = out.rfind("[ERR ] ");
        if (error == std::string::npos) {
            ADD_FAILURE() << c.command << ": no error\n" << out;
            continue;
        }
        size_t end = out.find('\n', error) + 1;
        EXPECT_EQ(out.substr(error, end - error), "[ERR ] " + c.error + "\n") << c.command;
        std::string usage = command == "bt-isr-history" ? std::string()
                                                         : "Usage of " + command + ":\n" +
                                                               read_file(std::string(ELFSCOPE_GOLDEN) + "/help_" +
                                                                         command + ".txt");
        EXPECT_EQ(out.substr(end), usage) << c.command;
    }
}

TEST(CorruptDumps, AnApplicationThatCannotBeReadStopsEveryCommand) {
    TempDir dir;
    const std::string app = fixture("firmware/birche/app_birche.elf");
    const std::string stripped = dir / "stripped.elf";
    ASSERT_EQ(run_program({"arm-none-eabi-strip", "-o", stripped, app}), 0);
    // Stripped but for an untyped absolute symbol, which names no code.
    const std::string absolute = dir / "absolute.elf";
    ASSERT_EQ(run_program({"arm-none-eabi-objcopy", "--strip-all", "--keep-symbol=__ram_start", app, absolute}), 0);
    const std::string truncated = dir / "truncated.elf";
    write_file(truncated, read_file(app).substr(0, 3000));
    const std::string garbage = dir / "garbage.elf";
    write_file(garbage, "not an executable\n");
    const std::string host = ELFSCOPE_BIN;  // an executable of the host, not of the chip
    // PATH with the archiver but without the disassembler.
    TempDir bin;
    std::filesystem::create_symlink(std::string(ELFSCOPE_TOOL_DIR) + "/db", bin / "db");
    std::filesystem::create_symlink(find_on_path("7zz"), bin / "7zz");

    // An object with function symbols, not yet linked.
    const std::string object = fixture("m4f_O1.o");
    const std::string relocatable = object + " is a relocatable object, not a linked executable: nothing to analyse";
    const std::string no_symbol = " (a stripped executable?): nothing to analyse";
    auto failed = [](const std::string& path) {
        return "`arm-none-eabi-objdump` failed with exit status 1 (" + path + ")";
    };
    const std::string missing = "cannot run `arm-none-eabi-objdump`: No such file or directory";
    struct Case {
        std::string command;
        std::string app;
        std::string error;
        bool without_disassembler = false;
    } cases[] = {
        {"stack-usage", stripped, "no function symbol in " + stripped + no_symbol},
        {"bt-api-thread-safety", stripped, "no function symbol in " + stripped + no_symbol},
        {"call-stack", stripped, "no function symbol in " + stripped + no_symbol},
        {"check-os-timer", stripped, "no function symbol in " + stripped + no_symbol},
        {"check-task", stripped, "no function symbol in " + stripped + no_symbol},
        {"check-heap", stripped, "no function symbol in " + stripped + no_symbol},
        {"history", stripped, "no function symbol in " + stripped + no_symbol},
        {"stack-usage", absolute, "no function symbol in " + absolute + no_symbol},
        {"bt-api-thread-safety", absolute, "no function symbol in " + absolute + no_symbol},
        {"check-heap", absolute, "no function symbol in " + absolute + no_symbol},
        {"bt-api-thread-safety", object, relocatable},
        {"call-stack", object, relocatable},
        {"check-os-timer", object, relocatable},
        {"call-stack", truncated, failed(truncated)},
        {"check-os-timer", garbage, failed(garbage)},
        {"check-task", host, failed(host)},
        {"check-heap", app, missing, true},
        {"call-stack", app, missing, true},
        {"check-task", app, missing, true},
        {"stack-usage", app, missing, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {
            c.command, "-bundle", "BirchE",     "typical", "v3.0.0", "-db", fixture("firmware/rtos.db"),
            "-app",    c.app,     "+call_stack"};
        if (c.command != "stack-usage" && c.command != "bt-api-thread-safety")
            args.insert(args.end(), {"-dump", fixture("firmware/birche/dump.txt")});
        RunResult r{};
        {
            std::unique_ptr<PathOverride> path;
            if (c.without_disassembler) path = std::make_unique<PathOverride>(bin.path());
            r = run_elfscope(args);
        }
        std::string what = c.command + " " + c.app;
        EXPECT_EQ(r.exit_code, 255) << what;
        std::string out = plain(r.out);
        // The error names the application; the command's usage follows, and
        // nothing of an analysis: no figure, no OK line.
        size_t error = out.rfind("[ERR ] ");
        if (error == std::string::npos) {
            ADD_FAILURE() << what << ": no error\n" << out;
            continue;
        }
        size_t end = out.find('\n', error) + 1;
        EXPECT_EQ(out.substr(error, end - error), "[ERR ] " + c.error + "\n") << what;
        EXPECT_EQ(out.substr(end), "Usage of " + c.command + ":\n" +
                                       read_file(std::string(ELFSCOPE_GOLDEN) + "/help_" + c.command + ".txt"))
            << what;
        auto count = [&](const std::string& text) {
            size_t n = 0;
            for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("[ERR ]"), 1u) << what << "\n" << out;
        EXPECT_EQ(count("[ OK ]"), count("[ OK ] done\n")) << what;  // only the dump's loading
        EXPECT_EQ(out.find("TOP ["), std::string::npos) << what;
    }
}

TEST(CorruptDumps, ResultsStandOnlyOnMemoryTheDumpGave) {
    FunctionDb platform;
    capture_stdout([&] { platform.LoadApp(fixture("firmware/birche/typical_birche.elf"), true, true); });
    const std::string birch = read_file(fixture("firmware/birche/dump.txt"));
    const DumpBuilder sound = DumpBuilder::FromText(birch);
    // A wrong extended address puts every record into the second region.
    std::string second_region = read_file(fixture("firmware/aldere/dump.txt"));
    ASSERT_NE(second_region.find(":020000042000DA"), std::string::npos);
    second_region.replace(second_region.find(":020000042000DA"), 15, ":02000004400AB0");
    // A console log cut after its first records; the same log whose extended
    // address went wrong on the line after them.
    const std::string head = first_lines(birch, 8);
    const std::string after_bad_base = head + ":020000042000DB\n" + birch.substr(head.size());
    ASSERT_NE(birch.find("MSP: 20003E5C"), std::string::npos);  // the fault's frame: the LR at +20
    const uint32_t saved_lr = 0x20003E5C + 20;
    const uint32_t stack_bottom = sound.word(variable(platform, "pxCurrentTCB")) + 48;
    const uint32_t timer_command = sound.word(variable(platform, "xTimerQueue")) + 76;
    // The fault returns to the task's frame on PSP; the Timer task's saved
    // context (R4-R11, EXC_RETURN, the frame) begins at its top of stack.
    ASSERT_NE(birch.find("PSP: 20001528"), std::string::npos);
    const uint32_t task_frame = 0x20001528;
    const uint32_t timer_top = sound.word(sound.word(variable(platform, "xTimerTaskHandle")));
    const std::string lacks = "not every result above is confirmed: the dump lacks memory they need";
    // The range of the 16-byte record that holds an address.
    auto record = [](uint32_t address) {
        char text[32];
        std::snprintf(text, sizeof text, "@[%08x..%08x)", address & ~15u, (address & ~15u) + 16);
        return std::string(text);
    };
    // The damaged line is named as @LINE@ here, FILE:LINE in the output.
    auto lost = [](const std::string& range) {
        return "not every result above is confirmed: some read " + range +
               ", which the dump lost (records dropped at loading, first at @LINE@)";
    };
    // A damaged record line may have held an extended address: the records
    // after it, to the end of the dump, have no known place.
    const std::string unknown_place =
        "the dump dropped records whose addresses are unknown (after the damaged line @LINE@, which may have held an "
        "extended or segment address)";
    auto unplaced = [](int records) {
        return "not every result above is confirmed: the dump dropped " + std::to_string(records) +
               " records whose addresses are unknown (after the damaged line @LINE@, which may have held an extended "
               "or segment address)";
    };
    struct Case {
        const char* what;
        std::string series, command, dump;
        std::string verdict;    // the line in place of the result's confirmation
        std::string confirmed;  // the confirmation that must not show
        std::string closing;    // the last line before the usage
        std::vector<std::string> extra = {};
    };
    std::vector<Case> cases = {
        {"second region", "aldere", "check-heap", second_region,
         "[ERR ] \t not confirmed: xMinimumEverFreeBytesRemaining = 0; no record of the dump gave "
         "@[200000f4..200000fc)\n",
         "confirmed: xFreeBytesRemaining", lacks},
        {"second region", "aldere", "check-task", second_region,
         "[ERR ] \tnot confirmed: tasks of state 'Ready - Priority 0 <lowest>'; no record of the dump gave "
         "@[20000028..2000002c)\n",
         "", lacks},
        {"second region", "aldere", "history", second_region,
         "[ERR ] not confirmed: the link layer's scheduler; no record of the dump gave @[20003720..2000376a)\n",
         "BLE activities", lacks},
        {"second region", "aldere", "bt-isr-history", second_region,
         "[ERR ] not confirmed: the link layer's message ring; no record of the dump gave @[20003658..20003720)\n", "",
         lacks},
        {"second region", "aldere", "check-host-queue", second_region,
         "[ERR ] not confirmed: the queue's handle; no record of the dump gave @[200035bc..200035c0)\n", "", lacks},
        {"second region", "aldere", "check-os-timer", second_region,
         "[ERR ] not confirmed: the queue's handle; no record of the dump gave @[200035cc..200035d0)\n", "", lacks},
        {"second region",
         "aldere",
         "call-stack",
         second_region,
         "[ERR ] not confirmed: the call stack; no record of the dump gave @[",
         "(done)",
         lacks,
         {"+mem"}},
        {"log cut after a few records", "birche", "call-stack", head,
         "[ERR ] not confirmed: the call stack; the dump ends before @[20003e70..", "(done)", lacks},
        {"log cut after a few records", "birche", "check-heap", head,
         "[ERR ] \t not confirmed: xMinimumEverFreeBytesRemaining = 0; the dump ends before @[200000f4..200000fc)\n",
         "it seems OK", lacks},
        {"heap figures lost", "birche", "check-heap",
         damage_records(birch, {variable(platform, "xStart"), variable(platform, "xFreeBytesRemaining")}),
         "[ERR ] \t not confirmed: xFreeBytesRemaining = 0, 0 is collected; " + unknown_place + "\n",
         "confirmed: xFreeBytesRemaining", unplaced(2034)},
        // The record's type digit (":10" "00F0" "0?") is the one changed.
        {"record type damaged", "birche", "check-heap",
         damage_records(birch, {variable(platform, "xMinimumEverFreeBytesRemaining")}, 8),
         "[ERR ] \t not confirmed: xMinimumEverFreeBytesRemaining = 0; " + unknown_place + "\n",
         "xMinimumEverFreeBytesRemaining", unplaced(2033)},
        {"saved LR lost", "birche", "call-stack", damage_records(birch, {saved_lr}),
         "[ERR ] not confirmed: the call stack; " + unknown_place + "\n", "(done)", unplaced(1049)},
        {"saved LR lost, the page named again after it", "birche", "call-stack",
         damage_records_page_named(birch, {saved_lr}),
         "[ERR ] not confirmed: the call stack; the dump lost " + record(saved_lr) +
             " (records dropped at loading, first at @LINE@)\n",
         "(done)", lost(record(saved_lr))},
        {"task's stack bottom lost", "birche", "check-task", damage_records(birch, {stack_bottom}),
         "[ERR ] \t\tnot confirmed: the task's stack; " + unknown_place + "\n", "", unplaced(1695)},
        {"scheduler lost", "birche", "history", damage_records(birch, {variable(platform, "lldTaskSchler") + 4}),
         "[ERR ] not confirmed: the link layer's scheduler; " + unknown_place + "\n", "integrity check\n",
         unplaced(1166)},
        {"queue handle lost", "birche", "check-os-timer", damage_records(birch, {variable(platform, "xTimerQueue")}),
         "[ERR ] not confirmed: the queue's handle; " + unknown_place + "\n", "", unplaced(1188)},
        // No line of the timer check is a verdict: the closing line tells the loss.
        {"timer command lost", "birche", "check-os-timer", damage_records(birch, {timer_command}), "", "",
         unplaced(1952)},
        {"extended address damaged", "birche", "history", after_bad_base,
         "[ERR ] not confirmed: the link layer's scheduler; " + unknown_place + "\n", "", unplaced(2047)},
        // A walk goes by the values it reads on every stack it moves to: the
        // task's exception frame, a task's saved context.
        {"a word of the task's exception frame lost", "birche", "call-stack", damage_records(birch, {task_frame}),
         "[ERR ] not confirmed: the call stack; " + unknown_place + "\n", "(done)", unplaced(1710)},
        {"the PC of the task's exception frame lost", "birche", "call-stack", damage_records(birch, {task_frame + 24}),
         "[ERR ] not confirmed: the call stack; " + unknown_place + "\n", "(done)", unplaced(1708)},
        {"Timer task's saved context lost",
         "birche",
         "check-task",
         damage_records_page_named(birch, {timer_top + 32}),
         "[ERR ] \t\t\tnot confirmed: the call stack; the dump lost " + record(timer_top + 32) +
             " (records dropped at loading, first at @LINE@)\n",
         "",
         lost(record(timer_top + 32)),
         {"+call_stack"}},
    };
    // A console log cut after the first stack: the walk switches to a stack
    // that no record gave.
    for (int lines : {1050, 1500, 2000})
        cases.push_back({"log cut after the first stack", "birche", "call-stack", first_lines(birch, lines),
                         "[ERR ] not confirmed: the call stack; the dump ends before @[20007f74..20007f78)\n",
                         "(done)", lacks, {"+mem"}});
    // An Alder log without its zero records, cut inside the task's stack:
    // the task's stack end is read from memory the dump does not hold.
    const std::string alder_sparse = without_zero_records(read_file(fixture("firmware/aldere/dump.txt")));
    for (int lines : {265, 266, 267, 268})
        cases.push_back({"Alder log without zero records cut in the task's stack", "aldere", "call-stack",
                         first_lines(alder_sparse, lines),
                         "[ERR ] not confirmed: the call stack; the dump ends before @[", "(done)", lacks});
    TempDir dir;
    const std::string path = dir / "dump.txt";
    for (Case c : cases) {
        write_file(path, c.dump);
        // The damaged line: the first that differs from the intact dump.
        const std::string line = path + ":" + std::to_string(first_changed_line(birch, c.dump));
        for (std::string* text : {&c.verdict, &c.closing})
            for (size_t at; (at = text->find("@LINE@")) != std::string::npos;) text->replace(at, 6, line);
        std::string what = std::string(c.what) + ": " + c.command;
        RunResult r = run_elfscope_input(rtos_command(c.command, c.series, path, c.extra), "", 20);
        std::string out = plain(r.out);
        EXPECT_EQ(r.exit_code, 254) << what << "\n" << out;
        size_t verdict = out.find(c.verdict);
        EXPECT_NE(verdict, std::string::npos) << what << "\n" << out;
        // Nothing confirms what the verdict could not.
        if (verdict != std::string::npos && !c.verdict.empty()) {
            size_t next = out.find('\n', verdict) + 1;
            EXPECT_NE(out.compare(next, 6, "[ OK ]"), 0) << what << "\n" << out.substr(verdict, 300);
        }
        if (!c.confirmed.empty()) {
            for_each_line(out, 0, [&](std::string_view line) {
                EXPECT_FALSE(line.rfind("[ OK ]", 0) == 0 && line.find(c.confirmed) != std::string_view::npos)
                    << what << ": " << line;
            });
        }
        // The closing line, before the command's usage, tells what the dump lacked.
        std::string before = out.substr(0, out.find("Usage of "));
        size_t last = before.rfind("[ERR ] ");
        EXPECT_EQ(before.substr(last == std::string::npos ? before.size() : last), "[ERR ] " + c.closing + "\n")
            << what << "\n"
            << out;
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << what;
    }
}

// Noise that leaves a record unusable in any form, one character or more: the
// line may have held an extended address, so the records after it have no
// known place.
TEST(CorruptDumps, NoiseThatMakesARecordUnusableLeavesTheRecordsAfterItOfUnknownPlace) {
    FunctionDb platform;
    capture_stdout([&] { platform.LoadApp(fixture("firmware/birche/typical_birche.elf"), true, true); });
    const std::string birch = read_file(fixture("firmware/birche/dump.txt"));
    const std::string sparse = without_zero_records(birch);
    const DumpBuilder sound = DumpBuilder::FromText(birch);
    // A record inside the Timer task's stack fill (the intact dump: 372 bytes free).
    const uint32_t timer_stack = sound.word(sound.word(variable(platform, "xTimerTaskHandle")) + 48) + 16;
    const uint32_t least = variable(platform, "xMinimumEverFreeBytesRemaining");
    struct Case {
        std::string what;
        std::string command, dump;
        std::string verdict;  // replaces the result's OK line
        const std::string* intact = nullptr;  // the dump it was made from (the Birch dump when none)
    };
    const std::string task = "not confirmed: the task's stack; ";
    const std::string heap = "not confirmed: xMinimumEverFreeBytesRemaining = 0; ";
    std::vector<Case> cases = {
        {"noise before the colon", "check-task",
         noisy_record(birch, timer_stack, [](std::string& l) { l.insert(0, "~"); }), task},
        {"a NUL byte before the colon", "check-task",
         noisy_record(birch, timer_stack, [](std::string& l) { l.insert(0, 1, '\0'); }), task},
        {"the colon turned into another character", "check-task",
         noisy_record(birch, timer_stack, [](std::string& l) { l[0] = ';'; }), task},
        {"the colon dropped", "check-task", noisy_record(birch, timer_stack, [](std::string& l) { l.erase(0, 1); }),
         task},
        {"noise after the colon and inside the head", "check-task",
         noisy_record(birch, timer_stack, [](std::string& l) { l.insert(3, "~").insert(1, "~"); }), task},
        {"a stray character in the count", "check-task",
         noisy_record(birch, timer_stack, [](std::string& l) { l[2] = '~'; }), task},
        {"two records joined", "check-task",
         noisy_record(
             birch, timer_stack - 16, [](std::string&) {}, 1),
         task},
        {"three records joined near the heap", "check-heap",
         noisy_record(
             birch, least - 16, [](std::string&) {}, 2),
         heap},
        {"a record that lost its checksum and line break, joined to the next near the heap", "check-heap",
         noisy_record(
             birch, least - 16, [](std::string& l) { l.erase(l.size() - 3, 2); }, 1),
         heap},
        // Zero records left out.
        {"a stray character in the offset, zero records left out", "check-task",
         noisy_record(sparse, timer_stack, [](std::string& l) { l[4] = '~'; }), task, &sparse},
    };
    // One character of the record's count turned into noise of any kind:
    // the record must not vanish into left-out zeros.
    for (const std::string noise : {"~", "x", "G", " ", "\xC3\xAA"})
        cases.push_back({"the count's first digit turned into `" + noise + "`", "check-task",
                         noisy_record(birch, timer_stack, [&](std::string& l) { l.replace(1, 1, noise); }), task});
    TempDir dir;
    const std::string path = dir / "dump.txt";
    for (const Case& c : cases) {
        write_file(path, c.dump);
        const std::string line = path + ":" + std::to_string(first_changed_line(c.intact ? *c.intact : birch, c.dump));
        const std::string verdict = c.verdict +
                                    "the dump dropped records whose addresses are unknown (after the damaged line " +
                                    line + ", which may have held an extended or segment address)";
        RunResult r = run_elfscope_input(rtos_command(c.command, "birche", path), "", 20);
        std::string out = plain(r.out);
        EXPECT_EQ(r.exit_code, 254) << c.what << "\n" << out;
        EXPECT_NE(out.find("[ERR ] bad hex line: "), std::string::npos) << c.what;
        size_t at = out.find(verdict);
        EXPECT_NE(at, std::string::npos) << c.what << "\n" << out;
        if (at != std::string::npos) {
            size_t next = out.find('\n', at) + 1;
            EXPECT_NE(out.compare(next, 6, "[ OK ]"), 0) << c.what;
        }
        EXPECT_EQ(out.find("stack minimum free: 16 bytes"), std::string::npos) << c.what;
    }
}

TEST(CorruptDumps, ConsoleTextCostsNothingOutsideTheRecordsAndItsPlaceBetweenThem) {
    const std::string birch = read_file(fixture("firmware/birche/dump.txt"));
    const std::vector<std::string> console = {"boot v2.1.0 (build 3f2a1b4c5d6e7f8091a2b3c4d5e6f708192a3b4c)\n",
                                              "R0 = 0x20001000  R1 = 0x00000000  R12 = 0xFFFFFFFF\n",
                                              "D0 = 0x3ff0000000000000\n",
                                              "xPSR: 61000000 LR:0000154D\n",
                                              "uuid:0000180a00001000800000805f9b34fb\n",
                                              "12:34:56.789 connected\n",
                                              "\n"};
    std::string around;  // before the first record and after the end record
    for (const std::string& line : console) around += line;
    const std::string left_out = without_zero_records(birch);
    TempDir dir;
    write_file(dir / "left_out.txt", left_out);
    write_file(dir / "around.txt", around + left_out + around + "[ASSERTION] @ src/main.c:42\n");
    // Between the records, after the first data record; a whole register
    // line, an assertion line and blank lines there cost nothing.
    write_file(dir / "between.txt", without_zero_records(birch, console));
    write_file(dir / "kept.txt",
               without_zero_records(birch, {"CTL: 00000000\n", "[ASSERTION] @ src/main.c:42\n", "  \t\n", "\n"}));
    // The first console line stands after the extended address and the
    // first data record of the dump's records.
    const size_t first_record = first_changed_line(left_out, without_zero_records(birch, console)) - 1;
    for (const std::string command : {"check-task", "check-heap", "check-os-timer", "call-stack"}) {
        RunResult plain_dump = run_elfscope(rtos_command(command, "birche", dir / "left_out.txt", {"+call_stack"}));
        EXPECT_EQ(plain_dump.exit_code, 0) << command << "\n" << plain(plain_dump.out);
        // The same results, but for the file's name and the assertion's note.
        auto results = [](const RunResult& r) {
            std::string kept;
            for_each_line(plain(r.out), 0, [&](std::string_view l) {
                if (l.find("loading ") == std::string_view::npos && l.find("ASSERTION found") == std::string_view::npos)
                    kept += l;
            });
            return kept;
        };
        const std::string expected = results(plain_dump);
        EXPECT_EQ(expected.find("bad hex line"), std::string::npos) << command;
        // Nothing is left unconfirmed but check-task's walk of the running
        // task's stale context, which it flags as a guess first.
        size_t unconfirmed = expected.find("not confirmed");
        if (command == std::string("check-task")) {
            EXPECT_GT(unconfirmed, expected.find("this is probably wrong")) << expected;
            unconfirmed = expected.find("not confirmed", unconfirmed + 1);
        }
        EXPECT_EQ(unconfirmed, std::string::npos) << command;
        for (const char* name : {"around.txt", "kept.txt"}) {
            RunResult r = run_elfscope(rtos_command(command, "birche", dir / name, {"+call_stack"}));
            EXPECT_EQ(r.exit_code, 0) << command << " " << name;
            EXPECT_EQ(results(r), expected) << command << " " << name;
        }
        // Between the records each console line is damage: the records after
        // it have no known place, and the results that rest on them say so,
        // naming the first console line.
        RunResult between = run_elfscope(rtos_command(command, "birche", dir / "between.txt", {"+call_stack"}));
        std::string out = plain(between.out);
        EXPECT_EQ(between.exit_code, 254) << command << "\n" << out;
        EXPECT_NE(out.find("[ERR ] bad hex line: boot v2.1.0"), std::string::npos) << command;
        EXPECT_NE(out.find("not confirmed: "), std::string::npos) << command;
        EXPECT_NE(out.find("whose addresses are unknown (after the damaged line " + dir / "between.txt" + ":" +
                           std::to_string(first_record + 1) + ", which may have held an extended or segment address)"),
                  std::string::npos)
            << command << "\n"
            << out;
    }
}

TEST(CorruptDumps, AnExtendedAddressTakenForConsoleTextLeavesItsRecordsOfUnknownPlace) {
    // A second dump file whose extended address lost its colon or has noise
    // before it, after a console line: its records would take the page the
    // first file named last. The Birch dump with a second page whose
    // extended address lost its colon: its records would fall at base 0,
    // and the page they belong to would read as zeros no record wrote.
    const std::string birch = read_file(fixture("firmware/birche/dump.txt"));
    auto records = [](uint16_t from, int count, uint8_t value) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += hex_record(0, static_cast<uint16_t>(from + 16 * i), std::vector<uint8_t>(16, value));
        return text;
    };
    const std::string end = hex_record(0x01, 0, {});
    const std::string page1 = hex_record(0x04, 0, {0x20, 0x01});
    const std::string second = records(0x0600, 32, 0x77) + end;
    const size_t last = birch.rfind(end);
    ASSERT_NE(last, std::string::npos);
    std::string two_pages = birch.substr(0, last) + page1 + records(0, 4, 0x44) + end;
    const std::string page0 = hex_record(0x04, 0, {0x20, 0x00});
    const size_t at = two_pages.find(page0);
    ASSERT_NE(at, std::string::npos);
    TempDir dir;
    write_file(dir / "f2-ok.txt", "trace dump\n" + page1 + second);
    write_file(dir / "f2-nocolon.txt", "trace dump\n" + page1.substr(1) + second);
    write_file(dir / "f2-noise.txt", "trace dump\n~" + page1 + second);
    write_file(dir / "2p.txt", two_pages);
    write_file(dir / "2p-dmg.txt", two_pages.substr(0, at) + two_pages.substr(at + 1));
    const std::string dmg_line = std::to_string(first_changed_line(two_pages, read_file(dir / "2p-dmg.txt")));
    auto run = [&](const std::string& command, const std::vector<std::string>& dumps) {
        std::vector<std::string> args = rtos_command(command, "birche", dumps[0]);
        args.insert(args.end(), dumps.begin() + 1, dumps.end());
        RunResult r = run_elfscope(args);
        return std::make_pair(r.exit_code, plain(r.out));
    };
    // Sound: the second file names its page after a console line; a dump of
    // two pages.
    for (const std::string command : {"check-os-timer", "check-task"}) {
        const auto intact = run(command, {fixture("firmware/birche/dump.txt")});
        const auto ok = run(command, {fixture("firmware/birche/dump.txt"), dir / "f2-ok.txt"});
        EXPECT_EQ(ok.first, intact.first) << command << "\n" << ok.second;
        EXPECT_EQ(ok.second.find("not confirmed"), std::string::npos) << command << "\n" << ok.second;
        const auto two = run(command, {dir / "2p.txt"});
        EXPECT_EQ(two.first, intact.first) << command << "\n" << two.second;
        EXPECT_EQ(two.second.find("not confirmed"), std::string::npos) << command << "\n" << two.second;
    }
    struct Case {
        std::string what, command;
        std::vector<std::string> dumps;
        std::string line;  // the line named
    };
    const Case cases[] = {
        {"the second file's extended address lost its colon",
         "check-os-timer",
         {fixture("firmware/birche/dump.txt"), dir / "f2-nocolon.txt"},
         dir / "f2-nocolon.txt:2"},
        {"noise before the second file's extended address",
         "check-os-timer",
         {fixture("firmware/birche/dump.txt"), dir / "f2-noise.txt"},
         dir / "f2-noise.txt:2"},
        {"the first page's extended address lost its colon",
         "check-task",
         {dir / "2p-dmg.txt"},
         dir / "2p-dmg.txt:" + dmg_line},
        {"the first page's extended address lost its colon",
         "check-os-timer",
         {dir / "2p-dmg.txt"},
         dir / "2p-dmg.txt:" + dmg_line},
    };
    for (const Case& c : cases) {
        const auto [exit_code, out] = run(c.command, c.dumps);
        EXPECT_EQ(exit_code, 254) << c.what << " " << c.command << "\n" << out;
        EXPECT_NE(out.find("not confirmed: "), std::string::npos) << c.what << " " << c.command << "\n" << out;
        EXPECT_NE(out.find("after the console text " + c.line +
                           " before the file's first record, which may have held an extended address"),
                  std::string::npos)
            << c.what << " " << c.command << "\n"
            << out;
        EXPECT_EQ(out.find("memory range error"), std::string::npos) << c.what;
        EXPECT_EQ(out.find("This tool has bugs"), std::string::npos) << c.what;
    }
}

TEST(CorruptDumps, ALogCutInsideTheHeapTellsWhereTheDumpEnds) {
    // The Birch console log cut after 512 records: the dump ends at 20002000,
    // inside the heap and before the tasks' handle variables.
    TempDir dir;
    write_file(dir / "dump.txt", first_lines(read_file(fixture("firmware/birche/dump.txt")), 518));
    struct Case {
        std::string command;
        std::vector<std::string> told, not_told;
    } cases[] = {
        {"check-heap",
         {"[ERR ] \t not confirmed: the free list; the dump ends before @[20002410..20002418)\n",
          "[ERR ] \t not confirmed: xFreeBytesRemaining = 4424, 0 is collected; the dump ends before "
          "@[20002410..20002418)\n",
          "[ERR ] \t     not confirmed: block @20002018; the dump ends before @[2000201c..20002020)\n"},
         {"free list broken", "allocated bit is missing", "but 0 is collected"}},
        {"check-task",
         {"[INFO] \t#0: Tmr Svc \n[ERR ] \t\tnot confirmed: the task's name (it may be <Controller>, <Host>, "
          "<FreeRTOS Timer>, whose handles are missing); the dump ends before @[200035f8..200035fc)\n"},
         {}},
    };
    for (const Case& c : cases) {
        RunResult r = run_elfscope(rtos_command(c.command, "birche", dir / "dump.txt"));
        std::string out = plain(r.out);
        EXPECT_EQ(r.exit_code, 254) << c.command << "\n" << out;
        for (const std::string& line : c.told) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        for (const std::string& text : c.not_told) EXPECT_EQ(out.find(text), std::string::npos) << text;
    }
}
