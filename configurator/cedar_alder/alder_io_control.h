// The Alder "Misc" peripheral: the sleep clock accuracy, the radio's TxEn and
// RxEn outputs on their fixed pads for an external PA/LNA, and the pull,
// slew rate and drive strength of every IO pad.
#pragma once

#include <string>
#include <vector>

#include "peripheral.h"

namespace Alder {

// The settings of one IO pad; the code generator writes nothing for a
// setting that holds its default.
struct PadSetting {
    PinDef* pin = nullptr;
    int pull = 0;           // 0 none, 1 up, 2 down
    int slewRate = 1;       // 0 fast, 1 slow
    int driveStrength = 2;  // 0 2 mA, 1 4 mA, 2 8 mA, 3 12 mA
};

class CIoControl : public CPeripheral {
public:
    // ioPins: the model's IO list; IO2 carries TxEn and IO6 RxEn.
    explicit CIoControl(const std::vector<PinDef*>& ioPins);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    std::string GenOnLleInitCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    PinDef* rfTxEnPin = nullptr;
    PinDef* rfRxEnPin = nullptr;
    int rcAccuracy = 500;  // ppm
    bool useRfEn = false;
    std::vector<PadSetting> padSettings;
};

}  // namespace Alder
