// The Birch UARTs: the shared UART with Birch pins, defaults, DMA requests
// and clock limit, routed through the Birch pin-mux emitter.
#pragma once

#include "uart.h"

namespace Birch {

class CBirchUart : public CUart {
public:
    // pins: the model's IO list. "UART0" gets Tx on IO1 and Rx on IO2.
    CBirchUart(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
               const char* irqCallbackId);
    void GenPinMux(std::string& out) override;

private:
    struct Candidates;
    CBirchUart(const char* name, const Candidates& pins, const char* clockGateItem, const char* irqCallbackId);
};

}  // namespace Birch
