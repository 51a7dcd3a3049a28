/*
 * Each Emit_ method writes a comment line echoing the SDK call with its resolved pads, then
 * records the call's effect in the image that WorkImage returns. Inputs go through SelectInput,
 * which writes an IN_CTRL selector field and switches the pad to the input function. Outputs go
 * through WritePadMux and the OUT_CTRL field from pad_mux_field. A pad multiplexer keeps its last
 * write, so methods that also need an output function write it after the inputs.
 */
#include "cedar_pin_code_gen.h"

#include "cedar_clock_tree.h"
#include "cedar_dma.h"
#include "cedar_pin_caps.h"
#include "cedar_pin_functions.h"
#include "text_util.h"

namespace Cedar {

using Birch::kInCtrl;
using Birch::kNoPinByte;
using Birch::pin_arg;
using Birch::RegField;

const CCedarPinCodeGen cedarPinCodeGen;
Birch::PinctrlImage* cedarPinctrlImage = nullptr;

RegField pad_mux_field(int io)
{
    if (io < 0 || io >= kIoCount) return {Birch::kOutCtrl, 0, 0};
    // Four 7-bit fields per word: IO5 is word 1, bit 7; IO22 is word 5, bit 14, below IO23's 6-bit
    // field at bit 21.
    if (io <= 22) return {io / 4, 7 * (io % 4), 7};
    if (io == 23) return {5, 21, 6};
    // IO24 to IO27 get 6-bit fields of word 6: (6*24+112)%32 = 0, so IO24 sits at bit 0 and IO27
    // at bit 18, below IO28 at bit 24.
    if (io <= 27) return {6, (6 * io + 112) % 32, 6};
    if (io <= 29) return {6, io == 28 ? 24 : 28, 4};
    if (io <= 32) return {7, 6 * (io - 30), 6};
    if (io <= 35) return {7, 18 + 4 * (io - 33), 4};
    // IO36 to IO41 get 2-bit fields of word 8, with IO36 at bit 0 and IO41 at bit 10.
    return {8, 2 * io - 72, 2};
}

Birch::PinctrlImage* CCedarPinCodeGen::WorkImage() const { return cedarPinctrlImage; }
bool CCedarPinCodeGen::Carries(int io, int function) const { return io_supports(io, function); }

bool CCedarPinCodeGen::WritePadMux(int io, int function) const
{
    int index = pad_index(io, function);
    if (index < 0) return false;
    WriteImage(pad_mux_field(io), (uint32_t)index);
    return true;
}

std::string CCedarPinCodeGen::SelectInput(int io, int function, int inCtrl, int bit, int width) const
{
    io = pin_arg(io);
    RegField field{kInCtrl + inCtrl, bit, width};
    if (io >= kNoPin) {
        SetImageBits(field.word, field.Mask());
        return {};
    }
    int index = input_index(io, function);
    if (index < 0) return {};
    WriteImage(field, (uint32_t)index);
    // The pad ends on the input function; callers that need an output function on the same pad
    // write it afterwards.
    return Emit_PINCTRL_SetPadMux(io, function);
}

int CCedarPinCodeGen::GetPCLK() const { return cedar_clock().pclk.GetFrequency(); }
int CCedarPinCodeGen::GetClk32k() const { return cedar_clock().clk32k.GetFrequency(); }
int CCedarPinCodeGen::GetPllClk() const { return cedar_clock().pll.GetFrequency(); }

std::string CCedarPinCodeGen::Emit_PINCTRL_SetPadMux(int io, int function) const
{
    io = pin_arg(io);
    // Both no-pin forms print as kNoPin and leave the image alone, so the result is just the
    // comment line.
    if (io == kNoPinByte) io = kNoPin;
    std::string text = str_format("// PINCTRL_SetPadMux(%d, %d)\n", io, function);
    if (io == kNoPin || WritePadMux(io, function)) return text;
    // The comment line stays, and the #error line stops the generated code from compiling when the
    // pad cannot carry the function.
    return text + "#error not supported param\n";
}

std::string CCedarPinCodeGen::Emit_PINCTRL_SelSwIn(int dioIo, int clkIo) const
{
    dioIo = pin_arg(dioIo), clkIo = pin_arg(clkIo);
    std::string text = str_format("// PINCTRL_SelSwIn(%d, %d)\n", dioIo, clkIo);
    // The SWD inputs use 1-bit selectors of IN_CTRL[0], at bits 0 and 5.
    text += SelectInput(dioIo, kFnSwdDataIn, 0, 0, 1);
    text += SelectInput(clkIo, kFnSwdClkIn, 0, 5, 1);
    // This is written last so the data pad ends on the data-output function; the clock pad stays
    // an input.
    return text + Emit_PINCTRL_SetPadMux(dioIo, kFnSwdDataOut);
}

std::string CCedarPinCodeGen::Emit_PINCTRL_SelSpiPins(int port, int clkIo, int csnIo, int holdIo, int wpIo,
                                                      int misoIo, int mosiIo) const
{
    const int ios[6] = {pin_arg(clkIo), pin_arg(csnIo), pin_arg(holdIo), pin_arg(wpIo), pin_arg(misoIo),
                        pin_arg(mosiIo)};
    std::string text;
    for (const char* call : {"PINCTRL_SelSpiPins", "PINCTRL_SelSpiIn"})
        text += str_format("// %s(%d, %d, %d, %d, %d, %d, %d)\n", call, port, ios[0], ios[1], ios[2], ios[3],
                           ios[4], ios[5]);
    // Any other port gets only the two echoed call lines.
    if (port != 0 && port != 1) return text;
    // Per pin: input function, IN_CTRL register and bit, pad function.
    static const struct {
        int input, inCtrl, bit, pad;
    } routes[2][6] = {
        {{89, 0, 10, 3}, {90, 0, 15, 4}, {91, 0, 20, 5}, {92, 1, 0, 6}, {93, 1, 5, 7}, {94, 1, 10, 8}},
        {{95, 1, 15, 9}, {96, 1, 20, 10}, {99, 2, 10, 13}, {100, 2, 15, 14}, {97, 2, 0, 11}, {98, 2, 5, 12}},
    };
    // For example, port 0's CLK pin selects input 89 in IN_CTRL[0] bits 10 to 14 and ends on pad
    // function 3. Port 1's Hold pin uses input 99 at IN_CTRL[2] bit 10 and pad function 13.
    for (int i = 0; i < 6; i++) {
        const auto& r = routes[port][i];
        text += SelectInput(ios[i], r.input, r.inCtrl, r.bit);
    }
    // The last write of a pad's multiplexer wins: a connected pin ends on
    // its output function.
    for (int i = 0; i < 6; i++) text += Emit_PINCTRL_SetPadMux(ios[i], routes[port][i].pad);
    return text;
}

// The Cedar chips have no infrared or PDM input: the base class says so.
std::string CCedarPinCodeGen::Emit_PINCTRL_SelIrIn(int io) const { return CPinCodeGen::Emit_PINCTRL_SelIrIn(io); }
std::string CCedarPinCodeGen::Emit_PINCTRL_SelPdmIn(int io) const { return CPinCodeGen::Emit_PINCTRL_SelPdmIn(io); }

std::string CCedarPinCodeGen::Emit_PINCTRL_SelI2sIn(int bclkIo, int lrclkIo, int dinIo) const
{
    bclkIo = pin_arg(bclkIo), lrclkIo = pin_arg(lrclkIo), dinIo = pin_arg(dinIo);
    std::string text = str_format("// PINCTRL_SelI2sIn(%d, %d, %d)\n", bclkIo, lrclkIo, dinIo);
    // Inputs 107 to 109 fill three 5-bit fields of IN_CTRL[3], at bits 0, 5 and 10.
    text += SelectInput(bclkIo, kFnI2sIn1, 3, 0);
    text += SelectInput(lrclkIo, kFnI2sIn1 + 1, 3, 5);
    return text + SelectInput(dinIo, kFnI2sIn1 + 2, 3, 10);
}

std::string CCedarPinCodeGen::Emit_PINCTRL_SelUartIn(int port, int rxIo, int ctsIo) const
{
    rxIo = pin_arg(rxIo), ctsIo = pin_arg(ctsIo);
    std::string text = str_format("// PINCTRL_SelUartIn(%d, %d, %d)\n", port, rxIo, ctsIo);
    // UART0 continues IN_CTRL[3] at bits 15 and 20. UART1 uses functions 103 and 104 at bits 0 and
    // 5 of IN_CTRL[4]. Any other port gets only the comment line.
    if (port == 0) {
        text += SelectInput(rxIo, kFnUart0RxIn, 3, 15);
        text += SelectInput(ctsIo, kFnUart0CtsIn, 3, 20);
    } else if (port == 1) {
        text += SelectInput(rxIo, kFnUart0RxIn + 2, 4, 0);
        text += SelectInput(ctsIo, kFnUart0CtsIn + 2, 4, 5);
    }
    return text;
}

std::string CCedarPinCodeGen::Emit_PINCTRL_SelI2cIn(int port, int sclIo, int sdaIo) const
{
    sclIo = pin_arg(sclIo), sdaIo = pin_arg(sdaIo);
    std::string text = str_format("// PINCTRL_SelI2cIn(%d, %d, %d)\n", port, sclIo, sdaIo);
    if (port == 0) {
        text += SelectInput(sclIo, kFnI2c0SclIn, 4, 10);
        text += SelectInput(sdaIo, kFnI2c0SdaIn, 4, 15);
        // These come after the input selectors, so both pads end on their output functions.
        text += Emit_PINCTRL_SetPadMux(sclIo, kFnI2c0Scl);
        text += Emit_PINCTRL_SetPadMux(sdaIo, kFnI2c0Sda);
    }
    // I2C pins get pull-ups, whatever the port.
    if (sclIo < kIoCount) text += Emit_PINCTRL_Pull(sclIo, 1);
    if (sdaIo < kIoCount) text += Emit_PINCTRL_Pull(sdaIo, 1);
    return text;
}

std::string CCedarPinCodeGen::Emit_PINCTRL_SelKeyScanColIn(int column, int io) const
{
    io = pin_arg(io);
    std::string text = str_format("// PINCTRL_SelKeyScanColIn(%d, %d)\n", column, io);
    // An out-of-range column writes nothing to the image.
    if (column < 0 || column >= kKeyScanColumns) return text + "// Error: ";
    int function = kFnKeyScanCol0In + column;
    // Columns 0 to 14 use 2-bit fields of IN_CTRL[5], with column 14 at bit 28. Columns 15 to 21
    // continue in IN_CTRL[6] from bit 0, with column 21 at bit 12.
    if (column <= 14) return text + SelectInput(io, function, 5, 2 * column, 2);
    if (column <= 21) return text + SelectInput(io, function, 6, 2 * column - 30, 2);
    // Columns 22 to 27 switch to 3-bit fields of IN_CTRL[6] from bit 14, with column 27 at bit 29.
    // Columns 28 and 29 use IN_CTRL[7] at bits 0 and 3.
    if (column <= 27) return text + SelectInput(io, function, 6, 3 * column - 52, 3);
    return text + SelectInput(io, function, 7, 3 * (column - 28), 3);
}

std::string CCedarPinCodeGen::Emit_PINCTRL_SelPCAPIn(int channel, int io) const
{
    io = pin_arg(io);
    std::string text = str_format("// PINCTRL_SelPCAPIn(%d, %d)\n", channel, io);
    if (channel < 0 || channel >= kCaptureChannels) return text;
    // Channel n is function 147 + n, in a 5-bit field of IN_CTRL[10] at bit 5n; channel 5 sits at
    // bit 25.
    return text + SelectInput(io, kFnCapture0In + channel, 10, 5 * channel);
}

std::string CCedarPinCodeGen::Emit_PINCTRL_SelQDECIn(int phaseAIo, int phaseBIo) const
{
    phaseAIo = pin_arg(phaseAIo), phaseBIo = pin_arg(phaseBIo);
    std::string text = str_format("// PINCTRL_SelQDECIn(%d, %d)\n", phaseAIo, phaseBIo);
    text += SelectInput(phaseAIo, kFnQdecPhaseAIn, 9, 5);
    return text + SelectInput(phaseBIo, kFnQdecPhaseBIn, 9, 10);
}

std::string CCedarPinCodeGen::Emit_PINCTRL_SelUSB(int dpIo, int dmIo) const
{
    dpIo = pin_arg(dpIo), dmIo = pin_arg(dmIo);
    std::string text = str_format("// PINCTRL_SelUSB(%d, %d)\n", dpIo, dmIo);
    // Only IO16 and IO17 carry the USB lines.
    if (dpIo != 16 || dmIo != 17) return text;
    // Both pads are made analog; no multiplexer or input selector is written.
    return text + Emit_PINCTRL_EnableAnalog(16) + Emit_PINCTRL_EnableAnalog(17);
}

std::string CCedarPinCodeGen::Emit_SYSCTRL_SelectUsedDmaItems(const std::set<int>& items) const
{
    return dma_select_text(items);
}

std::set<int> CCedarPinCodeGen::GetHighSpeedPins() const { return {}; }

}  // namespace Cedar
