// The clock tree that all six Alder models share: 21 program-wide nodes in
// the order in which a chip keeps, draws and saves them. Their labels are
// design-file keys.
#pragma once

#include <memory>
#include <vector>

#include "clock_nodes.h"

namespace Alder {

constexpr int kClockBlockCount = 21;

struct ClockTree {
    ClockTree();
    ClockTree(const ClockTree&) = delete;
    ClockTree& operator=(const ClockTree&) = delete;

    CClockSource realtimeRc, realtimeCrystal;
    CMux realtimeMux;  // "Mux": input 0 the RC oscillator, 1 the 32k crystal
    CClockSink realtimeClk;
    CStraightWireBlock wire24m;
    CClockSource crystal48m;
    CClockSink hclk, ble;
    CDivider divLoopback;
    // "SPI0", "RTC", then the ten gates behind "24M", in list order.
    std::vector<std::unique_ptr<CClockGate>> gates;

    std::vector<ClockBlock*> blocks;  // the 21 nodes in list order
};

// The program-wide tree, built on first use.
ClockTree& alder_clock();

}  // namespace Alder
