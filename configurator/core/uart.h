// The UART peripheral of every family: line settings, pins, FIFO and
// interrupt settings, DMA requests and flow control. Families choose pins,
// defaults and limits and add their pin-mux code through GenPinMux.
#pragma once

#include <cstdint>
#include <vector>

#include "peripheral.h"

// Baud-rate divisor of a UART clock: q = clk * 8 / baud (unsigned 32-bit),
// integer part I = q / 128, fraction in 128ths and 64ths, actual rate and
// relative error. A baud rate below 1 gives all zeros.
struct UartDivisor {
    uint32_t q = 0;
    uint32_t integer = 0;
    uint32_t fract128 = 0;
    uint32_t fract64 = 0;
    double actual = 0;
    double error = 0;
    bool inRange = false;  // 1 <= I <= 65535
};
UartDivisor uart_divisor(int clk, int baud);

// SDK identifier of a parity code (0 to 4); other codes give the "None" one.
const char* uart_parity_identifier(int parity);

class CUart : public CPeripheral {
public:
    enum MiscFlag { kRxTimeout = 0, kFrameError, kParityError, kBreak, kOverrun };

    CUart(const char* name, const CPinCodeGen* pinCodeGen, const std::vector<PinDef*>& rxPins,
          const std::vector<PinDef*>& txPins, const std::vector<PinDef*>& rtsPins, const std::vector<PinDef*>& ctsPins,
          const char* clockGateItem, const char* irqCallbackId);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoCollectDmaItems(std::set<int>& items) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;
    // Family pin-mux lines, appended to the set-up text.
    virtual void GenPinMux(std::string& out);

    bool InterruptEnabled() const;
    std::string RegisterBlock(int clk) const;

    int pinRx = -1, pinTx = -1, pinCts = -1, pinRts = -1;
    int dmaItems[2] = {-1, -1};
    bool dmaEn[2] = {false, false};
    bool dmaOnError = false;
    int baud = 115200;
    int wlen = 3;
    int parity = 0;
    bool fifoEn = true;
    bool rxEn = true;
    bool txEn = true;
    int stopBits = 0;
    bool useCts = false;
    bool useRts = false;
    bool enableTxIRQ = false;
    bool enableRxIRQ = false;
    // The five interrupt flags (MiscFlag), kept as the bytes the design
    // holds: any value but 0 is set.
    uint8_t misc[5] = {};
    int txFifoLevel = 1;
    int rxFifoLevel = 1;
    std::vector<PinDef*> rxPins, txPins, rtsPins, ctsPins;

private:
    void AlderPinMux(std::string& out) const;
};
