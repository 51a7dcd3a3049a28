/*
 * Tests the BirchK chip's generated clock, gate, DMA and pin-control text and its design checks.
 * The fixture chip is built from a 32-pin table with IO control, USB and simple peripherals. Each
 * test changes fields of the shared clock tree from birch_clock() and compares exact generated
 * lines, or the errors and warnings that RecordChecks captures. ClockSelectLines calls ResetAll
 * and then sees only its two new settings, so the tests rely on ResetAll to put the shared tree
 * back. TearDown clears the global pinctrl image pointer after each test.
 */
#include <gtest/gtest.h>

#include "birch_chip.h"
#include "birch_clock_tree.h"
#include "birch_io_control.h"
#include "birch_pin_code_gen.h"
#include "birch_usb.h"
#include "launcher.h"
#include "test_support.h"
#include "text_util.h"

using namespace Birch;

// Uses a pad while loom_soc_init is generated, as the comparator does.
struct SocPadUser : CSimplePeripheral {
    using CSimplePeripheral::CSimplePeripheral;
    // Writes a pad during loom_soc_init, so PadWritesOfSocInitReachTheDump can see a pad change
    // made before the set-up function.
    std::string GenSocInitCode() override { return pinCodeGen->Emit_PINCTRL_EnableAnalog(3); }
};

// A BirchK chip on a 32-pin table (IOn on package pin n + 2) with the
// peripherals the chip code reads and two with clock gates.
struct BirchChip : ::testing::Test {
    void SetUp() override
    {
        // The chip gets raw pointers into table and list. Both are declared before chip, so they
        // are destroyed after it.
        chip = std::make_unique<CBirchK>(6, 1, table.data(), list.data(), (int)list.size(), (int)table.size());
        // Each test starts from reset peripheral and clock-tree state.
        chip->ResetAll();
    }
    // The emitter must not keep writing into this fixture's image.
    void TearDown() override { birch_pinctrl_image = nullptr; }
    // Splitting on newlines lets tests compare generated code line by line.
    std::vector<std::string> GenLines(std::string text) { return split(text, '\n'); }

    std::vector<PinDef> table = make_pin_table(32);
    std::vector<PinDef*> pads = io_pads(table);
    CIoControl misc{pads};
    CUSB usb;
    CSimplePeripheral qdec{"QDEC", &birch_pin_code_gen, "SYSCTRL_ITEM_APB_QDEC", "PLATFORM_CB_IRQ_QDEC0"};
    CSimplePeripheral uart0{"UART0", &birch_pin_code_gen, "SYSCTRL_ITEM_APB_UART0", nullptr};
    CSimplePeripheral rtc{"RTC", &birch_pin_code_gen, nullptr, "PLATFORM_CB_IRQ_RTC"};
    SocPadUser comparator{"Comparator", &birch_pin_code_gen, nullptr, nullptr};
    CSimplePeripheral gpio{"GPIO0", &birch_pin_code_gen, "SYSCTRL_ITEM_APB_GPIO0", nullptr};
    std::vector<CPeripheral*> list = {&misc, &usb, &qdec, &uart0, &rtc, &comparator, &gpio};
    std::unique_ptr<CBirch> chip;
    ClockTree& t = birch_clock();
    // Captures every error and warning the test's checks raise. Tests clear checks.sink.lines
    // between steps so each block sees only its own messages.
    RecordChecks checks;
};

TEST_F(BirchChip, FreshChip)
{
    // With defaults, no clock select or gate lines are emitted, and the PLL/HCLK text is only the
    // two RT-oscillator lines.
    EXPECT_EQ(chip->GenClockSelect(), "");
    EXPECT_EQ(chip->GenPllAndHclk(), "platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_DISABLE);\n"
                                     "platform_config(PLATFORM_CFG_RT_CLK_ACC, 500);\n");
    EXPECT_TRUE(chip->CheckClockTree());
    EXPECT_TRUE(checks.sink.lines.empty());
    EXPECT_EQ(chip->GenClockGates(), "");
    EXPECT_TRUE(chip->hasDma);
    // The shared gates are bound to this chip's peripherals; the rest stay unbound.
    EXPECT_EQ(t.gates[10]->peripheral, &uart0);
    EXPECT_EQ(t.rtcGate.peripheral, &rtc);
    EXPECT_EQ(t.gates[0]->peripheral, nullptr);
    EXPECT_EQ(birch_pinctrl_image, &misc.pinctrlWorkImage);
    EXPECT_EQ(t.pll.color, 0xFF6464DCu);
}

TEST_F(BirchChip, PllLoop80)
{
    // Loop 80 drives CPU and PCLK to 128 MHz, above the 112 MHz limit. HCLK and flash move to the
    // slow clock before the PLL is reconfigured, then return to PLL dividers.
    t.pll.loop = 80;
    EXPECT_EQ(GenLines(chip->GenPllAndHclk()),
              (std::vector<std::string>{"platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_DISABLE);",
                                        "platform_config(PLATFORM_CFG_RT_CLK_ACC, 500);",
                                        "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);",
                                        "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);", "SYSCTRL_ConfigPLLClk(5, 80, 1);",
                                        "SYSCTRL_SelectHClk(SYSCTRL_CLK_PLL_DIV_3);",
                                        "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_PLL_DIV_2);"}));
    EXPECT_TRUE(chip->CheckClockTree());
    EXPECT_TRUE(checks.Errors().empty());
    EXPECT_EQ(checks.Warnings(),
              (std::vector<std::string>{"BirchK: Overclocking: clock of CPU (128.000MHz) exceeds maximum (112.000MHz)",
                                        "BirchK: Overclocking: clock of PCLK (128.000MHz) exceeds maximum "
                                        "(112.000MHz)"}));
}

TEST_F(BirchChip, SlowClockFromRcAndSwitchedSources)
{
    t.slowClkMux.index = 0;
    t.rc.index = 4;
    t.flashMux.index = 0;
    // Switching the 32k mux to index 1 enables the RT oscillator, selects it and disables the RC,
    // as the first three expected lines show.
    t.mux32k.index = 1;
    std::vector<std::string> lines = GenLines(chip->GenPllAndHclk());
    EXPECT_EQ(lines, (std::vector<std::string>{"platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_ENABLE);",
                                               "platform_config(PLATFORM_CFG_RT_CLK, PLATFORM_RT_OSC);",
                                               "platform_config(PLATFORM_CFG_RT_RC_EN, PLATFORM_CFG_DISABLE);",
                                               "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);",
                                               "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);",
                                               "SYSCTRL_EnableSlowRC(1, SYSCTRL_SLOW_RC_48M);",
                                               "SYSCTRL_SelectHClk(SYSCTRL_CLK_PLL_DIV_3);"}));
    // A design-file index outside the name table is marked, not read past it.
    t.rc.index = 9;
    // Index 9 has no slow-RC name, so the text carries an #error line instead of reading past the
    // table.
    std::string text = chip->GenPllAndHclk();
    EXPECT_NE(text.find("#error no slow RC setting for choice 9\n"), std::string::npos);
    // A disabled PLL must be switched off explicitly in the generated text.
    t.pll.enable = false;
    EXPECT_NE(chip->GenPllAndHclk().find("SYSCTRL_EnablePLL(0);\n"), std::string::npos);
}

TEST_F(BirchChip, ClockSelectLines)
{
    // Every setting below leaves its default, and only changed clocks produce lines. The single
    // divTimer change yields the lines for timer ports 0 and 2.
    t.sys32kMux.index = 1;
    t.cpu32kMux.index = 0;
    t.divPclk.div = 2;
    t.divUsb.div = 7;
    t.timer1Mux.index = 1;
    t.divTimer.div = 5;
    t.divPwm.div = 3;
    t.keyScanMux.index = 1;
    t.i2sMux.index = 1;
    t.spi0Mux.index = 1;
    t.spi1Mux.index = 1;
    t.uart0Mux.index = 1;
    t.uart1Mux.index = 1;
    t.divQdec.div = 9;
    t.divPdm.div = 4;
    t.divAdc.div = 12;
    t.adcMux.index = 0;
    t.irMux.index = 1;
    t.efuseMux.index = 1;
    EXPECT_EQ(chip->GenClockSelect(), "SYSCTRL_SelectCLK32k(SYSCTRL_CLK_32k);\n"
                                      "SYSCTRL_SelectCPU32k(SYSCTRL_CPU_32k_CLK_32k);\n"
                                      "SYSCTRL_SetPClkDiv(2);\n"
                                      "SYSCTRL_SelectUSBClk(SYSCTRL_CLK_PLL_DIV_7);\n"
                                      "SYSCTRL_SelectTimerClk(TMR_PORT_0, SYSCTRL_CLK_SLOW_DIV_5);\n"
                                      "SYSCTRL_SelectTimerClk(TMR_PORT_1, SYSCTRL_CLK_32k);\n"
                                      "SYSCTRL_SelectTimerClk(TMR_PORT_2, SYSCTRL_CLK_SLOW_DIV_5);\n"
                                      "SYSCTRL_SelectPWMClk(SYSCTRL_CLK_SLOW_DIV_3);\n"
                                      "SYSCTRL_SelectKeyScanClk(SYSCTRL_CLK_32k);\n"
                                      "SYSCTRL_SelectI2sClk(SYSCTRL_CLK_PLL_DIV_5);\n"
                                      "SYSCTRL_SelectSpiClk(SPI_PORT_0, SYSCTRL_CLK_PLL_DIV_6);\n"
                                      "SYSCTRL_SelectSpiClk(SPI_PORT_1, SYSCTRL_CLK_HCLK);\n"
                                      "SYSCTRL_SelectUartClk(UART_PORT_0, SYSCTRL_CLK_HCLK);\n"
                                      "SYSCTRL_SelectUartClk(UART_PORT_1, SYSCTRL_CLK_HCLK);\n"
                                      "SYSCTRL_SelectQDECClk(SYSCTRL_CLK_SLOW, 9);\n"
                                      "SYSCTRL_SelectPDMClk((SYSCTRL_ClkMode)4);\n"
                                      "SYSCTRL_SetAdcClkDiv(12);\n"
                                      "SYSCTRL_SelectTypeAClk(SYSCTRL_ITEM_APB_ADC, SYSCTRL_CLK_SLOW);\n"
                                      "SYSCTRL_SelectTypeAClk(SYSCTRL_ITEM_APB_IR, SYSCTRL_CLK_ADC_DIV);\n"
                                      "SYSCTRL_SelectTypeAClk(SYSCTRL_ITEM_APB_EFUSE, SYSCTRL_CLK_ADC_DIV);\n\n");
    chip->ResetAll();
    // A 32k divider with no named mode is emitted as a cast raw value. After ResetAll only these
    // two settings produce select lines.
    t.divSys32k.div = 732;
    t.qdecMux.index = 1;
    EXPECT_EQ(chip->GenClockSelect(),
              "SYSCTRL_SelectCLK32k((SYSCTRL_ClkMode)732);\nSYSCTRL_SelectQDECClk(SYSCTRL_CLK_HCLK, 2);\n\n");
}

TEST_F(BirchChip, ClockTreeRowsThatFail)
{
    t.mux32k.index = 1;          // crystal, but Misc has it off
    t.sys32kMux.index = 0;
    t.divSys32k.enable = false;  // CLK 32k: 0 Hz
    t.cpu32kMux.index = 0;       // CPU 32k from CLK 32k: 0 Hz
    t.pll.enable = false;        // no flash clock, no CPU clock
    // One bad source reaches several rows, so the check reports each affected clock as its own
    // error or warning.
    EXPECT_FALSE(chip->CheckClockTree());
    EXPECT_EQ(checks.Errors(), (std::vector<std::string>{
                                   "BirchK: 32.768kHz Crystal is not enabled.\nOpen \"Misc\" and enable it.",
                                   "BirchK: Flash clock is missing\n",
                                   "BirchK: frequency of CPU 32KiHz is actually 0Hz",
                                   "BirchK: Divider for `CLK 32k` is disabled",
                                   "BirchK: CPU clock is missing\n",
                               }));
    EXPECT_EQ(checks.Warnings(), (std::vector<std::string>{"BirchK: frequency of CLK 32k is actually 0Hz",
                                                           "BirchK: it is not recommended to modify `CPU 32k`"}));
}

TEST_F(BirchChip, ClockTreePllRows)
{
    // f_vco 624 MHz is out of range although the output (312 MHz) is not.
    t.pll.loop = 130, t.pll.divOutput = 2;
    chip->CheckClockTree();
    EXPECT_EQ(checks.Errors(),
              (std::vector<std::string>{
                  "BirchK: PLL: f_vco (624.000MHz) is out of range ([60, 600]MHz)",
                  "BirchK: PLL: after wake up, only LOOP can be retained, output (624.000MHz) will be out of range "
                  "(> 500MHz)"}));
    EXPECT_EQ(checks.Warnings().front(), "BirchK: PLL: internal divider may induce unstable output");
    // Clearing keeps the next block's assertions to its own messages.
    checks.sink.lines.clear();
    // A hand-edited pre-divider of 0 divides nothing by zero.
    t.pll.loop = 70, t.pll.divOutput = 1, t.pll.divPre = 0;
    chip->CheckClockTree();
    std::vector<std::string> errors = checks.Errors();
    // Checks membership rather than whole lists, since these inputs also raise other messages.
    auto has = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    EXPECT_TRUE(has(errors, "BirchK: PLL: f_ref = f_in/div_pre is out of range (0Hz)"));
    EXPECT_TRUE(has(errors, "BirchK: PLL: f_vco (0Hz) is out of range ([60, 600]MHz)"));
    checks.sink.lines.clear();
    // An output that wraps shows as OVERFLOW; a smaller wake-up output is a warning.
    t.pll.divPre = 1, t.pll.loop = 100, t.pll.divOutput = 1;
    chip->CheckClockTree();
    EXPECT_TRUE(has(checks.Errors(), "BirchK: PLL: output (OVERFLOW Hz) is out of range (> 500MHz)"));
    checks.sink.lines.clear();
    // Pre-divider 4 lowers the wake-up output to 336 MHz, so that message becomes a warning, while
    // 420 MHz still exceeds the 384 MHz PLL output limit.
    t.pll.divPre = 4, t.pll.loop = 70;
    chip->CheckClockTree();
    std::vector<std::string> warnings = checks.Warnings();
    EXPECT_TRUE(has(warnings, "BirchK: PLL: after wake up, only LOOP can be retained, output will be 336.000MHz"));
    EXPECT_TRUE(has(warnings, "BirchK: Overclocking: clock of PLL Output (420.000MHz) exceeds maximum (384.000MHz)"));
}

TEST_F(BirchChip, QdecClockBelowPclk)
{
    // Enabling the QDEC clock makes the check compare clk_qdec with PCLK. The default source gives
    // 24 MHz against 112 MHz.
    qdec.enableClk = true;
    chip->CheckClockTree();
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"BirchK: QDEC's clk_qdec (24.000MHz) < PCLK (112.000MHz)\n"
                                                          "Remember to increase it before configuring QDEC."});
    checks.sink.lines.clear();
    // Switching the QDEC source removes the warning.
    t.qdecMux.index = 1;
    chip->CheckClockTree();
    EXPECT_TRUE(checks.Warnings().empty());
}

TEST_F(BirchChip, ClockGatesAndDma)
{
    // rtc has no gate item name, so only UART0 joins the PinCtrl bit in the cleared mask.
    uart0.enableClk = true;
    rtc.enableClk = true;
    EXPECT_EQ(chip->GenClockGates(),
              "SYSCTRL_ClearClkGateMulti((1 << SYSCTRL_ITEM_APB_PinCtrl)\n | (1 << SYSCTRL_ITEM_APB_UART0));\n\n");
    EXPECT_EQ(chip->GenDmaSelect({0, 2, 8}),
              "// SYSCTRL_SelectUsedDmaItems(...)\nAPB_SYSCTRL->DmaCtrl[0] = 0x00000820;\n");
    // Nine of these items fall in one group, one over its limit of eight. The check fails and
    // lists every member it counted.
    EXPECT_FALSE(chip->CheckDma({16, 17, 18, 19, 20, 21, 22, 23, 24, 0}));
    EXPECT_EQ(checks.Errors(), std::vector<std::string>{"BirchK: Too many (max. 8) DMA are selected in this group:\n"
                                                        "{UART0.TX,UART1.TX,SPI0.RX,SPI1.RX,I2C1,!!!!QDEC1,KeyScan,"
                                                        "I2S.TX,PWM0,}"});
}

TEST_F(BirchChip, GuidePages)
{
    std::vector<std::string> opened;
    // Records targets instead of opening them; the comma expression returns true after the push.
    set_document_opener([&](const std::string& target) { return opened.push_back(target), true; });
    // The guide host comes from the environment, so it is set only around the open calls.
    setenv("PINLOOM_GUIDE_HOST", "http://guide.test", 1);
    chip->OpenHelpFor(&qdec);
    chip->OpenHelp("I2C1");
    // SWD opens the guide root rather than a chapter page.
    chip->OpenHelp("SWD");
    unsetenv("PINLOOM_GUIDE_HOST");
    set_document_opener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://guide.test/drafts/pg_birch/ch-qdec.html",
                                                "http://guide.test/drafts/pg_birch/ch-iic.html",
                                                "http://guide.test/drafts/pg_birch/"}));
    // Unmapped names keep their case in the chapter file, numbered GPIO ports share one chapter,
    // and Misc maps to the pinctrl chapter.
    EXPECT_EQ(CBirch::GuidePath("I2S"), "/drafts/pg_birch/ch-I2S.html");
    EXPECT_EQ(CBirch::GuidePath("GPIO1"), "/drafts/pg_birch/ch-gpio.html");
    EXPECT_EQ(CBirch::GuidePath("Misc"), "/drafts/pg_birch/ch-pinctrl.html");
}

TEST_F(BirchChip, UsbReservedPins)
{
    PinUseMap uses;
    // Keys are package pins. Pin 18 is IO16 because IOn sits on package pin n + 2, while pin 5
    // (IO3) is not reserved.
    uses[18] = {{"GPIO16", kUseInput}};  // IO16
    uses[5] = {{"GPIO3", kUseInput}};
    // With the USB clock off, a reserved USB pad used by another peripheral raises the pull
    // warning.
    chip->CheckPins(uses);
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"BirchK: USB reserved pin IO16 is configured to other "
                                                          "peripherals. If pull is used, then:\nEnable USB PHY, and "
                                                          "set pull to 'No Pull'."});
    checks.sink.lines.clear();
    usb.enableClk = true;
    // With the USB clock on, GPIO16 alone on IO16 is no longer flagged.
    chip->CheckPins(uses);
    EXPECT_TRUE(checks.Warnings().empty());
    // Package pin 19 (IO17) shared by USB.DM and UART0.Rx brings back exactly one warning.
    uses[19] = {{"USB.DM", kUseBoth}, {"UART0.Rx", kUseInput}};
    chip->CheckPins(uses);
    EXPECT_EQ(checks.Warnings().size(), 1u);
    // PHY on, no pull, clock off: nothing is checked.
    checks.sink.lines.clear();
    // Turning the PHY on while the clock is off leaves nothing to check.
    usb.enableClk = false, usb.phyEn = true;
    chip->CheckPins(uses);
    EXPECT_TRUE(checks.Warnings().empty());
}

TEST_F(BirchChip, PadWritesOfSocInitReachTheDump)
{
    // The first work-image word starts at zero, so the bits in the dumped OUT_CTRL[0] come from
    // what generation writes.
    misc.pinctrlWorkImage[0] = 0;
    std::string code = chip->GenCodeFile();
    EXPECT_NE(code.find("void loom_soc_init(void)\n{\n"), std::string::npos);
    // The soc-init pad write appears commented out under the peripheral's name.
    EXPECT_NE(code.find("// Comparator\n// PINCTRL_EnableAnalog(3);\n"), std::string::npos);
    // The pad of IO3 was switched to general IO before the set-up function;
    // the dump still shows it (its pull-up comes back from the Misc pads).
    EXPECT_NE(code.find("// dump PINCTRL registers\nAPB_PINCTRL->OUT_CTRL[0] = 0x000f4a00; // 0x056f4a00\n}\n"),
              std::string::npos)
        << code;
    // This configuration emits no set-up prologue.
    EXPECT_EQ(chip->GenSetupPrologue(), "");
}
