// LoaderAlder and LoaderBirch under the emulator, called through the
// framework's vector table as the host calls them.
#include <gtest/gtest.h>

#include <cstring>

#include "birch_sim.h"
#include "eflash_sim.h"
#include "loader_host.h"
#include "patterns.h"

using namespace target_test;

namespace {

const uint32_t kBirchFlash = BirchChip::kFlashBase;

// One loader file, the core of its chip, the buffer address that init must announce, and a block
// start in that chip's flash.
struct LoaderCase {
    const char* file;
    Machine::Core core;
    uint32_t buffer;
    uint32_t block;  // a block start in the chip's flash
};
const LoaderCase kLoaders[] = {
    {"LoaderAlder.out", Machine::Core::CortexM3, 0x20001300, 0x4000},
    {"LoaderBirch.out", Machine::Core::CortexM4, 0x20001200, kBirchFlash},
};

// One loader on its chip.
struct LoaderRig {
    // Both chip models exist, but only the one matching the core is attached. The host is built
    // after that, which is why it is held by pointer.
    explicit LoaderRig(const LoaderCase& c) : m(c.core)
    {
        if (c.core == Machine::Core::CortexM3) {
            alder.attach(m);
        } else {
            birch.attach(m);
        }
        host = std::make_unique<LoaderHost>(m, target_file(c.file));
    }
    Machine m;
    AlderEflash alder;
    BirchChip birch;
    std::unique_ptr<LoaderHost> host;
};

}  // namespace

TEST(FlashLoader, InitOverridesTheBlockSizeAndAnnouncesTheBuffer)
{
    for (const LoaderCase& c : kLoaders) {
        SCOPED_TRACE(c.file);
        LoaderRig rig(c);
        EXPECT_EQ(rig.host->vectors().version, 2u);
        // Init must answer OVERRIDE_PAGE_SIZE with RESULT_OK, and leave a block size of 8192 and a
        // buffer that reaches up to FLASH_LOADER_PARAMS in the parameter block.
        EXPECT_EQ(rig.host->init(c.block, 0x10000, c.block, 0), uint32_t(OVERRIDE_PAGE_SIZE | RESULT_OK));
        flash_params p = rig.host->params();
        EXPECT_EQ(p.block_size, 8192u);
        EXPECT_EQ(p.buffer, c.buffer);
        EXPECT_EQ(p.buffer_size, FLASH_LOADER_PARAMS - c.buffer);
        EXPECT_EQ(p.result, uint32_t(OVERRIDE_PAGE_SIZE | RESULT_OK));
    }
}

TEST(FlashLoader, ChecksumIsCrc16Xmodem)
{
    for (const LoaderCase& c : kLoaders) {
        SCOPED_TRACE(c.file);
        LoaderRig rig(c);
        rig.host->init(c.block, 0, c.block, 0);
        // The nine digits are the usual check string: their CRC-16/XMODEM is 0x31C3, and the CRC
        // of no bytes is the initial value 0.
        const char text[] = "123456789";
        // The text sits in RAM at 0x20008000, outside the buffer, so the checksum must read the
        // address it is given.
        rig.m.write(0x20008000, text, 9);
        EXPECT_EQ(rig.host->checksum(0x20008000, 9), 0x31C3u);
        EXPECT_EQ(rig.host->checksum(0x20008000, 0), 0u);
    }
}

TEST(FlashLoader, RefusesAnOffsetIntoTheBlockAndDataBeyondTheBuffer)
{
    for (const LoaderCase& c : kLoaders) {
        SCOPED_TRACE(c.file);
        LoaderRig rig(c);
        rig.host->init(c.block, 0, c.block, 0);
        rig.m.clear_log();
        EXPECT_EQ(rig.host->write(c.block, 4, pattern(64, 1)), RESULT_ERROR);
        // A count one byte larger than the buffer is refused, even though no data is copied.
        EXPECT_EQ(rig.host->write(c.block, 0, FLASH_LOADER_PARAMS - c.buffer + 1, {}), RESULT_ERROR);
        EXPECT_EQ(rig.host->params().result, RESULT_ERROR);
        // Neither refusal may touch the flash registers or, on Birch, the ROM.
        EXPECT_EQ(texts(rig.m.log()), Texts{});
        EXPECT_EQ(rig.birch.rom_calls.size(), 0u);
        // Erase succeeds without any flash traffic; the Alder write test shows pages being erased
        // by write instead.
        EXPECT_EQ(rig.host->erase(c.block, 8192), RESULT_OK);
        EXPECT_EQ(texts(rig.m.log()), Texts{}) << "erase erases nothing";
    }
}

TEST(LoaderAlder, WritesBlocksPageByPage)
{
    LoaderRig rig(kLoaders[0]);
    rig.host->init(0x4000, 0x4000, 0x4000, 0);
    rig.alder.fill(0x4000, 2 * PAGE_SIZE, 0x00);
    std::vector<uint8_t> block = pattern(PAGE_SIZE, 2);
    std::memcpy(block.data(), "123456789", 9);
    EXPECT_EQ(rig.host->write(0x4000, 0, block), RESULT_OK);
    // A count of 10 is programmed as three 32-bit words, which gives the + 3 below, and all 12
    // buffered bytes reach flash, including the two beyond the count.
    EXPECT_EQ(rig.host->write(0x6000, 0, 10, pattern(12, 3)), RESULT_OK);
    EXPECT_EQ(rig.alder.bytes(0x4000, PAGE_SIZE), block);
    EXPECT_EQ(rig.alder.bytes(0x6000, 12), pattern(12, 3));
    EXPECT_EQ(rig.alder.main_erases[0], 1);
    EXPECT_EQ(rig.alder.main_erases[1], 1);
    EXPECT_EQ(rig.alder.words_programmed, 2048 + 3);
    // The block begins with the check string, so 0x31C3 here can only come from reading the
    // programmed flash.
    EXPECT_EQ(rig.host->checksum(0x4000, 9), 0x31C3u) << "the checksum reads the flash";
    EXPECT_EQ(rig.alder.faults, Texts{});
}

TEST(LoaderAlder, RefusesUnalignedEmptyAndOutOfRangeBlocks)
{
    struct Case {
        uint32_t addr;
        uint32_t count;
        const char* why;
    };
    const Case cases[] = {
        {0x4100, 16, "start not on a page boundary"},
        {0x4000, 0, "count 0"},
        {0x0000, 16, "below the main array"},
        {0x2000, 16, "below the main array, on a page boundary"},
        {0x86000, 0x2001, "one byte past 0x88000"},
    };
    LoaderRig rig(kLoaders[0]);
    rig.host->init(0x4000, 0, 0x4000, 0);
    rig.m.clear_log();
    // The log is not cleared between cases, so traffic from any earlier case also fails every
    // later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(rig.host->write(c.addr, 0, c.count, {}), RESULT_ERROR);
        EXPECT_EQ(texts(rig.m.log()), Texts{});
    }
    // 0x86000 + 0x2000 ends exactly at 0x88000 and is accepted, one byte short of the refused
    // case.
    EXPECT_EQ(rig.host->write(0x86000, 0, pattern(PAGE_SIZE, 4)), RESULT_OK) << "ends exactly at 0x88000";
    EXPECT_EQ(rig.alder.info_erases[1], 1);
    EXPECT_EQ(rig.alder.info_select, 0u);
    EXPECT_EQ(rig.alder.faults, Texts{});
}

TEST(LoaderBirch, HandsTheRomTheCountRoundedUpToWords)
{
    LoaderRig rig(kLoaders[1]);
    rig.host->init(kBirchFlash, 0, kBirchFlash, 0);
    std::vector<uint8_t> data = pattern(12, 5);
    // The buffer holds 12 bytes and the count is 10. The ROM must be asked for 12, the count
    // rounded up to a multiple of four, read from the buffer address.
    EXPECT_EQ(rig.host->write(kBirchFlash + 0x2000, 0, 10, data), RESULT_OK);
    ASSERT_EQ(rig.birch.rom_calls.size(), 1u);
    EXPECT_EQ(rig.birch.rom_calls[0],
              (BirchChip::RomCall{"ROM_program_flash", {kBirchFlash + 0x2000, rig.host->params().buffer, 12}}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.birch.flash.begin() + 0x2000));

    // Any nonzero ROM result, here 7, must become RESULT_ERROR.
    rig.birch.program_result = 7;
    EXPECT_EQ(rig.host->write(kBirchFlash, 0, data), RESULT_ERROR) << "a ROM failure is the framework's error";
}
