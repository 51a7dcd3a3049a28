// The Birch pin-mux emitter. It answers which pads carry a pin function, and
// for each pin assignment it writes a comment line naming the SDK call it
// stands for and records that call's effect in the pin-control register
// image of the current chip's "Misc" peripheral, which the chip prints after
// all peripherals. It also answers three clock questions of the Birch tree
// and writes the DMA and clock-output register lines.
#pragma once

#include "birch_pinctrl_image.h"
#include "pin_code_gen.h"

namespace Birch {

class CBirchPinCodeGen : public CPinCodeGen {
public:
    std::vector<PinDef*> EnumSupportedPins(int function, const std::vector<PinDef*>& pins) const override;
    void EnumSupportedPins(int function, std::vector<PinDef*>& out, const std::vector<PinDef*>& pins) const override;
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
    std::string Emit_PINCTRL_EnableAnalog(int io) const override;
    std::string Emit_PINCTRL_SetDriveStrength(int io, int strength) const override;
    std::string Emit_PINCTRL_Pull(int io, int mode) const override;
    std::string Emit_SYSCTRL_SelectUsedDmaItems(const std::set<int>& items) const override;
    std::string Emit_SYSCTRL_EnableClockOutput(int enable, int divider) const override;
    std::set<int> GetHighSpeedPins() const override;

    // Routes the pad to an input function: its input selector gets the pad's
    // position among the pads of that function, and the pad is switched to
    // the function. A pad of 127 or more sets the selector to "no pin"; a pad
    // that cannot carry the function changes nothing.
    std::string SelectInput(int io, int function) const;
    // The SPI input routing of port 0 or 1, in the order CLK, CSn, Hold, WP,
    // MISO, MOSI.
    std::string Emit_PINCTRL_SelSpiIn(int port, int clkIo, int csnIo, int holdIo, int wpIo, int misoIo,
                                      int mosiIo) const;

protected:
    // The register image the writes go to (birch_pinctrl_image); a family
    // whose emitter derives from this one supplies its own.
    virtual PinctrlImage* WorkImage() const;
    // Whether the IO can carry the pin function: the Birch capability table
    // here, a family's own in an emitter that derives from this one.
    virtual bool Carries(int io, int function) const;
    // Writes to the work image; nothing without one.
    void WriteImage(RegField field, uint32_t value) const;
    void SetImageBits(int word, uint32_t bits) const;
    void ClearImageBits(int word, uint32_t bits) const;
};

// The one emitter object that every Birch peripheral holds.
extern const CBirchPinCodeGen birch_pin_code_gen;

// The working register image the emitter writes into: that of the "Misc"
// peripheral of the Birch chip built last; null before the first one.
extern PinctrlImage* birch_pinctrl_image;

// IO arguments: 127 and 255 stand for "no pin"; a negative IO arrives as the
// byte 255 would. IOs 0 to 41 exist; anything else carries no function.
constexpr int kNoPinByte = 255;

// A pin as the emitter receives it: negative numbers are the byte 255 (no
// pin); numbers above 255 are kept, so that they name no pad instead of
// wrapping onto one.
constexpr int pin_arg(int io) { return io < 0 ? kNoPinByte : io; }

}  // namespace Birch
