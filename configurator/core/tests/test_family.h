// A small chip family for tests: it stands in for the real families and is
// registered with the chip factory for the Birch and Cedar models (the Alder
// models stay unregistered). Programs and tests that use it call
// register_test_family() themselves; the real families must not be linked
// beside it, since both register the same models.
#pragma once

#include "chip.h"
#include "clock_nodes.h"
#include "i2c.h"
#include "pin_code_gen.h"
#include "uart.h"

namespace TestFamily {

struct PinGen : CPinCodeGen {
    std::string Emit_PINCTRL_SetPadMux(int io, int function) const override;
    std::string Emit_PINCTRL_SelUartIn(int port, int rxIo, int ctsIo) const override;
    std::string Emit_PINCTRL_SelI2cIn(int port, int sclIo, int sdaIo) const override;
};

struct Uart : CUart {
    using CUart::CUart;
    void GenPinMux(std::string& out) override;
};

// The family's program-wide objects.
struct Objects {
    Objects();
    std::vector<PinDef> pins;
    std::vector<PinDef*> pads;
    Uart uart0, uart1;
    CI2C i2c0;
    CSimplePeripheral efuse, gpio0;
    CClockSource osc;
    CClockSourceMulti rc;
    CMux sysMux;
    CPLL pll;
    CDivider hclk;
    CDivider2 pclk;
    CClockGate gUart0, gUart1, gI2c0, gEfuse;
    CStraightWireBlock wire;
    CClockSink sink;
    std::vector<CPeripheral*> peripherals;
    std::vector<ClockBlock*> blocks;
};
Objects& objects();

class Chip : public CChip {
public:
    explicit Chip(int modelIndex);
    std::string GenClockGates() override;
    std::string GenPllAndHclk() override;
    std::string GenDmaSelect(const std::set<int>& items) override;
    bool CheckClockTree() override;
};

// Registers Chip for every Birch and Cedar model.
void register_test_family();

}  // namespace TestFamily
