// The Birch UARTs: the shared UART with Birch pins, defaults, DMA requests
// and clock limit, routed through the Birch pin-mux emitter.
#pragma once

#include "uart.h"

namespace Birch {

// The four candidate lists of UART n: the pads of the list that the emitter
// finds for its Tx, Rx, RTS and CTS functions, the UART0 ones plus 2n (n from
// the digits of the name).
struct UartCandidates {
    UartCandidates(const CPinCodeGen& gen, const char* name, const std::vector<PinDef*>& pins, int uart0Tx,
                   int uart0Rx, int uart0Rts, int uart0Cts);
    std::vector<PinDef*> tx, rx, rts, cts;
};

class CBirchUart : public CUart {
public:
    // pins: the model's IO list. "UART0" gets Tx on IO1 and Rx on IO2.
    CBirchUart(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
               const char* irqCallbackId);
    void GenPinMux(std::string& out) override;

private:
    CBirchUart(const char* name, const UartCandidates& pins, const char* clockGateItem, const char* irqCallbackId);
};

// The pin mux of a Birch or Cedar UART: its Tx and RTS pads, whose functions
// for UART n are the UART0 ones plus 2n, and its input selection (UART0's
// inputs are detached when it receives nothing).
void uart_pin_mux(const CUart& uart, std::string& out, int uart0TxFunction, int uart0RtsFunction);

}  // namespace Birch
