/*
 * Base pin-mux emitter: each method reports "name: not implemented" through show_error and returns
 * a neutral value. That value is an empty string, vector or set, or -1 for a clock; the
 * output-list overload leaves its list unchanged. Family emitters override the methods they
 * support.
 */
#include "pin_code_gen.h"

#include "app_messages.h"

// The class has no fields, so one constant instance can be shared by every peripheral that points
// to it.
const CPinCodeGen base_pin_code_gen;

// The error is shown again on every call, so a caller looping over pins reports once per pass.
static void not_implemented(const char* op) { show_error("%s: not implemented", op); }

std::vector<PinDef*> CPinCodeGen::EnumSupportedPins(int, const std::vector<PinDef*>&) const
{
    not_implemented("CPinCodeGen::EnumSupportedPins");
    return {};
}

void CPinCodeGen::EnumSupportedPins(int, std::vector<PinDef*>&, const std::vector<PinDef*>&) const
{
    not_implemented("CPinCodeGen::EnumSupportedPins");
    // The output list keeps whatever it held before the call.
    return;
}

int CPinCodeGen::GetPCLK() const
{
    not_implemented("CPinCodeGen::GetPCLK");
    // -1 marks a clock this emitter cannot give.
    return -1;
}

int CPinCodeGen::GetClk32k() const
{
    not_implemented("CPinCodeGen::GetClk32k");
    return -1;
}

int CPinCodeGen::GetPllClk() const
{
    not_implemented("CPinCodeGen::GetPllClk");
    return -1;
}

std::string CPinCodeGen::Emit_PINCTRL_SetPadMux(int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SetPadMux");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelSwIn(int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelSwIn");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelSpiPins(int, int, int, int, int, int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelSpiPins");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelIrIn(int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelIrIn");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelI2sIn(int, int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelI2sIn");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelUartIn(int, int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelUartIn");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelI2cIn(int, int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelI2cIn");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelPdmIn(int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelPdmIn");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelKeyScanColIn(int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelKeyScanColIn");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelPCAPIn(int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelPCAPIn");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelQDECIn(int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelQDECIn");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SelUSB(int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SelUSB");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_EnableAnalog(int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_EnableAnalog");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_SetDriveStrength(int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_SetDriveStrength");
    return {};
}

std::string CPinCodeGen::Emit_PINCTRL_Pull(int, int) const
{
    not_implemented("CPinCodeGen::Emit_PINCTRL_Pull");
    return {};
}

std::string CPinCodeGen::Emit_SYSCTRL_SelectUsedDmaItems(const std::set<int>&) const
{
    not_implemented("CPinCodeGen::Emit_SYSCTRL_SelectUsedDmaItems");
    return {};
}

std::string CPinCodeGen::Emit_SYSCTRL_EnableClockOutput(int, int) const
{
    not_implemented("CPinCodeGen::Emit_SYSCTRL_EnableClockOutput");
    return {};
}

std::set<int> CPinCodeGen::GetHighSpeedPins() const
{
    not_implemented("CPinCodeGen::GetHighSpeedPins");
    return {};
}
