/*
 * Models a UART port: its settings, their key=value storage, checks against the peripheral clock
 * and generated C setup code. uart_divisor turns clock and baud rate into the whole and fractional
 * divisors that DoValidate checks and RegisterBlock writes; GenSetupCode passes GetClock, the same
 * clock DoValidate uses. The DMA settings exist only when dmaItems[0] is not negative, a test that
 * Save, Load, DoCollectDmaItems, DoValidate and GenSetupCode each repeat.
 */
#include "uart.h"

#include <climits>
#include <cmath>

#include "base64.h"
#include "chip_models.h"
#include "design_values.h"
#include "text_util.h"

// q is the clock over the baud rate in 1/128 steps of clk/(16*baud). Example: clk 24000000 at
// 115200 baud gives q 1666, integer 13, remainder 2, fract128 2, fract64 1, denom 1666, actual
// 115246.1 and error 0.04%.
UartDivisor uart_divisor(int clk, int baud)
{
    UartDivisor d;
    if (baud < 1) return d;
    d.q = ((uint32_t)clk * 8u) / (uint32_t)baud;
    d.integer = d.q / 128;
    // DoValidate rejects the rate when the whole divisor is outside 1 to 65535.
    d.inRange = d.integer >= 1 && d.integer <= 65535;
    if (d.integer != 65535) {
        // fract128 rounds the remainder up to an even count of 1/128 steps, fract64 halves it
        // rounding up; at a divisor of 65535 neither is set.
        d.fract128 = ((d.q - 128 * d.integer) + 1) & ~1u;
        d.fract64 = ((d.q % 128) + 1) / 2;
    }
    uint32_t denom = 128 * d.integer + d.fract128;
    // denom is 0 only when q is 0, e.g. clock 1000 at 115200 baud; actual and error are then not
    // set, and DoValidate stops at the range check first.
    if (denom) {
        d.actual = clk * 8.0 / denom;
        d.error = std::fabs(baud - d.actual) / baud;
    }
    return d;
}

const char* uart_parity_identifier(int parity)
{
    static const char* const ids[5] = {"UART_PARITY_NOT_CHECK", "UART_PARITY_EVEN_PARITY", "UART_PARITY_ODD_PARITY",
                                       "UART_PARITY_FIX_ONE", "UART_PARITY_FIX_ZERO"};
    return parity >= 0 && parity < 5 ? ids[parity] : ids[0];
}

CUart::CUart(const char* name, const CPinCodeGen* pinCodeGen, const std::vector<PinDef*>& rxPins,
             const std::vector<PinDef*>& txPins, const std::vector<PinDef*>& rtsPins,
             const std::vector<PinDef*>& ctsPins, const char* clockGateItem, const char* irqCallbackId)
    : CPeripheral(name, pinCodeGen, clockGateItem, irqCallbackId), rxPins(rxPins), txPins(txPins), rtsPins(rtsPins),
      ctsPins(ctsPins)
{
}

std::string CUart::Save()
{
    std::string s = CPeripheral::Save();
    const std::pair<const char*, int> pairs[] = {
        {"pinRx", pinRx},         {"pinTx", pinTx},           {"pinCts", pinCts},
        {"pinRts", pinRts},       {"baud", baud},             {"wlen", wlen},
        {"parity", parity},       {"fifoEn", fifoEn},         {"rxEn", rxEn},
        {"txEn", txEn},           {"stopBits", stopBits},     {"useCts", useCts},
        {"useRts", useRts},       {"enableRxIRQ", enableRxIRQ}, {"enableTxIRQ", enableTxIRQ},
        {"txFifoLevel", txFifoLevel}, {"rxFifoLevel", rxFifoLevel},
    };
    for (const auto& [key, value] : pairs) s += str_format("%s=%d,", key, value);
    append_base64(s, "misc", misc, 5);
    // DMA keys are written only when the chip has DMA items, the same test under which Load
    // accepts them.
    if (dmaItems[0] >= 0) {
        s += str_format("%s=%d,", "dmaEn[0]", dmaEn[0] ? 1 : 0);
        s += str_format("%s=%d,", "dmaEn[1]", dmaEn[1] ? 1 : 0);
        s += str_format("%s=%d,", "dmaOnError", dmaOnError ? 1 : 0);
    }
    return s;
}

bool CUart::Load(const std::string& key, const std::string& value)
{
    if (CPeripheral::Load(key, value)) return true;
    struct IntKey {
        const char* key;
        int* field;
        int lo, hi;  // lo -1: a pin
    };
    const IntKey ints[] = {{"pinRx", &pinRx, -1, 0},
                           {"pinTx", &pinTx, -1, 0},
                           {"pinCts", &pinCts, -1, 0},
                           {"pinRts", &pinRts, -1, 0},
                           {"baud", &baud, INT_MIN, INT_MAX},
                           {"wlen", &wlen, 0, 3},
                           {"parity", &parity, 0, 4},
                           {"stopBits", &stopBits, 0, 1},
                           {"txFifoLevel", &txFifoLevel, 0, 32},
                           {"rxFifoLevel", &rxFifoLevel, 0, 32}};
    // Pin keys, marked by lo -1, go through read_pin; the others through read_int with their
    // bounds, e.g. parity 0 to 4.
    for (const IntKey& k : ints)
        if (key == k.key) return k.lo == -1 ? read_pin(value, *k.field) : read_int(value, *k.field, k.lo, k.hi);
    struct BoolKey {
        const char* key;
        bool* field;
    };
    const BoolKey bools[] = {{"fifoEn", &fifoEn}, {"rxEn", &rxEn},     {"txEn", &txEn},
                             {"useCts", &useCts}, {"useRts", &useRts}, {"enableRxIRQ", &enableRxIRQ},
                             {"enableTxIRQ", &enableTxIRQ}};
    for (const BoolKey& k : bools)
        if (key == k.key) return read_flag(value, *k.field);
    if (key == "misc") return read_bytes(value, misc, sizeof misc);
    // Without DMA items the DMA keys are refused like unknown ones.
    if (dmaItems[0] < 0) return false;
    if (key == "dmaEn[0]") return read_flag(value, dmaEn[0]);
    if (key == "dmaEn[1]") return read_flag(value, dmaEn[1]);
    if (key == "dmaOnError") return read_flag(value, dmaOnError);
    return false;
}

void CUart::Reset()
{
    CPeripheral::Reset();
    size_t digit = name.find_first_of("0123456789");
    // The clock is switched on here only when the first digit run of the name reads 0: "UART0"
    // yes, "UART1" and "UART10" no.
    if (digit != std::string::npos && parse_c_int(name.substr(digit)) == 0) enableClk = true;
    dmaEn[0] = dmaEn[1] = false;
    dmaOnError = false;
    baud = 115200;
    // wlen and stopBits hold raw register field values; RegisterBlock shifts them in unchanged.
    wlen = 3;
    parity = 0;
    fifoEn = true;
    rxEn = false;
    txEn = false;
    stopBits = 0;
    useCts = false;
    useRts = false;
    for (uint8_t& m : misc) m = 0;
    txFifoLevel = 1;
    rxFifoLevel = 1;
}

bool CUart::InterruptEnabled() const
{
    // Tx and Rx interrupts count only with their direction enabled, the receive timeout only with
    // Rx; the four error bits count on their own.
    return (txEn && enableTxIRQ) || (rxEn && (enableRxIRQ || misc[kRxTimeout])) || misc[kBreak] ||
           misc[kFrameError] || misc[kOverrun] || misc[kParityError];
}

void CUart::DoCollectPins(PinUseMap& uses)
{
    struct Signal {
        bool on;
        int io;
        const char* fmt;
        int direction;
    };
    const Signal signals[] = {{txEn, pinTx, "%s.Tx", kUseOutput},
                              {rxEn, pinRx, "%s.Rx", kUseInput},
                              {useRts, pinRts, "%s.RTS", kUseOutput},
                              {useCts, pinCts, "%s.CTS", kUseInput}};
    for (const Signal& s : signals) {
        // A disabled signal or an io without a pin index adds no use; names read like "UART0.Tx".
        int pin = s.on ? PinIndexOfIo(s.io) : -1;
        if (pin >= 0) AddPinUse(uses, pin, str_format(s.fmt, name.c_str()), s.direction);
    }
}

void CUart::DoCollectDmaItems(std::set<int>& items)
{
    if (dmaItems[0] < 0) return;
    for (int i = 0; i < 2; i++)
        if (dmaEn[i] && dmaItems[i] >= 0) items.insert(dmaItems[i]);
}

bool CUart::DoValidate()
{
    // A port with its clock off is never checked.
    if (!enableClk) return true;
    bool ok = true;
    if (dmaItems[0] >= 0 && (dmaEn[0] || dmaEn[1]) && !fifoEn) {
        Error("DMA is used, but FIFO disabled");
        ok = false;
    }
    const std::pair<bool, const char*> missing[] = {{txEn && pinTx < 0, "Tx Pin is missing"},
                                                    {rxEn && pinRx < 0, "Rx Pin is missing"},
                                                    {useRts && pinRts < 0, "RTS Pin is missing"},
                                                    {useCts && pinCts < 0, "CTS Pin is missing"}};
    // Every missing pin is reported; each clears ok but the checks go on.
    for (const auto& [bad, text] : missing)
        if (bad) {
            Error("%s", text);
            ok = false;
        }
    // Each failed rate check below returns at once, before the divisor's error is read.
    if (baud < 1) {
        Error("Invalid baud rate");
        return false;
    }
    UartDivisor d = uart_divisor(GetClock(), baud);
    if (!d.inRange) {
        Error("Baud rate is out of range");
        return false;
    }
    // Above 1.47% is an error, above 0.1% a warning; the 0.04% of 24 MHz at 115200 baud passes
    // both.
    if (d.error > 0.0147) {
        Error("Band rate error is too high (%.1f%%)", d.error * 100);
        return false;
    }
    if (d.error > 0.001) Warning("Band rate error seems high (%.1f%%)", d.error * 100);
    return ok;
}

void CUart::GenPinMux(std::string&) {}

void CUart::AlderPinMux(std::string& out) const
{
    if (txEn && pinTx >= 0) out += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_UART%d_TXD);\n", pinTx, instance);
    if (rxEn && pinRx >= 0) {
        out += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_GENERAL);\n", pinRx);
        out += str_format("PINCTRL_SelUartRxdIn(UART_PORT_%d, %d);\n", instance, pinRx);
    } else if (instance == 0) {
        out += str_format("PINCTRL_SelUartRxdIn(UART_PORT_%d, IO_NOT_A_PIN);\n", 0);
    }
    if (useCts && pinCts >= 0) {
        out += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_GENERAL);\n", pinCts);
        out += str_format("PINCTRL_SelUartCtsIn(UART_PORT_%d, %d);\n", instance, pinCts);
    }
    if (useRts && pinRts >= 0) out += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_UART%d_RTS);\n", pinRts, instance);
}

std::string CUart::RegisterBlock(int clk) const
{
    // The block name is "APB_" and the peripheral name cut to 29 characters, as in GenSetupCode's
    // DmaCon line.
    std::string B = str_format("APB_%s", name.c_str()).substr(0, 29);
    const char* b = B.c_str();
    UartDivisor d = uart_divisor(clk, baud);
    const char* par = uart_parity_identifier(parity);
    // The code zeroes Control and the interrupt and status registers first, sets the divisors
    // (fract64 as the fraction), line control, FIFO levels and interrupt mask, and enables the
    // port last with bsUART_ENABLE always 1. The parity identifier appears twice: the generated
    // code takes its bit 2 as stick parity and bits 0 and 1 as parity select. Arguments follow the
    // placeholders in order.
    return str_format(
        "{\n"
        "    %s->Control = 0;\n"
        "    %s->IntClear = 0;\n"
        "    %s->IntMask = 0;\n"
        "    %s->StatusClear = 0;\n"
        "    %s->IntBaudDivisor = %u;\n"
        "    %s->FractBaudDivisor = %u;\n"
        "    %s->LineCon_H = ( ((%s >> 2) & 1) << bsUART_STICK_PARITY ) |  // SPS\n"
        "                        (   %d      << bsUART_WORD_LENGTH  ) |  // WLEN\n"
        "                        (   %d      << bsUART_FIFO_ENABLE  ) |  // FEN\n"
        "                        (   %d      << bsUART_TWO_STOP_BITS) |  // STP2\n"
        "                        ( ( %s & 3) << bsUART_PARITY_SELECT) ;  // EPS, EPN\n"
        "    %s->FifoSelect =   (%d << bsUART_TRANS_INT_LEVEL)\n"
        "                     | (%d << bsUART_RECV_INT_LEVEL);\n"
        "    %s->IntMask = ((uint32_t)%d << bsUART_RECEIVE_INTENAB)  |\n"
        "                  ((uint32_t)%d << bsUART_TRANSMIT_INTENAB) |\n"
        "                  ((uint32_t)%d << bsUART_TIMEOUT_INTENAB)  |\n"
        "                  ((uint32_t)%d << bsUART_FRAME_INTENAB)    |\n"
        "                  ((uint32_t)%d << bsUART_PARITY_INTENAB)   |\n"
        "                  ((uint32_t)%d << bsUART_BREAK_INTENAB)    |\n"
        "                  ((uint32_t)%d << bsUART_OVERRUN_INTENAB);\n"
        "    %s->Control = ((uint32_t)%d << bsUART_RECEIVE_ENABLE) |\n"
        "                  ((uint32_t)%d << bsUART_TRANSMIT_ENABLE)|\n"
        "                  ((uint32_t)%d << bsUART_ENABLE)         |\n"
        "                  ((uint32_t)%d << bsUART_CTS_ENA)        |\n"
        "                  ((uint32_t)%d << bsUART_RTS_ENA);\n"
        "}\n",
        b, b, b, b, b, d.integer, b, d.fract64, b, par, wlen, fifoEn ? 1 : 0, stopBits, par, b, txFifoLevel,
        rxFifoLevel, b, enableRxIRQ ? 1 : 0, enableTxIRQ ? 1 : 0, misc[kRxTimeout] ? 1 : 0, misc[kFrameError] ? 1 : 0,
        misc[kParityError] ? 1 : 0, misc[kBreak] ? 1 : 0, misc[kOverrun] ? 1 : 0, b, rxEn ? 1 : 0, txEn ? 1 : 0, 1,
        useCts ? 1 : 0, useRts ? 1 : 0);
}

std::string CUart::GenSetupCode()
{
    std::string out;
    // A family not listed gets only a "// WIP" line, with no register or base code.
    switch (Family()) {
    case kFamilyAlder: AlderPinMux(out); break;
    case kFamilyBirch:
    case kFamilyCedar: GenPinMux(out); break;
    default: return "// WIP";
    }
    // Register and DMA code need the clock on; DmaCon bits 0 and 1 enable the two channels, bit 2
    // is dmaOnError.
    if (enableClk) {
        out += RegisterBlock(GetClock());
        if (dmaItems[0] >= 0)
            out += str_format("\n%s->DmaCon = (%d << 0) | (%d << 1) | (%d << 2);\n",
                              str_format("APB_%s", name.c_str()).substr(0, 29).c_str(), dmaEn[0] ? 1 : 0,
                              dmaEn[1] ? 1 : 0, dmaOnError ? 1 : 0);
    }
    // The base peripheral's setup text comes last.
    out += CPeripheral::GenSetupCode();
    return out;
}
