/*
 * Checks the Birch clock tree in five ways: the order and labels of its block list, wiring between
 * blocks, the frequencies blocks report once the whole list has been reset, the divider values a
 * design line may set, and the colours, link styles and captions ApplyChipStyle sets. Each test
 * builds its own ClockTree, so no state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include "birch_clock_tree.h"

using namespace Birch;

TEST(BirchClockTree, ListOrderAndLabels)
{
    ClockTree tree;
    // The list must hold exactly kClockBlockCount entries, or the label loop below would read past
    // its end.
    ASSERT_EQ(tree.blocks.size(), (size_t)kClockBlockCount);
    // Several blocks share visible text, such as the many Mux and DIV blocks, and are told apart
    // by the part after ##. Entry i of this table must match blocks[i].
    const char* const labels[kClockBlockCount] = {
        "Realtime\nRC", "Realtime\nCrystal", "BLE", "Mux##cpu32k", "CPU 32k##sink", "Mux", "CLK 32k", "24M OSC",
        "RC", "SlowClkMux", "PLL", "DIV##Fast", "HClkMux", "HCLK (CPU)", "DIV##Timer", "w0", "Mux##timer0",
        "Mux##timer1", "Mux##timer2", "DIV##pwm", "Mux##pwm", "DIV##keyscan", "Mux##keyscan", "DIV##pdm",
        "DIV##spi0", "Mux##spi0", "Mux##spi1", "Mux##uart0", "Mux##uart1", "DIV##i2s", "Mux##i2s", "DIV##adc",
        "Mux##adc", "Mux##ir", "Mux##efuse", "DIV##qdec", "Mux##qdec", "DIV##usb", "DIV##flash", "Mux##flash",
        "Flash", "DIV##pclk", "PCLK", "DIV##sys32k", "Mux##sys32k", "Slow CLK", "wpclk", "RTC", "WDT", "USB",
        "TIMER0", "TIMER1", "TIMER2", "PWM", "KeyScan", "I2S", "SPI0", "SPI1", "UART0", "UART1", "QDEC", "PDM",
        "ADC", "IR", "EFUSE", "I2C0", "I2C1"};
    for (int i = 0; i < kClockBlockCount; i++) EXPECT_EQ(tree.blocks[i]->label, labels[i]) << i;
    // Every block from index 47 (RTC) to the last (I2C1, index 66) must be a gate; the blocks
    // before it are not checked for this.
    for (int i = 47; i < kClockBlockCount; i++) EXPECT_NE(dynamic_cast<CClockGate*>(tree.blocks[i]), nullptr) << i;
    // Wiring that the positions do not show.
    EXPECT_EQ(tree.divQdec.input, &tree.qdecMux);
    EXPECT_EQ(tree.gates[17]->input, &tree.wpclk);
    EXPECT_EQ(tree.gates[18]->input, &tree.wpclk);
    // cpu32kMux has two inputs in this order, and its two linkStyles in ChipStyle follow the same
    // order.
    EXPECT_EQ(tree.cpu32kMux.inputs, (std::vector<ClockBlock*>{&tree.sys32kMux, &tree.mux32k}));
    EXPECT_FLOAT_EQ(tree.divSys32k.boxWidth, 0.8f);
    // Entry 2 is also the default index of the RC block, checked in DefaultFrequencies.
    EXPECT_EQ(std::string(slow_rc_names[2]), "SYSCTRL_SLOW_RC_24M");
}

TEST(BirchClockTree, DefaultFrequencies)
{
    ClockTree tree;
    // Before the first reset the 32 kHz divider is off.
    EXPECT_EQ(tree.clk32k.GetFrequency(), 0);
    for (ClockBlock* b : tree.blocks) b->Reset();
    // The values fit a 24 MHz slow clock and a 336 MHz PLL. For example, 112 MHz is 336 MHz / 3
    // and flash's 168 MHz is 336 MHz / 2. The 32 kHz side runs at 32000 Hz through divSys32k
    // rather than at mux32k's 32768 Hz.
    const std::pair<ClockBlock*, int> expected[] = {
        {&tree.mux32k, 32768},        {&tree.cpu32kSink, 32768},   {&tree.slowClkMux, 24000000},
        {&tree.slowClk, 24000000},    {&tree.ble, 24000000},       {&tree.pll, 336000000},
        {&tree.divFast, 112000000},   {&tree.hclkMux, 112000000},  {&tree.hclk, 112000000},
        {&tree.divPclk, 112000000},   {&tree.pclk, 112000000},     {&tree.divFlash, 168000000},
        {&tree.flash, 168000000},     {&tree.divUsb, 42000000},    {&tree.divSys32k, 32000},
        {&tree.sys32kMux, 32000},     {&tree.clk32k, 32000},       {&tree.w0, 32000},
        {&tree.divTimer, 6000000},    {&tree.timer0Mux, 6000000},  {&tree.timer1Mux, 6000000},
        {&tree.timer2Mux, 6000000},   {&tree.divSpi0, 56000000},   {&tree.divI2s, 67200000},
        {&tree.spi0Mux, 24000000},    {&tree.spi1Mux, 24000000},   {&tree.uart0Mux, 24000000},
        {&tree.uart1Mux, 24000000},   {&tree.i2sMux, 24000000},    {&tree.qdecMux, 24000000},
        {&tree.irMux, 24000000},      {&tree.efuseMux, 24000000},  {&tree.pwmMux, 24000000},
        {&tree.keyScanMux, 24000000}, {&tree.divQdec, 12000000},   {&tree.divPdm, 3000000},
        {&tree.divAdc, 4000000},      {&tree.adcMux, 4000000},     {&tree.wpclk, 112000000},
    };
    // Each failure is tagged with the block's label so the mismatching block is named.
    for (const auto& [block, hz] : expected) EXPECT_EQ(block->GetFrequency(), hz) << block->label;
    // Unbound gates pass nothing.
    for (auto& g : tree.gates) EXPECT_EQ(g->GetFrequency(), 0) << g->label;
    // "RC" offers five choices, the 24 MHz one by default.
    EXPECT_EQ(tree.rc.choices.size(), 5u);
    // Index 2 is the 24 MHz choice, matching slow_rc_names[2] in the first test.
    EXPECT_EQ(tree.rc.index, 2);
}

// A design line gives a divider a value within its editor's range, which
// differs by divider; none gives 0, and multi stays 1.
TEST(BirchClockTree, DividersReadWithinTheirRanges)
{
    ClockTree tree;
    // Upper limits differ by divider, from 15 up to 4095.
    const std::pair<CDivider*, int> limits[] = {
        {&tree.divFast, 15},   {&tree.divTimer, 15}, {&tree.divPdm, 63},      {&tree.divAdc, 63},
        {&tree.divQdec, 1023}, {&tree.divSpi0, 15},  {&tree.divSys32k, 4095},
    };
    for (const auto& [d, max] : limits) {
        EXPECT_TRUE(d->Load("div", std::to_string(max))) << d->label;
        // Both refusals come after the maximum was loaded, so the check on div that follows shows
        // a refused value leaves the field as it was.
        for (const std::string& bad : {std::to_string(max + 1), std::string("0")})
            EXPECT_FALSE(d->Load("div", bad)) << d->label << " " << bad;
        EXPECT_EQ(d->div, max) << d->label;
        // multi stays fixed at 1 for these dividers; a design line cannot change it.
        EXPECT_FALSE(d->Load("multi", "2")) << d->label;
        EXPECT_EQ(d->multi, 1) << d->label;
    }
}

TEST(BirchClockTree, ChipStyle)
{
    ClockTree tree;
    tree.ApplyChipStyle();
    EXPECT_EQ(tree.mux32k.color, 0xFFDCB450u);
    EXPECT_EQ(tree.pll.color, 0xFF6464DCu);
    EXPECT_EQ(tree.slowClkMux.color, 0xFF64DC96u);
    EXPECT_EQ(tree.rtcGate.linkStyle, 2);
    EXPECT_EQ(tree.divAdc.linkStyle, 2);
    EXPECT_EQ(tree.divFast.linkStyle, 0);
    // linkStyles holds one entry per mux input, in input order, while a block with a single input
    // uses linkStyle.
    EXPECT_EQ(tree.cpu32kMux.linkStyles, (std::vector<int>{0, 2}));
    EXPECT_EQ(tree.flashMux.linkStyles, (std::vector<int>{2, 0}));
    EXPECT_EQ(tree.qdecMux.linkStyles, (std::vector<int>{2, 2}));
    EXPECT_EQ(tree.divQdec.caption, "QDEC DIV");
    EXPECT_TRUE(tree.divQdec.showCaption);
}
