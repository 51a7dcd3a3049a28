// check-heap: both heaps of the RTOS firmware run in QEMU, the tolerances of
// the checks on hand-built heaps, and the interactive memory commands.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "dump_builder.h"
#include "function_db.h"
#include "heap_check.h"
#include "mem.h"
#include "test_support.h"
#include "text_util.h"

using namespace elfscope;
using namespace elfscope_test;

TEST(HeapCheckQemu, BothHeapsOfBothFamiliesAreConfirmed) {
    for (const std::string series : {"aldere", "birche"}) {
        RunResult r = run_elfscope({"check-heap", "-bundle", series == "birche" ? "BirchE" : "AlderE", "typical",
                                    "v3.0.0", "-db", fixture("firmware/rtos.db"), "+mem", "-dump",
                                    fixture("firmware/" + series + "/dump.txt")});
        EXPECT_EQ(r.exit_code, 0);
        std::string out = plain(r.out);
        EXPECT_EQ(out.find("[ERR "), std::string::npos) << out;
        EXPECT_EQ(out.find("[WARN]"), std::string::npos) << out;
        EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
        EXPECT_NE(out.find("[ OK ] \t total size = 12288 bytes\n"), std::string::npos);
        EXPECT_NE(out.find("[ OK ] \t confirmed: xFreeBytesRemaining = "), std::string::npos);
        // The free list has a hole before the rest of the heap and ends with the end marker.
        std::istringstream in(out);
        std::string line;
        int freed = 0, stretches = 0, sections_ok = 0;
        while (std::getline(in, line)) {
            freed += line.find("[INFO] found freed block @") == 0;
            stretches += line.find("[....] \t checking allocated heap @[") == 0;
            sections_ok += line == "[ OK ] \t it seems OK: all freed blocks are confirmed." ||
                           line == "[ OK ] \t it seems OK: allocated bytes are confirmed";
        }
        EXPECT_GE(freed, 3) << series;
        EXPECT_NE(out.find(", 0 bytes\n[ OK ] \t confirmed"), std::string::npos);
        EXPECT_GE(stretches, 5) << series;  // heap_4 and the link layer's sections
        EXPECT_EQ(sections_ok, 6) << series;
        // The software timers are 40-byte blocks; their handlers live in the application, not loaded here.
        EXPECT_NE(out.find("[INFO] guess this is a Timer (may be wrong):\n    dumping timer @"), std::string::npos);
        EXPECT_NE(out.find("    status : active, on heap, periodic\n"), std::string::npos);
        EXPECT_NE(out.find(" 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15\n"), std::string::npos);
    }
}

namespace {

class HandBuiltHeap : public testing::Test {
protected:
    void SetUp() override {
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        BundleBuilder b;
        b.variable("ucHeap", 0x20001000, 0x400)
            .variable("xStart", 0x20000000, 8)
            .variable("pxEnd", 0x20000008, 4)
            .variable("xFreeBytesRemaining", 0x2000000c, 4)
            .variable("xMinimumEverFreeBytesRemaining", 0x20000010, 4)
            .variable("mss", 0x20000100, 56);
        capture_stdout([&] { db.LoadDisassemblyText(b.Text(), true); });
        opts.series = "birche";
        opts.variant = "typical";
    }
    void TearDown() override { mem().Reset(); }

    std::string Run(const std::function<void()>& check) {
        d.Load();
        return plain(capture_stdout(check));
    }

    FunctionDb db;
    Options opts;
    DumpBuilder d;
};

// check-heap with its prompt on the Birch RTOS dump, fed with `input`;
// returns what the session printed from its first prompt on.
std::string heap_prompt_session(const std::string& input) {
    RunResult r = run_elfscope_input({"check-heap", "-bundle", "BirchE", "typical", "v3.0.0", "-db",
                                      fixture("firmware/rtos.db"), "-i", "-dump", fixture("firmware/birche/dump.txt")},
                                     input, 10);
    EXPECT_FALSE(r.timed_out) << input;
    EXPECT_EQ(r.exit_code, 0) << input;
    std::string out = plain(r.out);
    size_t first = out.find("input command:\n");
    EXPECT_NE(first, std::string::npos) << out;
    return first == std::string::npos ? std::string() : out.substr(first);
}

}  // namespace

TEST_F(HandBuiltHeap, FreeRtosStretches) {
    const std::string ok = "[ OK ] \t     it seems ok\n";
    // A walk stopped by an error confirms nothing: it says how far it came.
    auto stopped = [](int walked) {
        return "[WARN] \t     not confirmed: " + std::to_string(walked) + " of 48 bytes walked\n";
    };
    struct Case {
        const char* what;
        uint32_t length;
        std::vector<std::pair<uint32_t, uint32_t>> headers;  // size words at 0x20002000, one after the other
        std::string lines;
        int result;
    } cases[] = {
        {"exactly 16 bytes", 16, {}, ok, 0},
        {"too small", 12, {}, "[ERR ] \t     block @20002000 too small (12 bytes)\n", -1},
        {"two blocks", 80, {{0x80000018, 24}, {0x80000038, 56}},
         "[INFO] \t     block @20002000, 24 bytes, seems ok\n[INFO] \t     block @20002018, 56 bytes, seems ok\n" + ok,
         0},
        {"allocated bit missing", 48, {{0x00000018, 24}},
         "[ERR ] \t     block @20002000 allocated bit is missing\n" + stopped(0), -2},
        {"size beyond the stretch", 48, {{0x80000040, 64}},
         "[ERR ] \t     block @20002000 size is too large (64 bytes)\n" + stopped(0), -2},
        {"size zero", 48, {{0x80000000, 0}}, "[ERR ] \t     block @20002000 size is zero\n" + stopped(0), -2},
        {"size zero after a sound block", 48, {{0x80000018, 24}, {0x80000000, 0}},
         "[INFO] \t     block @20002000, 24 bytes, seems ok\n[ERR ] \t     block @20002018 size is zero\n" +
             stopped(24),
         -2},
    };
    for (const Case& c : cases) {
        uint32_t at = 0x20002000;
        for (const auto& [word, size] : c.headers) {
            d.u32(at, 0).u32(at + 4, word);
            at += size;
        }
        int result = 0;
        std::string out = Run([&] { result = check_freertos_blocks(db, 0x20002000, c.length, false); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(out, c.lines) << c.what;
    }
}

TEST_F(HandBuiltHeap, FreeRtosListAndTimerGuess) {
    // Heap at 0x20001000: a 48-byte block holding a timer, a 64-byte free
    // block, an allocated rest, the end marker at 0x200013f8.
    d.u32(0x20000000, 0x20001030).u32(0x2000000c, 64).u32(0x20000010, 32);
    d.u32(0x20001004, 0x80000030).u32(0x20001008 + 32, 0x10001).u8(0x20001008 + 36, 5);
    d.u32(0x20001030, 0x200013f8).u32(0x20001034, 64);
    d.u32(0x20001074, 0x80000384);
    d.u32(0x200013f8, 0).u32(0x200013fc, 0);
    opts.memory_wanted = true;
    std::string out = Run([&] { check_freertos_heap(db, opts); });
    for (const char* line : {
             "[ OK ] \t xMinimumEverFreeBytesRemaining = 32\n",
             "[INFO] found freed block @20001030, 64 bytes\n[INFO] found freed block @200013f8, 0 bytes\n"
             "[ OK ] \t confirmed: xFreeBytesRemaining = 64\n",
             "[....] \t checking allocated heap @[20001000..20001030) (48 bytes):\n",
             "[INFO] guess this is a Timer (may be wrong):\n    dumping timer @20001008 (may not work)\n",
             "    status : active, on heap, periodic\n",
             "[....] \t checking allocated heap @[20001070..200013f8) (904 bytes):\n",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
}

TEST_F(HandBuiltHeap, FreeRtosFreeListThatLoopsIsNotConfirmed) {
    // One free block of 64 bytes that leads back to itself: what was counted
    // matches xFreeBytesRemaining, but the list never reached its end.
    d.u32(0x20000000, 0x20001030).u32(0x2000000c, 64).u32(0x20000010, 32);
    d.u32(0x20001004, 0x80000030);
    d.u32(0x20001030, 0x20001030).u32(0x20001034, 64);
    std::string out = Run([&] { check_freertos_heap(db, opts); });
    EXPECT_NE(out.find("[INFO] found freed block @20001030, 64 bytes\n"
                       "[ERR ] \t free list broken: block @20001030 occurred more than once\n"
                       "[WARN] \t not confirmed: xFreeBytesRemaining = 64, 64 is collected\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("confirmed: xFreeBytesRemaining = 64\n"), std::string::npos) << out;
}

TEST_F(HandBuiltHeap, FreeRtosFreeListOutOfAddressOrderIsBroken) {
    // Free blocks at 20001030 (64 bytes), 20001100 (96) and 20001200 (132),
    // linked first -> third -> second -> end marker; allocated blocks between.
    d.u32(0x20000000, 0x20001030).u32(0x2000000c, 292).u32(0x20000010, 32);
    d.u32(0x20001004, 0x80000030).u32(0x20001074, 0x80000090).u32(0x20001164, 0x800000a0);
    d.u32(0x20001288, 0x80000170);
    d.u32(0x20001030, 0x20001200).u32(0x20001034, 64);
    d.u32(0x20001200, 0x20001100).u32(0x20001204, 132);
    d.u32(0x20001100, 0x200013f8).u32(0x20001104, 96);
    d.u32(0x200013f8, 0).u32(0x200013fc, 0);
    std::string out = Run([&] { check_freertos_heap(db, opts); });
    EXPECT_NE(out.find("[INFO] found freed block @20001030, 64 bytes\n"
                       "[INFO] found freed block @20001200, 132 bytes\n"
                       "[ERR ] \t free list broken: block @20001100 is not above block @20001200 before it\n"
                       "[ERR ] \t xFreeBytesRemaining = 292, but 196 is collected\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("confirmed: xFreeBytesRemaining"), std::string::npos) << out;
    // The free block the list skipped lies in the stretch walked as allocated.
    EXPECT_NE(out.find("[ERR ] \t     block @20001100 allocated bit is missing\n"), std::string::npos) << out;

    // A size word above the signed range prints unsigned.
    d.u32(0x20001030, 0).u32(0x20001034, 0xFFFFFFF0);
    out = Run([&] { check_freertos_heap(db, opts); });
    EXPECT_NE(out.find("[INFO] found freed block @20001030, 4294967280 bytes\n"
                       "[ERR ] \t free list broken: block @20001030 of 4294967280 bytes runs past the end of the heap "
                       "@20001400\n"
                       "[ERR ] \t free list broken: it ends at block @20001030, not at the end marker @200013f8\n"
                       "[ERR ] \t xFreeBytesRemaining = 292, but 4294967280 is collected\n"),
              std::string::npos)
        << out;
}

TEST_F(HandBuiltHeap, FreeRtosFreeListRules) {
    // The heap of 1 KiB at 0x20001000 ends with its end marker at 0x200013f8:
    // free blocks lie inside it, in address order, each ending at or before
    // the next, and the list ends at the end marker.
    struct Block {
        uint32_t address, next, size;
    };
    const Block end_marker = {0x200013f8, 0, 0};
    const std::string marker_found = "[INFO] found freed block @200013f8, 0 bytes\n";
    struct Case {
        const char* what;
        std::vector<Block> blocks;  // in list order
        uint32_t remaining;
        std::string lines;
    } cases[] = {
        {"sound",
         {{0x20001030, 0x200013f8, 64}, end_marker},
         64,
         "[INFO] found freed block @20001030, 64 bytes\n" + marker_found +
             "[ OK ] \t confirmed: xFreeBytesRemaining = 64\n"},
        {"sizes that wrap at 32 bits",
         {{0x20001030, 0x20001100, 2147483632},
          {0x20001100, 0x20001200, 2147483632},
          {0x20001200, 0x200013f8, 324},
          end_marker},
         292,
         "[INFO] found freed block @20001030, 2147483632 bytes\n"
         "[ERR ] \t free list broken: block @20001030 of 2147483632 bytes runs past the end of the heap @20001400\n"
         "[INFO] found freed block @20001100, 2147483632 bytes\n"
         "[ERR ] \t free list broken: block @20001100 of 2147483632 bytes runs past the end of the heap @20001400\n"
         "[INFO] found freed block @20001200, 324 bytes\n" +
             marker_found + "[ERR ] \t xFreeBytesRemaining = 292, but 4294967588 is collected\n"},
        {"overlapping blocks",
         {{0x20001030, 0x20001100, 224}, {0x20001100, 0x200013f8, 96}, end_marker},
         320,
         "[INFO] found freed block @20001030, 224 bytes\n"
         "[ERR ] \t free list broken: block @20001030 of 224 bytes runs past the next free block @20001100\n"
         "[INFO] found freed block @20001100, 96 bytes\n" +
             marker_found + "[WARN] \t not confirmed: xFreeBytesRemaining = 320, 320 is collected\n"},
        {"ends before the end marker",
         {{0x20001030, 0x20001100, 64}, {0x20001100, 0, 96}},
         160,
         "[INFO] found freed block @20001100, 96 bytes\n"
         "[ERR ] \t free list broken: it ends at block @20001100, not at the end marker @200013f8\n"
         "[WARN] \t not confirmed: xFreeBytesRemaining = 160, 160 is collected\n"},
        {"empty",
         {},
         0,
         "[ERR ] \t free list broken: it is empty, without the end marker @200013f8\n"
         "[WARN] \t not confirmed: xFreeBytesRemaining = 0, 0 is collected\n"},
    };
    for (const Case& c : cases) {
        d = DumpBuilder();
        d.u32(0x20000000, c.blocks.empty() ? 0 : c.blocks[0].address).u32(0x2000000c, c.remaining);
        d.u32(0x20000010, 0).u32(0x20001004, 0x80000030);
        for (const Block& b : c.blocks) d.u32(b.address, b.next).u32(b.address + 4, b.size);
        mem().Reset();
        mem().SetupFamilyRegions("birche");
        std::string out = Run([&] { check_freertos_heap(db, opts); });
        EXPECT_NE(out.find(c.lines), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(out.find("[ OK ] \t confirmed") != std::string::npos, std::string(c.what) == "sound") << c.what;
    }
}

TEST_F(HandBuiltHeap, LinkLayerSectionVerdicts) {
    // Section 0 at 0x20003000, 200 bytes: a free head block of 12 bytes, then
    // one allocated block (100 bytes when sound), then a free tail block.
    const std::string free_ok = "[ OK ] \t it seems OK: all freed blocks are confirmed.\n";
    const std::string used_ok = "[ OK ] \t it seems OK: allocated bytes are confirmed\n";
    const std::string free_unsure = "[WARN] \t not confirmed: 100 bytes is collected as free (expected 100 bytes).\n";
    const std::string used_unsure =
        "[WARN] \t not confirmed: 100 bytes is collected as allocated (expected 100 bytes).\n";
    struct Case {
        const char* what;
        uint32_t tail_free;
        uint32_t tail_next;
        uint16_t block_size, block_tag;
        std::string free_verdict, used_verdict;
    } cases[] = {
        {"sound", 88, 0, 100, 0x8338, free_ok, used_ok},
        // (A short tail leaves a stretch of its own behind it, with its own verdict.)
        {"2 bytes short", 86, 0, 100, 0x8338, "[WARN] \t 98 bytes is collected as free (expected 100 bytes).\n", ""},
        {"4 bytes short", 84, 0, 100, 0x8338, "[WARN] \t 96 bytes is collected as free (expected 100 bytes).\n", ""},
        {"5 bytes short", 83, 0, 100, 0x8338,
         "[FAIL] \t corrupted! 95 bytes is collected as free (expected 100 bytes).\n", ""},
        // A free list that breaks a rule leaves neither figure confirmed: the
        // stretches between its blocks are as unsure.
        {"4 bytes over the section's end", 92, 0, 100, 0x8338,
         "[ERR ] \t free list broken: block @20003070 of 92 bytes runs past the end of the section @200030c8\n"
         "[FAIL] \t corrupted! 104 bytes is collected as free (expected 100 bytes).\n",
         used_unsure},
        // Errors inside the walks: the figures are not confirmed, even where they match.
        {"free list leading back to its tail", 88, 0x20003070, 100, 0x8338,
         "[WARN] \t not confirmed: 100 bytes is collected as free (expected 100 bytes).\n", used_unsure},
        {"free list going down", 88, 0x20003040, 100, 0x8338,
         "[ERR ] \t free list broken: block @20003040 is not above block @20003070 before it\n" + free_unsure,
         used_unsure},
        {"free list leaving the section", 88, 0x20003100, 100, 0x8338,
         "[ERR ] \t free list broken: block @20003100 lies outside the section @[20003000..200030c8)\n" + free_unsure,
         used_unsure},
        {"block size beyond its stretch", 88, 0, 104, 0x8338, free_ok,
         "[WARN] \t 0 bytes is collected as allocated (expected 100 bytes).\n"},
        {"block size zero", 88, 0, 0, 0x8338, free_ok,
         "[WARN] \t 0 bytes is collected as allocated (expected 100 bytes).\n"},
        {"block tag corrupted", 88, 0, 100, 0x1234, free_ok,
         "[WARN] \t not confirmed: 100 bytes is collected as allocated (expected 100 bytes).\n"},
    };
    for (const Case& c : cases) {
        d.u32(0x20000100 + 24, 0x20003000).u16(0x20000100 + 36, 200).u16(0x20000100 + 42, 100);
        d.u32(0x20003000, 0x20003070).u32(0x20003004, 0).u16(0x20003008, 12).u16(0x2000300a, 0xA55A);
        d.u16(0x2000300c, c.block_size).u16(0x2000300e, c.block_tag);
        d.u32(0x20003070, c.tail_next).u32(0x20003074, 0x20003000).u16(0x20003078, static_cast<uint16_t>(c.tail_free));
        d.u16(0x2000307a, 0xA55A);
        std::string out = Run([&] { check_ll_section(0x20000100, opts, 0); });
        EXPECT_NE(out.find("[INFO] \t size = 200 bytes, allocated = 100 bytes (50.0%)\n"), std::string::npos) << out;
        EXPECT_NE(out.find(c.free_verdict), std::string::npos) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.used_verdict), std::string::npos) << c.what << "\n" << out;
        // The block's stretch closes as confirmed only when its walk met no error.
        bool sound_block = c.block_size == 100 && c.block_tag == 0x8338;
        EXPECT_EQ(out.find("[INFO] \t     block @2000300c, 100 bytes, seems ok\n[ OK ] \t     it seems ok\n") !=
                      std::string::npos,
                  sound_block)
            << c.what << "\n" << out;
    }
    // A section too small to hold anything.
    d.u16(0x20000100 + 38, 99);
    EXPECT_EQ(Run([&] { check_ll_section(0x20000100, opts, 1); }), "[FAIL] \t corrupted! heap size = 99 bytes.\n");
}

TEST_F(HandBuiltHeap, LinkLayerBlockTagsAndABrokenFreeList) {
    // The first free block claims a predecessor: its surroundings are dumped.
    d.u32(0x20003000, 0).u32(0x20003004, 0x20002ff0).u16(0x20003008, 16).u16(0x2000300a, 0xA55A);
    FreeBlocks blocks;
    WalkCount free;
    std::string out = Run([&] { free = collect_ll_free_blocks(0x20003000, 0x20003100, blocks); });
    EXPECT_EQ(free.bytes, 16u);
    EXPECT_TRUE(free.error);
    EXPECT_EQ(out.substr(0, out.find(" 0  1")),
              "[ERR ] \t data corruption detected (around 0x20003000), dump from 0x20002ff0:\n");
    // Tags of allocated blocks, and a size that would hold the walk in place.
    d.u16(0x20004000, 8).u16(0x20004002, 0x8338).u16(0x20004008, 8).u16(0x2000400a, 0xF00F);
    d.u16(0x20004010, 8).u16(0x20004012, 0x1234).u16(0x20004018, 0).u16(0x2000401a, 0x8338);
    WalkCount used;
    out = Run([&] { used = check_ll_blocks(40, 0x20004000, false); });
    EXPECT_EQ(used.bytes, 24u);  // the blocks before the one that stopped the walk
    EXPECT_TRUE(used.error);
    EXPECT_EQ(out,
              "[INFO] \t     block @20004000, 8 bytes, seems ok\n"
              "[WARN] \t     block @20004008 is freeing or freed! (8 bytes)\n"
              "[ERR ] \t     block @20004010 corrupted (8 bytes)\n"
              "[ERR ] \t     block @20004018 size is zero\n"
              "[WARN] \t     not confirmed: 24 of 40 bytes walked\n");
    // Sound and freed blocks only: the whole stretch is confirmed.
    out = Run([&] { used = check_ll_blocks(16, 0x20004000, false); });
    EXPECT_EQ(used.bytes, 16u);
    EXPECT_FALSE(used.error);
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "[ OK ] \t     it seems ok\n");
    out = Run([&] { used = check_ll_blocks(3, 0x20004000, false); });
    EXPECT_EQ(used.bytes, 0u);
    EXPECT_TRUE(used.error);
    // Free blocks that overlap, the second running past its section's end.
    d.u32(0x20005000, 0x20005010).u32(0x20005004, 0).u16(0x20005008, 0x20).u16(0x2000500a, 0xA55A);
    d.u32(0x20005010, 0).u32(0x20005014, 0x20005000).u16(0x20005018, 0x40).u16(0x2000501a, 0xA55A);
    blocks.clear();
    out = Run([&] { free = collect_ll_free_blocks(0x20005000, 0x20005040, blocks); });
    EXPECT_EQ(free.bytes, 0x60u);
    EXPECT_TRUE(free.error);
    EXPECT_EQ(out,
              "[ERR ] \t free list broken: block @20005000 of 32 bytes runs past the next free block @20005010\n"
              "[ERR ] \t free list broken: block @20005010 of 64 bytes runs past the end of the section @20005040\n");
}

TEST_F(HandBuiltHeap, InteractiveCommands) {
    d.u32(0x20005000, 0x11223344).u16(0x20005005, 0xBEEF);
    // heap walk: a free block, an allocated one, a freed one, two unknown
    // bytes, a zero-sized block, and a free block up to the window's end.
    d.u32(0x20006000, 0).u32(0x20006004, 0x20006100).u16(0x20006008, 12).u16(0x2000600a, 0xA55A);
    d.u16(0x2000600c, 8).u16(0x2000600e, 0x8338).u16(0x20006014, 8).u16(0x20006016, 0xF00F);
    d.u16(0x2000601e, 0).u16(0x20006020, 0x8338);
    d.u32(0x20006024, 0).u32(0x20006028, 0x20006000).u16(0x2000602c, 0x1c).u16(0x2000602e, 0xA55A);
    struct Case {
        const char* line;
        const char* out;
    } cases[] = {
        {"find16 0x20005000 0x20005010 0xbeef\n", "[ OK ] found: @20005005\n"},
        {"find32 0x20005000 0x20005010 0x11223344\n", "[ OK ] found: @20005000\n"},
        {"find8 0x20005000 0x20005004 0x55\n", "[ERR ] not found\n\n"},
        {"find8 0x20005000 0x20005004\n", "[ERR ] param error\n"},
        {"dump8 0x20005000 x\n", "[ERR ] param error\n"},
        {"dump8\n", "[ERR ] unknown command\n"},
        {"heap_walk 20006000 20006030\n", ""},
        {"dump32 0x20005000 8\n",
         "00000000 4        8        12      \n======================================\n"
         "11223344 00BEEF00                                |\n"},
        {"dump8 0x20013ffc 8\n", "[ERR ] the dump does not hold @0x20013ffc, size = 8\n"},
        {"heap_walk 0x20006000 0x20006040\n",
         "[INFO] possible free block @ 20006000: s=12, 20006100 <--> 00000000\n"
         "[INFO] possible alloc block @ 2000600c: s=8\n"
         "[ERR ] already freed block @ 20006014: s=8\n"
         "[WARN] unknown item @ 2000601c\n"
         "[INFO] possible alloc block @ 2000601e: s=0\n"
         "[WARN] unknown item @ 2000601f\n"
         "[INFO] possible free block @ 20006024: s=28, 20006000 <--> 00000000\n"},
        // Bytes from 0x20007000 that the dump lost: what they held is unknown.
        {"find8 0x20006ff0 0x20007010 0x01\n",
         "[ERR ] not confirmed: not found; the dump lost @[20007000..20010000) (records dropped at loading, first at "
         "dump file 1:3)\n"},
        // Memory a complete dump left out held zeros: it counts as given.
        {"find8 0x20006ff0 0x20007010 0x00\n", "[ OK ] found: @20006ff0\n"},
        {"find32 0x20005ffc 0x20006010 0x20006100\n", "[ OK ] found: @20006004\n"},
        {"find16 0x20004ff0 0x20005008 0x1234\n", "[ERR ] not found\n\n"},
        {"dump32 0x20004ff8 16\n",
         "00000000 4        8        12      \n======================================\n"
         "00000000 00000000 11223344 00BEEF00              |\n"},
        {"dump8 0x20007000 4\n",
         " 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15\n===============================================\n"
         "00 00 00 00                                      | ....             \n"
         "[ERR ] not confirmed: the bytes above; the dump lost @[20007000..20010000) (records dropped at loading, "
         "first at dump file 1:3)\n"},
    };
    capture_stdout([] {
        mem().LoadHexLine(":020000042000DA\n");
        // A bad checksum (line 3) before the next page: it filled the gap up to it.
        mem().LoadHexLine(":046FFC000000000091\n");
        mem().LoadHexLine(":0470000001020304F3\n");
        mem().LoadHexLine(":020000042001D9\n");
    });
    for (const Case& c : cases) EXPECT_EQ(Run([&] { run_heap_command(db, c.line); }), c.out) << c.line;
}

TEST(HeapCheckQemu, PipedCommandsRunUntilInputEnds) {
    std::string session =
        heap_prompt_session("dump8\nfind32 0x20000000 0x20000100 0xfeedf00d\ndump32 0x20000000 4\n");
    EXPECT_EQ(session,
              "input command:\n[ERR ] unknown command\n"
              "input command:\n[ERR ] not found\n\n"
              "input command:\n00000000 4        8        12      \n======================================\n" +
                  session.substr(session.rfind("======\n") + 7, 50) + "\ninput command:\n");
}

TEST(HeapCheckQemu, PipedCommandsWhateverTheirLineEnds) {
    // Commands typed in a file saved with CR or CR LF line ends, or with a
    // byte-order mark, run as those with LF do.
    const std::string commands = "find32 0x20000000 0x20000100 0xfeedf00d\ndump8\ndump32 0x20000000 4\n";
    const std::string expected = heap_prompt_session(commands);
    ASSERT_NE(expected.find("input command:\n[ERR ] not found\n\ninput command:\n[ERR ] unknown command\n"
                            "input command:\n00000000 4 "),
              std::string::npos)
        << expected;
    EXPECT_EQ(heap_prompt_session(with_line_ends(commands, "\r")), expected);
    EXPECT_EQ(heap_prompt_session(with_line_ends(commands, "\r\n")), expected);
    EXPECT_EQ(heap_prompt_session("\xEF\xBB\xBF" + commands), expected);
}

TEST(HeapCheckQemu, EachCommandIsAnsweredBeforeTheNextIsTyped) {
    // A user waits for each answer before typing the next command (a terminal
    // in raw mode ends the line with a lone CR): the prompt reads no further
    // than the line typed.
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t pid = start_elfscope({"check-heap", "-bundle", "BirchE", "typical", "v3.0.0", "-i", "-db",
                                fixture("firmware/rtos.db"), "-dump", fixture("firmware/birche/dump.txt")},
                               in[0], out[1]);
    close(in[0]);
    close(out[1]);

    // Reads the output until it holds the given number of prompts; false
    // when the program stays silent (a minute: it waits for more input).
    std::string seen;
    auto prompts_seen = [&](size_t prompts) {
        auto count = [&] {
            size_t n = 0;
            for (size_t at = 0; (at = seen.find("input command:\n", at)) != std::string::npos; ++at) ++n;
            return n;
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (count() < prompts) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[4096];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    };
    auto type = [&](const std::string& text) {
        return write(in[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };
    bool answered = prompts_seen(1) && type("dump8\r") && prompts_seen(2) &&
                    type("find32 0x20000000 0x20000100 0xfeedf00d\n") && prompts_seen(3);
    close(in[1]);
    if (!answered) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) seen.append(buf, static_cast<size_t>(n));
    close(out[0]);
    std::string session = plain(seen);
    ASSERT_TRUE(answered) << session;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(session.substr(session.find("input command:\n")),
              "input command:\n[ERR ] unknown command\ninput command:\n[ERR ] not found\n\ninput command:\n");
}

TEST(HeapCheckQemu, AReadOutsideTheImageEndsOnlyThatPromptCommand) {
    // The heap walk reads 12 bytes past each address, beyond the window here.
    std::string session = heap_prompt_session("heap_walk 0x200004b4 0x200004c4\ndump32 0x20000000 4\n");
    EXPECT_NE(session.find("[ERR ] Mem: memory range restricted: @0x200004ca, size = 2, 200004b4, 16\n"
                           "[ERR ] memory access violation: @0x200004ca, size = 2\n"
                           "input command:\n00000000 4        8        12      \n"),
              std::string::npos)
        << session;
    EXPECT_EQ(session.find("Possible causes"), std::string::npos) << session;
    EXPECT_EQ(session.substr(session.size() - 15), "input command:\n");
}

TEST(HeapCheckQemu, PromptTellsWhatTheDumpDidNotGive) {
    // The Birch dump as firmware writes it that leaves its zero records out:
    // complete, so what it left out held zeros. The same log cut before them
    // does not tell what they held.
    const std::string left_out = without_zero_records(read_file(fixture("firmware/birche/dump.txt")));
    std::string cut;
    bool stop = false;
    for_each_line(left_out, 0, [&](std::string_view line) {
        stop = stop || (line.rfind(":10", 0) == 0 && line.substr(3, 4) >= "5000");
        if (!stop) cut += line;
    });
    ASSERT_LT(cut.size(), left_out.size());
    TempDir dir;
    write_file(dir / "left_out.txt", left_out);
    write_file(dir / "cut.txt", cut);
    const std::string commands = "find32 0x20005ff0 0x20006004 0x0\ndump32 0x20005ff8 16\n";
    const std::string tables =
        "00000000 4        8        12      \n======================================\n"
        "00000000 00000000 00000000 00000039              |\n";
    struct Case {
        std::string dump, out;
        int exit_code;
    } cases[] = {
        {dir / "left_out.txt",
         "input command:\n[ OK ] found: @20005ff0\ninput command:\n" + tables + "input command:\n", 0},
        {dir / "cut.txt",
         "input command:\n[ERR ] not confirmed: found: @20005ff0; the dump ends before @[20005ff0..20005ff4)\n"
         "input command:\n"
         "00000000 4        8        12      \n======================================\n"
         "00000000 00000000 00000000 00000000              |\n"
         "[ERR ] not confirmed: the bytes above; the dump ends before @[20005ff8..20006008)\n"
         "input command:\n"
         "[ERR ] not every result above is confirmed: the dump lacks memory they need\n"
         "Usage of check-heap:\n" +
             read_file(std::string(ELFSCOPE_GOLDEN) + "/help_check-heap.txt"),
         254},
    };
    for (const Case& c : cases) {
        RunResult r = run_elfscope_input({"check-heap", "-bundle", "BirchE", "typical", "v3.0.0", "-db",
                                          fixture("firmware/rtos.db"), "-i", "-dump", c.dump},
                                         commands, 10);
        std::string out = plain(r.out);
        EXPECT_EQ(out.substr(out.find("input command:\n")), c.out) << c.dump;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.dump;
    }
}
