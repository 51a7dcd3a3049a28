// The audio serial interface "I2S": role, frame format, clock dividers, a
// receive and a transmit channel with FIFO interrupts and DMA, and four pins
// whose pad functions depend on the role.
#pragma once

#include <cstdint>
#include <vector>

#include "birch_dma.h"
#include "birch_pin_functions.h"
#include "peripheral.h"

namespace Birch {

struct I2sChannel {
    uint8_t enable;
    uint8_t enableIrq;
    uint8_t enableDma;
    uint8_t reserved;
    int32_t fifoTriggerLevel;  // 0..15
    int32_t pin;               // SDIN for rx, SDOUT for tx; -1 none
};

// Saved whole as the design pair "cfg" (little-endian).
struct I2sConfig {
    int32_t lrclkPin;
    int32_t bclkPin;
    int32_t role;  // 0 master, 1 slave
    int32_t mode;  // 0 standard, 1 left aligned, 2 PCM 0 delay, 3 PCM 1 delay
    uint8_t mono;
    uint8_t reserved[3];
    int32_t lrPolarity;
    int32_t txBclkPolarity;
    int32_t rxBclkPolarity;
    int32_t dataBits;      // 16..32
    int32_t bclkDivider;   // 1..127
    int32_t lrclkDivider;  // max(dataBits + 3, 24)..127
    I2sChannel rx;
    I2sChannel tx;
};
static_assert(sizeof(I2sConfig) == 68);

// A family's pad functions of the six I2S signals.
struct I2sPinFunctions {
    int bclkOut, lrclkOut, dataOut;
    int bclkIn, lrclkIn, dataIn;
};

// BCLK and LRCLK frequencies of a clock and the two dividers; 0 when the
// clock or a divider is not positive.
int i2s_bclk(int clk, int bclkDivider);
int i2s_lrclk(int clk, int bclkDivider, int lrclkDivider);

class CI2S : public CPeripheral {
public:
    static constexpr I2sPinFunctions kBirchFunctions = {17, 18, 19, kFnI2sBclkIn, kFnI2sLrclkIn, kFnI2sDataIn};
    static constexpr int kRxDma = kDmaI2sRx, kTxDma = kDmaI2sTx;

    CI2S(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins,
         const I2sPinFunctions& functions = kBirchFunctions);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoCollectDmaItems(std::set<int>& items) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    bool Master() const { return cfg.role == 0; }

    std::vector<PinDef*> lrclkOutCandidates, bclkOutCandidates, sdoutCandidates;
    std::vector<PinDef*> lrclkInCandidates, bclkInCandidates, sdinCandidates;
    I2sConfig cfg{};
    I2sPinFunctions fn;

protected:
    // The "Basic" and "Clock" sections of the editor; fn names the editor in
    // the widget identities.
    void DrawBasicAndClock(const char* fn);

private:
    void DrawChannel(const char* title, I2sChannel& ch, int32_t& polarity, const char* pinLabel,
                     const std::vector<PinDef*>& candidates);
};

}  // namespace Birch
