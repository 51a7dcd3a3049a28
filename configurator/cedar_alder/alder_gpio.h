// The Alder "GPIO" peripheral: per IO pad whether it is a general-purpose
// IO, its direction, output level and interrupt trigger.
#pragma once

#include <string>
#include <vector>

#include "peripheral.h"

namespace Alder {

struct GpioPin {
    PinDef* pin = nullptr;
    bool used = false;
    int direction = 0;  // 0 Input, 1 Output, 2 Bi-direction, 3 High-Z
    int value = 0;      // level of the output directions
    int irq = 0;        // 0 none, 1 to 6 see gpio_irq_names
};

enum GpioDirection { kGpioInput = 0, kGpioOutput, kGpioBoth, kGpioHighZ };

class CGPIO : public CPeripheral {
public:
    explicit CGPIO(const std::vector<PinDef*>& ioPins);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    size_t UsedCount() const;

    std::vector<GpioPin> pins;
};

}  // namespace Alder
