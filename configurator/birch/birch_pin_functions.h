// Pin-function numbers of the Birch pin-control block (0 to 151): output
// functions select what drives a pad, input functions which pad feeds a
// peripheral input.
#pragma once

namespace Birch {

enum PinFunction {
    kFnGpio = 0,  // general IO, also used for analog pads
    kFnClockOutput = 1,
    kFnSwdDataOut = 2,
    // SPI0 outputs.
    kFnSpi0ClkOut = 3,
    kFnSpi0CsnOut = 4,
    kFnSpi0HoldOut = 5,
    kFnSpi0WpOut = 6,
    kFnSpi0MisoOut = 7,
    kFnSpi0MosiOut = 8,
    // SPI1 outputs.
    kFnSpi1ClkOut = 9,
    kFnSpi1CsnOut = 10,
    kFnSpi1MisoOut = 11,
    kFnSpi1MosiOut = 12,
    kFnSpi1HoldOut = 13,
    kFnSpi1WpOut = 14,
    // UART n: Tx is kFnUart0Tx + 2n, RTS kFnUart0Rts + 2n.
    kFnUart0Tx = 20,
    kFnUart0Rts = 21,
    kFnI2c0Scl = 24,
    kFnI2c0Sda = 25,
    kFnI2c1Scl = 26,
    kFnI2c1Sda = 27,
    kFnRfTxEnable = 54,
    kFnRfRxEnable = 55,

    // Inputs.
    kFnSwdDataIn = 84,
    kFnSwdClkIn = 85,
    kFnSpi0ClkIn = 86,
    kFnSpi0CsnIn = 87,
    kFnSpi0HoldIn = 88,
    kFnSpi0WpIn = 89,
    kFnSpi0MisoIn = 90,
    kFnSpi0MosiIn = 91,
    kFnSpi1ClkIn = 92,
    kFnSpi1CsnIn = 93,
    kFnSpi1MisoIn = 94,
    kFnSpi1MosiIn = 95,
    kFnSpi1HoldIn = 96,
    kFnSpi1WpIn = 97,
    kFnIrIn = 98,
    kFnI2sBclkIn = 99,
    kFnI2sLrclkIn = 100,
    kFnI2sDataIn = 101,
    // UART n: RX is kFnUart0RxIn + 2n, CTS kFnUart0CtsIn + 2n.
    kFnUart0RxIn = 102,
    kFnUart0CtsIn = 103,
    kFnUart1RxIn = 104,
    kFnUart1CtsIn = 105,
    kFnI2c0SclIn = 106,
    kFnI2c0SdaIn = 107,
    kFnI2c1SclIn = 108,
    kFnI2c1SdaIn = 109,
    kFnPdmIn = 110,
    kFnKeyScanCol0In = 111,  // column c is kFnKeyScanCol0In + c, c = 0..19
    kFnQdecPhaseAIn = 134,
    kFnQdecPhaseBIn = 135,
    kFnCapture0In = 141,  // capture channel ch is kFnCapture0In + ch, ch = 0..5
};

// Functions 0 to kPinFunctionCount - 1 exist.
constexpr int kPinFunctionCount = 152;
// IOs 0 to kIoCount - 1 exist.
constexpr int kIoCount = 42;
constexpr int kKeyScanColumns = 20;
constexpr int kCaptureChannels = 6;

}  // namespace Birch
