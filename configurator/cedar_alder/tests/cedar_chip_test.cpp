/*
 * Tests the Cedar chip model on a freshly created CedarN chip. It covers how the chip wires its
 * peripherals, the clock-select and PLL/HCLK text it generates, clock-tree errors and overclocking
 * warnings, DMA group limits, USB pad warnings and guide paths. The CedarChip fixture builds a new
 * chip for each test, and its RecordChecks collects design-check lines so tests can compare error
 * and warning text exactly. The tree from cedar_clock() is shared, not owned by one chip, so tests
 * call ResetAll between sub-cases and put back any oscillator or RC hertz they change.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "birch_io_control.h"
#include "birch_usb.h"
#include "cedar_chip.h"
#include "cedar_clock_tree.h"
#include "cedar_pin_code_gen.h"
#include "cedar_pin_tables.h"
#include "chip_factory.h"
#include "launcher.h"
#include "test_support.h"
#include "text_util.h"

using namespace Cedar;

// A reset CedarN chip and the design-check lines it reports.
struct CedarChip : ::testing::Test {
    // gtest builds a new fixture object for each test, so every test starts from a newly created
    // CedarN chip.
    std::unique_ptr<CChip> made = create_chip(kCedarN);
    // The cast is null if the factory's chip is not a CCedar; Construction asserts it is non-null.
    CCedar* chip = dynamic_cast<CCedar*>(made.get());
    // A reference to the one clock tree that chips share. Node edits stay until ResetAll or until
    // another chip is created.
    ClockTree& t = cedar_clock();
    // Collects the lines reported while it lives. Tests clear checks.sink.lines between sub-cases
    // so that Errors() and Warnings() show only the latest check.
    RecordChecks checks;
    // Membership test for cases where other lines may be reported alongside the one being checked.
    static bool Has(const std::vector<std::string>& v, const std::string& s)
    {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
};

TEST_F(CedarChip, Construction)
{
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->hasDma);
    EXPECT_EQ(cedarUsb, chip->FindPeripheral("USB"));
    EXPECT_EQ(cedarPinctrlImage, &Birch::find_io_control(*chip)->pinctrlWorkImage);
    // The limits differ by block: SPI1 stops at 48 MHz while SPI0 reaches 128 MHz, and USB reports
    // -1 instead of a frequency.
    const std::pair<const char*, int> maxClocks[] = {{"ADC", 8000000},   {"PWM", 128000000},   {"KeyScan", 128000000},
                                                     {"TIMER1", 128000000}, {"R-TIMER0", 128000000},
                                                     {"SPI0", 128000000}, {"I2S", 80000000},  {"ASDM", 12288000},
                                                     {"UART1", 128000000}, {"I2C0", 128000000}, {"USB", -1},
                                                     {"SPI1", 48000000}};
    // The streamed name labels a failing row.
    for (const auto& [name, hz] : maxClocks) EXPECT_EQ(chip->FindPeripheral(name)->maxClock, hz) << name;
}

TEST_F(CedarChip, ResetTreeWritesNoClockSelection)
{
    // An untouched tree writes no SYSCTRL selection lines at all.
    EXPECT_EQ(chip->GenClockSelect(), "");
    // The real-time lines are written even on reset. The RT_CLK_ACC value comes from the Misc
    // block's sca field: setting it to 50 below yields 50, so 500 is its reset value.
    EXPECT_EQ(chip->GenPllAndHclk(), "platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_DISABLE);\n"
                                     "    platform_config(PLATFORM_CFG_RT_CLK_ACC, 500);\n    ");
    // The reset tree passes the check and reports nothing.
    EXPECT_TRUE(chip->CheckClockTree());
    EXPECT_TRUE(checks.sink.lines.empty());
}

TEST_F(CedarChip, ClockSelectLines)
{
    // Each changed node adds one line, and the expected text lists them in a fixed order rather
    // than in the order they were assigned.
    t.divPclk.div = 2;
    t.divUsb.div = 7;
    t.timer1Mux.index = 1;
    t.timerHsMux.index = 1;
    t.divPwm.div = 3;
    t.keyScanMux.index = 1;
    // A mux switched alone can write a PLL divider that was not set here: i2sMux index 1 gives
    // SYSCTRL_CLK_PLL_DIV_5.
    t.i2sMux.index = 1;
    t.divSpi0.div = 4;
    t.spi1Mux.index = 1;
    t.uart0Mux.index = 1;
    t.uart1Mux.index = 1;
    t.qdecMux.index = 1;
    // Dividers are written by value: divAdc 12 gives SetAdcClkDiv(12), and divSdm 20 gives
    // SetASDMClk(PLL_DIV_20). The block ends with a blank line.
    t.divAdc.div = 12;
    t.divSdm.div = 20;
    EXPECT_EQ(chip->GenClockSelect(), "SYSCTRL_SetPClkDiv(2);\n"
                                      "SYSCTRL_SelectUSBClk(SYSCTRL_CLK_PLL_DIV_7);\n"
                                      "SYSCTRL_SelectTimerClk(TMR_PORT_1, SYSCTRL_CLK_PLL_DIV_4);\n"
                                      "SYSCTRL_SelectTimerClk(TMR_PORT_1, SYSCTRL_CLK_32k);\n"
                                      "SYSCTRL_SelectPWMClk(SYSCTRL_CLK_SLOW_DIV_3);\n"
                                      "SYSCTRL_SelectKeyScanClk(SYSCTRL_CLK_32k);\n"
                                      "SYSCTRL_SelectI2sClk(SYSCTRL_CLK_PLL_DIV_5);\n"
                                      "SYSCTRL_SelectSpiClk(SPI_PORT_0, SYSCTRL_CLK_SLOW_DIV_4);\n"
                                      "SYSCTRL_SelectSpiClk(SPI_PORT_1, SYSCTRL_CLK_FAST_PER);\n"
                                      "SYSCTRL_SelectUartClk(UART_PORT_0, SYSCTRL_CLK_FAST_PER);\n"
                                      "SYSCTRL_SelectUartClk(UART_PORT_1, SYSCTRL_CLK_FAST_PER);\n"
                                      "SYSCTRL_SelectQDECClk(SYSCTRL_CLK_FAST_PER, 2);\n"
                                      "SYSCTRL_SetAdcClkDiv(12);\n"
                                      "SYSCTRL_SetASDMClk(SYSCTRL_CLK_PLL_DIV_20);\n\n");
    // ResetAll undoes the first set, so the second text lists only the nodes changed after it.
    chip->ResetAll();
    t.timer0Mux.index = 1;
    t.divTimer.div = 5;
    t.pwmMux.index = 1;
    t.pwmHsMux.index = 1;
    t.divKeyScan.div = 2;
    t.divI2s.div = 3;
    t.spi0Mux.index = 1;
    // The QDEC line carries the divider: 9 here, with SYSCTRL_CLK_SLOW as the mux's reset source.
    // Earlier the line carried 2, the reset divider that takes the 24 MHz slow clock to 12 MHz.
    t.divQdec.div = 9;
    EXPECT_EQ(chip->GenClockSelect(), "SYSCTRL_SelectTimerClk(TMR_PORT_0, SYSCTRL_CLK_32k);\n"
                                      "SYSCTRL_SelectTimerClk(TMR_PORT_1, SYSCTRL_CLK_SLOW_DIV_5);\n"
                                      "SYSCTRL_SelectPWMClk(SYSCTRL_CLK_32k);\n"
                                      "SYSCTRL_SelectKeyScanClk(SYSCTRL_CLK_SLOW_DIV_2);\n"
                                      "SYSCTRL_SelectI2sClk(SYSCTRL_CLK_SLOW_DIV_3);\n"
                                      "SYSCTRL_SelectSpiClk(SPI_PORT_0, SYSCTRL_CLK_PLL_DIV_6);\n"
                                      "SYSCTRL_SelectQDECClk(SYSCTRL_CLK_SLOW, 9);\n\n");
}

TEST_F(CedarChip, PllAndHclk)
{
    // The slow RC at 8 MHz with the crystal for the real-time clock.
    t.slowClkMux.index = 0;
    t.rc.index = 0;
    // Index 1 selects the crystal, which turns the oscillator on, picks it as the real-time clock
    // and switches the real-time RC off.
    t.mux32k.index = 1;
    // HCLK and flash are moved onto the slow clock before the RC line, then back onto PLL_DIV_3
    // and PLL_DIV_5 after it.
    EXPECT_EQ(chip->GenPllAndHclk(), "platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_ENABLE);\n"
                                     "    platform_config(PLATFORM_CFG_RT_CLK, PLATFORM_RT_OSC);\n"
                                     "    platform_config(PLATFORM_CFG_RT_RC_EN, PLATFORM_CFG_DISABLE);\n"
                                     "    SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);\n"
                                     "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);\n"
                                     "SYSCTRL_EnableSlowRC(1, SYSCTRL_SLOW_RC_8M);\n"
                                     "SYSCTRL_SelectHClk(SYSCTRL_CLK_PLL_DIV_3);\n"
                                     "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_PLL_DIV_5);\n");
    // At 24 MHz the slow clock has not changed: only the RC line; the CPU on
    // the slow clock writes its own line once.
    chip->ResetAll();
    t.slowClkMux.index = 0;
    // With hclkMux at 0 the CPU stays on the slow clock, so only one HClk line is written and no
    // move back to the PLL.
    t.hclkMux.index = 0;
    // This sca value becomes the RT_CLK_ACC argument in the second line.
    Birch::find_io_control(*chip)->sca = 50;
    EXPECT_EQ(chip->GenPllAndHclk(), "platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_DISABLE);\n"
                                     "    platform_config(PLATFORM_CFG_RT_CLK_ACC, 50);\n"
                                     "    SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);\n"
                                     "SYSCTRL_EnableSlowRC(1, SYSCTRL_SLOW_RC_24M);\n");
    // A PLL change, the fast-peripheral and QDEC dividers.
    chip->ResetAll();
    // ConfigPLLClk(5, 64, 1) takes div_pre 5 and div_output 1 from the reset PLL and only the loop
    // from here.
    t.pll.loop = 64;
    t.divFlash.div = 4;
    t.divFastPer.div = 2;
    t.divQdecPclk.div = 4;
    // The first two lines are the real-time lines and are skipped. divFastPer 2 yields
    // SetFastPreDiv(PLL_DIV_2), and divQdecPclk 4 yields UpdateQdecClk(4).
    std::vector<std::string> lines = split(chip->GenPllAndHclk(), '\n');
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"    SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);",
                                        "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);", "SYSCTRL_ConfigPLLClk(5, 64, 1);",
                                        "SYSCTRL_SelectHClk(SYSCTRL_CLK_PLL_DIV_3);",
                                        "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_PLL_DIV_4);",
                                        "SYSCTRL_SetFastPreDiv(SYSCTRL_CLK_PLL_DIV_2);", "SYSCTRL_UpdateQdecClk(4);"}));
    // The PLL switched off; a flash divider change alone writes its line.
    chip->ResetAll();
    t.pll.enable = false;
    EXPECT_NE(chip->GenPllAndHclk().find("SYSCTRL_EnablePLL(0);\n"), std::string::npos);
    chip->ResetAll();
    t.divFlash.div = 6;
    // No HClk line is written; the flash selection is the indented last line.
    EXPECT_EQ(split(chip->GenPllAndHclk(), '\n').back(), "    SYSCTRL_SelectFlashClk(SYSCTRL_CLK_PLL_DIV_6);");
    // A loaded choice outside the name table is marked, not read past it.
    chip->ResetAll();
    t.slowClkMux.index = 0;
    // Index 6 has no name in the RC table, so the text gets an #error line.
    t.rc.index = 6;
    EXPECT_NE(chip->GenPllAndHclk().find("#error no slow RC setting for choice 6\n"), std::string::npos);
}

TEST_F(CedarChip, ClockTreeErrors)
{
    t.mux32k.index = 1;       // crystal, but Misc has it off
    t.hclkMux.index = 0;      // CPU from the slow clock...
    t.slowClkMux.index = 0;
    t.rc.index = 0;           // ...at 8 MHz
    t.pll.enable = false;     // no flash clock
    // Errors come in a fixed order: the crystal error first, then the missing flash clock.
    EXPECT_FALSE(chip->CheckClockTree());
    EXPECT_EQ(checks.Errors(), (std::vector<std::string>{
                                   "CedarN: 32.768kHz Crystal is not enabled.\nOpen \"Misc\" and enable it.",
                                   "CedarN: Flash clock is missing\n"}));
    EXPECT_TRUE(checks.Warnings().empty());
    checks.sink.lines.clear();
    // With the PLL still off, selecting it for HCLK adds the CPU error as the last line.
    t.hclkMux.index = 1;  // the CPU on the switched-off PLL
    Birch::CIoControl* misc = Birch::find_io_control(*chip);
    // Enabling the crystal in Misc is what removes the crystal error.
    misc->crystal32k = true;
    EXPECT_FALSE(chip->CheckClockTree());
    EXPECT_EQ(checks.Errors().back(), "CedarN: CPU clock is missing\n");
    // The crystal is fine once Misc has it; the real-time RC off gives 0 Hz.
    t.mux32k.index = 0;
    // One hertz below 31000 warns, while 31000 and 33000 pass, so both bounds of the accepted band
    // are inclusive.
    t.realtimeRc.hz = 30999;
    checks.sink.lines.clear();
    chip->CheckClockTree();
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"CedarN: frequency of CLK 32k is actually 30.999kHz"});
    for (int hz : {31000, 33000}) {
        t.realtimeRc.hz = hz;
        checks.sink.lines.clear();
        chip->CheckClockTree();
        EXPECT_TRUE(checks.Warnings().empty()) << hz;
    }
    // Restores the shared tree's real-time RC for the tests that follow.
    t.realtimeRc.hz = 32768;
}

TEST_F(CedarChip, PllLimits)
{
    // f_vco from the slow clock divided by div_pre, times loop: exactly 60
    // and 600 MHz pass, a hertz outside fails.
    t.slowClkMux.index = 1;
    // A null error means the case must report no error at all.
    struct Case {
        int osc, divPre, loop, divOutput;
        const char* error;
    };
    const Case cases[] = {
        {24000000, 8, 20, 1, nullptr},                                                        // 60 MHz
        {24000000, 8, 200, 1, nullptr},                                                       // 600 MHz
        {23999760, 8, 20, 1, "PLL: f_vco (59.999MHz) is out of range ([60, 600]MHz)"},   // 59 999 400
        {24000012, 12, 300, 2, "PLL: f_vco (600.000MHz) is out of range ([60, 600]MHz)"},  // 600 000 300
        {24000000, 13, 2, 1, "PLL: f_ref = f_in/div_pre is out of range (1.846MHz)"},
        {24000000, 0, 80, 1, "PLL: f_ref = f_in/div_pre is out of range (0Hz)"},
    };
    for (const Case& c : cases) {
        // Each case starts from the reset tree, so only the fields listed in it differ.
        chip->ResetAll();
        t.osc24m.hz = c.osc;
        t.pll.divPre = c.divPre, t.pll.loop = c.loop, t.pll.divOutput = c.divOutput;
        checks.sink.lines.clear();
        chip->CheckClockTree();
        std::vector<std::string> errors = checks.Errors();
        if (c.error)
            EXPECT_TRUE(Has(errors, std::string("CedarN: ") + c.error)) << c.error << " / " << join(errors, "|");
        else
            EXPECT_TRUE(errors.empty()) << c.loop << " " << join(errors, "|");
    }
    // Puts the shared oscillator back to 24 MHz.
    t.osc24m.hz = 24000000;
}

TEST_F(CedarChip, PllOutputAbove640MHz)
{
    // f_in 24 MHz / 24 000 000 = 1 Hz reference, so the loop is the output.
    t.pll.divPre = 24000000;
    // Exactly 640 MHz reports neither the error nor the overclock warning, so the limit is
    // inclusive.
    t.pll.loop = 640000000;
    chip->CheckClockTree();
    EXPECT_FALSE(Has(checks.Errors(), "CedarN: PLL: output (640.000MHz) is out of range (> 500MHz)"));
    EXPECT_FALSE(Has(checks.Warnings(),
                     "CedarN: Overclocking: clock of PLL Output (640.000MHz) exceeds maximum (640.000MHz)"));
    checks.sink.lines.clear();
    // One hertz more reports both lines. The value rounds to 640.000MHz in the text.
    t.pll.loop = 640000001;
    chip->CheckClockTree();
    EXPECT_TRUE(Has(checks.Errors(), "CedarN: PLL: output (640.000MHz) is out of range (> 500MHz)"));
    EXPECT_TRUE(Has(checks.Warnings(),
                    "CedarN: Overclocking: clock of PLL Output (640.000MHz) exceeds maximum (640.000MHz)"));
    // An output past the 32-bit range shows as OVERFLOW.
    checks.sink.lines.clear();
    // 24 MHz times 2147483647 cannot fit in 32 bits, so the message prints OVERFLOW instead of a
    // number.
    t.pll.loop = 2147483647;
    t.pll.divPre = 1;
    chip->CheckClockTree();
    EXPECT_TRUE(Has(checks.Errors(), "CedarN: PLL: output (OVERFLOW Hz) is out of range (> 500MHz)"));
    // Output divider other than 1.
    chip->ResetAll();
    checks.sink.lines.clear();
    // A divider other than 1 gives only this warning.
    t.pll.divOutput = 2;
    chip->CheckClockTree();
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"CedarN: PLL: internal divider may induce unstable output"});
}

TEST_F(CedarChip, Overclocking)
{
    t.slowClkMux.index = 0;
    // A 48 MHz slow clock divided by the reset div_pre of 5, times loop 80, gives 768 MHz.
    t.rc.index = 4;        // slow clock 48 MHz (in range), PLL 768 MHz
    t.divFast.div = 2;     // CPU and PCLK 384 MHz, QDEC PCLK 192 MHz
    t.divFlash.div = 1;    // flash 768 MHz
    // The QDEC clock is on, and the last warning compares its 48 MHz clk_qdec with the 384 MHz
    // PCLK.
    chip->FindPeripheral("QDEC")->enableClk = true;
    chip->CheckClockTree();
    EXPECT_EQ(checks.Warnings(),
              (std::vector<std::string>{
                  "CedarN: Overclocking: clock of PLL Output (768.000MHz) exceeds maximum (640.000MHz)",
                  "CedarN: Overclocking: clock of CPU (384.000MHz) exceeds maximum (128.000MHz)",
                  "CedarN: Overclocking: clock of PCLK (384.000MHz) exceeds maximum (128.000MHz)",
                  "CedarN: Overclocking: clock of Flash (768.000MHz) exceeds maximum (214.000MHz)",
                  "CedarN: Overclocking: clock of PCLK-QDEC (192.000MHz) exceeds maximum (64.000MHz)",
                  "CedarN: QDEC's clk_qdec (48.000MHz) < PCLK (384.000MHz)\nRemember to increase it before "
                  "configuring QDEC."}));
    // The f_vco limit is reported as an error, separately from the overclocking warnings.
    EXPECT_TRUE(Has(checks.Errors(), "CedarN: PLL: f_vco (768.000MHz) is out of range ([60, 600]MHz)"));
    // A slow clock above 64 MHz; QDEC from the fast peripheral clock.
    chip->ResetAll();
    checks.sink.lines.clear();
    // The reset slow-clock mux passes the oscillator through, so 72 MHz shows up as the first
    // warning.
    t.osc24m.hz = 72000000;
    t.qdecMux.index = 1;
    chip->FindPeripheral("QDEC")->enableClk = true;
    chip->CheckClockTree();
    // Restored before the assertion so the shared tree is left as found.
    t.osc24m.hz = 24000000;
    EXPECT_EQ(checks.Warnings().front(), "CedarN: Overclocking: clock of Slow Clk (72.000MHz) exceeds maximum "
                                         "(64.000MHz)");
}

TEST_F(CedarChip, DmaGroups)
{
    // Two items in the first group write only the comment line and no register value.
    EXPECT_EQ(chip->GenDmaSelect({0, 2}), "// SYSCTRL_SelectUsedDmaItems(...)\n");
    EXPECT_EQ(chip->GenDmaSelect({0, 9}),
              "// SYSCTRL_SelectUsedDmaItems(...)\nAPB_SYSCTRL->DmaCtrl[0] = 0x00000090;\n");
    // Items from 16 upward write DmaCtrl[1] instead of DmaCtrl[0].
    EXPECT_EQ(chip->GenDmaSelect({16, 27}),
              "// SYSCTRL_SelectUsedDmaItems(...)\nAPB_SYSCTRL->DmaCtrl[1] = 0x000000b0;\n");
    std::set<int> eight = {0, 1, 2, 3, 4, 5, 6, 7}, nine = {0, 1, 2, 3, 4, 5, 6, 7, 10};
    EXPECT_TRUE(chip->CheckDma(eight));
    EXPECT_TRUE(checks.Errors().empty());
    // Adding item 10 to eight items makes nine in one group, above the limit of eight.
    EXPECT_FALSE(chip->CheckDma(nine));
    // The error names every item in the group, in item order. Items without a name appear as
    // UNKNOWN DMA.
    EXPECT_EQ(checks.Errors(), std::vector<std::string>{"CedarN: Too many (max. 8) DMA are selected in this group:\n"
                                                        "{UART0.RX,UART1.RX,SPI0.TX,SPI1.TX,I2C0,QDEC,PWM1,I2S.RX,"
                                                        "UNKNOWN DMA,}"});
    // When the check fails, the generated text carries an #error line instead of the register
    // write.
    EXPECT_EQ(chip->GenDmaSelect(nine), "// SYSCTRL_SelectUsedDmaItems(...)\n"
                                        "#error DMA config is wrong: too many selected\n");
    checks.sink.lines.clear();
    // Nine items from 16 to 24 overflow the second group in the same way.
    EXPECT_FALSE(chip->CheckDma({16, 17, 18, 19, 20, 21, 22, 23, 24}));
    EXPECT_EQ(checks.Errors(), std::vector<std::string>{"CedarN: Too many (max. 8) DMA are selected in this group:\n"
                                                        "{UART0.TX,UART1.TX,SPI0.RX,SPI1.RX,UNKNOWN DMA,!!!!QDEC1,"
                                                        "KeyScan,I2S.TX,PWM0,}"});
}

TEST_F(CedarChip, UsbReservedPins)
{
    // cedarUsb is the chip's own USB peripheral, as Construction checks.
    Birch::CUSB& usb = *cedarUsb;
    int dp = chip->PinIndexOfIo(16), dm = chip->PinIndexOfIo(17);
    PinUseMap uses;
    uses[dp] = {{"USB.DP", kUseBoth}};
    uses[chip->PinIndexOfIo(5)] = {{"GPIO5", kUseInput}};
    // USB clock off: any use of its pads warns.
    chip->CheckPins(uses);
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"CedarN: USB reserved pin IO16 is configured to other "
                                                          "peripherals. If pull is used, then:\nEnable USB PHY, and "
                                                          "set pull to 'No Pull'."});
    checks.sink.lines.clear();
    usb.enableClk = true;
    // With the clock on, a single USB.DP use passes without warnings.
    EXPECT_TRUE(chip->CheckPins(uses));
    EXPECT_TRUE(checks.Warnings().empty());
    // A second use on IO17 gives exactly one warning.
    uses[dm] = {{"USB.DM", kUseBoth}, {"GPIO17", kUseOutput}};
    chip->CheckPins(uses);
    EXPECT_EQ(checks.Warnings().size(), 1u);
    // PHY on without pull and the clock off: nothing is checked.
    checks.sink.lines.clear();
    // With the PHY on and the clock off, the pads are not checked.
    usb.enableClk = false, usb.phyEn = true;
    chip->CheckPins(uses);
    EXPECT_TRUE(checks.Warnings().empty());
    // Restores phyEn for later tests.
    usb.phyEn = false;
}

TEST_F(CedarChip, GuidePages)
{
    const std::pair<const char*, const char*> pages[] = {
        {"R-TIMER0", "ch-rtimer.html"}, {"TIMER1", "ch-timer.html"}, {"I2S", "ch-I2S.html"}, {"I2C0", "ch-iic.html"},
        {"ASDM", "ch-asdm.html"},       {"Misc", "ch-pinctrl.html"}, {"Antenna", ""},       {"SWD", ""}};
    // Antenna and SWD have no page and get the bare folder path.
    for (const auto& [name, page] : pages)
        EXPECT_EQ(CCedar::GuidePath(name), std::string("/drafts/pg_cedar/") + page) << name;
    std::vector<std::string> opened;
    // The opener records its targets and reports success, so nothing is actually opened.
    set_document_opener([&](const std::string& target) { return opened.push_back(target), true; });
    setenv("PINLOOM_GUIDE_HOST", "http://guide.test", 1);
    chip->OpenHelpFor(chip->FindPeripheral("GPIO1"));
    // The variable and the opener are both restored before the assertion.
    unsetenv("PINLOOM_GUIDE_HOST");
    set_document_opener(nullptr);
    // The host from the variable is prefixed to the GPIO guide path.
    EXPECT_EQ(opened, std::vector<std::string>{"http://guide.test/drafts/pg_cedar/ch-gpio.html"});
}
