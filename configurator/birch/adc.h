// The analogue-to-digital converter "ADC": single-ended or differential
// inputs; it switches the chosen pads to analogue and checks its clock range.
#pragma once

#include <vector>

#include "peripheral.h"

namespace Birch {

class CADC : public CPeripheral {
public:
    static constexpr int kMaxChannels = 12;

    // channelIos: IO number of input AIN i at index i (at most 12 entries).
    // Every entry takes part in the editor, the design text, the code and
    // the pin uses.
    CADC(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins,
         const std::vector<int>& channelIos = {7, 8, 9, 10, 11, 12, 13, 14});

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    bool Differential() const { return mode != 0; }
    // Pins of used input i (one) or used pair i (two) that exist; empty when
    // the input is unused.
    std::vector<PinDef*> UsedPins(int i) const;

    int channelCount;
    std::vector<PinDef*> channelPins;
    bool used[kMaxChannels] = {};
    int mode = 0;  // 0 single ended, 1 differential
};

}  // namespace Birch
