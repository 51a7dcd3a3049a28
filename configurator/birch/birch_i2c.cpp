/*
 * Builds the Birch I2C controllers through the shared I2C code and the Birch pin emitter.
 */
#include "birch_i2c.h"

#include "birch_pin_code_gen.h"

namespace Birch {

CBirchI2C::CBirchI2C(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
                     const char* irqCallbackId, int dmaItem)
    : CI2C(name, &birch_pin_code_gen, pins, pins, clockGateItem, irqCallbackId, dmaItem, 112000000)
{
}

}  // namespace Birch
