// The Cedar I2C controller "I2C0": the shared I2C on the pads that carry its
// functions. The shared I2C writes no pin code for the Cedar family, so this
// class routes its pins through the Cedar emitter's I2C input selection
// (pad multiplexers, input selectors and pull-ups).
#pragma once

#include "i2c.h"

namespace Cedar {

class CCedarI2C : public CI2C {
public:
    // pins: the model's IO list.
    explicit CCedarI2C(const std::vector<PinDef*>& pins);
    std::string GenSetupCode() override;
};

}  // namespace Cedar
