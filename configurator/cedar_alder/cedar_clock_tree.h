// The clock tree that all four Cedar models share: 61 program-wide nodes in
// the order in which a chip keeps, draws and saves them. Their labels are
// design-file keys.
#pragma once

#include <memory>
#include <vector>

#include "birch_clock_tree.h"
#include "clock_nodes.h"

namespace Cedar {

constexpr int kClockBlockCount = 61;

struct ClockTree {
    ClockTree();
    ClockTree(const ClockTree&) = delete;
    ClockTree& operator=(const ClockTree&) = delete;

    // Writes what a Cedar chip adds to the shared nodes each time one is
    // built: three link colours, the links drawn with style 2, three
    // captions, and two dividers that hide their frequency.
    void ApplyChipStyle();

    CClockSource realtimeRc, realtimeCrystal;
    CClockSink ble;
    CMux mux32k;  // "Mux": the real-time clock
    CClockSink clk32k;
    CClockSource osc24m;
    CClockSourceMulti rc;
    CMux slowClkMux;
    CCedarPLL pll;
    CDivider divFast;
    CMux hclkMux;
    CClockSink hclk;
    CDivider divTimer;
    CStraightWireBlock w0;
    CMux timer0Mux, timer1Mux;
    CDivider divPwm;
    CMux pwmMux;
    CDivider divKeyScan;
    CMux keyScanMux;
    CDivider divSpi0;
    CMux spi0Mux, spi1Mux, uart0Mux, uart1Mux;
    CDivider divI2s;
    CMux i2sMux;
    CDivider divAdc;
    CDivider divQdec;
    CMux qdecMux;
    CDivider divUsb, divSdm;
    CDivider divFlash;
    CMux flashMux;
    CClockSink flash;
    CDivider divPclk;
    CClockSink pclk;
    CClockSink slowClk;
    CMux timerHsMux, pwmHsMux;
    CDivider divFastPer;
    CDivider divQdecPclk;
    CStraightWireBlock wpclk;
    CStraightWireBlock fastPerWire;
    // "WDT" to "ADC", in list order.
    std::vector<std::unique_ptr<CClockGate>> gates;

    std::vector<ClockBlock*> blocks;  // the 61 nodes in list order
};

// The program-wide tree, built on first use.
ClockTree& cedar_clock();

// The 61 nodes in list order.
inline ClockBlock** cedarClockBlocks() { return cedar_clock().blocks.data(); }

// SDK names of the "RC" choices, by index (the node offers five of them):
// the Birch names.
constexpr int kSlowRcNameCount = Birch::kSlowRcNameCount;
inline const char* const* const cedarSlowRcNames = Birch::slow_rc_names;

}  // namespace Cedar
