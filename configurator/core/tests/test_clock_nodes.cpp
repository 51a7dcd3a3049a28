/*
 * Tests the clock-tree nodes one by one: sources, multi-sources, muxes, PLLs, dividers, gates,
 * wires and sinks. Each node derives its frequency from its input node and its own settings, and
 * an input-less node or an out-of-range selection gives 0 Hz. Settings are read through Load(key,
 * value) within the editor's ranges and written back through Save. The last test passes every node
 * with settings through a TestChip's Save and Load to check the round trip.
 */
#include <gtest/gtest.h>

#include "clock_nodes.h"
#include "design_values.h"
#include "peripheral.h"
#include "pin_code_gen.h"
#include "test_support.h"
#include "text_util.h"

TEST(ClockNodes, PllFrequencies)
{
    CClockSource osc("OSC", 24000000, 0, 0);
    CPLL pll(&osc, 70, 1, 0);
    // 24 MHz with div_pre 5, loop 70 and div_output 1: 24e6 / 5 * 70 / 1 = 336 MHz.
    EXPECT_EQ(pll.GetFrequency(), 336000000);

    pll.ApplyPreset(pll.Presets()[1]);  // For CoreMark
    EXPECT_EQ(pll.GetFrequency(), 201600000);
    pll.ApplyPreset(pll.Presets()[0]);  // For I2S
    EXPECT_EQ(pll.EditorVco(), 512000000);
    EXPECT_EQ(pll.EditorPll(), 256000000);
    EXPECT_EQ(pll.GetFrequency(), 256000000);

    // Division first in the frequency, multiplication first in the editor.
    pll.divPre = 7, pll.loop = 70, pll.divOutput = 1;
    // The frequency divides first, with integer truncation: 24e6 / 7 = 3428571, times 70 =
    // 239999970. The editor multiplies first: 24e6 * 70 / 7 = 240000000, shown as 240.000M.
    EXPECT_EQ(pll.GetFrequency(), 239999970);
    EXPECT_EQ(format_freq64(pll.EditorVco()), "240.000M");

    // Wake-up keeps the loop, the dividers go back to their reset values.
    pll.divPre = 2, pll.loop = 80, pll.divOutput = 3;
    // With loop 80 kept and the dividers back at 5 and 1: 24e6 / 5 * 80 = 384 MHz.
    EXPECT_EQ(pll.GetFrequencyAfterWakeup(), 384000000);

    pll.enable = false;
    EXPECT_EQ(pll.GetFrequency(), 0);
    // A PLL with no input gives 0 Hz.
    CPLL unfed(nullptr, 70, 0, 0);
    EXPECT_EQ(unfed.GetFrequency(), 0);
}

TEST(ClockNodes, ZeroDivisorsGiveZeroHertz)
{
    // A design cannot give a divisor of 0; set behind the loader's back it
    // still gives a defined 0 Hz.
    CClockSource osc("OSC", 24000000, 0, 0);
    CPLL pll(&osc, 70, 1, 0);
    // A zero divider is checked before dividing, so each of these gives 0 rather than dividing by
    // zero.
    pll.divPre = 0;
    EXPECT_EQ(pll.GetFrequency(), 0);
    EXPECT_EQ(pll.EditorVco(), 0);
    pll.divPre = 5, pll.divOutput = 0;
    EXPECT_EQ(pll.GetFrequency(), 0);
    EXPECT_EQ(pll.EditorPll(), 0);

    CDivider div("DIV", &osc, 0, 0, 3, 1, 16, 1, 1, 1);
    div.div = 0;
    EXPECT_EQ(div.GetFrequency(), 0);
}

// The PLL's and the dividers' values are read within the ranges their
// editors keep (the PLL's 1..63, 1..255, 1..63; each divider's own); any
// other value is refused with its range, and the field keeps its value.
TEST(ClockNodes, SettingsAreReadWithinTheirEditorsRanges)
{
    CPLL pll(nullptr, 70, 0, 0);
    CCedarPLL cedarPll(nullptr, 80, 0, 0);
    // After the position come div, its minimum and maximum, then multi, its minimum and maximum;
    // wide starts at div 9 in 2..20 and multi 3 in 2..4.
    CDivider adc("DIV##adc", nullptr, 0, 0, 6, 1, 63, 1, 1, 1);
    CDivider wide("DIV##wide", nullptr, 0, 0, 9, 2, 20, 3, 2, 4);
    CDivider fixed("DIV##loopback", nullptr, 0, 0, 2, 2, 2, 1, 1, 1);
    // CDivider2 takes one more flag after the same arguments.
    CDivider2 sys32k("DIV##sys32k", nullptr, 0, 0, 750, 1, 4095, 1, 1, 1, true);
    struct Case {
        ClockBlock* node;
        const char* key;
        const char* value;
        int* field;
        int after;          // the field's value after the read
        const char* takes;  // empty when read
    };
    const char* pllPre = "a whole number from 1 to 63";
    // Values may be written in hex ("0xff"); a number past the int range ("2147483648") is refused
    // like any other value outside the range. The PLL's div_output shares div_pre's 1..63 text.
    const Case cases[] = {
        {&pll, "div_pre", "1", &pll.divPre, 1, ""},
        {&pll, "div_pre", "63", &pll.divPre, 63, ""},
        {&pll, "div_pre", "0", &pll.divPre, 63, pllPre},
        {&pll, "div_pre", "64", &pll.divPre, 63, pllPre},
        {&pll, "loop", "0xff", &pll.loop, 255, ""},
        {&pll, "loop", "256", &pll.loop, 255, "a whole number from 1 to 255"},
        {&pll, "loop", "0", &pll.loop, 255, "a whole number from 1 to 255"},
        {&pll, "loop", "-42", &pll.loop, 255, "a whole number from 1 to 255"},
        {&pll, "div_output", "2", &pll.divOutput, 2, ""},
        {&pll, "div_output", "64", &pll.divOutput, 2, pllPre},
        {&pll, "div_output", "0", &pll.divOutput, 2, pllPre},
        {&cedarPll, "loop", "255", &cedarPll.loop, 255, ""},
        {&cedarPll, "loop", "300", &cedarPll.loop, 255, "a whole number from 1 to 255"},
        {&adc, "div", "63", &adc.div, 63, ""},
        {&adc, "div", "64", &adc.div, 63, "a whole number from 1 to 63"},
        {&adc, "div", "0", &adc.div, 63, "a whole number from 1 to 63"},
        {&adc, "multi", "1", &adc.multi, 1, ""},
        {&adc, "multi", "0", &adc.multi, 1, "a whole number from 1 to 1"},
        {&adc, "multi", "2", &adc.multi, 1, "a whole number from 1 to 1"},
        {&wide, "div", "2", &wide.div, 2, ""},
        {&wide, "div", "1", &wide.div, 2, "a whole number from 2 to 20"},
        {&wide, "div", "21", &wide.div, 2, "a whole number from 2 to 20"},
        {&wide, "multi", "4", &wide.multi, 4, ""},
        {&wide, "multi", "5", &wide.multi, 4, "a whole number from 2 to 4"},
        {&fixed, "div", "2", &fixed.div, 2, ""},
        {&fixed, "div", "3", &fixed.div, 2, "a whole number from 2 to 2"},
        {&sys32k, "div", "4095", &sys32k.div, 4095, ""},
        {&sys32k, "div", "4096", &sys32k.div, 4095, "a whole number from 1 to 4095"},
        {&sys32k, "div", "2147483648", &sys32k.div, 4095, "a whole number from 1 to 4095"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->label + ": " + c.key + "=" + c.value);
        // Clears any refusal left by an earlier case, so the check below sees only this Load's
        // message.
        take_refusal();
        // Load returns true only when no refusal is expected; a refused value leaves the field as
        // it was, which is why after repeats the last accepted value.
        EXPECT_EQ(c.node->Load(c.key, c.value), *c.takes == 0);
        EXPECT_EQ(*c.field, c.after);
        EXPECT_EQ(take_refusal(), c.takes);
    }
}

TEST(ClockNodes, Dividers)
{
    CClockSource pll("PLL", 336000000, 0, 0);
    CDivider div("DIV##hclk", &pll, 0, 0, 3, 1, 15, 1, 1, 1);
    // 336 MHz * multi 1 / div 3 = 112 MHz.
    EXPECT_EQ(div.GetFrequency(), 112000000);
    CDivider none("DIV", nullptr, 0, 0, 3, 1, 15, 1, 1, 1);
    EXPECT_EQ(none.GetFrequency(), 0);

    // The product is formed in 64 bits.
    CClockSource fast("F", 2000000000, 0, 0);
    CDivider wide("W", &fast, 0, 0, 4, 1, 15, 3, 1, 15);
    // 2e9 * 3 / 4 = 1.5e9; the intermediate 6e9 would not fit in 32 bits.
    EXPECT_EQ(wide.GetFrequency(), 1500000000);

    CDivider2 d2("D2", &pll, 0, 0, 2, 1, 15, 1, 1, 1, true);
    EXPECT_EQ(d2.GetFrequency(), 0);  // enable starts false
    d2.Reset();
    // Reset turns enable on, giving 336 MHz / 2 = 168 MHz.
    EXPECT_EQ(d2.GetFrequency(), 168000000);
    d2.Load("en", "0");
    EXPECT_FALSE(d2.enable);
    EXPECT_EQ(d2.GetFrequency(), 0);
    // Only 0 and 1: the other texts the original read are not read.
    for (const char* other : {"f", "false", "true", "", "2"}) {
        EXPECT_FALSE(d2.Load("en", other)) << other;
        EXPECT_FALSE(d2.enable) << other;
    }
    // Enable is not part of the default state, yet it is always written.
    d2.Reset();
    d2.enable = false;
    // IsDefault ignores enable, while Save writes en= every time.
    EXPECT_TRUE(d2.IsDefault());
    EXPECT_EQ(d2.Save(), "multi=1,div=2,en=0,");
}

TEST(ClockNodes, MuxSelectsAndSwitches)
{
    CClockSource a("A", 1000, 0, 0), b("B", 2000, 0, 0);
    CMux mux("MUX", {&a, &b}, 0, 1, 0);
    EXPECT_EQ(mux.GetFrequency(), 1000);
    // Switch steps to the next input and wraps after the last, so two switches return to index 0.
    mux.Switch();
    EXPECT_EQ(mux.GetFrequency(), 2000);
    mux.Switch();
    EXPECT_EQ(mux.index, 0);
    // An index is one of the inputs; any other value is not read.
    EXPECT_TRUE(mux.Load("index", "1"));
    EXPECT_EQ(mux.GetFrequency(), 2000);
    // Negative numbers, numbers past the last input, letters and the letter O are all refused.
    for (const char* bad : {"-3", "2", "x", "O", "-1"}) {
        EXPECT_FALSE(mux.Load("index", bad)) << bad;
        EXPECT_EQ(mux.index, 1) << bad;
    }
    // One outside them (set behind the loader's back) selects nothing.
    mux.index = 3;
    EXPECT_EQ(mux.GetFrequency(), 0);
    EXPECT_EQ(mux.GetInputColor(3), kClockDefaultColor);
    mux.index = -1;
    EXPECT_EQ(mux.GetFrequency(), 0);
    // Switch from -1 gives index 0, a valid input again.
    mux.Switch();
    EXPECT_EQ(mux.index, 0);

    // Ports: input slots down the left edge, the output right of the middle.
    ImVec2 in1 = mux.GetInputPort(1), out = mux.GetOutputPort();
    EXPECT_NEAR(in1.x, 1 - 0.15 - 0.2, 1e-6);
    EXPECT_NEAR(in1.y, 0.15, 1e-6);
    EXPECT_NEAR(out.x, 1 + 0.15 + 0.2, 1e-6);
    EXPECT_NEAR(out.y, 0, 1e-6);
}

TEST(ClockNodes, MultiSourceBadIndexIsNoSource)
{
    // A multi-source choosing between 24 MHz and 32 kHz, labelled RC.
    CClockSourceMulti rc({24000000, 32000}, 0, 0, 0);
    EXPECT_EQ(rc.label, "RC");
    EXPECT_EQ(rc.GetFrequency(), 24000000);
    rc.Switch();
    EXPECT_EQ(rc.GetFrequency(), 32000);
    rc.Switch();
    EXPECT_EQ(rc.index, 0);
    // "99999999999" exceeds the int range and is refused like the other bad indices.
    for (const char* bad : {"2", "x", "99999999999", "-1"}) {
        EXPECT_FALSE(rc.Load("index", bad)) << bad;
        EXPECT_EQ(rc.index, 0) << bad;
    }
    // An index set directly past the choices gives 0 Hz.
    rc.index = 7;
    EXPECT_EQ(rc.GetFrequency(), 0);
}

TEST(ClockNodes, GateFollowsThePeripheralClock)
{
    CClockSource osc("OSC", 24000000, 0, 0);
    osc.SetColor(0xFF0000FF);
    CClockGate gate("UART0", &osc, 1, 0);
    CSimplePeripheral uart("UART0", &base_pin_code_gen, nullptr, nullptr);
    // Until a chip binds it, the gate gives 0 Hz and the default colour.
    EXPECT_EQ(gate.GetFrequency(), 0);
    EXPECT_EQ(gate.GetColor(), kClockDefaultColor);  // unbound
    TestChip tc(kBirchModel, {&uart}, {&osc, &gate});
    ASSERT_EQ(gate.peripheral, &uart);
    ASSERT_EQ(uart.clockGate, &gate);
    EXPECT_EQ(gate.chip, tc.chip.get());
    // Bound but with the peripheral clock off: still 0 Hz, but now the gate's own colour.
    EXPECT_EQ(gate.GetFrequency(), 0);
    EXPECT_EQ(gate.GetColor(), gate.color);
    // Toggle turns on the peripheral's enableClk; the gate then passes the 24 MHz input and its
    // source's colour, which the peripheral sees as its clock.
    gate.Toggle();
    EXPECT_TRUE(uart.enableClk);
    EXPECT_EQ(gate.GetFrequency(), 24000000);
    EXPECT_EQ(uart.GetClock(), 24000000);
    EXPECT_EQ(gate.GetColor(), 0xFF0000FFu);
}

TEST(ClockNodes, WireCarriesItsSource)
{
    CClockSource osc("OSC", 32768, 0, 0);
    osc.SetColor(0xFF112233);
    // A wire passes on its source's frequency and colour; its output port is its last point, and
    // having no settings it saves nothing.
    CStraightWireBlock wire("w", {ImVec2(1, 1), ImVec2(2, 1), ImVec2(2, 3)}, &osc);
    EXPECT_EQ(wire.GetFrequency(), 32768);
    EXPECT_EQ(wire.GetColor(), 0xFF112233u);
    EXPECT_FLOAT_EQ(wire.GetOutputPort().y, 3);
    EXPECT_EQ(wire.Save(), "");
    CStraightWireBlock loose("w", {ImVec2(1, 1), ImVec2(2, 1)}, nullptr);
    EXPECT_EQ(loose.GetFrequency(), 0);
    EXPECT_EQ(loose.GetColor(), kClockDefaultColor);
}

TEST(ClockNodes, LinkCorners)
{
    ImVec2 a(0, 0), b(4, 2);
    // The third argument picks the route: 0 and 1 add no corner, 2 bends at (a.x, b.y), 3 at (b.x,
    // a.y), and 4 makes two corners with the second at the middle x, (0+4)/2 = 2.
    EXPECT_TRUE(link_corners(a, b, 0).empty());
    EXPECT_TRUE(link_corners(a, b, 1).empty());
    EXPECT_FLOAT_EQ(link_corners(a, b, 2)[0].x, 0);
    EXPECT_FLOAT_EQ(link_corners(a, b, 2)[0].y, 2);
    EXPECT_FLOAT_EQ(link_corners(a, b, 3)[0].x, 4);
    EXPECT_FLOAT_EQ(link_corners(a, b, 3)[0].y, 0);
    ASSERT_EQ(link_corners(a, b, 4).size(), 2u);
    EXPECT_FLOAT_EQ(link_corners(a, b, 4)[1].x, 2);
}

TEST(ClockNodes, SavedTextCommaRule)
{
    CClockSource osc("OSC", 24000000, 0, 0);
    CClockSourceMulti rc({1, 2}, 1, 0, 0);
    CMux mux("MUX", {&osc, &rc}, 1, 0, 0);
    CPLL pll(&osc, 70, 0, 0);
    CDivider div("DIV##pclk", &pll, 0, 0, 3, 1, 15, 1, 1, 1);
    CDivider2 d2("D2", &pll, 0, 0, 2, 1, 15, 1, 1, 1, true);
    CClockSink sink("SINK", &div, 0, 0);
    // Nodes with settings write them at their reset values too.
    d2.Reset();
    // Multi-source, PLL and CDivider lines end without a comma; mux and CDivider2 lines end with
    // one.
    EXPECT_EQ(rc.Save(), "index=1");
    EXPECT_EQ(mux.Save(), "index=1,");
    EXPECT_EQ(pll.Save(), "enable=1,loop=70,div_pre=5,div_output=1");
    EXPECT_EQ(div.Save(), "multi=1,div=3");
    EXPECT_EQ(d2.Save(), "multi=1,div=2,en=1,");
    // divPre 5 and d2.div 2 keep their values; the changes show as the indices, loop 71, multi 2
    // and en 0.
    rc.index = 0, mux.index = 0, pll.divPre = 5, pll.loop = 71, div.div = 3, div.multi = 2, d2.div = 2, d2.enable = false;
    EXPECT_EQ(rc.Save(), "index=0");
    EXPECT_EQ(mux.Save(), "index=0,");
    EXPECT_EQ(pll.Save(), "enable=1,loop=71,div_pre=5,div_output=1");
    EXPECT_EQ(div.Save(), "multi=2,div=3");
    EXPECT_EQ(d2.Save(), "multi=1,div=2,en=0,");
    EXPECT_EQ(osc.Save(), "");
    EXPECT_EQ(sink.Save(), "");
    // ShownLabel drops the '##' suffix.
    EXPECT_EQ(div.ShownLabel(), "DIV");
}

TEST(ClockNodes, PllLoadRules)
{
    CPLL pll(nullptr, 70, 0, 0);
    pll.enable = false;
    // An empty value is refused and changes nothing.
    EXPECT_FALSE(pll.Load("enable", ""));  // an empty value is no switch
    EXPECT_FALSE(pll.enable);
    pll.Load("enable", "1");
    EXPECT_TRUE(pll.enable);
    EXPECT_FALSE(pll.Load("Enable", "0"));  // keys are case-sensitive
    EXPECT_TRUE(pll.enable);
    pll.Reset();
    EXPECT_TRUE(pll.IsDefault());
    // Any one setting away from its reset value counts.
    for (int field = 0; field < 4; field++) {
        pll.Reset();
        if (field == 0) pll.enable = !pll.enable;
        if (field == 1) pll.loop++;
        if (field == 2) pll.divPre++;
        if (field == 3) pll.divOutput++;
        EXPECT_FALSE(pll.IsDefault()) << "field " << field;
    }
    EXPECT_EQ(pll.editorTitle, "Edit - PLL");
}

// Every node with settings, changed from its defaults, written through the
// chip's design text and read back into a reset tree.
TEST(ClockNodes, SaveLoadSaveIsIdentical)
{
    CClockSource osc("OSC", 24000000, 0, 0);
    CClockSourceMulti rc({24000000, 32000}, 0, 0, 0);
    CMux mux("MUX##sys", {&osc, &rc}, 0, 0, 0);
    CPLL pll(&osc, 70, 0, 0);
    CCedarPLL cpll(&osc, 60, 0, 0);
    // A distinct label keeps this PLL's line from sharing the name PLL with the other one, since
    // Load finds blocks by exact label.
    cpll.label = "PLL##cedar";
    CDivider div("DIV##pclk", &pll, 0, 0, 3, 1, 15, 1, 1, 4);
    CDivider2 d2("D2", &pll, 0, 0, 2, 1, 15, 1, 1, 1, true);
    // With no peripherals, Save holds only block lines, in list order.
    TestChip tc(kBirchModel, {}, {&osc, &rc, &mux, &pll, &cpll, &div, &d2});
    CChip& chip = *tc.chip;
    // ResetAll puts every node back at its reset values, including the CDivider2's enable.
    chip.ResetAll();
    // Every node with settings has a line, changed or not; sources write none.
    EXPECT_EQ(chip.Save(),
              "RC=index=0\nMUX##sys=index=0,\nPLL=enable=1,loop=70,div_pre=5,div_output=1\n"
              "PLL##cedar=enable=1,loop=60,div_pre=5,div_output=1\nDIV##pclk=multi=1,div=3\n"
              "D2=multi=1,div=2,en=1,\n");

    rc.index = 1;
    mux.index = 1;
    pll.enable = false, pll.loop = 42, pll.divPre = 7, pll.divOutput = 2;
    cpll.loop = 64;
    div.multi = 2, div.div = 9;
    d2.enable = false;
    std::string text = chip.Save();
    EXPECT_EQ(text,
              "RC=index=1\nMUX##sys=index=1,\nPLL=enable=0,loop=42,div_pre=7,div_output=2\n"
              "PLL##cedar=enable=1,loop=64,div_pre=5,div_output=1\nDIV##pclk=multi=2,div=9\n"
              "D2=multi=1,div=2,en=0,\n");

    chip.ResetAll();
    // An empty piece after the final newline, if split yields one, changes nothing.
    for (const std::string& line : split(text, '\n')) chip.Load(line);
    EXPECT_EQ(chip.Save(), text);
}
