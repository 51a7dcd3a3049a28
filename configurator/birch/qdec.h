// The quadrature decoder "QDEC": phase A and phase B inputs, a DMA request
// and the interrupt settings. Other families reuse it with their own emitter
// and pin functions.
#pragma once

#include <cstdint>
#include <vector>

#include "birch_pin_functions.h"
#include "peripheral.h"

namespace Birch {

class CQDEC : public CPeripheral {
public:
    CQDEC(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, int phaseAFunction = kFnQdecPhaseAIn,
          int phaseBFunction = kFnQdecPhaseBIn);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    std::vector<PinDef*> phaseACandidates, phaseBCandidates;
    // Saved whole as the design pair "cfg": phase A then phase B, -1 none.
    struct Config {
        int32_t phaseA;
        int32_t phaseB;
    } cfg{-1, -1};
};

}  // namespace Birch
