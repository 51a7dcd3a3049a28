// The serial-wire debug pins "SWD": moved away from their reset IOs or
// released.
#pragma once

#include <vector>

#include "birch_pin_functions.h"
#include "peripheral.h"

namespace Birch {

class CSWD : public CPeripheral {
public:
    CSWD(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, int defaultDio = 4, int defaultClk = 3);

    std::string Save() override;
    void Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    static constexpr int kDioFunction = kFnSwdDataIn, kClkFunction = kFnSwdClkIn;

    int defaultDio, defaultClk;
    std::vector<PinDef*> dioCandidates, clkCandidates;
    int pin_dio, pin_clk;
};

}  // namespace Birch
