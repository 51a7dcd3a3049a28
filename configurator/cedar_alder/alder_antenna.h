// The Alder "Antenna": which of the eight antenna-switch pads of the radio
// are driven. A bit without a pad on the package stays off.
#pragma once

#include <string>
#include <vector>

#include "peripheral.h"

namespace Alder {

class CAntenna : public CPeripheral {
public:
    static constexpr int kBits = 8;

    // antennaPins: exactly eight entries, bit 0 first, null for a bit without
    // a pad; any other size throws the C string "CAntenna()".
    explicit CAntenna(const std::vector<PinDef*>& antennaPins);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    // Every bit with a pad takes the value; the others stay off.
    void SetAll(bool on);
    bool AnyEnabled() const;

    std::vector<PinDef*> antennaPins;
    bool bitEnabled[kBits] = {};
};

}  // namespace Alder
