// Pin-function numbers of the Cedar pin-control block (0 to 159) that the
// emitter and the Cedar peripherals name: output functions select what
// drives a pad, input functions which pad feeds a peripheral input.
#pragma once

namespace Cedar {

enum PinFunction {
    kFnGpio = 0,  // general IO, also used for analog pads
    kFnClockOutput = 1,
    kFnSwdDataOut = 2,
    kFnUart0Tx = 15,   // UART n: Tx 15 + 2n, RTS 16 + 2n
    kFnUart0Rts = 16,
    kFnI2c0Scl = 19,
    kFnI2c0Sda = 20,
    kFnRfTxEnable = 46,
    kFnRfRxEnable = 47,

    // Inputs.
    kFnSwdDataIn = 87,
    kFnSwdClkIn = 88,
    kFnUart0RxIn = 101,  // UART n: RX 101 + 2n, CTS 102 + 2n
    kFnUart0CtsIn = 102,
    kFnI2c0SclIn = 105,
    kFnI2c0SdaIn = 106,
    kFnI2sIn1 = 107,  // I2S inputs: 107 to 109
    kFnKeyScanCol0In = 110,  // column c is 110 + c, c = 0..29
    kFnQdecPhaseAIn = 140,
    kFnQdecPhaseBIn = 141,
    kFnCapture0In = 147,  // capture channel ch is 147 + ch, ch = 0..5
};

// Functions 0 to kPinFunctionCount - 1 exist.
constexpr int kPinFunctionCount = 160;
// IOs 0 to kIoCount - 1 exist.
constexpr int kIoCount = 42;
constexpr int kKeyScanColumns = 30;
constexpr int kCaptureChannels = 6;

}  // namespace Cedar
