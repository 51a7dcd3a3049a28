// The serial-wire debug pins "SWD": moved away from their reset IOs or
// released.
#pragma once

#include <vector>

#include "birch_pin_functions.h"
#include "peripheral.h"

namespace Birch {

class CSWD : public CPeripheral {
public:
    // The candidates are the pads of the data and clock input functions.
    CSWD(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, int defaultDio = 4, int defaultClk = 3,
         int dioFunction = kFnSwdDataIn, int clkFunction = kFnSwdClkIn);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    int defaultDio, defaultClk;
    std::vector<PinDef*> dioCandidates, clkCandidates;
    int pin_dio, pin_clk;
    // The editor's name in its widget identities; a family sets its own.
    const char* editorFunction = "Birch::CSWD::DoDrawEditor";
};

}  // namespace Birch
