// The clock tree that all five Birch models share: 67 program-wide nodes in
// the order in which a chip keeps, draws and saves them. Their labels are
// design-file keys.
#pragma once

#include <memory>
#include <vector>

#include "clock_nodes.h"

namespace Birch {

constexpr int kClockBlockCount = 67;

struct ClockTree {
    ClockTree();
    ClockTree(const ClockTree&) = delete;
    ClockTree& operator=(const ClockTree&) = delete;

    // Writes what a Birch chip adds to the shared nodes each time one is
    // built: three node colours, the links drawn with style 2 and the
    // caption of "DIV##qdec".
    void ApplyChipStyle();

    CClockSource realtimeRc, realtimeCrystal;
    CClockSink ble;
    CMux cpu32kMux;
    CClockSink cpu32kSink;
    CMux mux32k;  // "Mux": the 32 kHz source
    CClockSink clk32k;
    CClockSource osc24m;
    CClockSourceMulti rc;
    CMux slowClkMux;
    CPLL pll;
    CDivider divFast;
    CMux hclkMux;
    CClockSink hclk;
    CDivider divTimer;
    CStraightWireBlock w0;
    CMux timer0Mux, timer1Mux, timer2Mux;
    CDivider divPwm;
    CMux pwmMux;
    CDivider divKeyScan;
    CMux keyScanMux;
    CDivider divPdm;
    CDivider divSpi0;
    CMux spi0Mux, spi1Mux, uart0Mux, uart1Mux;
    CDivider divI2s;
    CMux i2sMux;
    CDivider divAdc;
    CMux adcMux, irMux, efuseMux;
    CDivider divQdec;
    CMux qdecMux;
    CDivider divUsb;
    CDivider divFlash;
    CMux flashMux;
    CClockSink flash;
    CDivider divPclk;
    CClockSink pclk;
    CDivider2 divSys32k;
    CMux sys32kMux;
    CClockSink slowClk;
    CStraightWireBlock wpclk;
    CClockGate rtcGate;
    // "WDT" to "I2C1", in list order.
    std::vector<std::unique_ptr<CClockGate>> gates;

    std::vector<ClockBlock*> blocks;  // the 67 nodes in list order
};

// The program-wide tree, built on first use.
ClockTree& birch_clock();

// Link style of the corner links a chip adds.
constexpr int kCornerLink = 2;
// The link colours a Birch or Cedar chip gives the real-time clock selector
// "Mux", the PLL and "SlowClkMux".
void set_link_colours(ClockBlock& mux32k, ClockBlock& pll, ClockBlock& slowClkMux);

// SDK names of the "RC" choices, by index; the node offers five of them.
constexpr int kSlowRcNameCount = 6;
extern const char* const slow_rc_names[kSlowRcNameCount];

}  // namespace Birch
