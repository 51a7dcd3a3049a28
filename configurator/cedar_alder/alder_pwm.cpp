/*
 * Keeps six PWM channel records. Each is saved under its channel number and loaded back by it.
 * Enabled channels are checked against the 20-bit limits, and SDK calls are written for the pads
 * and for the channels in use. apply_easy_settings derives a period and the first high threshold
 * from the Easy tab's frequency and duty.
 */
#include "alder_pwm.h"

#include <cmath>
#include <cstring>

#include "alder_pin_code_gen.h"
#include "base64.h"
#include "periph_util.h"
#include "text_util.h"

namespace Alder {

const char* const pwm_mode_names[kPwmModeCount] = {"Up without died zone", "Up with died zone",
                                                   "Updown without died zone", "Updown with died zone",
                                                   "Single without died zone"};

// Clears the advanced fields, then sets pera to clk divided by the frequency, or 0 below 1 Hz. The
// first high threshold is pera times (100 - onDuty) / 100, dividing first when pera is above 1000.
// Example: clk 24000000 at 1000 Hz gives pera 24000, and onDuty 25 gives 24000 / 100 * 75 = 18000.
void apply_easy_settings(PwmChannel& c, int clk)
{
    c.mode = 0;
    c.maskA = c.maskB = 0;
    c.haltEnable = 0;
    c.multiDuty = 0;
    double q = c.frequency < 1.0f ? 0 : clk / (double)c.frequency;
    // The clock is an int and the frequency at least 1, so only an unset
    // (not-a-number) frequency leaves the range.
    c.pera = std::isnan(q) ? 0 : (uint32_t)(int32_t)q;
    // A duty outside 1 to 100 clears the threshold but keeps the derived period.
    if (c.onDuty < 1 || c.onDuty > 100) {
        c.high[0] = 0;
        return;
    }
    float low = (float)(100 - c.onDuty);
    c.high[0] = (uint32_t)(c.pera > 1000 ? (float)c.pera / 100 * low : (float)c.pera * low / 100);
}

CPWM::CPWM(const std::vector<PinDef*>& ioPins)
    : CPeripheral("PWM", &alderPinCodeGen, "SYSCTRL_ClkGate_APB_PWM", nullptr), ioPins(ioPins),
      channels(kChannels)
{
}

std::string CPWM::Save()
{
    std::string s = CPeripheral::Save();
    for (int i = 0; i < kChannels; i++) save_record(s, std::to_string(i).c_str(), channels[i]);
    return s;
}

bool CPWM::Load(const std::string& key, const std::string& value)
{
    // Only the channel's number alone is its key.
    const int i = parse_digit_run(key);
    // A key whose text differs from the number's own decimal form goes to the base class; "01"
    // parses as 1 but fails the comparison.
    if (i < 0 || i >= kChannels || key != std::to_string(i)) return CPeripheral::Load(key, value);
    return read_record(value, channels[i], true);  // a shorter record is no channel
}

void CPWM::Reset()
{
    CPeripheral::Reset();
    // Every channel goes back to PwmChannel's defaults, with both outputs at -1.
    channels.assign(kChannels, PwmChannel{});
}

bool CPWM::DoValidate()
{
    if (!enableClk) return true;
    bool ok = true;
    for (int ch = 0; ch < kChannels; ch++) {
        PwmChannel& c = channels[ch];
        if (!c.enable) continue;
        if (c.outputA < 0 && c.outputB < 0) {
            Error("Channel[%d] is enabled, but no output PIN is specified", ch);
            ok = false;
        }
        if (c.pera >= kLimit) {
            Error("Channel[%d].PERA is 0x%08x exceeds 20 bits", ch, c.pera);
            ok = false;
        }
        // The dead zone is checked only in the two modes that use it, 1 and 3.
        if ((c.mode == 1 || c.mode == 3) && c.diedZone >= kLimit) {
            Error("Channel[%d].DiedZone is 0x%08x exceeds 20 bits", ch, c.diedZone);
            ok = false;
        }
        // Clamps multiDuty in place, so this loop and code generation read at most four
        // thresholds.
        if (c.multiDuty > 3) c.multiDuty = 3;
        for (int i = 0; i <= c.multiDuty; i++)
            if (c.high[i] >= kLimit) {
                Error("Channel[%d].High[%d] is 0x%08x exceeds 20 bits", ch, i, c.high[i]);
                ok = false;
            }
    }
    return ok;
}

std::string CPWM::GenSetupCode()
{
    if (!enableClk) return {};
    std::string s;
    for (int ch = 0; ch < kChannels; ch++) {
        const PwmChannel& c = channels[ch];
        // Pads are muxed for every channel with an output, used or not. Only used channels get the
        // settings below, each call written only when its field differs from the default.
        if (c.outputA >= 0) s += str_format("PINCTRL_SetGeneralPadMode(%d, IO_MODE_PWM, %d, 0);\n", c.outputA, ch);
        if (c.outputB >= 0) s += str_format("PINCTRL_SetGeneralPadMode(%d, IO_MODE_PWM, %d, 1);\n", c.outputB, ch);
        if (!c.used) continue;
        if (c.maskA || c.maskB) s += str_format("PWM_SetMask(%d, %d, %d);\n", ch, c.maskA ? 1 : 0, c.maskB ? 1 : 0);
        if (c.mode != 0) s += str_format("PWM_SetMode(%d, (PWM_WorkMode_t)%d);\n", ch, c.mode);
        if (c.pera != 0) s += str_format("PWM_SetPeraThreshold(%d, %u);\n", ch, c.pera);
        if (c.diedZone != 0) s += str_format("PWM_SetDiedZoneThreshold(%d, %u);\n", ch, c.diedZone);
        if (c.multiDuty != 0) s += str_format("PWM_SetMultiDutyCycleCtrl(%d, %d);\n", ch, c.multiDuty);
        // The i < 4 bound covers a multiDuty that the check never clamped, as with a gated clock.
        for (int i = 0; i <= c.multiDuty && i < 4; i++)
            if (c.high[i] != 0) s += str_format("PWM_SetHighThreshold(%d, %d, %u);\n", ch, i, c.high[i]);
        if (c.haltEnable) s += str_format("PWM_HaltCtrlEnable(%d, 1);\n", ch);
        if (c.haltA != 0 || c.haltB != 0) s += str_format("PWM_HaltCtrlCfg(%d, %d, %d);\n", ch, c.haltA, c.haltB);
        if (c.enable) s += str_format("PWM_Enable(%d, 1);\n", ch);
    }
    return s;
}

void CPWM::DoCollectPins(PinUseMap& uses)
{
    for (int ch = 0; ch < kChannels; ch++) {
        // Both outputs are registered as output uses, named PWM[n].A and PWM[n].B.
        add_io_use(*this, uses, channels[ch].outputA, str_format("PWM[%d].A", ch), kUseOutput);
        add_io_use(*this, uses, channels[ch].outputB, str_format("PWM[%d].B", ch), kUseOutput);
    }
}

}  // namespace Alder
