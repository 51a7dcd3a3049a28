/*
 * Tests the shared Cedar clock tree. It checks the order and unique labels of its blocks, the
 * default frequencies and gate outputs of a reset CedarN chip, how muxes and dividers change
 * frequencies, divider limits, drawing style, and the clock lines a design saves and loads. The
 * CedarTree fixture creates a new chip for each test, which also resets the tree that
 * cedar_clock() returns.
 */
#include <gtest/gtest.h>

#include "cedar_chip.h"
#include "cedar_clock_tree.h"
#include "cedar_pin_tables.h"
#include "chip_factory.h"
#include "peripheral.h"
#include "text_util.h"

using namespace Cedar;

TEST(CedarClockTree, NodesInListOrder)
{
    ClockTree& t = cedar_clock();
    ASSERT_EQ(t.blocks.size(), (size_t)kClockBlockCount);
    const std::pair<int, const char*> labels[] = {
        {0, "Realtime\nRC"}, {3, "Mux"},       {8, "PLL"},           {11, "HCLK (CPU)"}, {13, "w0"},
        {38, "Mux##timer-hs-clk"}, {41, "DIV##qdec-pclk"}, {42, "wpclk"}, {43, "WDT"}, {44, "wire#fast-per"},
        {45, "ASDM"},        {49, "R-TIMER0"}, {60, "ADC"}};
    // Labels carrying a "##" or "#" suffix differ from their shorter forms, which is what keeps
    // the uniqueness check below passing.
    for (const auto& [i, label] : labels) EXPECT_EQ(t.blocks[i]->label, label) << i;
    // The PLL slot holds the Cedar-specific PLL subclass.
    EXPECT_NE(dynamic_cast<CCedarPLL*>(t.blocks[8]), nullptr);
    std::set<std::string> unique;
    for (ClockBlock* b : t.blocks) unique.insert(b->label);
    EXPECT_EQ(unique.size(), t.blocks.size());
}

// A reset CedarN chip binds the gates to its peripherals.
struct CedarTree : ::testing::Test {
    std::unique_ptr<CChip> chip = create_chip(kCedarN);
    ClockTree& t = cedar_clock();
    // GetClock returns 0 whenever the peripheral's clock is off.
    int Gate(const char* name) { return chip->FindPeripheral(name)->GetClock(); }
    void Clock(const char* name, bool on) { chip->FindPeripheral(name)->enableClk = on; }
};

TEST_F(CedarTree, DefaultFrequencies)
{
    // 24 MHz / 5 * 80 gives 384 MHz. HCLK is 384 / 3 and flash 384 / 5 = 76.8 MHz.
    EXPECT_EQ(t.pll.GetFrequency(), 384000000);
    EXPECT_EQ(t.hclk.GetFrequency(), 128000000);
    EXPECT_EQ(t.pclk.GetFrequency(), 128000000);
    EXPECT_EQ(t.flash.GetFrequency(), 76800000);
    EXPECT_EQ(t.slowClk.GetFrequency(), 24000000);
    EXPECT_EQ(t.clk32k.GetFrequency(), 32768);
    EXPECT_EQ(t.ble.GetFrequency(), 24000000);
    EXPECT_EQ(t.fastPerWire.GetFrequency(), 96000000);
    // 128 MHz PCLK / 2 gives 64 MHz for PCLK-QDEC. QDEC's own divider takes the 24 MHz slow clock
    // to 12 MHz.
    EXPECT_EQ(t.divQdecPclk.GetFrequency(), 64000000);
    EXPECT_EQ(t.divQdec.GetFrequency(), 12000000);
    // Every gate's input, as the table gives it; gates pass it only with
    // their peripheral's clock on.
    const std::pair<const char*, int> gates[] = {
        {"WDT", 32768},        {"ASDM", 15360000},    {"USB", 48000000},     {"TIMER0", 6000000},
        {"TIMER1", 6000000},   {"R-TIMER0", 128000000}, {"R-TIMER1", 128000000}, {"I2C0", 128000000},
        {"KeyScan", 24000000}, {"PWM", 24000000},     {"I2S", 4800000},      {"SPI0", 4000000},
        {"SPI1", 24000000},    {"UART0", 24000000},   {"UART1", 24000000},   {"QDEC", 24000000},
        {"ADC", 4000000}};
    // Every gate is checked off and then on, which leaves all of these clocks on.
    for (const auto& [name, hz] : gates) {
        Clock(name, false);
        EXPECT_EQ(Gate(name), 0) << name;
        Clock(name, true);
        EXPECT_EQ(Gate(name), hz) << name;
    }
}

TEST_F(CedarTree, SelectorsAndDividers)
{
    // The slow RC at 8 MHz: slow clock 8 MHz, PLL 8 MHz / 5 * 80.
    t.slowClkMux.index = 0;
    t.rc.index = 0;
    EXPECT_EQ(t.slowClk.GetFrequency(), 8000000);
    // 8 MHz / 5 * 80 gives 128 MHz.
    EXPECT_EQ(t.pll.GetFrequency(), 128000000);
    // Timers, PWM and key scan choose their divided clock or the 32 kHz one;
    // the watchdog always runs from it, the real-time timers and I2C follow PCLK.
    chip->ResetAll();
    for (const char* name : {"TIMER0", "TIMER1", "PWM", "KeyScan", "WDT", "R-TIMER1", "I2C0"}) Clock(name, true);
    for (CMux* m : {&t.timer0Mux, &t.timer1Mux, &t.pwmMux, &t.keyScanMux}) m->index = 1;
    t.mux32k.index = 1;
    // The watchdog needs no mux of its own: crystal selection alone gives it 32768 Hz.
    for (const char* name : {"TIMER0", "TIMER1", "PWM", "KeyScan", "WDT"}) EXPECT_EQ(Gate(name), 32768) << name;
    // A PCLK divider of 4 takes the 128 MHz PCLK to 32 MHz.
    t.divPclk.div = 4;
    EXPECT_EQ(Gate("R-TIMER1"), 32000000);
    EXPECT_EQ(Gate("I2C0"), 32000000);
    // Divider ranges; multi stays at 1. A design line gives a value within
    // them; none gives 0.
    const std::pair<CDivider*, int> limits[] = {{&t.divAdc, 63},  {&t.divSdm, 31},   {&t.divQdec, 1023},
                                                {&t.divFast, 15}, {&t.divTimer, 15}, {&t.divQdecPclk, 15}};
    for (const auto& [d, max] : limits) {
        EXPECT_EQ(d->divMin, 1) << d->label;
        EXPECT_EQ(d->divMax, max) << d->label;
        EXPECT_EQ(d->multiMin, 1);
        EXPECT_EQ(d->multiMax, 1);
        // Load accepts the maximum but rejects one past it and 0, keeping the previous value. A
        // multiplier of 0 is refused too.
        EXPECT_TRUE(d->Load("div", std::to_string(max))) << d->label;
        for (const std::string& bad : {std::to_string(max + 1), std::string("0")})
            EXPECT_FALSE(d->Load("div", bad)) << d->label << " " << bad;
        EXPECT_EQ(d->div, max) << d->label;
        EXPECT_FALSE(d->Load("multi", "0")) << d->label;
        EXPECT_EQ(d->multi, 1) << d->label;
    }
}

TEST_F(CedarTree, ChipStyle)
{
    // Only three nodes get their own colours; hclkMux keeps the default.
    EXPECT_EQ(t.mux32k.color, 0xFFDCB450u);
    EXPECT_EQ(t.pll.color, 0xFF6464DCu);
    EXPECT_EQ(t.slowClkMux.color, 0xFF64DC96u);
    EXPECT_EQ(t.hclkMux.color, kClockDefaultColor);
    EXPECT_EQ(t.divQdecPclk.caption, "PCLK-QDEC");
    EXPECT_TRUE(t.divFastPer.showCaption);
    EXPECT_FALSE(t.divFlash.showFrequency);
    EXPECT_TRUE(t.divUsb.showFrequency);
    EXPECT_EQ(t.gates[0]->linkStyle, 2);
    // The styles are stored per mux input, one entry per input.
    EXPECT_EQ(t.hclkMux.linkStyles, (std::vector<int>{2, 0}));
    EXPECT_EQ(t.timer0Mux.linkStyles, (std::vector<int>{0, 2}));
    EXPECT_EQ(t.qdecMux.linkStyles, (std::vector<int>{2, 2}));
    EXPECT_EQ(t.divPclk.linkStyle, 0);
}

TEST_F(CedarTree, DefaultDesignHas32ClockLines)
{
    std::vector<std::string> lines = split(chip->Save(), '\n');
    // Save writes the peripheral lines first, so skipping that many lines leaves exactly the
    // clock-node lines.
    std::vector<std::string> clockLines(lines.begin() + (long)chip->peripherals.size(), lines.end());
    ASSERT_EQ(clockLines.size(), 32u);
    EXPECT_EQ(clockLines.front(), "Mux=index=0,");
    EXPECT_EQ(clockLines[1], "RC=index=2");
    EXPECT_EQ(clockLines[3], "PLL=enable=1,loop=80,div_pre=5,div_output=1");
    EXPECT_EQ(clockLines.back(), "DIV##qdec-pclk=multi=1,div=2");
    // Loading them back sets the nodes; a new chip resets them.
    chip->Load("DIV##qdec-pclk=multi=1,div=3");
    // RC index 4 gives 48 MHz.
    chip->Load("RC=index=4");
    EXPECT_EQ(t.divQdecPclk.div, 3);
    EXPECT_EQ(t.rc.GetFrequency(), 48000000);
    // Creating a chip of another model still resets the shared tree to its defaults.
    chip = create_chip(kCedarK);
    EXPECT_EQ(t.divQdecPclk.div, 2);
    EXPECT_EQ(t.rc.index, 2);
}
