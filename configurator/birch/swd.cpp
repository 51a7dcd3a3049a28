/*
 * Keeps the two SWD pad choices and saves and loads them as design keys. It warns when only one
 * pad is set, and emits a pin-control selection only when either pad differs from its default. The
 * constructor fills each candidate list with the pads the emitter supports for the matching input
 * function. Reset restores the defaults, and DoCollectPins reports DIO as used both ways and CLK
 * as input.
 */
#include "swd.h"

#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

CSWD::CSWD(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, int defaultDio, int defaultClk,
           int dioFunction, int clkFunction)
    : CPeripheral("SWD", emitter, nullptr, nullptr), defaultDio(defaultDio), defaultClk(defaultClk),
      pin_dio(defaultDio), pin_clk(defaultClk)
{
    emitter->EnumSupportedPins(dioFunction, dioCandidates, ioPins);
    emitter->EnumSupportedPins(clkFunction, clkCandidates, ioPins);
}

std::string CSWD::Save()
{
    std::string s;
    s.reserve(200);
    s += CPeripheral::Save();
    s += str_format("%s=%d,", "pin_dio", pin_dio);
    s += str_format("%s=%d,", "pin_clk", pin_clk);
    return s;
}

bool CSWD::Load(const std::string& key, const std::string& value)
{
    if (key == "pin_dio") return read_pin(value, pin_dio);
    if (key == "pin_clk") return read_pin(value, pin_clk);
    return CPeripheral::Load(key, value);
}

void CSWD::Reset()
{
    pin_dio = defaultDio;
    pin_clk = defaultClk;
}

bool CSWD::DoValidate()
{
    // A negative pad means released, so this warns only when exactly one is negative (e.g. DIO -1
    // with CLK 3). Validation still passes.
    if ((pin_dio < 0) != (pin_clk < 0)) Warning("only one SWD pin is configured");
    return true;
}

std::string CSWD::GenSetupCode()
{
    // Default pads need no code, so the generated output stays empty.
    if (pin_dio == defaultDio && pin_clk == defaultClk) return {};
    // A released pad of -1 reaches the emitter as 255 after masking with 0xFF.
    return pinCodeGen->Emit_PINCTRL_SelSwIn(pin_dio & 0xFF, pin_clk & 0xFF);
}

void CSWD::DoCollectPins(PinUseMap& uses)
{
    add_io_use(*this, uses, pin_dio, name + ".DIO", kUseBoth);
    add_io_use(*this, uses, pin_clk, name + ".CLK", kUseInput);
}

}  // namespace Birch
