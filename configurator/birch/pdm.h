// The PDM microphone interface "PDM": channels, high-pass filter, I2S slave
// mode and width, its clock output and data input pins, DMA.
#pragma once

#include <cstdint>
#include <vector>

#include "birch_pin_functions.h"
#include "peripheral.h"

namespace Birch {

// Saved whole as the design pair "cfg" (little-endian).
struct PdmConfig {
    int32_t mclkPin;
    int32_t dmicPin;
    uint8_t leftChannel;
    uint8_t rightChannel;
    uint8_t hpf;
    uint8_t i2sSlave;
    int32_t i2sDataWidth;
    int32_t dmaTrigger;
};
static_assert(sizeof(PdmConfig) == 20);

class CPDM : public CPeripheral {
public:
    CPDM(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    static constexpr int kMclkFunction = 56, kDmicFunction = kFnPdmIn;

    std::vector<PinDef*> mclkCandidates, dmicCandidates;
    PdmConfig cfg{};
};

}  // namespace Birch
