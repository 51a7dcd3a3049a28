// Symbols, platform markers, the compact bundle format and bundle loading
// through the password-protected archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "function_db.h"
#include "name_key.h"
#include "settings.h"
#include "test_support.h"

using namespace elfscope;
using namespace elfscope_test;

namespace {

// Loads the platform image fixture with its printed output swallowed. ASSERT_TRUE inside a void
// helper only returns from the helper, so the calling test records the failure but still runs on
// with whatever the database holds.
void load_platform(FunctionDb& db) {
    bool ok = false;
    capture_stdout([&] { ok = db.LoadApp(fixture("typical_birche.elf"), true, true); });
    ASSERT_TRUE(ok);
}

// A call site with its callee given by address rather than by pointer. Sites from two separately
// loaded databases can then be compared with the defaulted ==, which compares all four fields.
struct SiteView {
    uint32_t offset;
    int size;
    int64_t depth;
    uint32_t callee;
    bool operator==(const SiteView&) const = default;
};

// Keeps only sites whose callee resolved, in call_sites order. Two functions match only when they
// have the same resolved sites in the same order.
std::vector<SiteView> resolved_sites(const FuncInfo& f) {
    std::vector<SiteView> out;
    for (const CallSite& cs : f.call_sites)
        if (cs.callee != nullptr) out.push_back({cs.offset, cs.size, cs.depth, cs.callee->address});
    return out;
}

// Replaces the global archive password for one scope and puts the saved value back on destruction.
// A test that fails part way through therefore leaves the default for the tests after it.
class PasswordSetting {
public:
    // saved_ is initialized from the current setting before the body overwrites it, so the
    // destructor restores the value that was in force before.
    explicit PasswordSetting(const std::string& pw) : saved_(settings().archive_password) {
        settings().archive_password = pw;
    }
    ~PasswordSetting() { settings().archive_password = saved_; }

private:
    std::string saved_;
};

}  // namespace

// Only object symbols (flag O) in the section named exactly RW_IRAM1 are kept. Address and size
// are read as hex, so 00000010 gives 16.
TEST(Symbols, OnlyObjectsOfRwIramSections) {
    auto v = parse_symbol_line("20000000 g     O RW_IRAM1\t00000010 gEnv\n");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->name, "gEnv");
    EXPECT_EQ(v->address, 0x20000000u);
    EXPECT_EQ(v->size, 16u);
    // The .hidden marker is skipped, and the trailing CR LF does not end up in the name.
    auto h = parse_symbol_line("20000004 g     O RW_IRAM1\t00000020 .hidden lldEnv\r\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->name, "lldEnv");
    // Each of these three differs from the accepted line in one field: the section .bss, the flag
    // F for a function, or the section RW_IRAM, which lacks the final 1.
    EXPECT_FALSE(parse_symbol_line("20000000 g     O .bss\t00000010 gEnv\n"));
    EXPECT_FALSE(parse_symbol_line("20000000 g     F RW_IRAM1\t00000010 gEnv\n"));
    EXPECT_FALSE(parse_symbol_line("20000000 g     O RW_IRAM\t00000010 gEnv\n"));
    // A non-hex character in the address field throws rather than returning nothing.
    EXPECT_THROW(parse_symbol_line("$0000000 g     O RW_IRAM1\t00000010 gEnv\n"), std::invalid_argument);
}

// All three notations give the same memory bytes. The word 00010002 is stored little-endian as 02
// 00 01 00. The halfwords 0002 and 0001 are each reversed. The marker line is already written in
// memory order.
TEST(Markers, DataBytesInMemoryOrder) {
    using B = std::vector<uint8_t>;
    EXPECT_EQ(parse_data_bytes(" 2000008:\t00010002 \t.word\t0x00010002\n"), (B{2, 0, 1, 0}));
    EXPECT_EQ(parse_data_bytes(" 2000008:\t0002 0001                                   ....\n"), (B{2, 0, 1, 0}));
    EXPECT_EQ(parse_data_bytes("# __PLATFORM_VER:  02 00 01 00\n"), (B{2, 0, 1, 0}));
    // "bl" gives the token "b"; the odd digit left over is dropped.
    EXPECT_EQ(parse_data_bytes(" 10:\tf000 f801 \tbl\t14 <x>\n"), (B{0x00, 0x1f, 0x80, 0xbf}));
    EXPECT_EQ(parse_data_bytes("no colon"), B{});
    EXPECT_EQ(parse_data_bytes("x: 123"), (B{0x12}));
}

// The version bytes 02 00 01 00 read as v2.1.0, and the load address marker gives 0x02040000. The
// image name is the file name without .elf.
TEST(Markers, PlatformImageIsReadFromItsLoadAddressMarker) {
    FunctionDb db;
    load_platform(db);
    EXPECT_EQ(db.platform_version.Text(), "v2.1.0");
    EXPECT_EQ(db.app_load_address, 0x02040000u);
    EXPECT_EQ(db.image_name, "typical_birche");
    EXPECT_EQ(db.FindByName("early_boot"), nullptr);  // printed before the marker
    EXPECT_NE(db.FindByName("att_server_notify"), nullptr);
    // Three variables come from the symbol lines, and their size and address come straight from
    // the listed fields.
    ASSERT_EQ(db.variables().size(), 3u);
    EXPECT_EQ(db.variables()[0]->name, "timer_slot");
    EXPECT_EQ(db.FindVariable("lldEnv")->size, 0x20u);
    EXPECT_EQ(db.FindVariable("gEnv")->address, 0x20000024u);
    // The stack switcher and the task bottom are set by loading alone, before any stack analysis
    // runs.
    ASSERT_NE(db.stack_switcher, nullptr);
    EXPECT_EQ(db.stack_switcher->frame_size, 4);
    EXPECT_EQ(db.stack_switcher->note, "stack switched");
    EXPECT_EQ(db.task_bottom->note, "bottom of a FreeRTOS task");
}

// The image name comes from the "file format" line: it is lowercased and cut at its first dot, so
// Mini_AlderE.v2.elf gives mini_aldere.
TEST(Markers, ImageNameWithoutFolderAndBadMarkerLines) {
    FunctionDb db;
    std::string out = capture_stdout([&] {
        // Each marker is followed first by a malformed line and then by a full word. The malformed
        // line is reported, quoted whole with its newline, and the next line still supplies the
        // value.
        db.LoadDisassemblyText(
            "\n"
            "Mini_AlderE.v2.elf:     file format elf32-littlearm\n"
            "00000010 <__PLATFORM_VER>:\n"
            "  10:\t.word\n"
            "  10:\t00020001 \t.word\t0x00020001\n"
            "00000014 <__APP_LOAD_ADD>:\n"
            "  14:\t00 \n"
            "  14:\t00030000 \t.word\t0x00030000\n"
            "00000018 <f>:\n"
            "  18:\tb500      \tpush\t{lr}\n",
            true);
    });
    EXPECT_EQ(db.image_name, "mini_aldere");
    // The word 0x00020001 is stored in memory as 01 00 02 00 and gives v1.2.0, the same
    // byte-to-number mapping as 02 00 01 00 giving v2.1.0.
    EXPECT_EQ(db.platform_version.Text(), "v1.2.0");
    EXPECT_EQ(db.app_load_address, 0x30000u);
    EXPECT_NE(out.find("unexpected version line:   10:\t.word\n"), std::string::npos);
    EXPECT_NE(out.find("unexpected app load line:   14:\t00 \n"), std::string::npos);
    ASSERT_NE(db.FindByName("f"), nullptr);
}

// Compact "tool" lines. The # marker line sets the load address, 00 00 04 02 giving 0x02040000.
// The info line gives lr_offset 0, pc_offset -1, frame 24 and the unknown-call flag.
TEST(CompactFormat, ToolLines) {
    FunctionDb db;
    capture_stdout([&] {
        db.LoadDisassemblyText(
            "# __APP_LOAD_ADD:  00 00 04 02\n"
            "00001234 <g>:\n"
            "    1234: 0000 tool info 0 -1 24 1 \n"
            "    1240: 0000 0000 tool call 4660 24 g\n"
            "    1244: 0000 tool call 4660 8 g\n",
            true);
    });
    EXPECT_TRUE(db.platform_version.IsZero());  // no version line: not a recognized bundle
    FuncInfo* g = db.FindByName("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->lr_offset, 0);
    EXPECT_EQ(g->pc_offset, -1);
    EXPECT_EQ(g->frame_size, 24);
    EXPECT_TRUE(g->has_unknown_call);
    ASSERT_EQ(g->call_sites.size(), 2u);
    // The first call sits at 0x1240 - 0x1234 = 12 bytes into g. Its two halfword groups give size
    // 4, and the target 4660 is 0x1234, g's own address, so the callee is g. The one-group call
    // has size 2.
    EXPECT_EQ(g->call_sites[0].offset, 12u);
    EXPECT_EQ(g->call_sites[0].size, 4);
    EXPECT_EQ(g->call_sites[0].depth, 24);
    EXPECT_EQ(g->call_sites[0].callee, g);
    EXPECT_EQ(g->call_sites[1].size, 2);
}

// Round trip: load the platform, analyse its stacks, hash its names, write the compact file, and
// read it back. Functions and variables must match in the same order.
TEST(CompactFormat, WriteThenReadGivesTheSameDatabase) {
    FunctionDb original;
    load_platform(original);
    capture_stdout([&] { original.AnalyzeStack(); });
    original.HashNames();
    TempDir dir;
    ASSERT_TRUE(original.WriteToolFormat(dir / "b.asm"));
    // A successful write leaves no .part file beside the output.
    EXPECT_FALSE(std::filesystem::exists(dir / "b.asm.part"));

    FunctionDb copy;
    capture_stdout([&] { copy.LoadDisassemblyText(read_file(dir / "b.asm"), true); });
    EXPECT_EQ(copy.platform_version.Text(), "v2.1.0");
    EXPECT_EQ(copy.app_load_address, original.app_load_address);
    ASSERT_EQ(copy.functions().size(), original.functions().size());
    for (size_t i = 0; i < copy.functions().size(); ++i) {
        const FuncInfo& a = *original.functions()[i];
        const FuncInfo& b = *copy.functions()[i];
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.address, a.address);
        EXPECT_EQ(b.frame_size, a.frame_size) << a.name;
        EXPECT_EQ(b.lr_offset, a.lr_offset) << a.name;
        EXPECT_EQ(b.pc_offset, a.pc_offset) << a.name;
        EXPECT_EQ(b.has_unknown_call, a.has_unknown_call) << a.name;
        EXPECT_EQ(resolved_sites(b), resolved_sites(a)) << a.name;
        // After HashNames, only names listed in platform_api_names keep their text; every other
        // name starts with '#'.
        bool api = original.platform_api_names().count(a.name) != 0;
        EXPECT_EQ(a.name[0] == '#', !api) << a.name;
    }
    ASSERT_EQ(copy.variables().size(), original.variables().size());
    for (size_t i = 0; i < copy.variables().size(); ++i) {
        EXPECT_EQ(copy.variables()[i]->name, original.variables()[i]->name);
        EXPECT_EQ(copy.variables()[i]->address, original.variables()[i]->address);
        EXPECT_EQ(copy.variables()[i]->size, original.variables()[i]->size);
    }
    // lldEnv is found in the copy under its name_key, so variables are written under their keys
    // too.
    EXPECT_NE(copy.FindVariable(name_key("lldEnv")), nullptr);

    // Writing the copy again gives the same text.
    ASSERT_TRUE(copy.WriteToolFormat(dir / "c.asm"));
    // Writing the copy again must give byte-identical text, so reading and writing lose nothing
    // the writer uses.
    EXPECT_EQ(read_file(dir / "c.asm"), read_file(dir / "b.asm"));
}

// A missing folder makes the write return false and print the path it could not create.
TEST(CompactFormat, UnwritableOutputIsAnError) {
    FunctionDb db;
    std::string out = capture_stdout([&] { EXPECT_FALSE(db.WriteToolFormat("/nonexistent/dir/x.asm")); });
    EXPECT_NE(out.find("cannot create /nonexistent/dir/x.asm"), std::string::npos);
}

// rfind at position 0 tests for a prefix: the bundle must start with the version marker and the
// load address marker. hidden_tx appears in the bundle only as its key, while names.txt lists it
// on a line of its own.
TEST(PlatformCommands, ConvertAndNameListFromTheBuild) {
    std::string bundle = read_file(fixture("bundle/v2.1.0_typical_birche.asm"));
    EXPECT_EQ(bundle.rfind("# __PLATFORM_VER:  02 00 01 00\n# __APP_LOAD_ADD:  00 00 04 02\n", 0), 0u);
    EXPECT_NE(bundle.find("<att_server_notify>:"), std::string::npos);
    EXPECT_EQ(bundle.find("hidden_tx"), std::string::npos);
    EXPECT_NE(bundle.find("<" + name_key("hidden_tx") + ">:"), std::string::npos);
    std::string names = read_file(fixture("bundle/names.txt"));
    EXPECT_NE(names.find("\nhidden_tx\n"), std::string::npos);
    // The name list keeps att_server_notify before gap_disconnect.
    EXPECT_LT(names.find("att_server_notify\n"), names.find("gap_disconnect\n"));
}

// Output file names are built from the version and the image name, as in
// v2.1.0_typical_birche.asm. Each failure to create a file gives a non-zero exit and names the
// path.
TEST(PlatformCommands, FailuresGiveErrorsAndNonZeroExit) {
    RunResult r = run_elfscope({"convert-platform", fixture("typical_birche.elf"), "/nonexistent/out"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find("cannot create /nonexistent/out/v2.1.0_typical_birche.asm"), std::string::npos);
    r = run_elfscope({"dump-funs", fixture("typical_birche.elf"), "/nonexistent/names.txt"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find("cannot create /nonexistent/names.txt"), std::string::npos);
    // An application has no version marker.
    TempDir dir;
    // The application fixture has no version marker, and convert-platform exits with 253.
    r = run_elfscope({"convert-platform", fixture("app_O2.elf"), dir.path()});
    EXPECT_EQ(r.exit_code, 253);
}

// LoadBundle takes the member name, the archive path and a name file, with an empty name file
// here. invoke_evt_cb is anonymous yet found by name, and it carries frame and lr values.
TEST(Bundle, LoadsFromTheArchiveAndIsCompleted) {
    FunctionDb db;
    bool ok = false;
    capture_stdout([&] { ok = db.LoadBundle("v2.1.0_typical_birche", fixture("database.db"), ""); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(db.platform_version.Text(), "v2.1.0");
    FuncInfo* dispatcher = db.FindByName("invoke_evt_cb");
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_TRUE(dispatcher->IsAnonymous());
    EXPECT_EQ(dispatcher->frame_size, 8);
    EXPECT_EQ(dispatcher->lr_offset, 0);
    // A frame size parsed from the bundle is kept as it is.
    EXPECT_EQ(db.FindByName("profiles_task")->frame_size, 32);  // parsed frame stays
    EXPECT_EQ(db.stack_switcher->frame_size, 4);
    EXPECT_NE(db.FindByName("hidden_tx"), nullptr);

    // With names.txt, hidden_tx appears as a plain name in functions() itself, not only through
    // FindByName.
    FunctionDb named;
    capture_stdout([&] {
        ok = named.LoadBundle("v2.1.0_typical_birche", fixture("database.db"), fixture("bundle/names.txt"));
    });
    ASSERT_TRUE(ok);
    bool found = false;
    for (const auto& f : named.functions()) found = found || f->name == "hidden_tx";
    EXPECT_TRUE(found);
}

TEST(Bundle, NameFileWhateverItsLineEnds) {
    // The name file saved with CR or CR LF line ends, or with a byte-order
    // mark, restores what the one with LF does.
    const std::string lf = read_file(fixture("bundle/names.txt"));
    // Loads the bundle with the given name file and returns the set of function names. When out is
    // given, it also receives the printed text for checking messages.
    auto restored = [](const std::string& names_path, std::string* out = nullptr) {
        FunctionDb db;
        std::string text =
            capture_stdout([&] { db.LoadBundle("v2.1.0_typical_birche", fixture("database.db"), names_path); });
        if (out != nullptr) *out = text;
        std::set<std::string> names;
        for (const auto& f : db.functions()) names.insert(f->name);
        return names;
    };
    const std::set<std::string> expected = restored(fixture("bundle/names.txt"));
    ASSERT_EQ(expected.count("hidden_tx"), 1u);
    TempDir dir;
    // Bare CR, CR LF and a UTF-8 byte-order mark in front of LF text must all restore the same
    // names.
    for (const std::string& text : {with_line_ends(lf, "\r"), with_line_ends(lf, "\r\n"), "\xEF\xBB\xBF" + lf}) {
        write_file(dir / "names.txt", text);
        EXPECT_EQ(restored(dir / "names.txt"), expected) << text.substr(0, 20);
    }
    // A file that holds no name list (a line longer than any name; /dev/zero
    // is one such line without end) restores nothing, with an error.
    const std::set<std::string> hashed = restored("");
    // The last line is 65537 characters, one over the limit named in the message. The whole file
    // is rejected, so the result equals a load with no name file.
    write_file(dir / "names.txt", lf + std::string(65537, 'x') + "\n");
    std::string out;
    EXPECT_EQ(restored(dir / "names.txt", &out), hashed);
    EXPECT_NE(out.find("[\033[31;1mERR \033[0m] name file " + dir / "names.txt" +
                       " is no list of function names: larger than 64 MiB, or a line longer than 65536 characters\n"),
              std::string::npos)
        << out;
}

TEST(Bundle, MemberWhateverItsLineEnds) {
    // A member saved with CR or CR LF line ends, or with a byte-order mark,
    // gives what the one with LF gives: here the heaps of a dump.
    const std::string member = "v3.0.0_typical_birche.asm";
    const std::string lf = read_file(fixture("firmware/bundle/" + member));
    TempDir dir;
    auto check_heap = [&](const std::string& text) {
        write_file(dir / member, text);
        // The old archive is removed first so that each run packs a fresh archive holding only
        // this copy of the member.
        std::filesystem::remove(dir / "rtos.db");
        write_bundle_archive(dir.path(), "rtos.db", {member});
        RunResult r = run_elfscope({"check-heap", "-bundle", "BirchE", "typical", "v3.0.0", "-db", dir / "rtos.db",
                                    "-dump", fixture("firmware/birche/dump.txt")});
        return "exit " + std::to_string(r.exit_code) + "\n" + r.out;
    };
    const std::string expected = check_heap(lf);
    // The reference run must confirm a heap value, so the comparisons are not between two equal
    // failures.
    ASSERT_NE(expected.find("confirmed: xFreeBytesRemaining"), std::string::npos) << expected;
    EXPECT_EQ(check_heap(with_line_ends(lf, "\r")), expected);
    EXPECT_EQ(check_heap(with_line_ends(lf, "\r\n")), expected);
    EXPECT_EQ(check_heap("\xEF\xBB\xBF" + lf), expected);
}

// A member name the archive lacks gives false and leaves the database empty.
TEST(Bundle, ArchiverFailuresAreReported) {
    // A member the archive lacks extracts nothing: no version, no bundle.
    FunctionDb missing_member;
    capture_stdout(
        [&] { EXPECT_FALSE(missing_member.LoadBundle("v9.9.9_typical_birche", fixture("database.db"), "")); });
    EXPECT_TRUE(missing_member.functions().empty());

    FunctionDb missing_archive;
    std::string out = capture_stdout(
        [&] { EXPECT_FALSE(missing_archive.LoadBundle("v2.1.0_typical_birche", "/nonexistent/database.db", "")); });
    EXPECT_NE(out.find("bundle database /nonexistent/database.db does not exist"), std::string::npos);

    // A wrong password makes the archiver `db` fail. The guard restores the password when the test
    // ends.
    PasswordSetting wrong("not-the-password");
    FunctionDb db;
    out = capture_stdout([&] { EXPECT_FALSE(db.LoadBundle("v2.1.0_typical_birche", fixture("database.db"), "")); });
    EXPECT_NE(out.find("`db` failed with exit status"), std::string::npos);
}

// Folder, archive and password all hold quotes, $( ), & and ;. The load must succeed, and no file
// named pwned or pwned2 may appear in the folder or the working directory, showing that the
// $(touch ...) text was not run.
TEST(Bundle, PathsAndPasswordAreTakenLiterally) {
    TempDir dir;
    std::string odd = dir / "we ird \"q\" 'a' $(touch pwned) & x;y";
    std::filesystem::create_directory(odd);
    std::filesystem::copy_file(fixture("bundle/v2.1.0_typical_birche.asm"), odd + "/v2.1.0_typical_birche.asm");
    const std::string password = "p&w $(touch pwned2) \"; 'x' `y`";
    write_bundle_archive(odd, "my db $(x) & \".db", {"v2.1.0_typical_birche.asm"}, password);
    PasswordSetting pw(password);
    FunctionDb db;
    bool ok = false;
    capture_stdout([&] { ok = db.LoadBundle("v2.1.0_typical_birche", odd + "/my db $(x) & \".db", ""); });
    EXPECT_TRUE(ok);
    EXPECT_NE(db.FindByName("att_server_notify"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(odd + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));

    // A member name that looks like an option or a wildcard is still a name.
    FunctionDb wild;
    // "*" does not match every member and "-y" is not taken as an option. Both are member names
    // that the archive lacks, so nothing loads.
    capture_stdout([&] { EXPECT_FALSE(wild.LoadBundle("*", odd + "/my db $(x) & \".db", "")); });
    FunctionDb dash;
    capture_stdout([&] { EXPECT_FALSE(dash.LoadBundle("-y", odd + "/my db $(x) & \".db", "")); });
}

// The PATH is made to hold only an empty folder, so neither the disassembler nor the archiver can
// be started. Each failure names the program.
TEST(Children, MissingProgramsAreErrors) {
    TempDir empty;
    PathOverride path(empty.path());
    FunctionDb app;
    std::string out = capture_stdout([&] { EXPECT_FALSE(app.LoadApp(fixture("app_O2.elf"), false, false)); });
    EXPECT_NE(out.find("cannot run `arm-none-eabi-objdump`"), std::string::npos);
    FunctionDb bundle;
    out = capture_stdout([&] { EXPECT_FALSE(bundle.LoadBundle("v2.1.0_typical_birche", fixture("database.db"), "")); });
    EXPECT_NE(out.find("cannot run `db`"), std::string::npos);
}

TEST(Children, ADisassemblerThatPrintsWithoutEndIsCutOff) {
    // A disassembler that prints without end for one option (a broken
    // wrapper, say), and one that never ends for line numbers. Long lines
    // pass the bound of bytes; short ones that each give a function, a call
    // or a variable, or long names, pass the bound of what the database
    // keeps first.
    const std::string real = find_on_path("arm-none-eabi-objdump");
    // The wrapper calls the real disassembler by its full path, and PATH is put in front of the
    // real one, so the wrapper must not call itself.
    ASSERT_FALSE(real.empty());
    TempDir bin;
    // yes repeats without end a line of 1000 x characters: printf prints 1000 zeros and tr turns
    // them into x.
    const std::string long_lines = "yes \"$(printf '%01000d' 0 | tr 0 x)\"";
    const std::string long_name(900, 'f');
    // Builds an awk program that prints head once and then prints format with value forever, with
    // i counting the lines.
    auto endless = [](const std::string& head, const std::string& format, const std::string& value) {
        return "awk 'BEGIN { printf \"" + head + "\"; for (i = 0; ; i++) printf \"" + format + "\", " + value + " }'";
    };
    // Writes the wrapper script. The -l option sleeps, never ending. The chosen option runs the
    // endless printer. Any other option runs the real disassembler with the same arguments.
    auto disassembler = [&](const std::string& endless_option, const std::string& printer) {
        write_file(bin / "arm-none-eabi-objdump",
                   "#!/bin/sh\ncase \" $* \" in *\" -l \"*) exec sleep 1000;; esac\n"
                   "case \" $* \" in *\" " +
                       endless_option + " \"*) exec " + printer + ";; esac\nexec " + real + " \"$@\"\n");
        // The written script gets its owner-execute bit so the shell can run it as the
        // disassembler.
        std::filesystem::permissions(bin / "arm-none-eabi-objdump", std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    };
    PathOverride path(bin.path() + ":" + std::getenv("PATH"));
    const std::string app = fixture("firmware/birche/app_birche.elf");
    const std::vector<std::string> stack_usage = {"stack-usage", "-app", app};
    struct Case {
        std::string endless_option;
        std::string printer;
        std::vector<std::string> command;
        std::string bound;
    } cases[] = {
        {"-t", long_lines, stack_usage, "64 MiB"},
        // The line-number run started early is ended with the command.
        {"-d",
         long_lines,
         {"call-stack", "-bundle", "BirchE", "typical", "v3.0.0", "-db", fixture("firmware/rtos.db"), "-app", app,
          "-dump", fixture("firmware/birche/dump.txt")},
         "512 MiB"},
        {"-d", endless("", "%08x <f%d>:\\n", "i * 4, i"), stack_usage, "500000 functions"},
        {"-d", endless("00010000 <caller>:\\n", "%x:\\tf000 f800 \\tbl\\t20000 <g>\\n", "65536 + i % 30000 * 4"),
         stack_usage, "2000000 calls"},
        {"-d", endless("", "#V %08x g O RW_IRAM1 00000004 .hidden v%d\\n", "536870912 + i * 4, i"), stack_usage,
         "500000 variables"},
        // Long names pass the bound of names long before the others.
        {"-d", endless("", "%08x <" + long_name + "%d>:\\n", "i * 4, i"), stack_usage, "64 MiB of names"},
        {"-d",
         endless("00010000 <caller>:\\n", "%x:\\tf000 f800 \\tbl\\t20000 <" + long_name + "%d>\\n",
                 "65536 + i % 30000 * 4, i"),
         stack_usage, "64 MiB of names"},
    };
    // Each case rewrites the wrapper before its run, so only that case's option prints without
    // end.
    for (const Case& c : cases) {
        disassembler(c.endless_option, c.printer);
        // Each bound is checked, not the time it takes to reach it: reading
        // hundreds of MiB under the sanitizers on a loaded machine takes
        // minutes, while a printer that is never cut off runs for ever.
        RunResult r = run_elfscope_input(c.command, "", 300);
        EXPECT_FALSE(r.timed_out) << c.command[0];
        EXPECT_EQ(r.exit_code, 255) << c.command[0];
        // plain removes the colour codes, so the expected text has "[ERR ]" without escapes. After
        // the bound message, the usage of the command must follow.
        std::string out = plain(r.out);
        EXPECT_NE(out.find("[ERR ] `arm-none-eabi-objdump` printed more than " + c.bound + " for " + app +
                           ", far more than any program gives: not read further\nUsage of " + c.command[0] + ":\n"),
                  std::string::npos)
            << out.substr(0, 2000);
    }
}

// The binary is copied beside an elfscope.ini, so that file's archive_password applies to runs of
// the copy.
TEST(Settings, FileBesideTheProgramSetsThePassword) {
    TempDir dir;
    std::filesystem::copy_file(ELFSCOPE_BIN, dir / "elfscope");
    std::filesystem::permissions(dir / "elfscope", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    const std::string password = "x&y $(z) \"w\"";
    write_file(dir / "elfscope.ini", "archive_password=" + password + "\n");
    std::filesystem::copy_file(fixture("bundle/v2.1.0_typical_birche.asm"), dir / "v2.1.0_typical_birche.asm");
    // custom.db is packed with the password from the file, holding characters a shell would treat
    // as special.
    write_bundle_archive(dir.path(), "custom.db", {"v2.1.0_typical_birche.asm"}, password);

    std::string out;
    EXPECT_EQ(run_program({dir / "elfscope", "list-bundles", "-db", dir / "custom.db"}, &out), 0);
    EXPECT_NE(out.find("birche\n    ├──── typical\n"), std::string::npos) << out;
    EXPECT_EQ(run_program({dir / "elfscope", "stack-usage", "-bundle", "BirchE", "typical", "v2.1.0", "-app",
                           fixture("app_O2.elf"), "-db", dir / "custom.db"},
                          &out),
              0)
        << out;
    // The shipped database needs the default password, which the file replaced.
    EXPECT_EQ(run_program({dir / "elfscope", "stack-usage", "-bundle", "BirchE", "typical", "v2.1.0", "-app",
                           fixture("app_O2.elf"), "-db", fixture("database.db")},
                          &out),
              253);
    // The shipped database needs the default password, so with the file's password the bundle is
    // reported unrecognized and the run exits with 253.
    EXPECT_NE(out.find("bundle `v2.1.0_typical_birche` is unrecognized"), std::string::npos);

    // A bad line is a warning: the run goes on, the line's setting keeps its
    // default, and the other lines still count.
    write_file(dir / "elfscope.ini", "archive-password=oops\narchive_password\narchive_password=" + password + "\n");
    // The test command prints nothing of its own here, so its output is exactly the two warnings.
    EXPECT_EQ(run_program({dir / "elfscope", "test"}, &out), 0);
    EXPECT_EQ(out, "[\033[33;1mWARN\033[0m] " + (dir / "elfscope.ini") + ":1: unknown setting `archive-password`\n" +
                       "[\033[33;1mWARN\033[0m] " + (dir / "elfscope.ini") + ":2: expected key=value\n");
    EXPECT_EQ(run_program({dir / "elfscope", "help"}, &out), 0);
    EXPECT_NE(out.find("where `function` could be:"), std::string::npos) << out;
    // custom.db still opens, so the valid third line took effect despite the two bad lines before
    // it.
    EXPECT_EQ(run_program({dir / "elfscope", "list-bundles", "-db", dir / "custom.db"}, &out), 0);
    EXPECT_NE(out.find("birche\n    ├──── typical\n"), std::string::npos) << out;

    // A device, a folder or a pipe in its place is no settings file: an
    // error, and the run goes on (a pipe nobody writes to is not waited on).
    const std::string err =
        "[\033[31;1mERR \033[0m] settings file " + (dir / "elfscope.ini") + " is no list of settings: ";
    std::filesystem::remove(dir / "elfscope.ini");
    // /dev/zero is one line without end, rejected by the line-length limit. timeout 20 ends the
    // run if reading never stops.
    std::filesystem::create_symlink("/dev/zero", dir / "elfscope.ini");
    EXPECT_EQ(run_program({"timeout", "20", dir / "elfscope", "test"}, &out), 0);
    EXPECT_EQ(out, err + "larger than 64 MiB, or a line longer than 65536 characters\n");
    std::filesystem::remove(dir / "elfscope.ini");
    std::filesystem::create_directory(dir / "elfscope.ini");
    EXPECT_EQ(run_program({"timeout", "20", dir / "elfscope", "test"}, &out), 0);
    EXPECT_EQ(out, err + "a folder\n");
    std::filesystem::remove(dir / "elfscope.ini");
    // A pipe with no writer must be named as a pipe without being opened for reading. Otherwise
    // the run would wait until timeout ended it.
    ASSERT_EQ(mkfifo((dir / "elfscope.ini").c_str(), 0600), 0);
    EXPECT_EQ(run_program({"timeout", "20", dir / "elfscope", "test"}, &out), 0);
    EXPECT_EQ(out, err + "a pipe\n");
}
