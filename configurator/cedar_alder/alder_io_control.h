// The Alder "Misc" peripheral: the sleep clock accuracy, the radio's TxEn and
// RxEn outputs on their fixed pads for an external PA/LNA, and the pull,
// slew rate and drive strength of every IO pad.
#pragma once

#include <string>
#include <vector>

#include "birch_io_control.h"
#include "peripheral.h"

namespace Alder {

// Pad record: `spare` holds the slew rate (0 fast, 1 slow) on Alder pads.
using Birch::PadSetting;

class CIoControl : public CPeripheral {
public:
    // ioPins: the model's IO list; IO2 carries TxEn and IO6 RxEn.
    explicit CIoControl(const std::vector<PinDef*>& ioPins);

    std::string Save() override;
    void Load(const std::string& key, const std::string& value) override;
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
