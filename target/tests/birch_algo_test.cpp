// BirchZ (both builds) under the emulator, loaded as a debugger loads them,
// with the mask-ROM routines hooked and the flash controller modelled.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "algo_host.h"
#include "birch_sim.h"
#include "patterns.h"
#include "qspi_flash.h"

using namespace target_test;

namespace {

const uint32_t kFlash = BirchChip::kFlashBase;

struct BirchRig {
    explicit BirchRig(const char* file)
    {
        chip.attach(m);
        // The host is created only after attach, so the ROM stubs and device pages are in place
        // before any entry runs.
        host = std::make_unique<AlgoHost>(m, target_file(file), AlgoHost::kPositionIndependent);
    }
    // Every test also fails if the chip recorded a busy-controller access or a store into the
    // mapped flash.
    ~BirchRig() { EXPECT_EQ(chip.faults, Texts{}); }

    // Calls an entry or driver routine that finds the controller still busy
    // with an earlier command: it must wait before it touches the controller.
    uint32_t call_when_busy(const char* routine, std::initializer_list<uint32_t> args)
    {
        chip.busy_with_earlier_command();
        return host->call(routine, args);
    }

    Machine m{Machine::Core::CortexM4};
    BirchChip chip;
    std::unique_ptr<AlgoHost> host;
};

const char* const kBuilds[] = {"BirchZ.FLM", "BirchZ2.FLM"};

// Gives the last value written to addr in the log, or 0 when it was never written.
uint32_t reg_after(const std::vector<Access>& log, uint32_t addr)
{
    uint32_t value = 0;
    for (const Access& a : log) {
        if (a.write && a.addr == addr) value = a.value;
    }
    return value;
}

}  // namespace

TEST(BirchZ, ProgramPageHandsTheRomTheSizeRoundedUpAndItsResultBack)
{
    for (const char* build : kBuilds) {
        SCOPED_TRACE(build);
        BirchRig rig(build);
        std::vector<uint8_t> data = pattern(12, 1);
        // The size 10 reaches the ROM as 12, a multiple of four, together with the host's buffer
        // address.
        EXPECT_EQ(rig.host->program_page(kFlash + 0x100, 10, data), 0u);
        ASSERT_EQ(rig.chip.rom_calls.size(), 1u);
        EXPECT_EQ(rig.chip.rom_calls[0],
                  (BirchChip::RomCall{"ROM_program_flash", {kFlash + 0x100, AlgoHost::kPositionIndependent.buffer, 12}}));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.chip.flash.begin() + 0x100));

        // A negative ROM result must come back unchanged, as its 32-bit pattern.
        rig.chip.program_result = -3;
        EXPECT_EQ(rig.host->program_page(kFlash, 4, data), static_cast<uint32_t>(-3)) << "passed on unchanged";
    }
}

TEST(BirchZ, VerifyUnInitAndEraseSector)
{
    for (const char* build : kBuilds) {
        SCOPED_TRACE(build);
        BirchRig rig(build);
        std::vector<uint8_t> data = pattern(256, 2);
        std::copy(data.begin(), data.end(), rig.chip.flash.begin() + 0x1000);
        // Verify returns the address one past the data when all of it matches, and the address of
        // the first differing byte otherwise: flipping bit 7 of byte 200 gives kFlash + 0x1000 +
        // 200.
        EXPECT_EQ(rig.host->verify(kFlash + 0x1000, data), kFlash + 0x1000 + 256);
        data[200] ^= 0x80;
        EXPECT_EQ(rig.host->verify(kFlash + 0x1000, data), kFlash + 0x1000 + 200);

        // The log is cleared so that only EraseSector and UnInit are checked; both must return 0
        // with no logged accesses and no ROM calls.
        rig.m.clear_log();
        EXPECT_EQ(rig.host->call("EraseSector", {kFlash}), 0u);
        EXPECT_EQ(rig.host->call("UnInit", {1}), 0u);
        EXPECT_EQ(texts(rig.m.log()), Texts{});
        EXPECT_EQ(rig.chip.rom_calls.size(), 0u);
    }
}

TEST(BirchZ, InitTurnsTheCachesOffRunsTheSystemSequenceAndQuadMode)
{
    // Both values of the register at 0x40000060 are tried, because the last write to 0x40100058
    // depends on it: 0 gives 0x7800 and 1 gives 0.
    for (uint32_t sysctrl60 : {0u, 1u}) {
        SCOPED_TRACE(sysctrl60);
        BirchRig rig("BirchZ.FLM");
        rig.chip.regs[ICACHE_BASE] = 0xFF;
        rig.chip.regs[DCACHE_BASE] = 0xFF;
        rig.chip.regs[0x40000004] = 0xFFFFFFFF;
        rig.chip.regs[0x40000020] = 0xFFFFFFFF;
        rig.chip.regs[0x40000024] = 0xFFFFFFFF;
        rig.chip.regs[0x40000060] = sysctrl60;
        // Init starts with the controller still busy, so it must poll status before its first
        // controller write, or the destructor's fault check fails.
        ASSERT_EQ(rig.call_when_busy("Init", {kFlash, 48000000, 1}), 0u);

        const auto& log = rig.m.log();
        // 0xFF becoming 0xFD means Init clears bit 1 of each cache control register and leaves the
        // other bits.
        EXPECT_EQ(rig.chip.regs[ICACHE_BASE], 0xFDu);
        EXPECT_EQ(rig.chip.regs[DCACHE_BASE], 0xFDu);
        EXPECT_EQ(rig.chip.regs[0x40000004], ~(1u << 18));
        // Cleared, then set again after the settling loop.
        std::vector<uint32_t> writes_20, writes_24;
        for (const Access& a : log) {
            if (a.write && a.addr == 0x40000020) writes_20.push_back(a.value);
            if (a.write && a.addr == 0x40000024) writes_24.push_back(a.value);
        }
        // Exactly two writes each: the one bit cleared, then the full value restored.
        EXPECT_EQ(writes_20, (std::vector<uint32_t>{~(1u << 6), 0xFFFFFFFFu}));
        EXPECT_EQ(writes_24, (std::vector<uint32_t>{~(1u << 5), 0xFFFFFFFFu}));
        EXPECT_EQ(reg_after(log, 0x40100058), sysctrl60 ? 0u : 0x7800u);
        EXPECT_EQ(rig.chip.regs[QSPI_MODE] & QSPI_MODE_QUAD, 1u);
        // Quad mode: the controller is idle before the mode write and polled again after it.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], (Access{QSPI_MODE, 4, true, QSPI_MODE_QUAD}));
        EXPECT_EQ(log.back(), (Access{QSPI_STATUS, 4, false, 0}));
        EXPECT_EQ(rig.chip.rom_calls.size(), 0u);
    }
}

TEST(BirchZ, ReducedBuildInitClearsTheProtectionBitsThroughTheRom)
{
    BirchRig rig("BirchZ2.FLM");
    // With both status bytes set, the ROM must be handed 0xBF83, which is 0xFFFF with bits 2 to 6
    // and bit 14 cleared.
    rig.chip.flash_status = 0xFFFF;
    ASSERT_EQ(rig.host->call("Init", {kFlash, 0, 1}), 0u);
    using Call = BirchChip::RomCall;
    EXPECT_EQ(rig.chip.rom_calls,
              (std::vector<Call>{Call{"ROM_FlashDisableContinuousMode", {}}, Call{"ROM_FlashGetStatusReg", {}},
                            Call{"ROM_FlashSetStatusReg", {0xBF83}}, Call{"ROM_FlashEnableContinuousMode", {}}}));
    // The reduced build makes no logged accesses of its own; everything goes through the ROM
    // stubs.
    EXPECT_EQ(texts(rig.m.log()), Texts{});
}

TEST(BirchQspiDriver, CommandsCarryTheirAddressAsTheRoutineSays)
{
    struct Case {
        const char* routine;
        uint32_t addr;
        uint32_t command;  // the command word of the routine's own command
    };
    const Case cases[] = {
        {"FlashPageErase", 0x1000, 0x81 | 0x1000 << 8},  // erase commands take the address as given
        {"FlashSectorErase", 0x2000, 0x20 | 0x2000 << 8},
        {"FlashBlock32Erase", 0x8000, 0x52 | 0x8000 << 8},
        {"FlashBlock64Erase", 0x10000, 0xD8 | 0x10000 << 8},
        {"SecurityPageErase", 0x1000, 0x44 | 0x1000 << 8},
        {"FlashChipErase", 0, 0x60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        BirchRig rig("BirchZ.FLM");
        // Only the command sequence is checked; the routine's return value is ignored.
        rig.call_when_busy(c.routine, {c.addr});
        // write enable with its status read, the command, then status polls
        // until the write-in-progress bit clears
        EXPECT_EQ(rig.chip.command_codes(), (std::vector<uint8_t>{0x06, 0x05, uint8_t(c.command), 0x05, 0x05}));
        // The command word holds the code in its low byte and the address above it: 0x20 | 0x2000
        // << 8 is 0x200020.
        EXPECT_EQ(rig.chip.commands[2].word, c.command);
        EXPECT_EQ(rig.chip.commands[1].config & 0x1FF00, QSPI_SHAPE_READ_BYTE) << "status reads are one-byte reads";
        EXPECT_EQ(rig.chip.commands[2].config & 0x1FF00, 0u);
    }
}

TEST(BirchQspiDriver, PageProgramSendsTheDataWithTheAddressInsideTheFlash)
{
    for (auto [routine, code] : {std::pair{"FlashPageProgram", 0x02}, std::pair{"FlashQuadPageProgram", 0x32}}) {
        SCOPED_TRACE(routine);
        BirchRig rig("BirchZ.FLM");
        rig.m.write(0x20008000, pattern(5, 3));
        // kFlash + 0x3100 must reach the controller as 0x3100, the offset inside the flash, in
        // bits 8 and up.
        rig.call_when_busy(routine, {kFlash + 0x3100, 0x20008000, 5});
        EXPECT_EQ(rig.chip.command_codes(), (std::vector<uint8_t>{0x06, 0x05, uint8_t(code), 0x05, 0x05}));
        EXPECT_EQ(rig.chip.commands[2].word, uint32_t(code | 0x3100 << 8));
        EXPECT_EQ(rig.chip.commands[2].fifo, pattern(5, 3));
    }

    // The security page takes a whole 256-byte page and its address as given.
    BirchRig rig("BirchZ.FLM");
    rig.m.write(0x20008000, pattern(256, 4));
    rig.call_when_busy("SecurityPageProgram", {0x2000, 0x20008000});
    EXPECT_EQ(rig.chip.command_codes(), (std::vector<uint8_t>{0x06, 0x05, 0x42, 0x05, 0x05}));
    EXPECT_EQ(rig.chip.commands[2].word, uint32_t(0x42 | 0x2000 << 8));
    EXPECT_EQ(rig.chip.commands[2].fifo, pattern(256, 4));
}

TEST(BirchQspiDriver, StatusRegisterAndIdentification)
{
    BirchRig rig("BirchZ.FLM");
    rig.call_when_busy("FlashSetQE", {});
    // Status 0x200 means FlashSetQE set bit 1 of the second status byte through a two-byte status
    // write.
    EXPECT_EQ(rig.chip.flash_status, 0x200u);
    EXPECT_EQ(rig.chip.commands[2].fifo, (std::vector<uint8_t>{0x00, 0x02})) << "low byte first";
    rig.chip.flash_status = 0x1234;
    EXPECT_EQ(rig.call_when_busy("FlashGetStatusReg", {}), 0x1234u);

    // Clearing commands makes back() the identification command just sent.
    rig.chip.commands.clear();
    EXPECT_EQ(rig.call_when_busy("FlashRDID", {}), rig.chip.jedec_id);
    EXPECT_EQ(rig.chip.commands.back().word, 0x9Fu);
    EXPECT_EQ(rig.chip.commands.back().mode & (3u << 17), 3u << 17);
    EXPECT_EQ(rig.chip.commands.back().config & 0x1FF00, 0x300u);

    EXPECT_EQ(rig.call_when_busy("FlashREMS", {}), rig.chip.manufacturer_device_id);
    EXPECT_EQ(rig.chip.commands.back().mode & (3u << 17), 1u << 17);

    rig.call_when_busy("FlashRUID", {0x20008000});
    EXPECT_EQ(rig.chip.commands.back().mode & (3u << 17), 1u << 18);
    EXPECT_EQ(rig.chip.commands.back().config & 0x1FF00, uint32_t(QSPI_SHAPE_RUID));
    // The model serves the four unique_id words one per FIFO read, so the 16 bytes must match them
    // in order.
    std::vector<uint8_t> uid = rig.m.read(0x20008000, 16);
    EXPECT_EQ(std::memcmp(uid.data(), rig.chip.unique_id, 16), 0);

    rig.call_when_busy("FlashDisableContinuousMode", {});
    EXPECT_EQ(rig.chip.commands.back().word, 0xFFu);
    EXPECT_EQ(rig.chip.regs[QSPI_MODE] & (3u << 17), 0u);
    EXPECT_EQ(rig.chip.regs[QSPI_CFG] & 0x010000FFu, 0u);
}

TEST(BirchQspiDriver, CacheSetUpAndPerformanceMode)
{
    BirchRig rig("BirchZ.FLM");
    rig.call_when_busy("soc_performance", {});
    for (uint32_t base : {ICACHE_BASE, DCACHE_BASE}) {
        SCOPED_TRACE(base);
        auto& r = rig.chip.regs;
        EXPECT_EQ((r[base + 0x40] >> 24) & 0x30, 0x10u) << "size select 1 in bits 4-5 of the byte at +0x43";
        EXPECT_EQ(r[base + 0x58], 0x80000004u);
        EXPECT_EQ(r[base + 0x04], 0x02000000u);
        EXPECT_EQ(r[base + 0x08], 0x02200000u);
        // The five words at offsets 0x0C through 0x1C must all be fully set.
        for (uint32_t off = 0x0C; off <= 0x1C; off += 4) EXPECT_EQ(r[base + off], 0xFFFFFFFFu) << off;
        EXPECT_EQ(r[base + 0x40] & 0x3C, 0x3Cu);
        EXPECT_EQ(r[base] & 0x2, 0x2u) << "cache on";
    }
    EXPECT_EQ(rig.chip.flash_status & FLASH_STATUS_QE, uint32_t(FLASH_STATUS_QE));
    EXPECT_EQ(rig.chip.regs[QSPI_MODE] & QSPI_MODE_QUAD, 1u);
    EXPECT_EQ(rig.chip.regs[QSPI_CFG] & QSPI_CFG_CONTINUOUS, uint32_t(QSPI_CFG_CONTINUOUS));
}
