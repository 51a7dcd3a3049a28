/*
 * CI2C adds SCL and SDA pin numbers, -1 when unset, to the shared peripheral settings. It saves
 * and loads them as pinSCL and pinSDA pairs and, when the clock is enabled, reports a pair with
 * only one pin set. It records the package pins the two occupy, and emits family-specific pin-mux
 * code ahead of the shared setup code.
 */
#include "i2c.h"

#include "chip_models.h"
#include "design_values.h"
#include "pin_code_gen.h"
#include "text_util.h"

CI2C::CI2C(const char* name, const CPinCodeGen* pinCodeGen, const std::vector<PinDef*>& sclPins,
           const std::vector<PinDef*>& sdaPins, const char* clockGateItem, const char* irqCallbackId, int dmaItem,
           int maxClock)
    : CPeripheral(name, pinCodeGen, clockGateItem, irqCallbackId), sclPins(sclPins), sdaPins(sdaPins)
{
    this->dmaItem = dmaItem;
    // Zero or less leaves maxClock at the value it already has.
    if (maxClock > 0) this->maxClock = maxClock;
    configIsr = enableClk = useDMA = false;
    ResetIsrName();
}

std::string CI2C::Save()
{
    // The pin pairs follow the base's pairs, each ending in a comma; an unset pin is written as
    // -1.
    return CPeripheral::Save() + str_format("%s=%d,", "pinSCL", pinSCL) + str_format("%s=%d,", "pinSDA", pinSDA);
}

bool CI2C::Load(const std::string& key, const std::string& value)
{
    // Any other key falls through to the base class.
    if (key == "pinSCL") return read_pin(value, pinSCL);
    if (key == "pinSDA") return read_pin(value, pinSDA);
    return CPeripheral::Load(key, value);
}

void CI2C::Reset()
{
    CPeripheral::Reset();
    pinSCL = pinSDA = -1;
}

bool CI2C::DoValidate()
{
    // With the clock off nothing is checked; with both pins unset nothing is reported either. The
    // result is true in every case.
    if (!enableClk) return true;
    if (pinSCL < 0 && pinSDA >= 0) Error("Pin SCL not specified.");
    if (pinSCL >= 0 && pinSDA < 0) Error("Pin SDA not specified.");
    return true;
}

void CI2C::DoCollectPins(PinUseMap& uses)
{
    // Only an index of zero or more is recorded as a pin use.
    int scl = PinIndexOfIo(pinSCL), sda = PinIndexOfIo(pinSDA);
    if (scl >= 0) AddPinUse(uses, scl, str_format("%s.SCL", name.c_str()), kUseBoth);
    if (sda >= 0) AddPinUse(uses, sda, str_format("%s.SDA", name.c_str()), kUseBoth);
}

std::string CI2C::GenSetupCode()
{
    std::string out;
    switch (Family()) {
    case kFamilyAlder:
        // Alder: each set pin gets its pad mux, and SCL also selects the port's SCL input pad.
        if (pinSDA >= 0) out += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_%s_SDA_OUT);\n", pinSDA, name.c_str());
        if (pinSCL >= 0) {
            out += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_%s_SCL_OUT);\n", pinSCL, name.c_str());
            out += str_format("PINCTRL_SelI2cSclIn(I2C_PORT_%d, %d);\n", instance, pinSCL);
        }
        break;
    case kFamilyBirch:
    case kFamilyCedar:
        // An unset pin arrives as the no-pin byte 255. Other numbers are
        // passed whole: cut to a byte, a loaded 261 would name IO5.
        if ((pinSCL >= 0 || pinSDA >= 0) && pinCodeGen)
            out += pinCodeGen->Emit_PINCTRL_SelI2cIn(instance, pinSCL < 0 ? 255 : pinSCL, pinSDA < 0 ? 255 : pinSDA);
        break;
    default: break;
    }
    // The family lines come first, then the shared setup code.
    out += CPeripheral::GenSetupCode();
    return out;
}
