// Two small Alder peripherals: the "ADC", which needs no set-up, and the
// "RTC", whose clock enable and interrupt are its only settings.
#pragma once

#include <string>

#include "peripheral.h"

namespace Alder {

class CADC : public CPeripheral {
public:
    CADC();
    void DoDrawEditor() override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;
};

class CRTC : public CPeripheral {
public:
    CRTC();
    void Reset() override;
    bool DoValidate() override;
    std::string GenSocInitCode() override;
    void DoDrawEditor() override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;
};

}  // namespace Alder
