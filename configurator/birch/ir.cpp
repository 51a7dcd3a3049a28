/*
 * Models the IR transceiver with plain fields instead of a record. Save writes the base fields,
 * then mode and the three pins as key=value pairs, and Load reads them back with range checks,
 * handing unknown keys to the base. Setup code sets the protocol mode only with the clock enabled,
 * then muxes the output and wake-up pads and selects the data input.
 */
#include "ir.h"

#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

CIR::CIR(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins)
    : CPeripheral("IR", emitter, "SYSCTRL_ITEM_APB_IR", "PLATFORM_CB_IRQ_IR_INT")
{
    emitter->EnumSupportedPins(kWakeupFunction, wakeupCandidates, ioPins);
    emitter->EnumSupportedPins(kDataInFunction, dataInCandidates, ioPins);
    emitter->EnumSupportedPins(kDataOutFunction, dataOutCandidates, ioPins);
    CIR::Reset();
}

std::string CIR::Save()
{
    std::string s = CPeripheral::Save();
    s += str_format("%s=%d,", "mode", mode);
    s += str_format("%s=%d,", "pinWakup", pinWakup);
    s += str_format("%s=%d,", "pinDI", pinDI);
    s += str_format("%s=%d,", "pinDO", pinDO);
    return s;
}

bool CIR::Load(const std::string& key, const std::string& value)
{
    // mode is accepted only in 0..2; "pinWakup" must be spelled the same as in Save.
    if (key == "mode") return read_int(value, mode, 0, 2);
    if (key == "pinWakup") return read_pin(value, pinWakup);
    if (key == "pinDI") return read_pin(value, pinDI);
    if (key == "pinDO") return read_pin(value, pinDO);
    return CPeripheral::Load(key, value);
}

void CIR::Reset()
{
    CPeripheral::Reset();
    // Only the wake-up ISR flag is cleared; its name and parameter text keep their values.
    wakeupConfigIsr = false;
    mode = 0;
    pinWakup = pinDI = pinDO = -1;
}

std::string CIR::GenSetupCode()
{
    std::string s;
    if (enableClk) s += str_format("IR_CtrlSetIrMode(APB_IR, (IR_IrMode_e)%d);\n", mode);
    if (pinDO >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(pinDO, kDataOutFunction);
    if (pinWakup >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(pinWakup, kWakeupFunction);
    // The data input goes through an input selector rather than a pad mux.
    if (pinDI >= 0) s += pinCodeGen->Emit_PINCTRL_SelIrIn(pinDI);
    return s + CPeripheral::GenSetupCode();
}

void CIR::DoCollectPins(PinUseMap& uses)
{
    add_io_use(*this, uses, pinWakup, name + ".Wakeup", kUseOutput);
    add_io_use(*this, uses, pinDI, name + ".IN", kUseInput);
    add_io_use(*this, uses, pinDO, name + ".OUT", kUseOutput);
}

}  // namespace Birch
