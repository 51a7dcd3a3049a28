/*
 * Constructs the Alder ADC and RTC on the Alder pin code generator. The RTC keeps its clock on
 * after construction and reset, warns when it is off, and only then emits a free-run disable call.
 */
#include "alder_adc_rtc.h"

#include "alder_pin_code_gen.h"

namespace Alder {

CADC::CADC() : CPeripheral("ADC", &alder_pin_code_gen, nullptr, nullptr) {}

CRTC::CRTC() : CPeripheral("RTC", &alder_pin_code_gen, nullptr, "PLATFORM_CB_IRQ_RTC") { enableClk = true; }

void CRTC::Reset()
{
    CPeripheral::Reset();
    enableClk = true;
}

bool CRTC::DoValidate()
{
    // A disabled RTC only warns; validation still passes.
    if (!enableClk) Warning("disabled.\nSome functionalities (such as power saving, trace) depends on RTC.");
    return true;
}

std::string CRTC::GenSocInitCode() { return enableClk ? "" : "RTC_EnableFreeRun(0);\n"; }

}  // namespace Alder
