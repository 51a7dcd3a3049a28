// The Cedar UARTs ("UART0", "UART1"): the shared UART with Cedar candidate
// pins, defaults, DMA requests and clock limit, routed through the Cedar
// pin-mux emitter.
#pragma once

#include "birch_uart.h"

namespace Cedar {

class CCedarUart : public CUart {
public:
    // pins: the model's IO list. "UART0" gets Tx on IO1 and Rx on IO2.
    CCedarUart(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
               const char* irqCallbackId);
    void GenPinMux(std::string& out) override;

private:
    CCedarUart(const char* name, const Birch::UartCandidates& pins, const char* clockGateItem,
               const char* irqCallbackId);
};

}  // namespace Cedar
