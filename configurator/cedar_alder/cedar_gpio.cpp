/*
 * Cedar GPIO banks are Birch::CGPIO objects built with the Cedar emitter, the Cedar pad classes
 * and the static low-power settings.
 */
#include "cedar_gpio.h"

#include "cedar_pin_code_gen.h"
#include "cedar_pin_tables.h"

namespace Cedar {

CGPIO::CGPIO(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem, const char* irqCallbackId)
    : Birch::CGPIO(name, &cedarPinCodeGen, cedar_pad_types(), cedarLowPower, pins, clockGateItem, irqCallbackId)
{
}

}  // namespace Cedar
