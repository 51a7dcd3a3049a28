/*
 * Implements the Birch pin emitter. Each Emit_ call returns C text, mostly a comment naming the
 * call, and records register values in the image that birch_pinctrl_image points to. While that
 * pointer is null, only text comes out. Setting a pad mux writes the IO's output selector.
 * Selecting an input writes the function's input selector and then sets the pad mux, so calls that
 * set both make the last pad mux write decide a shared pad. Pin arguments first pass through
 * pin_arg.
 */
#include "birch_pin_code_gen.h"

#include "birch_clock_tree.h"
#include "birch_dma.h"
#include "birch_pin_caps.h"
#include "birch_pin_functions.h"
#include "text_util.h"

namespace Birch {

// One shared constant instance that the Birch peripherals all point to.
const CBirchPinCodeGen birch_pin_code_gen;
PinctrlImage* birch_pinctrl_image = nullptr;

PinctrlImage* CBirchPinCodeGen::WorkImage() const { return birch_pinctrl_image; }
bool CBirchPinCodeGen::Carries(int io, int function) const { return io_supports(io, function); }

// WriteImage, SetImageBits and ClearImageBits all do nothing while no image is set.
void CBirchPinCodeGen::WriteImage(RegField field, uint32_t value) const
{
    if (PinctrlImage* image = WorkImage()) write_field(*image, field, value);
}

void CBirchPinCodeGen::SetImageBits(int word, uint32_t bits) const
{
    if (PinctrlImage* image = WorkImage()) (*image)[word] |= bits;
}

void CBirchPinCodeGen::ClearImageBits(int word, uint32_t bits) const
{
    if (PinctrlImage* image = WorkImage()) (*image)[word] &= ~bits;
}

std::vector<PinDef*> CBirchPinCodeGen::EnumSupportedPins(int function, const std::vector<PinDef*>& pins) const
{
    std::vector<PinDef*> out;
    // A function below 1 matches no pins. Only IO-kind pins whose IO carries the function are
    // returned, in input order.
    if (function < 1) return out;
    for (PinDef* p : pins)
        if (p->kind == kPinIo && Carries(p->io, function)) out.push_back(p);
    return out;
}

void CBirchPinCodeGen::EnumSupportedPins(int function, std::vector<PinDef*>& out,
                                         const std::vector<PinDef*>& pins) const
{
    // Replaces the previous contents of out.
    out = EnumSupportedPins(function, pins);
}

int CBirchPinCodeGen::GetPCLK() const { return birch_clock().pclk.GetFrequency(); }
int CBirchPinCodeGen::GetClk32k() const { return birch_clock().clk32k.GetFrequency(); }
int CBirchPinCodeGen::GetPllClk() const { return birch_clock().pll.GetFrequency(); }

std::string CBirchPinCodeGen::Emit_PINCTRL_SetPadMux(int io, int function) const
{
    io = pin_arg(io);
    // The no-pin byte is shown as kNoPin, and such a call emits only its comment.
    if (io == kNoPinByte) io = kNoPin;
    std::string text = str_format("// PINCTRL_SetPadMux(%d, %d)\n", io, function);
    if (io == kNoPin) return text;
    // An unsupported pair leaves an #error line that stops the generated code from compiling, and
    // the image is left unchanged.
    if (!io_supports(io, function)) return text + "#error not supported param\n";
    WriteImage(out_selector(io), output_index(io, function));
    return text;
}

// An IO at or above kNoPin sets every bit of the input selector field and returns no text. An
// unsupported IO is ignored silently.
std::string CBirchPinCodeGen::SelectInput(int io, int function) const
{
    io = pin_arg(io);
    RegField field = input_selector(function);
    if (io >= kNoPin) {
        SetImageBits(field.word, field.Mask());
        return {};
    }
    if (!io_supports(io, function)) return {};
    WriteImage(field, input_index(io, function));
    return Emit_PINCTRL_SetPadMux(io, function);
}

// The data pad ends on its output function because that SetPadMux comes after the two input
// selections.
std::string CBirchPinCodeGen::Emit_PINCTRL_SelSwIn(int dioIo, int clkIo) const
{
    dioIo = pin_arg(dioIo), clkIo = pin_arg(clkIo);
    std::string text = str_format("// PINCTRL_SelSwIn(%d, %d)\n", dioIo, clkIo);
    text += SelectInput(dioIo, kFnSwdDataIn);
    text += SelectInput(clkIo, kFnSwdClkIn);
    return text + Emit_PINCTRL_SetPadMux(dioIo, kFnSwdDataOut);
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelSpiIn(int port, int clkIo, int csnIo, int holdIo, int wpIo,
                                                    int misoIo, int mosiIo) const
{
    const int ios[6] = {pin_arg(clkIo), pin_arg(csnIo), pin_arg(holdIo), pin_arg(wpIo), pin_arg(misoIo),
                        pin_arg(mosiIo)};
    std::string text = str_format("// PINCTRL_SelSpiIn(%d, %d, %d, %d, %d, %d, %d)\n", port, ios[0], ios[1], ios[2],
                                  ios[3], ios[4], ios[5]);
    static const int inputs[2][6] = {
        {kFnSpi0ClkIn, kFnSpi0CsnIn, kFnSpi0HoldIn, kFnSpi0WpIn, kFnSpi0MisoIn, kFnSpi0MosiIn},
        {kFnSpi1ClkIn, kFnSpi1CsnIn, kFnSpi1HoldIn, kFnSpi1WpIn, kFnSpi1MisoIn, kFnSpi1MosiIn}};
    // Any port other than 0 or 1 yields only the comment.
    if (port != 0 && port != 1) return text;
    for (int i = 0; i < 6; i++) text += SelectInput(ios[i], inputs[port][i]);
    return text;
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelSpiPins(int port, int clkIo, int csnIo, int holdIo, int wpIo,
                                                      int misoIo, int mosiIo) const
{
    const int ios[6] = {pin_arg(clkIo), pin_arg(csnIo), pin_arg(holdIo), pin_arg(wpIo), pin_arg(misoIo),
                        pin_arg(mosiIo)};
    std::string text = str_format("// PINCTRL_SelSpiPins(%d, %d, %d, %d, %d, %d, %d)\n", port, ios[0], ios[1],
                                  ios[2], ios[3], ios[4], ios[5]);
    // The text includes the nested PINCTRL_SelSpiIn comment and its pad mux lines.
    text += Emit_PINCTRL_SelSpiIn(port, ios[0], ios[1], ios[2], ios[3], ios[4], ios[5]);
    static const int outputs[2][6] = {
        {kFnSpi0ClkOut, kFnSpi0CsnOut, kFnSpi0HoldOut, kFnSpi0WpOut, kFnSpi0MisoOut, kFnSpi0MosiOut},
        {kFnSpi1ClkOut, kFnSpi1CsnOut, kFnSpi1HoldOut, kFnSpi1WpOut, kFnSpi1MisoOut, kFnSpi1MosiOut}};
    if (port != 0 && port != 1) return text;
    // The last write of a pad's output selector wins: a connected pin ends
    // on its output function.
    for (int i = 0; i < 6; i++) text += Emit_PINCTRL_SetPadMux(ios[i], outputs[port][i]);
    return text;
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelIrIn(int io) const
{
    io = pin_arg(io);
    return str_format("// PINCTRL_SelIrIn(%d)\n", io) + SelectInput(io, kFnIrIn);
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelI2sIn(int bclkIo, int lrclkIo, int dinIo) const
{
    bclkIo = pin_arg(bclkIo), lrclkIo = pin_arg(lrclkIo), dinIo = pin_arg(dinIo);
    std::string text = str_format("// PINCTRL_SelI2sIn(%d, %d, %d)\n", bclkIo, lrclkIo, dinIo);
    text += SelectInput(bclkIo, kFnI2sBclkIn);
    text += SelectInput(lrclkIo, kFnI2sLrclkIn);
    return text + SelectInput(dinIo, kFnI2sDataIn);
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelUartIn(int port, int rxIo, int ctsIo) const
{
    rxIo = pin_arg(rxIo), ctsIo = pin_arg(ctsIo);
    std::string text = str_format("// PINCTRL_SelUartIn(%d, %d, %d)\n", port, rxIo, ctsIo);
    if (port != 0 && port != 1) return text;
    // Port 1's ids are two above port 0's, so port 1 RX is kFnUart0RxIn + 2.
    text += SelectInput(rxIo, kFnUart0RxIn + 2 * port);
    return text + SelectInput(ctsIo, kFnUart0CtsIn + 2 * port);
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelI2cIn(int port, int sclIo, int sdaIo) const
{
    sclIo = pin_arg(sclIo), sdaIo = pin_arg(sdaIo);
    std::string text = str_format("// PINCTRL_SelI2cIn(%d, %d, %d)\n", port, sclIo, sdaIo);
    if (port == 0 || port == 1) {
        text += SelectInput(sclIo, port == 0 ? kFnI2c0SclIn : kFnI2c1SclIn);
        text += SelectInput(sdaIo, port == 0 ? kFnI2c0SdaIn : kFnI2c1SdaIn);
        text += Emit_PINCTRL_SetPadMux(sclIo, port == 0 ? kFnI2c0Scl : kFnI2c1Scl);
        text += Emit_PINCTRL_SetPadMux(sdaIo, port == 0 ? kFnI2c0Sda : kFnI2c1Sda);
    }
    // I2C pins get pull-ups.
    if (sclIo < kIoCount) text += Emit_PINCTRL_Pull(sclIo, 1);
    if (sdaIo < kIoCount) text += Emit_PINCTRL_Pull(sdaIo, 1);
    return text;
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelPdmIn(int io) const
{
    io = pin_arg(io);
    return str_format("// PINCTRL_SelPdmIn(%d)\n", io) + SelectInput(io, kFnPdmIn);
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelKeyScanColIn(int column, int io) const
{
    io = pin_arg(io);
    std::string text = str_format("// PINCTRL_SelKeyScanColIn(%d, %d)\n", column, io);
    if (column < 0 || column >= kKeyScanColumns) return text + "// Error: ";
    return text + SelectInput(io, kFnKeyScanCol0In + column);
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelPCAPIn(int channel, int io) const
{
    io = pin_arg(io);
    std::string text = str_format("// PINCTRL_SelPCAPIn(%d, %d)\n", channel, io);
    // A channel outside the range yields only the comment.
    if (channel < 0 || channel >= kCaptureChannels) return text;
    return text + SelectInput(io, kFnCapture0In + channel);
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelQDECIn(int phaseAIo, int phaseBIo) const
{
    phaseAIo = pin_arg(phaseAIo), phaseBIo = pin_arg(phaseBIo);
    std::string text = str_format("// PINCTRL_SelQDECIn(%d, %d)\n", phaseAIo, phaseBIo);
    text += SelectInput(phaseAIo, kFnQdecPhaseAIn);
    return text + SelectInput(phaseBIo, kFnQdecPhaseBIn);
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SelUSB(int dpIo, int dmIo) const
{
    dpIo = pin_arg(dpIo), dmIo = pin_arg(dmIo);
    std::string text = str_format("// PINCTRL_SelUSB(%d, %d)\n", dpIo, dmIo);
    // Only IO16 and IO17 carry the USB lines.
    if (dpIo != 16 || dmIo != 17) return text;
    // Sets bits 0x18 of IN_CTRL word 9, then switches both pads to analog.
    SetImageBits(kInCtrl + 9, 0x18);
    return text + Emit_PINCTRL_EnableAnalog(16) + Emit_PINCTRL_EnableAnalog(17);
}

// The pad is set to GPIO with its pull off and its GIO direction set to none.
std::string CBirchPinCodeGen::Emit_PINCTRL_EnableAnalog(int io) const
{
    io = pin_arg(io);
    std::string text;
    append_format_line(text, "// PINCTRL_EnableAnalog(%d);", io);
    // Through the object's own slots: another family's emitter writes its
    // own registers here.
    text += Emit_PINCTRL_SetPadMux(io, kFnGpio);
    text += Emit_PINCTRL_Pull(io, 0);
    return append_format_line(text, "GIO_SetDirection((GIO_Index_t)%d, GIO_DIR_NONE);", io);
}

std::string CBirchPinCodeGen::Emit_PINCTRL_SetDriveStrength(int io, int strength) const
{
    io = pin_arg(io);
    if (io >= kIoCount) return {};
    // IO1's field holds the strength with its lowest bit inverted.
    uint32_t value = (uint32_t)(io == 1 ? strength ^ 1 : strength) & 3;
    // Two bits per IO, 16 IOs per word. For example, IO20 uses word kDrCtrl + 1, bits 8 to 9.
    WriteImage({kDrCtrl + io / 16, 2 * (io % 16), 2}, value);
    return {};
}

// Mode 0 clears the enable bit. Mode 1 sets enable and select, and any other mode sets enable and
// clears select. For example, IO40 uses bit 8 of the second word.
std::string CBirchPinCodeGen::Emit_PINCTRL_Pull(int io, int mode) const
{
    io = pin_arg(io);
    if (io >= kIoCount) return {};
    uint32_t bit = 1u << (io % 32);
    int k = io < 32 ? 0 : 1;
    if (mode == 0) {
        ClearImageBits(kPeCtrl + k, bit);
    } else {
        SetImageBits(kPeCtrl + k, bit);
        if (mode == 1)
            SetImageBits(kPsCtrl + k, bit);
        else
            ClearImageBits(kPsCtrl + k, bit);
    }
    return {};
}

std::string CBirchPinCodeGen::Emit_SYSCTRL_SelectUsedDmaItems(const std::set<int>& items) const
{
    return dma_select_text(items);
}

// The divider keeps its low 10 bits, so divider 4 writes 0x00000c04 and 1024 wraps to 0x00000c00.
// Disabling writes 1.
std::string CBirchPinCodeGen::Emit_SYSCTRL_EnableClockOutput(int enable, int divider) const
{
    std::string text;
    append_format_line(text, "// SYSCTRL_EnableClockOutput(%d, %d)", enable, divider);
    if (enable)
        return append_format_line(text, "io_write(APB_SYSCTRL_BASE + 0x1e0, 0x%08x);",
                                  ((uint32_t)divider & 0x3FF) | 0xC00);
    return append_format_line(text, "io_write(APB_SYSCTRL_BASE + 0x1e0, 1);");
}

// Returns a copy of the fixed set of IO7 to IO12.
std::set<int> CBirchPinCodeGen::GetHighSpeedPins() const
{
    static const std::set<int> pins = {7, 8, 9, 10, 11, 12};
    return pins;
}

}  // namespace Birch
