/*
 * Stores, loads and checks the USB settings. It emits the DP/DM selection during setup and the PHY
 * configuration during SoC init.
 */
#include "birch_usb.h"

#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

CUSB::CUSB(const CPinCodeGen* emitter) : CPeripheral("USB", emitter, "SYSCTRL_ITEM_APB_USB", "PLATFORM_CB_IRQ_USB")
{
    maxClock = -1;
}

std::string CUSB::Save()
{
    std::string s;
    s.reserve(200);
    s += CPeripheral::Save();
    s += str_format("%s=%d,", "phyEn", phyEn ? 1 : 0);
    s += str_format("%s=%d,", "pullMode", pullMode);
    return s;
}

bool CUSB::Load(const std::string& key, const std::string& value)
{
    if (key == "phyEn") return read_flag(value, phyEn);
    if (key == "pullMode") return read_int(value, pullMode, 0, 3);
    // Keys other than these two go to the base loader.
    return CPeripheral::Load(key, value);
}

bool CUSB::DoValidate()
{
    // Nothing is checked unless both the PHY and the clock are on, and both errors are reported
    // together rather than stopping at the first.
    if (!Active()) return true;
    bool ok = true;
    if (pullMode == 0) {
        Error("pull mode must be specified\n");
        ok = false;
    }
    if (GetClock() != 48000000) {
        Error("USB clock should be 48MHz\n");
        ok = false;
    }
    return ok;
}

std::string CUSB::GenSetupCode()
{
    std::string s;
    // The pin selection is placed before the base class's setup code.
    if (Active()) s += pinCodeGen->Emit_PINCTRL_SelUSB(dpIo, dmIo);
    return s + CPeripheral::GenSetupCode();
}

std::string CUSB::GenSocInitCode()
{
    std::string s;
    // This depends on phyEn alone, not on Active().
    if (phyEn) append_format_line(s, "SYSCTRL_USBPhyConfig(1, %d);\n", pullMode & 3);
    return s;
}

void CUSB::DoCollectPins(PinUseMap& uses)
{
    if (!Active()) return;
    add_io_use(*this, uses, dpIo, name + ".DP", kUseBoth);
    add_io_use(*this, uses, dmIo, name + ".DM", kUseBoth);
}

}  // namespace Birch
