/*
 * Implements the Alder Misc peripheral: a sleep clock accuracy in ppm, an RF enable switch that
 * drives fixed TxEn and RxEn pads, and pull, slew and drive settings for every IO pad. Save writes
 * "sca" and "useRfEn", then each pad as "index=pull|slew|drive,", and Load takes the same keys
 * back. Set-up code writes only the settings that differ from their reset values. The RF switch
 * adds a PA enable call to the link-layer init code, and the RF pads are reported as outputs while
 * it is on.
 */
#include "alder_io_control.h"

#include <cstdio>

#include "alder_pin_code_gen.h"
#include "birch_io_control.h"
#include "periph_util.h"
#include "text_util.h"

namespace Alder {

// The pins found for these IO numbers are checked for null wherever they are used, so a model may
// lack either one.
static constexpr int kTxEnIo = 2, kRxEnIo = 6;

CIoControl::CIoControl(const std::vector<PinDef*>& ioPins)
    : CPeripheral("Misc", &alderPinCodeGen, nullptr, nullptr),
      rfTxEnPin(pad_with_io(ioPins, kTxEnIo)), rfRxEnPin(pad_with_io(ioPins, kRxEnIo))
{
    // Each pad starts at its reset values: no pull, slow slew and 8 mA.
    for (PinDef* p : ioPins) padSettings.push_back({p, 0, 1, 2});
}

std::string CIoControl::Save()
{
    std::string s = str_format("%s=%d,", "sca", rcAccuracy);
    s += str_format("%s=%d,", "useRfEn", useRfEn ? 1 : 0);
    for (size_t i = 0; i < padSettings.size(); i++) {
        const PadSetting& p = padSettings[i];
        // Example: pad 0 with pull-up and the other settings at default writes "0=1|1|2,".
        s += str_format("%d=%d|%d|%d,", (int)i, p.pull, p.slewRate, p.driveStrength);
    }
    return s;
}

bool CIoControl::Load(const std::string& key, const std::string& value)
{
    // Any int is stored here; the accuracy is judged later by DoValidate.
    if (key == "sca") return read_int(value, rcAccuracy, INT_MIN, INT_MAX);  // as its editor, unclamped
    // A model without the RF enable pads keeps the switch off.
    if (key == "useRfEn") {
        bool on = false;
        if (!read_flag(value, on)) return false;
        // Example: "1" on a model with neither pad stores false, yet the load still succeeds.
        useRfEn = on && (rfTxEnPin || rfRxEnPin);
        return true;
    }
    // Only a pad's number alone is its key.
    const int i = parse_digit_run(key);
    // Unlike GPIO, an unknown key is refused here rather than passed to the base.
    if (i < 0 || i >= (int)padSettings.size() || key != std::to_string(i)) return false;
    // The fields are read into a copy that is stored only when read_list succeeds: pull 0 to 2,
    // slew 0 or 1, drive 0 to 3.
    PadSetting read = padSettings[i];
    if (!read_list(value, 3, 1, false, [&](size_t k, const std::string& item) {
            return k == 0   ? read_int(item, read.pull, 0, 2)
                   : k == 1 ? read_int(item, read.slewRate, 0, 1)
                            : read_int(item, read.driveStrength, 0, 3);
        }))
        return false;
    padSettings[i] = read;
    return true;
}

void CIoControl::Reset()
{
    useRfEn = false;
    rcAccuracy = 500;
    for (PadSetting& p : padSettings) {
        p.pull = 0;
        p.slewRate = 1;
        p.driveStrength = 2;
    }
}

// Passes the accuracy to the shared Birch sleep-clock check, which decides validity.
bool CIoControl::DoValidate() { return Birch::check_sleep_clock_accuracy(*this, rcAccuracy); }

std::string CIoControl::GenSetupCode()
{
    std::string s;
    for (const PadSetting& p : padSettings) {
        int io = p.pin->io;
        // Each condition compares against the reset value, so a pad left at reset writes nothing.
        if (p.pull != 0) s += str_format("PINCTRL_Pull(%d, (pinctrl_pull_mode_t)%d);\n", io, p.pull);
        if (p.slewRate != 1) s += str_format("PINCTRL_SetSlewRate(%d, (pinctrl_slew_rate_t)%d);\n", io, p.slewRate);
        if (p.driveStrength != 2)
            s += str_format("PINCTRL_SetDriveStrength(%d, (pinctrl_drive_strength_t)%d);\n", io, p.driveStrength);
    }
    return s;
}

// This call goes into the link-layer init code, not the pin set-up.
std::string CIoControl::GenOnLleInitCode() { return useRfEn ? "SYSCTRL_PAEnable();\n" : ""; }

void CIoControl::DoCollectPins(PinUseMap& uses)
{
    if (!useRfEn) return;
    // RxEn is reported before TxEn, each only if its pad exists.
    if (rfRxEnPin) add_io_use(*this, uses, rfRxEnPin->io, "RF.RxEn", kUseOutput);
    if (rfTxEnPin) add_io_use(*this, uses, rfTxEnPin->io, "RF.TxEn", kUseOutput);
}

}  // namespace Alder
