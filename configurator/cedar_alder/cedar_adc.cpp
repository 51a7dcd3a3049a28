/*
 * Builds the Cedar ADC as the Birch ADC on the Cedar pin code generator and channel pads.
 */
#include "cedar_adc.h"

#include <iterator>

#include "cedar_pin_code_gen.h"

namespace Cedar {

CADC::CADC(const std::vector<PinDef*>& pins)
    : Birch::CADC(&cedarPinCodeGen, pins, std::vector<int>(std::begin(kChannelIos), std::end(kChannelIos)))
{
}

}  // namespace Cedar
