/*
 * Builds the Cedar UARTs: the public constructor collects the candidate pins for the UART
 * functions from the model's IO list and passes them to the private constructor, which sets the
 * defaults, DMA requests and clock limit.
 */
#include "cedar_uart.h"

#include "birch_dma.h"
#include "cedar_pin_code_gen.h"
#include "cedar_pin_functions.h"

namespace Cedar {

CCedarUart::CCedarUart(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
                       const char* irqCallbackId)
    : CCedarUart(name,
                 Birch::UartCandidates(cedarPinCodeGen, name, pins, kFnUart0Tx, kFnUart0RxIn, kFnUart0Rts,
                                       kFnUart0CtsIn),
                 clockGateItem, irqCallbackId)
{
}

CCedarUart::CCedarUart(const char* name, const Birch::UartCandidates& p, const char* clockGateItem,
                       const char* irqCallbackId)
    : CUart(name, &cedarPinCodeGen, p.rx, p.tx, p.rts, p.cts, clockGateItem, irqCallbackId)
{
    // The name is read after CUart has stored it, and any name other than "UART0" gets the UART1
    // DMA requests.
    bool first = this->name == "UART0";
    if (first) pinRx = 2, pinTx = 1;
    dmaItems[0] = first ? Birch::kDmaUart0Rx : Birch::kDmaUart1Rx;
    dmaItems[1] = first ? Birch::kDmaUart0Tx : Birch::kDmaUart1Tx;
    SetMaxClock(128000000);
}

void CCedarUart::GenPinMux(std::string& out) { Birch::uart_pin_mux(*this, out, kFnUart0Tx, kFnUart0Rts); }

}  // namespace Cedar
