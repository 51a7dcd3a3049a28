/*
 * Builds I2C0 from the emitter's EnumSupportedPins lists for the SCL and SDA output functions,
 * plus its Cedar clock-gate, interrupt and DMA ids.
 */
#include "cedar_i2c.h"

#include "birch_dma.h"
#include "cedar_pin_code_gen.h"
#include "cedar_pin_functions.h"

namespace Cedar {

CCedarI2C::CCedarI2C(const std::vector<PinDef*>& pins)
    : CI2C("I2C0", &cedarPinCodeGen, cedarPinCodeGen.EnumSupportedPins(kFnI2c0Scl, pins),
           cedarPinCodeGen.EnumSupportedPins(kFnI2c0Sda, pins), "SYSCTRL_ITEM_APB_I2C0", "PLATFORM_CB_IRQ_I2C0",
           Birch::kDmaI2c0, 128000000)
{
}

}  // namespace Cedar
