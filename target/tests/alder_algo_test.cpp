// AlderZ and Alderload under the emulator, loaded as a debugger loads them,
// against the simulated embedded-flash controller.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "algo_host.h"
#include "eflash_sim.h"
#include "patterns.h"

using namespace target_test;

namespace {

// Fixture shared by both algorithms: one emulated Cortex-M3, the simulated controller attached to
// it, and the host that runs the algorithm's entry points there.
class AlderAlgorithm : public ::testing::Test {
protected:
    // Attaches the controller to the machine first, then builds the host that loads the named file
    // with the given layout.
    void load(const char* file, AlgoHost::Layout layout)
    {
        flash.attach(m);
        host = std::make_unique<AlgoHost>(m, target_file(file), layout);
    }
    // Init must return 0. The log is then cleared so each test's access checks see only what
    // follows Init, which itself writes the cache and timing registers.
    void init()
    {
        ASSERT_EQ(host->call("Init", {0, 0, 0}), 0u);
        m.clear_log();
    }
    // Every test also fails if the simulated controller recorded a fault.
    void TearDown() override { EXPECT_EQ(flash.faults, Texts{}); }

    // Main-page erases by page index.
    std::map<int, int> erased_pages() const
    {
        // Only pages with a nonzero count appear, so {{0, 1}} means page 0 was erased once and no
        // other main page was erased.
        std::map<int, int> out;
        for (int i = 0; i < static_cast<int>(flash.main_erases.size()); i++) {
            if (flash.main_erases[i]) out[i] = flash.main_erases[i];
        }
        return out;
    }

    Machine m{Machine::Core::CortexM3};
    AlderEflash flash;
    std::unique_ptr<AlgoHost> host;
};

class AlderZ : public AlderAlgorithm {
protected:
    void SetUp() override
    {
        load("AlderZ.FLM", AlgoHost::kPositionIndependent);
        init();
    }
};

class Alderload : public AlderAlgorithm {
protected:
    void SetUp() override
    {
        load("Alderload.FLM", AlgoHost::kLinked);
        init();
    }
};

// A request that must be refused; why names the case in the trace.
struct Refusal {
    uint32_t addr;
    uint32_t size;
    const char* why;
};

}  // namespace

TEST_F(AlderZ, InitKeepsTheClockFlagInPrgDataThroughR9)
{
    // A second chip with bit 3 of the chip status set, the bit HAL_INIT_ALL copies into ClkFreq.
    AlderEflash other;
    Machine m2{Machine::Core::CortexM3};
    other.chip_status = 1u << 3;
    other.attach(m2);
    AlgoHost h2(m2, target_file("AlderZ.FLM"), AlgoHost::kPositionIndependent);
    ASSERT_EQ(h2.call("Init", {0, 0, 0}), 0u);

    EXPECT_EQ(m2.read_word(h2.data_address()), 1u);  // ClkFreq, where the host put PrgData
    // The address PrgData would have if it were taken at its linked offset from the code base.
    uint32_t beside_code = AlgoHost::kPositionIndependent.code + h2.elf().section("PrgData").addr;
    EXPECT_EQ(m2.read_word(beside_code), 0u) << "PrgData must be reached through r9 alone";
    EXPECT_EQ(other.cache_ctrl, uint32_t(EFLASH_CACHE_BYPASS));
    EXPECT_EQ(other.base_time, 0x19000u);
    EXPECT_EQ(m.read_word(host->data_address()), 0u);  // this fixture's chip has the flag clear
}

TEST_F(AlderZ, ProgramsAWholePageAfterOneErase)
{
    // A page of zeros: no word is erased, so the write must erase the page first, and only once.
    flash.fill(0x4000, PAGE_SIZE, 0x00);
    std::vector<uint8_t> page = pattern(PAGE_SIZE, 1);
    EXPECT_EQ(host->program_page(0x4000, page), 0u);

    EXPECT_EQ(erased_pages(), (std::map<int, int>{{0, 1}}));
    EXPECT_EQ(flash.words_programmed, 2048);
    EXPECT_EQ(flash.bytes(0x4000, PAGE_SIZE), page);
    EXPECT_EQ(flash.prog_enable, 0u);
}

TEST_F(AlderZ, InsideAPageProgramsOnlyOverErasedWords)
{
    struct Case {
        uint32_t dirty;  // address of a word that still holds data, or 0
        uint32_t result;
        int words;
    };
    // Eight bytes at 0x4004: two words, not on a page boundary, so nothing is erased. A dirty
    // first word fails before any write; a dirty second word fails after one.
    for (Case c : {Case{0, 0, 2}, Case{0x4004, 1, 0}, Case{0x4008, 1, 1}}) {
        SCOPED_TRACE(c.dirty);
        flash.fill(0x4000, PAGE_SIZE, 0xFF);
        if (c.dirty) flash.fill(c.dirty, 4, 0x12);
        flash.words_programmed = 0;
        EXPECT_EQ(host->program_page(0x4004, pattern(8, 2)), c.result);
        EXPECT_EQ(flash.total_erases(), 0);
        EXPECT_EQ(flash.words_programmed, c.words);
        EXPECT_EQ(flash.prog_enable, 0u);
    }
}

TEST_F(AlderZ, AShortLastStepProgramsAWholeWord)
{
    std::vector<uint8_t> buffer = pattern(8, 3);
    // Six bytes: after the first word 2 remain, and the second step still copies four buffer
    // bytes, so all 8 bytes land.
    EXPECT_EQ(host->program_page(0x6000, 6, buffer), 0u);
    EXPECT_EQ(flash.words_programmed, 2);
    EXPECT_EQ(flash.bytes(0x6000, 8), buffer);
}

TEST_F(AlderZ, RefusesRequestsOutsideTheFlashWithoutTouchingIt)
{
    // 0x86000 + 0x2001 passes 0x88000 by one. 0x4000 + 0xFFFFF000 exceeds the 0x84000 bytes left
    // above 0x4000. 0x3FFC fails the lower bound although it is word-aligned.
    const Refusal cases[] = {
        {0x4002, 4, "start not word-aligned"},
        {0x0000, 4, "below the main array"},
        {0x2000, 4, "below the main array, on a page boundary"},
        {0x3FFC, 8, "starts below the main array and ends in it"},
        {0x86000, 0x2001, "one byte past 0x88000"},
        {0x88000, 4, "starts at the end"},
        {0x4000, 0xFFFFF000, "size wraps the address around"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(host->program_page(c.addr, c.size, {}), 1u);
        // An empty log shows that the refusal comes before any register or flash access.
        EXPECT_EQ(texts(m.log()), Texts{});
    }
    // Size 0 returns 0 once alignment and the lower bound pass, without enabling programming.
    EXPECT_EQ(host->program_page(0x4000, 0, {}), 0u) << "nothing to program is success";
    EXPECT_EQ(texts(m.log()), Texts{});
}

TEST_F(AlderZ, InformationPagesAreErasedThroughTheSelectRegister)
{
    struct Case {
        uint32_t addr;
        int page;
    };
    // Addresses at or above 0x84000 go through the information select register: 0x84000 to page 0
    // and 0x86000 to page 1, whose page ends exactly at 0x88000.
    for (Case c : {Case{EFLASH_INFO_PAGE0, 0}, Case{EFLASH_INFO_PAGE1, 1}}) {
        SCOPED_TRACE(c.page);
        flash.fill(c.addr, PAGE_SIZE, 0x00);
        std::vector<uint8_t> data = pattern(PAGE_SIZE, 4);
        EXPECT_EQ(host->program_page(c.addr, data), 0u) << "ends at or below 0x88000";
        EXPECT_EQ(flash.info_erases[c.page], 1);
        // The select register must be off again, so that later erases reach the main array.
        EXPECT_EQ(flash.info_select, 0u);
        EXPECT_EQ(flash.bytes(c.addr, PAGE_SIZE), data);
    }
    EXPECT_EQ(erased_pages(), (std::map<int, int>{}));
}

TEST_F(AlderZ, VerifyReturnsTheAddressOfTheFirstDifference)
{
    std::vector<uint8_t> data = pattern(64, 5);
    ASSERT_EQ(host->program_page(0x8000, data), 0u);
    // A full match returns the address just past the range; a mismatch returns the address of its
    // first byte, here byte 37.
    EXPECT_EQ(host->verify(0x8000, data), 0x8000u + 64);
    data[37] ^= 1;
    EXPECT_EQ(host->verify(0x8000, data), 0x8000u + 37);
}

TEST_F(AlderZ, EraseChipErasesEveryPageOnce)
{
    flash.fill(EFLASH_BASE, EFLASH_END - EFLASH_BASE, 0x00);
    EXPECT_EQ(host->call("EraseChip", {}), 0u);
    for (int n : flash.main_erases) EXPECT_EQ(n, 1);
    EXPECT_EQ(flash.info_erases, (std::array<int, 2>{1, 1}));
    EXPECT_EQ(flash.bytes(EFLASH_BASE, EFLASH_END - EFLASH_BASE),
              std::vector<uint8_t>(EFLASH_END - EFLASH_BASE, 0xFF));
    EXPECT_EQ(flash.prog_enable, 0u);
    EXPECT_EQ(flash.info_select, 0u);
}

TEST_F(AlderZ, EraseSectorErasesNothingAndUnInitEnablesThenFlushesTheCache)
{
    // EraseSector makes no access at all; the program entry erases pages itself.
    EXPECT_EQ(host->call("EraseSector", {0x4000}), 0u);
    EXPECT_EQ(texts(m.log()), Texts{});
    EXPECT_EQ(host->call("UnInit", {3}), 0u);
    ASSERT_GE(m.log().size(), 3u);
    // UnInit with 3 writes enable and then flush, and ends with a read of the cache status.
    EXPECT_EQ(m.log()[0], (Access{EFLASH_CACHE_CTRL, 4, true, EFLASH_CACHE_ENABLE}));
    EXPECT_EQ(m.log()[1], (Access{EFLASH_CACHE_CTRL, 4, true, EFLASH_CACHE_FLUSH}));
    EXPECT_EQ(m.log().back(), (Access{EFLASH_CACHE_STATUS, 4, false, 0}));
}

TEST_F(AlderZ, DelaysCountTheLoopsOfTheClockFoundAtInit)
{
    struct Case {
        uint32_t chip_status;
        const char* delay;
        uint32_t loops;
    };
    // Loop counts per unit of delay for each clock flag value.
    const Case cases[] = {
        {1u << 3, "DelayMS", 11892}, {0, "DelayMS", 7930}, {1u << 3, "Delay10US", 119}, {0, "Delay10US", 79}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.delay) + " clock flag " + std::to_string(c.chip_status >> 3));
        // A fresh machine per case, since the clock flag is read only at Init.
        Machine mc{Machine::Core::CortexM3};
        AlderEflash chip;
        chip.chip_status = c.chip_status;
        chip.attach(mc);
        AlgoHost h(mc, target_file("AlderZ.FLM"), AlgoHost::kPositionIndependent);
        ASSERT_EQ(h.call("Init", {0, 0, 0}), 0u);

        // The loop's body runs once per iteration: the busiest instruction
        // counts the iterations of both passes.
        uint32_t begin = AlgoHost::kPositionIndependent.code;
        std::map<uint32_t, uint32_t> runs;
        // Counts how often each code address of PrgCode runs during the delay.
        mc.on_code(begin, begin + h.elf().section("PrgCode").size - 1, [&](uint32_t pc) { runs[pc]++; });
        h.call(c.delay, {2});
        uint32_t busiest = 0;
        for (auto& [pc, n] : runs) busiest = std::max(busiest, n);
        // The call asks for 2 units, so the busiest instruction runs about twice the per-unit
        // count, within 2.
        EXPECT_NEAR(busiest, 2 * c.loops, 2);
    }
}

TEST_F(AlderZ, DriverOperationsWithoutEntryPoints)
{
    // Mass erase: the main array, not the information pages.
    flash.fill(EFLASH_BASE, EFLASH_END - EFLASH_BASE, 0x00);
    host->call("EflashProgramEnable", {});
    host->call("EraseEFlashMas", {});
    EXPECT_EQ(flash.mass_erases, 1);
    // A mass erase clears the 512 KiB main array and leaves the information pages' zeros in place.
    EXPECT_EQ(flash.bytes(EFLASH_BASE, EFLASH_SIZE), std::vector<uint8_t>(EFLASH_SIZE, 0xFF));
    EXPECT_EQ(flash.bytes(EFLASH_INFO_PAGE0, 4), std::vector<uint8_t>(4, 0x00));

    // Repair: sets the request bit and waits until the controller clears it.
    flash.busy_reads = 3;
    m.clear_log();
    host->call("EflashRepair", {});
    EXPECT_EQ(flash.repairs, 1);
    ASSERT_FALSE(m.log().empty());
    EXPECT_EQ(m.log().back(), (Access{EFLASH_CTRL, 4, false, 0}));
    EXPECT_EQ(m.log().size(), 2u + 4u);  // read-modify-write, then three busy reads and the idle one
}

TEST_F(AlderZ, ProgramsAWholeImagePageByPageAsADebuggerDrivesIt)
{
    std::vector<uint8_t> image = pattern(EFLASH_SIZE, 6);
    // Old content that is not erased, so each page must be erased before it can be programmed.
    flash.fill(EFLASH_BASE, EFLASH_SIZE, 0x5A);  // an old image
    for (uint32_t off = 0; off < EFLASH_SIZE; off += PAGE_SIZE) {
        std::vector<uint8_t> page(image.begin() + off, image.begin() + off + PAGE_SIZE);
        // EraseSector does nothing, so the erase counts below come from the program calls alone.
        ASSERT_EQ(host->call("EraseSector", {EFLASH_BASE + off}), 0u);
        ASSERT_EQ(host->program_page(EFLASH_BASE + off, page), 0u) << "page at offset " << off;
    }
    EXPECT_EQ(host->call("UnInit", {2}), 0u);
    EXPECT_TRUE(flash.bytes(EFLASH_BASE, EFLASH_SIZE) == image) << "read-back differs";
    for (int n : flash.main_erases) EXPECT_EQ(n, 1);
    // 0x80000 / 4 = 131072 words in all.
    EXPECT_EQ(flash.words_programmed, int(EFLASH_SIZE / 4));
}

TEST_F(Alderload, ProgramsWholePagesInChunks)
{
    flash.fill(0x4000, 3 * PAGE_SIZE, 0x00);
    std::vector<uint8_t> data = pattern(2 * PAGE_SIZE + 8, 7);
    // 2 * 8192 + 6 bytes: chunks of 8192, 8192 and 6, each erasing its page; the last chunk takes
    // (6 + 3) / 4 = 2 words.
    EXPECT_EQ(host->program_page(0x4000, 2 * PAGE_SIZE + 6, data), 0u);
    EXPECT_EQ(erased_pages(), (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(flash.words_programmed, 2 * 2048 + 2);  // the last 6 bytes as two whole words
    EXPECT_EQ(flash.bytes(0x4000, data.size()), data);
    EXPECT_EQ(flash.prog_enable, 0u);
}

TEST_F(Alderload, RefusesUnalignedEmptyAndOutOfRangeRequests)
{
    // Unlike AlderZ, the loader needs a page-aligned start and refuses size 0; 0x2000 is
    // page-aligned but below 0x4000.
    const Refusal cases[] = {
        {0x4004, 8, "start not on a page boundary"},
        {0x4000, 0, "size 0"},
        {0x0000, 4, "below the main array"},
        {0x2000, PAGE_SIZE, "below the main array, on a page boundary"},
        {0x86000, 0x2001, "one byte past 0x88000"},
        {0x4000, 0xFFFFE000, "size wraps the address around"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(host->program_page(c.addr, c.size, {}), 1u);
        EXPECT_EQ(texts(m.log()), Texts{});
    }
    // 0x86000 is information page 1, and 0x86000 + 0x2000 ends exactly at 0x88000, which the range
    // check accepts.
    EXPECT_EQ(host->program_page(0x86000, pattern(PAGE_SIZE, 8)), 0u) << "ends exactly at 0x88000";
    EXPECT_EQ(flash.info_erases[1], 1);
    EXPECT_EQ(flash.info_select, 0u);
}

TEST_F(Alderload, UnInitOnlyFlushesTheCache)
{
    EXPECT_EQ(host->call("UnInit", {3}), 0u);
    // The first access is the flush write: no enable write comes before it, and the control
    // register is left at the flush value.
    EXPECT_EQ(m.log().front(), (Access{EFLASH_CACHE_CTRL, 4, true, EFLASH_CACHE_FLUSH}));
    EXPECT_EQ(flash.cache_flushes, 1);
    EXPECT_EQ(flash.cache_ctrl, uint32_t(EFLASH_CACHE_FLUSH));
}

TEST(AlderloadRelocated, RunsWhereItsRelocationRecordsMoveIt)
{
    Machine m{Machine::Core::CortexM3};
    AlderEflash flash;
    flash.chip_status = 1u << 3;
    flash.attach(m);
    // Code and buffer are moved away from the linked layout, so the loader runs only if its
    // relocation records are applied.
    AlgoHost::Layout moved = AlgoHost::kLinked;
    moved.code = 0x20002000;
    moved.buffer = 0x20008000;
    AlgoHost host(m, target_file("Alderload.FLM"), moved);
    ASSERT_EQ(host.call("Init", {0, 0, 0}), 0u);
    EXPECT_EQ(m.read_word(host.data_address()), 1u) << "ClkFreq in the moved PrgData";

    std::vector<uint8_t> page = pattern(PAGE_SIZE, 9);
    EXPECT_EQ(host.program_page(0x10000, page), 0u);
    EXPECT_EQ(flash.bytes(0x10000, PAGE_SIZE), page);
    // A plain TEST has no fixture TearDown, so the fault check is made here.
    EXPECT_EQ(flash.faults, Texts{});
}
