/*
 * Builds the Cedar clock tree once as a static, linking sources, multiplexers, dividers, wires and
 * clock gates through pointers to their inputs, with drawing positions in grid units. The
 * constructor fills blocks in a fixed order, with the gates last except the "WDT" gate.
 * ApplyChipStyle then sets link styles, captions and hidden frequencies. cedar_clock hands out the
 * single instance that the chip's clock code and checks read.
 */
#include "cedar_clock_tree.h"

namespace Cedar {

using Birch::kCornerLink;

// Dividers: label, input, x, y, div, its range, then multi, fixed at 1.
ClockTree::ClockTree()
    : realtimeRc("Realtime\nRC", 32768, 0, 0.06f),
      realtimeCrystal("Realtime\nCrystal", 32768, 0, 0.55f),
      ble("BLE", &osc24m, 1.5f, 2.5f),
      mux32k("Mux", {&realtimeRc, &realtimeCrystal}, 0, 1.5f, 0.3f),
      clk32k("CLK 32k", &mux32k, 2.5f, 0.6f),
      osc24m("24M OSC", 24000000, 0, 1.9f),
      rc({8000000, 16000000, 24000000, 32000000, 48000000}, 2, 0, 1.4f),
      slowClkMux("SlowClkMux", {&rc, &osc24m}, 1, 1.5f, 1.65f),
      pll(&slowClkMux, 80, 2.5f, 1.65f),
      divFast("DIV##Fast", &hclkMux, 4.4f, 1.5f, 3, 1, 15, 1, 1, 1),
      hclkMux("HClkMux", {&slowClkMux, &pll}, 1, 3.6f, 1.5f),
      hclk("HCLK (CPU)", &divFast, 5.4f, 2),
      divTimer("DIV##Timer", &timerHsMux, 7, 1, 4, 1, 15, 1, 1, 1),
      w0("w0", {ImVec2(1.85f, 0.3f), ImVec2(6.4f, 0.3f)}, &mux32k),
      timer0Mux("Mux##timer0", {&divTimer, &w0}, 0, 8.5f, 0.5f),
      timer1Mux("Mux##timer1", {&divTimer, &w0}, 0, 8.5f, 1.5f),
      divPwm("DIV##pwm", &pwmHsMux, 7, 4.35f, 1, 1, 15, 1, 1, 1),
      pwmMux("Mux##pwm", {&divPwm, &w0}, 0, 8.5f, 4.5f),
      divKeyScan("DIV##keyscan", &slowClkMux, 7, 3.35f, 1, 1, 15, 1, 1, 1),
      keyScanMux("Mux##keyscan", {&divKeyScan, &w0}, 0, 8.5f, 3.5f),
      divSpi0("DIV##spi0", &spi0Mux, 7, 6.5f, 6, 1, 15, 1, 1, 1),
      spi0Mux("Mux##spi0", {&slowClkMux, &pll}, 0, 6, 6.5f),
      spi1Mux("Mux##spi1", {&slowClkMux, &fastPerWire}, 0, 6, 7.5f),
      uart0Mux("Mux##uart0", {&slowClkMux, &fastPerWire}, 0, 6, 8.5f),
      uart1Mux("Mux##uart1", {&slowClkMux, &fastPerWire}, 0, 6, 9.5f),
      divI2s("DIV##i2s", &i2sMux, 7, 5.5f, 5, 1, 15, 1, 1, 1),
      i2sMux("Mux##i2s", {&slowClkMux, &pll}, 0, 6, 5.5f),
      divAdc("DIV##adc", &slowClkMux, 7, 11.5f, 6, 1, 63, 1, 1, 1),
      divQdec("DIV##qdec", &qdecMux, 8, 10, 2, 1, 1023, 1, 1, 1),
      qdecMux("Mux##qdec", {&slowClkMux, &fastPerWire}, 0, 6, 10.5f),
      divUsb("DIV##usb", &pll, 4.4f, 0.5f, 8, 1, 15, 1, 1, 1),
      divSdm("DIV##sdm", &pll, 4.4f, 0, 25, 1, 31, 1, 1, 1),
      divFlash("DIV##flash", &flashMux, 4.4f, 2.5f, 5, 1, 15, 1, 1, 1),
      flashMux("Mux##flash", {&slowClkMux, &pll}, 1, 3.6f, 2.5f),
      flash("Flash", &divFlash, 5.4f, 2.5f),
      divPclk("DIV##pclk", &divFast, 7, 2.5f, 1, 1, 15, 1, 1, 1),
      pclk("PCLK", &divPclk, 9.5f, 2.2f),
      slowClk("Slow CLK", &slowClkMux, 2.5f, 2.1f),
      timerHsMux("Mux##timer-hs-clk", {&slowClkMux, &pll}, 0, 6, 1),
      pwmHsMux("Mux##pwm-hs-clk", {&slowClkMux, &pll}, 0, 6, 4.35f),
      divFastPer("DIV##FastPer", &pll, 3.5f, 8, 4, 1, 15, 1, 1, 1),
      divQdecPclk("DIV##qdec-pclk", &divPclk, 9.5f, 2.8f, 2, 1, 15, 1, 1, 1),
      wpclk("wpclk", {ImVec2(7.55f, 2.5f), ImVec2(10, 2.5f)}, &divPclk),
      fastPerWire("wire#fast-per", {ImVec2(4, 8), ImVec2(4.5f, 8)}, &divFastPer)
{
    // One row per clock gate: its label, the block that feeds it and its drawing position.
    const struct {
        const char* label;
        ClockBlock* input;
        float x, y;
    } gateRows[] = {
        {"WDT", &w0, 9.5f, 0},           {"ASDM", &divSdm, 5.4f, 0},        {"USB", &divUsb, 5.4f, 0.5f},
        {"TIMER0", &timer0Mux, 9.5f, 0.5f}, {"TIMER1", &timer1Mux, 9.5f, 1.5f}, {"R-TIMER0", &wpclk, 11.5f, 2},
        {"R-TIMER1", &wpclk, 11.5f, 2.5f}, {"I2C0", &wpclk, 11.5f, 3},       {"KeyScan", &keyScanMux, 9.5f, 3.5f},
        {"PWM", &pwmMux, 9.5f, 4.5f},     {"I2S", &divI2s, 9.5f, 5.5f},     {"SPI0", &divSpi0, 9.5f, 6.5f},
        {"SPI1", &spi1Mux, 9.5f, 7.5f},   {"UART0", &uart0Mux, 9.5f, 8.5f}, {"UART1", &uart1Mux, 9.5f, 9.5f},
        {"QDEC", &qdecMux, 9.5f, 10.5f},  {"ADC", &divAdc, 9.5f, 11.5f},
    };
    // The gates own their blocks, while blocks keeps only raw pointers, so the gates vector must
    // outlive every use of blocks. Gate 0 is "WDT".
    for (const auto& g : gateRows) gates.push_back(std::make_unique<CClockGate>(g.label, g.input, g.x, g.y));
    // Lists every non-gate block except fastPerWire, which is appended later.
    blocks = {&realtimeRc, &realtimeCrystal, &ble,        &mux32k,      &clk32k,     &osc24m,      &rc,
              &slowClkMux, &pll,             &divFast,    &hclkMux,     &hclk,       &divTimer,    &w0,
              &timer0Mux,  &timer1Mux,       &divPwm,     &pwmMux,      &divKeyScan, &keyScanMux,  &divSpi0,
              &spi0Mux,    &spi1Mux,         &uart0Mux,   &uart1Mux,    &divI2s,     &i2sMux,      &divAdc,
              &divQdec,    &qdecMux,         &divUsb,     &divSdm,      &divFlash,   &flashMux,    &flash,
              &divPclk,    &pclk,            &slowClk,    &timerHsMux,  &pwmHsMux,   &divFastPer,  &divQdecPclk,
              &wpclk};
    // "WDT" stands between "wpclk" and "wire#fast-per"; the other gates follow the wire.
    blocks.push_back(gates[0].get());
    blocks.push_back(&fastPerWire);
    // Starts at 1 because gate 0 is already placed. The 16 remaining gates, "ASDM" through "ADC",
    // follow the wire.
    for (size_t i = 1; i < gates.size(); i++) blocks.push_back(gates[i].get());
}

void ClockTree::ApplyChipStyle()
{
    Birch::set_link_colours(mux32k, pll, slowClkMux);
    // Indexes gates[0], the "WDT" gate, so the constructor must have filled gates before this
    // runs.
    for (CRectClockBlock* b : std::initializer_list<CRectClockBlock*>{
             gates[0].get(), &divFastPer, &divFlash, &divUsb, &divSdm, &divTimer, &divPwm, &divKeyScan, &divSpi0,
             &divI2s, &divAdc, &hclk})
        b->linkStyle = kCornerLink;
    // Both inputs of these multiplexers use corner links.
    for (CMux* m : {&timerHsMux, &pwmHsMux, &flashMux, &spi0Mux, &spi1Mux, &uart0Mux, &uart1Mux, &i2sMux, &qdecMux})
        m->linkStyles[0] = m->linkStyles[1] = kCornerLink;
    // Only hclkMux's first input, the slow clock, is corner-linked.
    hclkMux.linkStyles[0] = kCornerLink;
    // Only the second input, the 32k wire w0, of these four output multiplexers is corner-linked.
    for (CMux* m : {&timer0Mux, &timer1Mux, &pwmMux, &keyScanMux}) m->linkStyles[1] = kCornerLink;
    const std::pair<CDivider*, const char*> captions[] = {
        {&divQdec, "Qdec-Step"}, {&divQdecPclk, "PCLK-QDEC"}, {&divFastPer, "Fast-Per"}};
    // The PCLK-QDEC caption is also the name that the overclocking warning in the clock-tree check
    // uses.
    for (const auto& [divider, caption] : captions) {
        divider->caption = caption;
        divider->showCaption = true;
    }
    // The flash and fast dividers draw without their frequency.
    divFlash.showFrequency = false;
    divFast.showFrequency = false;
}

ClockTree& cedar_clock()
{
    // Built on the first call and returned on each later one, so every chip shares and changes
    // this one tree.
    static ClockTree tree;
    return tree;
}

}  // namespace Cedar
