/*
 * Builds the single Alder clock tree. The sources, mux, sinks, 24M wire and divider are members,
 * twelve gates are made from a table, and all 21 nodes are listed in blocks in a fixed order.
 * alder_clock creates the tree on its first call and returns the same object afterwards.
 */
#include "alder_clock_tree.h"

namespace Alder {

// wire24m and ble receive the address of divLoopback before divLoopback is constructed, because
// members are built in declaration order and it is declared last.
ClockTree::ClockTree()
    : realtimeRc("Realtime\nRC", 50000, 0, 0),
      realtimeCrystal("Realtime\nCrystal", 32768, 0, 1),
      realtimeMux("Mux", {&realtimeRc, &realtimeCrystal}, 0, 1.5f, 0.5f),
      realtimeClk("Realtime\nCLK", &realtimeMux, 2.5f, 0.8f),
      wire24m("24M", {ImVec2(1.65f, 2), ImVec2(2.8f, 2)}, &divLoopback),
      crystal48m("48M Crystal", 48000000, 0, 2),
      hclk("HCLK (CPU)", &crystal48m, 1.5f, 1.4f),
      ble("BLE", &divLoopback, 2.5f, 1.4f),
      divLoopback("DIV##loopback", &crystal48m, 1.5f, 2, 2, 2, 2, 1, 1, 1)
{
    // Each row gives a gate's label, its input block and its drawing position; only SPI0 and RTC
    // are fed from somewhere other than the 24M wire.
    const struct {
        const char* label;
        ClockBlock* input;
        float x, y;
    } gateRows[] = {
        {"SPI0", &crystal48m, 1.5f, 2.6f}, {"RTC", &realtimeMux, 2.5f, 0.2f}, {"UART0", &wire24m, 4.5f, 0.2f},
        {"UART1", &wire24m, 4.5f, 0.6f},   {"SPI1", &wire24m, 4.5f, 1},       {"I2C0", &wire24m, 4.5f, 1.4f},
        {"I2C1", &wire24m, 4.5f, 1.8f},    {"GPIO", &wire24m, 4.5f, 2.2f},    {"PWM", &wire24m, 4.5f, 2.6f},
        {"TIMER0", &wire24m, 4.5f, 3},     {"TIMER1", &wire24m, 4.5f, 3.4f},  {"TIMER2", &wire24m, 4.5f, 3.8f},
    };
    for (const auto& g : gateRows) gates.push_back(std::make_unique<CClockGate>(g.label, g.input, g.x, g.y));
    // The nine fixed nodes come first, then the gates in table order, making 21 entries to match
    // kClockBlockCount.
    blocks = {&realtimeRc, &realtimeCrystal, &realtimeMux, &realtimeClk, &wire24m,
              &crystal48m, &hclk,            &ble,         &divLoopback};
    for (auto& g : gates) blocks.push_back(g.get());
}

ClockTree& alder_clock()
{
    // A function-local static, built on the first call and then shared by every Alder chip.
    static ClockTree tree;
    return tree;
}

}  // namespace Alder
