/*
 * Models the watchdog as two timeout choices, each an index into a table of cycle counts that are
 * powers of two. The constructor builds both tables and points the combo items at text buffers.
 * UpdateTimings rewrites the seconds and texts from the current clock. Save and Load persist only
 * the two indexes. DoValidate warns about timings that are very short or very long, and
 * GenSetupCode emits one TMR_WatchDogEnable3 call, guarded so it is skipped under a debugger.
 */
#include "wdt.h"

#include <algorithm>

#include "design_values.h"
#include "text_util.h"

namespace Birch {

CWDT::CWDT(const CPinCodeGen* emitter) : CPeripheral("WDT", emitter, "SYSCTRL_ITEM_APB_WDT", "PLATFORM_CB_IRQ_WDT")
{
    // The interrupt choices run from 2^6 to 2^31 cycles. The default index 9 gives 2^17, which is
    // 131072 cycles.
    static const int intPowers[kIntChoices] = {6, 8, 10, 11, 12, 13, 14, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    for (int i = 0; i < kIntChoices; i++) {
        intCycles[i] = 1u << intPowers[i];
        // The combo items point at the text buffers, so each UpdateTimings refresh is what the
        // combos show.
        intTimeoutItems[i] = intTimeoutText[i];
    }
    for (int i = 0; i < kResetChoices; i++) {
        // The reset choices run from 2^7 to 2^14 cycles. The default index 7 gives 2^14, which is
        // 16384 cycles.
        resetCycles[i] = 1u << (7 + i);
        resetTimeoutItems[i] = resetTimeoutText[i];
    }
    CWDT::Reset();
}

void CWDT::UpdateTimings()
{
    // The seconds are zeroed first, so with the clock off or below 1 Hz they read 0. The texts
    // keep their last values.
    std::fill(std::begin(intTimeoutSec), std::end(intTimeoutSec), 0.0f);
    std::fill(std::begin(resetTimeoutSec), std::end(resetTimeoutSec), 0.0f);
    int clk = GetClock();
    if (!enableClk || clk < 1) return;
    for (int i = 0; i < kIntChoices; i++) {
        // At a 32768 Hz clock, for example, 131072 cycles give 4.0000 seconds and 16384 reset
        // cycles give 0.5000 seconds.
        intTimeoutSec[i] = (float)intCycles[i] / (float)clk;
        snprintf(intTimeoutText[i], sizeof intTimeoutText[i], "%0.4f", intTimeoutSec[i]);
    }
    for (int i = 0; i < kResetChoices; i++) {
        resetTimeoutSec[i] = (float)resetCycles[i] / (float)clk;
        snprintf(resetTimeoutText[i], sizeof resetTimeoutText[i], "%0.4f", resetTimeoutSec[i]);
    }
}

std::string CWDT::Save()
{
    std::string s;
    s.reserve(200);
    s += CPeripheral::Save();
    // Each index is written as key=value followed by a comma, for example "int_timeout=9,".
    s += str_format("%s=%d,", "int_timeout", int_timeout);
    s += str_format("%s=%d,", "reset_timeout", reset_timeout);
    return s;
}

bool CWDT::Load(const std::string& key, const std::string& value)
{
    // The indexes select table rows.
    if (key == "int_timeout") return read_int(value, int_timeout, 0, kIntChoices - 1);
    if (key == "reset_timeout") return read_int(value, reset_timeout, 0, kResetChoices - 1);
    return CPeripheral::Load(key, value);
}

void CWDT::Reset()
{
    CPeripheral::Reset();
    int_timeout = kDefaultInt;
    reset_timeout = kDefaultReset;
}

bool CWDT::DoValidate()
{
    if (!enableClk) return true;
    // The seconds are recomputed first, because the clock may have changed since they were last
    // filled.
    UpdateTimings();
    // A reset under 10 ms, an interrupt under 100 ms, or an interrupt over 60 s draws a warning.
    // Validation still passes.
    if (resetTimeoutSec[reset_timeout] < 0.01f || intTimeoutSec[int_timeout] < 0.1f)
        Warning("Are timing settings too aggressive?");
    if (intTimeoutSec[int_timeout] > 60.0f) Warning("Is IRQ timeout too large?");
    return true;
}

std::string CWDT::GenSetupCode()
{
    std::string s;
    if (enableClk)
        s = str_format("if (!IS_DEBUGGER_ATTACHED())\n{\n    TMR_WatchDogEnable3((wdt_inttime_interval_t)%d, "
                       "(wdt_rsttime_interval_t)%d, %d);\n}\n",
                       int_timeout, reset_timeout, configIsr ? 1 : 0);
    // The base class's lines, such as the IRQ callback, follow the watchdog call.
    return s + CPeripheral::GenSetupCode();
}

}  // namespace Birch
