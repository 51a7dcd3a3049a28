/*
 * Builds the Cedar ASDM, which checks its clock and writes set-up code only when its IO13 input
 * pad exists. Also builds the Cedar I2S as the Birch I2S on the Cedar pin functions.
 */
#include "cedar_audio.h"

#include "cedar_pin_code_gen.h"
#include "periph_util.h"

namespace Cedar {

CASDM::CASDM(const std::vector<PinDef*>& pins)
    : CPeripheral("ASDM", &cedarPinCodeGen, "SYSCTRL_ITEM_APB_ASDM", "PLATFORM_CB_IRQ_ASDM")
{
    // Both inputs look up IO13 in the model's IO list.
    for (int i = 0; i < 2; i++) inputAvailable[i] = pad_with_io(pins, inputIo[i]) != nullptr;
}

bool CASDM::DoValidate()
{
    if (Available() && enableClk) {
        int clk = GetClock();
        // Any other clock is reported through Error. Validation itself still returns true.
        if (clk != 12288000 && clk != 11289600) Error("unsupported clock frequency (12.288M or 11.2896M expected)");
    }
    return true;
}

std::string CASDM::GenSetupCode() { return Available() ? CPeripheral::GenSetupCode() : std::string(); }

CI2S::CI2S(const std::vector<PinDef*>& pins) : Birch::CI2S(&cedarPinCodeGen, pins, kCedarFunctions) {}

}  // namespace Cedar
