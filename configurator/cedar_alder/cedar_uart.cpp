#include "cedar_uart.h"

#include "birch_dma.h"
#include "birch_uart.h"
#include "cedar_pin_code_gen.h"
#include "cedar_pin_functions.h"
#include "text_util.h"

namespace Cedar {

// The four candidate lists of UART n, from the pads that carry its functions.
struct CCedarUart::Candidates {
    Candidates(const char* name, const std::vector<PinDef*>& pins)
    {
        int n = parse_digit_run(name ? name : "");
        cts = cedarPinCodeGen.EnumSupportedPins(kFnUart0CtsIn + 2 * n, pins);
        rts = cedarPinCodeGen.EnumSupportedPins(kFnUart0Rts + 2 * n, pins);
        rx = cedarPinCodeGen.EnumSupportedPins(kFnUart0RxIn + 2 * n, pins);
        tx = cedarPinCodeGen.EnumSupportedPins(kFnUart0Tx + 2 * n, pins);
    }
    std::vector<PinDef*> tx, rx, rts, cts;
};

CCedarUart::CCedarUart(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
                       const char* irqCallbackId)
    : CCedarUart(name, Candidates(name, pins), clockGateItem, irqCallbackId)
{
}

CCedarUart::CCedarUart(const char* name, const Candidates& p, const char* clockGateItem, const char* irqCallbackId)
    : CUart(name, &cedarPinCodeGen, p.rx, p.tx, p.rts, p.cts, clockGateItem, irqCallbackId)
{
    bool first = this->name == "UART0";
    if (first) pinRx = 2, pinTx = 1;
    dmaItems[0] = first ? Birch::kDmaUart0Rx : Birch::kDmaUart1Rx;
    dmaItems[1] = first ? Birch::kDmaUart0Tx : Birch::kDmaUart1Tx;
    SetMaxClock(128000000);
}

void CCedarUart::GenPinMux(std::string& out) { Birch::uart_pin_mux(*this, out, kFnUart0Tx, kFnUart0Rts); }

}  // namespace Cedar
