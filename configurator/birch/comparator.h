// The analog comparator "Comparator": inputs (pins or internal references),
// hysteresis, speed/power mode, output polarity, a divider on the negative
// input and output-edge interrupts. Its setting is one register write of the
// SoC init function.
#pragma once

#include <cstdint>
#include <vector>

#include "peripheral.h"

namespace Birch {

// Saved whole as the design pair "cfg" (little-endian).
struct ComparatorConfig {
    uint8_t enable;
    uint8_t reserved1[3];
    int32_t vinP;          // 0..7 into the positive-input options
    int32_t hysteresis;    // 0 none, 1 30 mV
    int32_t vinN;          // 0..7 into the negative-input options; 5..7 internal references
    int32_t vinNDivision;  // 0..15: (n + 1) / 16
    int32_t workMode;      // 0..3
    int32_t polarity;      // 0..1
    uint8_t irqRising;
    uint8_t irqFalling;
    uint8_t reserved2[2];
};
static_assert(sizeof(ComparatorConfig) == 32);

// The register value of the comparator control word, each field masked to
// its width.
uint32_t comparator_register(const ComparatorConfig& c);

class CComparator : public CPeripheral {
public:
    CComparator(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    std::string GenSocInitCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    // The pin of the chosen positive / negative input option, null for an
    // option without pin (an IO the model lacks, or an internal reference).
    PinDef* VinPPin() const;
    PinDef* VinNPin() const;

    static constexpr int vinPIos[8] = {4, 18, 20, 26, 27, 28, 1, 2};
    static constexpr int vinNIos[5] = {3, 19, 32, 33, 15};

    char vinPNames[8][100] = {};
    char vinNNames[8][100] = {};
    PinDef* vinNPins[5] = {};
    PinDef* vinPPins[8] = {};
    ComparatorConfig cfg{};
};

}  // namespace Birch
