// The Birch I2C controllers: the shared I2C on the model's full-mux pads,
// routed through the Birch pin-mux emitter.
#pragma once

#include "i2c.h"

namespace Birch {

class CBirchI2C : public CI2C {
public:
    // pins: the model's full-mux list, for SCL and for SDA.
    CBirchI2C(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem, const char* irqCallbackId,
              int dmaItem);
};

}  // namespace Birch
