// General-purpose IO of the Cedar models: "GPIO0" owns IO0 to IO20 and
// "GPIO1" IO21 to IO41. The Birch GPIO with the Cedar emitter, the Cedar pad
// classes and the Cedar family's own low-power settings, which both
// instances and all Cedar models share.
#pragma once

#include "birch_gpio.h"

namespace Cedar {

class CGPIO : public Birch::CGPIO {
public:
    // pins: the bank's IO pads.
    CGPIO(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem, const char* irqCallbackId);

    // Shared by every Cedar GPIO.
    static inline Birch::GpioLowPower cedarLowPower;
};

}  // namespace Cedar
