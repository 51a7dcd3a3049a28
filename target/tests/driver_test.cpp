// The driver objects, linked as firmware links them, under the emulator:
// every register access is logged, so each case states the exact reads and
// writes a function makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adcdrv.h"
#include "algo_host.h"
#include "elf_image.h"
#include "emulator.h"
#include "register_file.h"
#include "tmrdrv.h"

using namespace target_test;

namespace {

// 23: Return address for every call. Machine::call puts it in LR and stops the emulation when the
// core reaches it. It is planted once, in the rig's constructor.
constexpr uint32_t kI2c = 0x40020000;  // an I2C block for the tests
constexpr uint32_t kTimer = 0x40002000; // a timer other than the watchdog
constexpr uint32_t kReturnTo = 0x2000F000;
constexpr uint32_t kStackTop = 0x20010000;

// The drivers on a chip whose ADC follows its power request and clears a
// channel's data-valid flag when asked.
struct DriverRig {
    // Copies into RAM every image section that has file contents and lies at or above kRamBase,
    // then plants the return breakpoint. It maps the listed driver register pages onto one shared
    // register file, so every access to them is logged.
    DriverRig()
    {
        m.map_ram(kRamBase, kRamSize);
        for (const ElfSection& s : elf.sections()) {
            if (s.addr >= kRamBase && !s.data.empty()) m.write(s.addr, s.data);
        }
        m.set_return_address(kReturnTo);
        for (uint32_t page : {0x40040000u, 0x40070000u, TMR0_BASE, kTimer, kI2c}) m.map_device(page, 0x1000, regs);
        // Models the power status: a status read reports the two low power-control bits shifted up
        // by three. With power control at 3 the read returns 0x18, as the first ADC case expects.
        regs.on_read = [this](uint32_t addr, uint32_t& word) {
            if (addr == ADC_PWR_STAT_ADDR) word = (regs[ADC_PWR_CTRL_ADDR] & 3u) << 3;
        };
        // Models clearing data-valid: the low byte written to data register 0 is a mask of control
        // bits to clear, starting at bit 16. Writing 4 clears 0x40000, as in the
        // ClearChannelDataValid case.
        regs.on_write = [this](uint32_t addr, uint32_t word) {
            if (addr == ADC_DATA0_ADDR) regs[ADC_CTRL_ADDR] &= ~((word & 0xFFu) << 16);
        };
    }
    // Finds the function's address by symbol name and runs it to its return. It throws when the
    // symbol is missing or the call faults or runs too long.
    uint32_t call(const char* function, std::initializer_list<uint32_t> args)
    {
        return m.call(elf.symbol(function), kStackTop, args);
    }

    Machine m{Machine::Core::CortexM3};
    ElfImage elf{target_file("drivers_test_image.elf")};
    RegisterFile regs;
};

// Every expected access is a full 32-bit one, so a byte or halfword access by a driver logs as R8,
// R16, W8 or W16 and fails the case.
constexpr Access R(uint32_t addr, uint32_t value) { return {addr, 4, false, value}; }
constexpr Access W(uint32_t addr, uint32_t value) { return {addr, 4, true, value}; }

constexpr uint32_t CTRL = ADC_CTRL_ADDR;
constexpr uint32_t PWR = ADC_PWR_CTRL_ADDR;
constexpr uint32_t STAT = ADC_PWR_STAT_ADDR;
constexpr uint32_t T0 = TMR0_BASE + 8;      // timer 0 control
constexpr uint32_t TC = kTimer + 8;         // test timer control

struct Preset {
    uint32_t addr;
    uint32_t value;
};

// Plain arrays: a table this size of vectors and maps costs more to compile
// than all the rest.
struct Case {
    const char* function;
    // Unused slots are zero, and all four are always passed in r0 to r3.
    uint32_t args[4];
    Preset preset[2];        // addr 0 ends the list
    Access accesses[9];      // size 0 ends the list
    uint32_t result = 0;     // checked when the function returns a value
    bool returns = false;
};

// Each case presets at most two registers, runs one function and lists, in order, every register
// access it must make. An empty access list, as for channel 8, requires that the function touch no
// register at all.
const Case kCases[] = {
    // ADC
    {"adc_get_power_state", {}, {{PWR, 3}}, {R(STAT, 0x18)}, 3, true},
    {"ADC_PowerCtrl", {1}, {{PWR, 4}, {CTRL, 0x0C00FFF8}},
     {R(PWR, 4), W(PWR, 7), R(STAT, 0x18), R(PWR, 7), W(PWR, 3), R(CTRL, 0x0C00FFF8), W(CTRL, 0x00008000),
      R(CTRL, 0x00008000), W(CTRL, 0x0800A800)}},
    {"ADC_PowerCtrl", {0}, {{PWR, 3}},
     {R(PWR, 3), W(PWR, 0), R(STAT, 0), R(PWR, 0), W(PWR, 4)}},
    {"ADC_Enable", {1}, {{CTRL, 0x18}}, {R(CTRL, 0x18), W(CTRL, 0x18), R(CTRL, 0x18), W(CTRL, 0x8018)}},
    {"ADC_Reset", {}, {{CTRL, 0x01000000}},
     {R(CTRL, 0x01000000), W(CTRL, 0), R(CTRL, 0), W(CTRL, 0x01000000)}},
    {"ADC_SetClkSel", {13}, {{CTRL, 0x8003}}, {R(CTRL, 0x8003), W(CTRL, 0x8000), R(CTRL, 0x8000), W(CTRL, 0x8005)}},
    {"ADC_SetMode", {1}, {}, {R(CTRL, 0), W(CTRL, 0), R(CTRL, 0), W(CTRL, 1u << 25)}},
    {"ADC_SetLoopDelay", {0x12345}, {}, {W(ADC_LOOP_DELAY_ADDR, 0x12345)}},
    // channel 7 sets bit 10 and leaves the other channel bits
    {"ADC_EnableChannel", {7, 1}, {{CTRL, 0x18}}, {R(CTRL, 0x18), W(CTRL, 0x18), R(CTRL, 0x18), W(CTRL, 0x418)}},
    {"ADC_EnableChannel", {2, 0}, {{CTRL, 0x38}}, {R(CTRL, 0x38), W(CTRL, 0x18), R(CTRL, 0x18), W(CTRL, 0x18)}},
    {"ADC_ClearChannelDataValid", {2}, {{CTRL, 0x40000}},
     {R(ADC_DATA0_ADDR, 0), W(ADC_DATA0_ADDR, 4), R(CTRL, 0), R(ADC_DATA0_ADDR, 4), W(ADC_DATA0_ADDR, 0)}},
    {"ADC_IsChannelDataValid", {5}, {{CTRL, 1u << 21}}, {R(CTRL, 1u << 21)}, 1, true},
    {"ADC_ReadChannelData", {3}, {{ADC_DATA1_ADDR, 0x000FFC00}}, {R(ADC_DATA1_ADDR, 0x000FFC00)}, 1023, true},
    {"ADC_ReadChannelData", {0}, {{ADC_DATA0_ADDR, 0x0003FF00}}, {R(ADC_DATA0_ADDR, 0x0003FF00)}, 1023, true},
    {"ADC_ReadChannelData", {1}, {{ADC_DATA0_ADDR, 0x00140000}}, {R(ADC_DATA0_ADDR, 0x00140000)}, 5, true},
    {"ADC_ReadChannelData", {7}, {{ADC_DATA2_ADDR, 0x3FF00000}}, {R(ADC_DATA2_ADDR, 0x3FF00000)}, 1023, true},
    {"ADC_ReadChannelData", {8}, {}, {}, 0, true},
    // timer
    {"TMR_GetCNT", {kTimer}, {{kTimer, 77}}, {R(kTimer, 77)}, 77, true},
    {"TMR_SetCMP", {kTimer, 500}, {}, {W(kTimer + 4, 500)}},
    {"TMR_GetCMP", {kTimer}, {{kTimer + 4, 9}}, {R(kTimer + 4, 9)}, 9, true},
    {"TMR_Reload", {kTimer}, {{TC, 1}}, {R(TC, 1), W(TC, 3)}},
    {"TMR_Enable", {kTimer}, {{TC, 0x10}}, {R(TC, 0x10), W(TC, 0x11)}},
    {"TMR_Disable", {kTimer}, {{TC, 0x11}}, {R(TC, 0x11), W(TC, 0x10)}},
    {"TMR_SetOpMode", {kTimer, 2}, {{TC, 0x0D}}, {R(TC, 0x0D), W(TC, 0x05), R(TC, 0x05), W(TC, 0x0D)}},
    {"TMR_IntEnable", {kTimer}, {}, {R(TC, 0), W(TC, 0x10)}},
    {"TMR_IntDisable", {kTimer}, {{TC, 0x11}}, {R(TC, 0x11), W(TC, 0x01)}},
    {"TMR_IntHappened", {kTimer}, {{TC, 0xC1}}, {R(TC, 0xC1)}, 3, true},
    {"TMR_IntClr", {kTimer}, {{TC, 0x01}}, {R(TC, 0x01), W(TC, 0x41)}},
    {"TMR_WatchDogEnable", {1000}, {{T0, 0x10}},
     {W(T0, 2), W(TMR0_BASE + 4, 1000), R(T0, 2), W(T0, 0x23), W(TMR0_BASE + 12, TMR0_LOCK_VALUE)}},
    {"TMR_WatchDogDisable", {}, {{T0, 0x23}},
     {W(TMR0_BASE + 12, TMR0_UNLOCK_KEY), R(T0, 0x23), W(T0, 0x03)}},
    {"TMR0_LOCK", {}, {}, {W(TMR0_BASE + 12, TMR0_LOCK_VALUE)}},
    {"TMR0_UNLOCK", {}, {}, {W(TMR0_BASE + 12, TMR0_UNLOCK_KEY)}},
    // I2C: one write of the mask to the alias
    {"I2C_CTRL0_SET", {kI2c, 0x11}, {}, {W(kI2c + 0x04, 0x11)}},
    {"I2C_CTRL0_CLR", {kI2c, 0x22}, {}, {W(kI2c + 0x08, 0x22)}},
    {"I2C_CTRL0_TOG", {kI2c, 0x33}, {}, {W(kI2c + 0x0C, 0x33)}},
    {"I2C_CTRL1_SET", {kI2c, 1}, {}, {W(kI2c + 0x44, 1)}},
    {"I2C_CTRL1_CLR", {kI2c, 2}, {}, {W(kI2c + 0x48, 2)}},
    {"I2C_CTRL1_TOG", {kI2c, 3}, {}, {W(kI2c + 0x4C, 3)}},
    {"I2C_QUEUECTRL_SET", {kI2c, 4}, {}, {W(kI2c + 0x64, 4)}},
    {"I2C_QUEUECTRL_CLR", {kI2c, 5}, {}, {W(kI2c + 0x68, 5)}},
    {"I2C_QUEUECTRL_TOG", {kI2c, 6}, {}, {W(kI2c + 0x6C, 6)}},
    {"I2C_QUEUECMD_SET", {kI2c, 7}, {}, {W(kI2c + 0x84, 7)}},
    {"I2C_QUEUECMD_CLR", {kI2c, 8}, {}, {W(kI2c + 0x88, 8)}},
    {"I2C_QUEUECMD_TOG", {kI2c, 9}, {}, {W(kI2c + 0x8C, 9)}},
    {"I2C_DEBUG0_SET", {kI2c, 10}, {}, {W(kI2c + 0xB4, 10)}},
    {"I2C_DEBUG0_CLR", {kI2c, 11}, {}, {W(kI2c + 0xB8, 11)}},
    {"I2C_DEBUG0_TOG", {kI2c, 12}, {}, {W(kI2c + 0xBC, 12)}},
    {"GET_I2C_CTRL1_DATA_ENGINE_CMPLT_IRQ", {kI2c}, {{kI2c + 0x40, 0x40}}, {R(kI2c + 0x40, 0x40)}, 1, true},
    {"GET_I2C_CTRL1_DATA_ENGINE_CMPLT_IRQ", {kI2c}, {{kI2c + 0x40, 0xBF}}, {R(kI2c + 0x40, 0xBF)}, 0, true},
};

// Stops at the first zero-size entry. Unused array slots are zero-initialized, so a full
// nine-entry list needs no terminator and the loop simply ends.
Texts expected_texts(const Case& c)
{
    Texts out;
    for (const Access& a : c.accesses) {
        if (a.size == 0) break;
        out.push_back(to_string(a));
    }
    return out;
}

}  // namespace

TEST(Drivers, EachFunctionMakesExactlyItsWholeWordAccesses)
{
    DriverRig rig;
    // All cases share one rig, so the machine and image are built once. RAM is never reset between
    // cases.
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.function) + "(" + std::to_string(c.args[0]) + ", " + std::to_string(c.args[1]) + ")");
        // Clearing the register file and the log keeps one case's register values and accesses out
        // of the next.
        rig.regs.clear();
        rig.m.clear_log();
        for (const Preset& p : c.preset) {
            // Entries left at addr 0 are unused and skipped.
            if (p.addr) rig.regs[p.addr] = p.value;
        }
        uint32_t result = rig.call(c.function, {c.args[0], c.args[1], c.args[2], c.args[3]});
        // Comparing text forms makes a failure print each mismatched access readably, with its
        // width.
        EXPECT_EQ(texts(rig.m.log()), expected_texts(c));
        // A function with no return value leaves r0 as its code left it, so the result is checked
        // only when the case says so.
        if (c.returns) {
            EXPECT_EQ(result, c.result);
        }
    }
}
