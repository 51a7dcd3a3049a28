// The antenna switch "Antenna": up to eight pins as antenna-select outputs,
// handed to the SDK in one call.
#pragma once

#include <vector>

#include "peripheral.h"

namespace Birch {

class CAntenna : public CPeripheral {
public:
    // Bit k can use the pads of pin function firstFunction + k.
    CAntenna(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, int firstFunction = 46);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    bool AnyAssigned() const;

    std::vector<PinDef*> bitCandidates[8];
    int pins[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The editor's name in its widget identities; a family sets its own.
    const char* editorFunction = "Birch::CAntenna::DoDrawEditor";
};

}  // namespace Birch
