/*
 * Builds the Birch UARTs on the shared UART. The candidate pads for its four signals come from the
 * Birch emitter before the base object exists, and uart_pin_mux turns the chosen pads into pad-mux
 * and input-selection lines.
 */
#include "birch_uart.h"

#include "birch_dma.h"
#include "birch_pin_code_gen.h"
#include "birch_pin_functions.h"
#include "text_util.h"

namespace Birch {

UartCandidates::UartCandidates(const CPinCodeGen& gen, const char* name, const std::vector<PinDef*>& pins,
                               int uart0Tx, int uart0Rx, int uart0Rts, int uart0Cts)
{
    // A null name counts as an empty one; for "UART1" the functions become Tx 22, Rx 104, RTS 23
    // and CTS 105.
    int n = parse_digit_run(name ? name : "");
    tx = gen.EnumSupportedPins(uart0Tx + 2 * n, pins);
    rx = gen.EnumSupportedPins(uart0Rx + 2 * n, pins);
    rts = gen.EnumSupportedPins(uart0Rts + 2 * n, pins);
    cts = gen.EnumSupportedPins(uart0Cts + 2 * n, pins);
}

CBirchUart::CBirchUart(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
                       const char* irqCallbackId)
    : CBirchUart(name,
                 UartCandidates(birch_pin_code_gen, name, pins, kFnUart0Tx, kFnUart0RxIn, kFnUart0Rts, kFnUart0CtsIn),
                 clockGateItem, irqCallbackId)
{
}

CBirchUart::CBirchUart(const char* name, const UartCandidates& p, const char* clockGateItem,
                       const char* irqCallbackId)
    : CUart(name, &birch_pin_code_gen, p.rx, p.tx, p.rts, p.cts, clockGateItem, irqCallbackId)
{
    bool first = this->name == "UART0";
    // Any UART other than UART0 starts with no Tx or Rx pad (-1).
    pinTx = first ? 1 : -1;
    pinRx = first ? 2 : -1;
    dmaItems[0] = first ? kDmaUart0Rx : kDmaUart1Rx;
    dmaItems[1] = first ? kDmaUart0Tx : kDmaUart1Tx;
    SetMaxClock(112000000);
}

void CBirchUart::GenPinMux(std::string& out) { uart_pin_mux(*this, out, kFnUart0Tx, kFnUart0Rts); }

void uart_pin_mux(const CUart& u, std::string& out, int uart0TxFunction, int uart0RtsFunction)
{
    const CPinCodeGen* gen = u.pinCodeGen;
    // Any instance other than 0 uses the second UART's function numbers.
    int k = u.instance == 0 ? 0 : 1;
    if (u.txEn && u.pinTx >= 0) out += gen->Emit_PINCTRL_SetPadMux(u.pinTx, uart0TxFunction + 2 * k);
    if (u.useRts && u.pinRts >= 0) out += gen->Emit_PINCTRL_SetPadMux(u.pinRts, uart0RtsFunction + 2 * k);
    if (!u.rxEn && !u.useCts) {
        // UART0's inputs are detached from any pad.
        if (u.instance == 0) out += gen->Emit_PINCTRL_SelUartIn(0, kNoPin, kNoPin);
        return;
    }
    // A disabled or unassigned input becomes kNoPin, so a single selection line covers both
    // signals even when only one is used.
    int rx = u.rxEn && u.pinRx >= 0 ? u.pinRx : kNoPin;
    int cts = u.useCts && u.pinCts >= 0 ? u.pinCts : kNoPin;
    out += gen->Emit_PINCTRL_SelUartIn(u.instance, rx, cts);
}

}  // namespace Birch
