// The I2C peripheral of every family: SCL and SDA pins on top of the shared
// settings; pin-mux code by family.
#pragma once

#include <vector>

#include "peripheral.h"

class CI2C : public CPeripheral {
public:
    CI2C(const char* name, const CPinCodeGen* pinCodeGen, const std::vector<PinDef*>& sclPins,
         const std::vector<PinDef*>& sdaPins, const char* clockGateItem, const char* irqCallbackId, int dmaItem,
         int maxClock);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    int pinSCL = -1;
    int pinSDA = -1;
    std::vector<PinDef*> sclPins, sdaPins;
};
