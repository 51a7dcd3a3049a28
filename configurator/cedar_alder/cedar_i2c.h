// The Cedar I2C controller "I2C0": the shared I2C on the pads that carry its
// functions, its pins routed through the Cedar emitter's I2C input selection
// (pad multiplexers, input selectors and pull-ups).
#pragma once

#include "i2c.h"

namespace Cedar {

class CCedarI2C : public CI2C {
public:
    // pins: the model's IO list.
    explicit CCedarI2C(const std::vector<PinDef*>& pins);
};

}  // namespace Cedar
