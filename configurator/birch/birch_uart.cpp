#include "birch_uart.h"

#include "birch_dma.h"
#include "birch_pin_code_gen.h"
#include "birch_pin_functions.h"
#include "text_util.h"

namespace Birch {

// The four candidate lists of UART n, from the pads that carry its functions.
struct CBirchUart::Candidates {
    Candidates(const char* name, const std::vector<PinDef*>& pins)
    {
        int n = parse_digit_run(name ? name : "");
        tx = birch_pin_code_gen.EnumSupportedPins(kFnUart0Tx + 2 * n, pins);
        rx = birch_pin_code_gen.EnumSupportedPins(kFnUart0RxIn + 2 * n, pins);
        rts = birch_pin_code_gen.EnumSupportedPins(kFnUart0Rts + 2 * n, pins);
        cts = birch_pin_code_gen.EnumSupportedPins(kFnUart0CtsIn + 2 * n, pins);
    }
    std::vector<PinDef*> tx, rx, rts, cts;
};

CBirchUart::CBirchUart(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
                       const char* irqCallbackId)
    : CBirchUart(name, Candidates(name, pins), clockGateItem, irqCallbackId)
{
}

CBirchUart::CBirchUart(const char* name, const Candidates& p, const char* clockGateItem, const char* irqCallbackId)
    : CUart(name, &birch_pin_code_gen, p.rx, p.tx, p.rts, p.cts, clockGateItem, irqCallbackId)
{
    bool first = this->name == "UART0";
    pinTx = first ? 1 : -1;
    pinRx = first ? 2 : -1;
    dmaItems[0] = first ? kDmaUart0Rx : kDmaUart1Rx;
    dmaItems[1] = first ? kDmaUart0Tx : kDmaUart1Tx;
    SetMaxClock(112000000);
}

void CBirchUart::GenPinMux(std::string& out)
{
    int k = instance == 0 ? 0 : 1;
    if (txEn && pinTx >= 0) out += pinCodeGen->Emit_PINCTRL_SetPadMux(pinTx, kFnUart0Tx + 2 * k);
    if (useRts && pinRts >= 0) out += pinCodeGen->Emit_PINCTRL_SetPadMux(pinRts, kFnUart0Rts + 2 * k);
    if (!rxEn && !useCts) {
        // UART0's inputs are detached from any pad.
        if (instance == 0) out += pinCodeGen->Emit_PINCTRL_SelUartIn(0, kNoPin, kNoPin);
        return;
    }
    int rx = rxEn && pinRx >= 0 ? pinRx : kNoPin;
    int cts = useCts && pinCts >= 0 ? pinCts : kNoPin;
    out += pinCodeGen->Emit_PINCTRL_SelUartIn(instance, rx, cts);
}

}  // namespace Birch
