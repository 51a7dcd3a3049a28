// The per-family pin-mux emitter: which pads carry a pin function, what code
// routes a signal, and three clocks of the family's tree. The base class
// reports every operation as not implemented and returns a neutral value.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "records.h"

class CPinCodeGen {
public:
    virtual ~CPinCodeGen() = default;

    virtual std::vector<PinDef*> EnumSupportedPins(int function, const std::vector<PinDef*>& pins) const;
    virtual void EnumSupportedPins(int function, std::vector<PinDef*>& out, const std::vector<PinDef*>& pins) const;
    virtual int GetPCLK() const;
    virtual int GetClk32k() const;
    virtual int GetPllClk() const;
    virtual std::string Emit_PINCTRL_SetPadMux(int io, int function) const;
    virtual std::string Emit_PINCTRL_SelSwIn(int dioIo, int clkIo) const;
    virtual std::string Emit_PINCTRL_SelSpiPins(int port, int clkIo, int csnIo, int holdIo, int wpIo, int misoIo,
                                                int mosiIo) const;
    virtual std::string Emit_PINCTRL_SelIrIn(int io) const;
    virtual std::string Emit_PINCTRL_SelI2sIn(int bclkIo, int lrclkIo, int dinIo) const;
    virtual std::string Emit_PINCTRL_SelUartIn(int port, int rxIo, int ctsIo) const;
    virtual std::string Emit_PINCTRL_SelI2cIn(int port, int sclIo, int sdaIo) const;
    virtual std::string Emit_PINCTRL_SelPdmIn(int io) const;
    virtual std::string Emit_PINCTRL_SelKeyScanColIn(int column, int io) const;
    virtual std::string Emit_PINCTRL_SelPCAPIn(int channel, int io) const;
    virtual std::string Emit_PINCTRL_SelQDECIn(int phaseAIo, int phaseBIo) const;
    virtual std::string Emit_PINCTRL_SelUSB(int dpIo, int dmIo) const;
    virtual std::string Emit_PINCTRL_EnableAnalog(int io) const;
    virtual std::string Emit_PINCTRL_SetDriveStrength(int io, int strength) const;
    virtual std::string Emit_PINCTRL_Pull(int io, int mode) const;
    virtual std::string Emit_SYSCTRL_SelectUsedDmaItems(const std::set<int>& items) const;
    virtual std::string Emit_SYSCTRL_EnableClockOutput(int enable, int divider) const;
    virtual std::set<int> GetHighSpeedPins() const;
};

// IO number that stands for "no pin"; emitters treat 255 the same way.
constexpr int kNoPin = 127;

// The emitter of families that route pins with their own fixed texts.
extern const CPinCodeGen base_pin_code_gen;
