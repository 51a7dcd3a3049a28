// The Cedar audio peripherals: "ASDM", the sigma-delta converter for a
// microphone on IO13, and "I2S", the Birch I2S on the Cedar pads.
#pragma once

#include <vector>

#include "cedar_pin_functions.h"
#include "i2s.h"
#include "peripheral.h"

namespace Cedar {

class CASDM : public CPeripheral {
public:
    static constexpr int kIo = 13;

    // pins: the model's IO list; the converter exists only with IO13.
    explicit CASDM(const std::vector<PinDef*>& pins);

    // Resetting the design keeps the clock and interrupt settings.
    void Reset() override {}
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    bool Available() const { return inputAvailable[0] || inputAvailable[1]; }

    int inputIo[2] = {kIo, kIo};
    bool inputAvailable[2] = {false, false};
};

class CI2S : public Birch::CI2S {
public:
    static constexpr Birch::I2sPinFunctions kCedarFunctions = {
        kFnI2sBclkOut, kFnI2sLrclkOut, kFnI2sDataOut, kFnI2sIn1, kFnI2sIn1 + 1, kFnI2sIn1 + 2};

    // pins: the model's IO list.
    explicit CI2S(const std::vector<PinDef*>& pins);
    void DoDrawEditor() override;
};

}  // namespace Cedar
