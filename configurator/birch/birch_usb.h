// The USB controller "USB" with its fixed DP/DM pins: the PHY switch and the
// pull configuration.
#pragma once

#include "birch_pin_code_gen.h"
#include "peripheral.h"

namespace Birch {

class CUSB : public CPeripheral {
public:
    explicit CUSB(const CPinCodeGen* emitter = &birch_pin_code_gen);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    std::string GenSocInitCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    bool Active() const { return phyEn && enableClk; }

    int dpIo = 16, dmIo = 17;
    bool phyEn = false;
    int pullMode = 0;  // 0 none, 1 DP up, 2 DM up, 3 both down
    // The editor's name in its widget identities; a family sets its own.
    const char* editorFunction = "Birch::CUSB::DoDrawEditor";
};

}  // namespace Birch
