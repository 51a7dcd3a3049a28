// The Cedar pin-mux emitter. For each pin assignment it writes a comment line
// naming the SDK call it stands for and records that call's effect in the
// pin-control register image of the current chip's "Misc" peripheral, which
// the chip prints after all peripherals. It answers which pads carry a pin
// function and three clock questions of the Cedar tree. The analog-pad,
// clock-output, pull and drive-strength writes are the Birch emitter's:
// the two register blocks agree there.
#pragma once

#include "birch_pin_code_gen.h"

namespace Cedar {

class CCedarPinCodeGen : public Birch::CBirchPinCodeGen {
public:
    int GetPCLK() const override;
    int GetClk32k() const override;
    int GetPllClk() const override;
    std::string Emit_PINCTRL_SetPadMux(int io, int function) const override;
    std::string Emit_PINCTRL_SelSwIn(int dioIo, int clkIo) const override;
    std::string Emit_PINCTRL_SelSpiPins(int port, int clkIo, int csnIo, int holdIo, int wpIo, int misoIo,
                                        int mosiIo) const override;
    std::string Emit_PINCTRL_SelIrIn(int io) const override;
    std::string Emit_PINCTRL_SelI2sIn(int bclkIo, int lrclkIo, int dinIo) const override;
    std::string Emit_PINCTRL_SelUartIn(int port, int rxIo, int ctsIo) const override;
    std::string Emit_PINCTRL_SelI2cIn(int port, int sclIo, int sdaIo) const override;
    std::string Emit_PINCTRL_SelPdmIn(int io) const override;
    std::string Emit_PINCTRL_SelKeyScanColIn(int column, int io) const override;
    std::string Emit_PINCTRL_SelPCAPIn(int channel, int io) const override;
    std::string Emit_PINCTRL_SelQDECIn(int phaseAIo, int phaseBIo) const override;
    std::string Emit_PINCTRL_SelUSB(int dpIo, int dmIo) const override;
    std::string Emit_SYSCTRL_SelectUsedDmaItems(const std::set<int>& items) const override;
    std::set<int> GetHighSpeedPins() const override;

protected:
    Birch::PinctrlImage* WorkImage() const override;
    bool Carries(int io, int function) const override;

private:
    // Points the pad's multiplexer at the function; false, and nothing
    // written, when the pad cannot carry it.
    bool WritePadMux(int io, int function) const;
    // Routes the pad to an input function whose selector is the field of
    // IN_CTRL[inCtrl]: its position among the pads of that function, and
    // the pad switched to the function. A pad of 127 or more sets the whole
    // field ("no pin"); a pad that cannot carry the function changes nothing.
    std::string SelectInput(int io, int function, int inCtrl, int bit, int width = 5) const;
};

// The one emitter object that every Cedar peripheral holds.
extern const CCedarPinCodeGen cedarPinCodeGen;

// The working register image the emitter writes into: that of the "Misc"
// peripheral of the Cedar chip built last; null before the first one.
extern Birch::PinctrlImage* cedarPinctrlImage;

// The pad multiplexer field of an IO in OUT_CTRL; width 0 outside IO0 to IO41.
Birch::RegField pad_mux_field(int io);

}  // namespace Cedar
