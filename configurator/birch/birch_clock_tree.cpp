/*
 * Builds the one Birch clock tree that every Birch chip draws on. The constructor wires each node
 * to its input nodes at fixed diagram positions, then creates nineteen peripheral clock gates on
 * the heap and gathers all nodes into blocks, named members first and gates last. ApplyChipStyle
 * writes link colours, corner-link styles and a caption onto that same shared tree, so whatever
 * one chip's build sets is seen by every chip. birch_clock hands out the single instance, built on
 * its first call, and the SDK names of the slow RC choices sit alongside.
 */
#include "birch_clock_tree.h"

namespace Birch {

// Indexed by the RC choice; the first five names follow the order of the frequencies given to rc
// in the constructor: 8, 16, 24, 32 and 48 MHz.
const char* const slow_rc_names[kSlowRcNameCount] = {"SYSCTRL_SLOW_RC_8M",  "SYSCTRL_SLOW_RC_16M",
                                                     "SYSCTRL_SLOW_RC_24M", "SYSCTRL_SLOW_RC_32M",
                                                     "SYSCTRL_SLOW_RC_48M", "SYSCTRL_SLOW_RC_64M"};

// The three fixed colours are written onto the nodes themselves, so calling this again on the
// shared tree just rewrites the same values.
void set_link_colours(ClockBlock& mux32k, ClockBlock& pll, ClockBlock& slowClkMux)
{
    mux32k.SetColor(0xFFDCB450);
    pll.SetColor(0xFF6464DC);
    slowClkMux.SetColor(0xFF64DC96);
}

ClockTree::ClockTree()
    : realtimeRc("Realtime\nRC", 32768, 0, 0),
      realtimeCrystal("Realtime\nCrystal", 32768, 0, 1),
      ble("BLE", &osc24m, 1.5f, 2.5f),
      cpu32kMux("Mux##cpu32k", {&sys32kMux, &mux32k}, 1, 6, 0),
      cpu32kSink("CPU 32k##sink", &cpu32kMux, 7, 0),
      mux32k("Mux", {&realtimeRc, &realtimeCrystal}, 0, 1.5f, 0.5f),
      clk32k("CLK 32k", &sys32kMux, 5.4f, 0.5f),
      osc24m("24M OSC", 24000000, 0, 1.9f),
      rc({8000000, 16000000, 24000000, 32000000, 48000000}, 2, 0, 1.4f),
      slowClkMux("SlowClkMux", {&rc, &osc24m}, 1, 1.5f, 1.65f),
      pll(&slowClkMux, 70, 2.5f, 1.65f),
      divFast("DIV##Fast", &pll, 3.5f, 1.65f, 3, 1, 15, 1, 1, 1),
      hclkMux("HClkMux", {&slowClkMux, &divFast}, 1, 5, 1.5f),
      hclk("HCLK (CPU)", &hclkMux, 6, 1.5f),
      divTimer("DIV##Timer", &slowClkMux, 7, 1, 4, 1, 15, 1, 1, 1),
      w0("w0", {ImVec2(4.9f, 0.5f), ImVec2(5, 0.8f), ImVec2(6.4f, 0.8f)}, &sys32kMux),
      timer0Mux("Mux##timer0", {&divTimer, &w0}, 0, 8.5f, 0.5f),
      timer1Mux("Mux##timer1", {&divTimer, &w0}, 0, 8.5f, 1.5f),
      timer2Mux("Mux##timer2", {&divTimer, &w0}, 0, 8.5f, 2.5f),
      divPwm("DIV##pwm", &slowClkMux, 7, 3.35f, 1, 1, 15, 1, 1, 1),
      pwmMux("Mux##pwm", {&divPwm, &w0}, 0, 8.5f, 3.5f),
      divKeyScan("DIV##keyscan", &slowClkMux, 7, 4.35f, 1, 1, 15, 1, 1, 1),
      keyScanMux("Mux##keyscan", {&divKeyScan, &w0}, 0, 8.5f, 4.5f),
      divPdm("DIV##pdm", &slowClkMux, 7, 11.5f, 8, 1, 63, 1, 1, 1),
      divSpi0("DIV##spi0", &pll, 7, 6.65f, 6, 1, 15, 1, 1, 1),
      spi0Mux("Mux##spi0", {&slowClkMux, &divSpi0}, 0, 8.5f, 6.5f),
      spi1Mux("Mux##spi1", {&slowClkMux, &hclkMux}, 0, 8.5f, 7.5f),
      uart0Mux("Mux##uart0", {&slowClkMux, &hclkMux}, 0, 8.5f, 8.5f),
      uart1Mux("Mux##uart1", {&slowClkMux, &hclkMux}, 0, 8.5f, 9.5f),
      divI2s("DIV##i2s", &pll, 7, 5.65f, 5, 1, 15, 1, 1, 1),
      i2sMux("Mux##i2s", {&slowClkMux, &divI2s}, 0, 8.5f, 5.5f),
      divAdc("DIV##adc", &slowClkMux, 7, 12.8f, 6, 1, 63, 1, 1, 1),
      adcMux("Mux##adc", {&slowClkMux, &divAdc}, 1, 8.5f, 12.5f),
      irMux("Mux##ir", {&slowClkMux, &divAdc}, 0, 8.5f, 13.5f),
      efuseMux("Mux##efuse", {&slowClkMux, &divAdc}, 0, 8.5f, 14.5f),
      divQdec("DIV##qdec", &qdecMux, 8.5f, 11, 2, 1, 1023, 1, 1, 1),
      qdecMux("Mux##qdec", {&slowClkMux, &hclkMux}, 0, 7, 10.5f),
      divUsb("DIV##usb", &pll, 3.5f, -0.3f, 8, 1, 15, 1, 1, 1),
      divFlash("DIV##flash", &pll, 3.5f, 2.65f, 2, 1, 15, 1, 1, 1),
      flashMux("Mux##flash", {&slowClkMux, &divFlash}, 1, 4.4f, 2.5f),
      flash("Flash", &flashMux, 5, 2.5f),
      divPclk("DIV##pclk", &hclkMux, 7, 2.95f, 1, 1, 15, 1, 1, 1),
      pclk("PCLK", &divPclk, 8, 2.95f),
      divSys32k("DIV##sys32k", &slowClkMux, 3.5f, 0.35f, 750, 1, 4095, 1, 1, 1, true),
      sys32kMux("Mux##sys32k", {&divSys32k, &mux32k}, 0, 4.55f, 0.5f),
      slowClk("Slow CLK", &slowClkMux, 2.5f, 2.1f),
      wpclk("wpclk", {ImVec2(8.25f, 2.95f), ImVec2(9.5f, 2.95f)}, &divPclk),
      rtcGate("RTC", &mux32k, 2.3f, -0.3f)
{
    // divSys32k is the only node whose box width is set here.
    divSys32k.boxWidth = 0.8f;
    // Table of the peripheral gates, giving the label, the input node and the diagram position;
    // I2C0 and I2C1 both hang off the wpclk wire that leaves the PCLK divider.
    const struct {
        const char* label;
        ClockBlock* input;
        float x, y;
    } heapGates[] = {
        {"WDT", &sys32kMux, 6, -0.7f},     {"USB", &divUsb, 4.5f, -0.3f},
        {"TIMER0", &timer0Mux, 9.5f, 0.5f}, {"TIMER1", &timer1Mux, 9.5f, 1.5f},
        {"TIMER2", &timer2Mux, 9.5f, 2.5f}, {"PWM", &pwmMux, 9.5f, 3.5f},
        {"KeyScan", &keyScanMux, 9.5f, 4.5f}, {"I2S", &i2sMux, 9.5f, 5.5f},
        {"SPI0", &spi0Mux, 9.5f, 6.5f},     {"SPI1", &spi1Mux, 9.5f, 7.5f},
        {"UART0", &uart0Mux, 9.5f, 8.5f},   {"UART1", &uart1Mux, 9.5f, 9.5f},
        {"QDEC", &qdecMux, 9.5f, 10.5f},    {"PDM", &divPdm, 9.5f, 11.5f},
        {"ADC", &adcMux, 9.5f, 12.5f},      {"IR", &irMux, 9.5f, 13.5f},
        {"EFUSE", &efuseMux, 9.5f, 14.5f},  {"I2C0", &wpclk, 11, 2.65f},
        {"I2C1", &wpclk, 11, 3.25f},
    };
    // gates owns each gate through a unique_ptr, so a gate's address stays fixed as the vector
    // grows, and the raw pointers copied into blocks below stay valid.
    for (const auto& g : heapGates) gates.push_back(std::make_unique<CClockGate>(g.label, g.input, g.x, g.y));
    // Forty-eight named members; with the nineteen gates appended below, blocks holds 48 + 19 = 67
    // entries, the number in kClockBlockCount, so adding or dropping a node here or in heapGates
    // means changing that count too.
    blocks = {&realtimeRc, &realtimeCrystal, &ble,       &cpu32kMux, &cpu32kSink, &mux32k,     &clk32k,
              &osc24m,     &rc,              &slowClkMux, &pll,      &divFast,    &hclkMux,    &hclk,
              &divTimer,   &w0,              &timer0Mux, &timer1Mux, &timer2Mux,  &divPwm,     &pwmMux,
              &divKeyScan, &keyScanMux,      &divPdm,    &divSpi0,   &spi0Mux,    &spi1Mux,    &uart0Mux,
              &uart1Mux,   &divI2s,          &i2sMux,    &divAdc,    &adcMux,     &irMux,      &efuseMux,
              &divQdec,    &qdecMux,         &divUsb,    &divFlash,  &flashMux,   &flash,      &divPclk,
              &pclk,       &divSys32k,       &sys32kMux, &slowClk,   &wpclk,      &rtcGate};
    for (auto& g : gates) blocks.push_back(g.get());
}

void ClockTree::ApplyChipStyle()
{
    set_link_colours(mux32k, pll, slowClkMux);
    // These dividers and the RTC gate draw their input link in the corner style.
    for (CRectClockBlock* b : std::initializer_list<CRectClockBlock*>{
             &rtcGate, &divPclk, &divFlash, &divUsb, &divTimer, &divPwm, &divKeyScan, &divPdm, &divSpi0, &divI2s,
             &divAdc})
        b->linkStyle = kCornerLink;
    // These muxes get the corner style in linkStyles slot 1, the next group in slot 0 and the last
    // group in both slots; any slot not named keeps whatever style it had.
    for (CMux* m : {&cpu32kMux, &sys32kMux, &timer0Mux, &timer1Mux, &timer2Mux, &pwmMux, &keyScanMux})
        m->linkStyles[1] = kCornerLink;
    for (CMux* m : {&flashMux, &hclkMux, &adcMux, &efuseMux, &irMux}) m->linkStyles[0] = kCornerLink;
    for (CMux* m : {&spi0Mux, &spi1Mux, &uart0Mux, &uart1Mux, &i2sMux, &qdecMux})
        m->linkStyles[0] = m->linkStyles[1] = kCornerLink;
    // The QDEC divider is given a visible caption.
    divQdec.caption = "QDEC DIV";
    divQdec.showCaption = true;
}

ClockTree& birch_clock()
{
    // A function-local static is built on the first call (once, even with concurrent callers, by
    // C++11 rules) and lives until program exit; every caller gets the same tree, so node settings
    // made through one chip are seen by all.
    static ClockTree tree;
    return tree;
}

}  // namespace Birch
