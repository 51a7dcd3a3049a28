// An Alder SPI block (master only): the clock frequency turned into the
// block's two divider settings, frame format, clock polarity and phase, data
// width and four pins, initialised through the SDK's apSSP_ calls.
#pragma once

#include <string>
#include <vector>

#include "peripheral.h"

namespace Alder {

// Divider pair of an SPI clock: sspclkout = clk / (prescale * (rate + 1)).
struct SpiDivider {
    int clockRate = 0;
    int clockPrescale = 2;  // even, 2 to 254
    int frequency = 0;      // the frequency reached
};
// The pair for a requested frequency f at a peripheral clock clk: the
// fastest setting below 370 Hz or for a divider of 2 or less, else the
// largest even prescaler with the smallest remainder.
SpiDivider spi_divider(int clk, int f);

extern const char* const spi_format_names[3];

class CSPI : public CPeripheral {
public:
    static constexpr int kFormatCount = 3;

    CSPI(const char* name, const std::vector<PinDef*>& ioPins, const char* clockGateItem, const char* irqCallbackId,
         const char* resetItem, const char* blockName);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    // Name of the frame format, null for a loaded format outside 0 to 2.
    const char* FormatName() const;
    // Sets the divider pair for a requested frequency and the frequency to
    // the one reached.
    void SetFrequency(int f);

    int frameFormat = 0;  // 0 Motorola, 1 TI Synchronous, 2 National Microwire
    int frequency = 0;    // Hz
    int clockRate = 0;
    int clockPrescale = 2;
    int polarity = 0;
    int phase = 0;
    int dataWidth = 16;  // bits, 4 to 16
    int pinClk = -1, pinMISO = -1, pinMOSI = -1, pinCSn = -1;
    std::string blockName;
    std::string resetItem;
    std::vector<PinDef*> ioPins;

private:
    // After a loaded "freq" the pair is derived again from it, once the
    // clock it divides is known (code generation or the design check).
    void DeriveLoadedDivider();
    bool dividerFromLoad_ = false;
};

}  // namespace Alder
