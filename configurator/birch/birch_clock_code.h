// Clock code and clock-tree checks that the Birch and Cedar chips share: the
// real-time, slow-clock, PLL, CPU and flash lines at the head of
// loom_soc_init, and the checks both families run on those nodes.
#pragma once

#include <string>

#include "clock_nodes.h"

class CChip;

namespace Birch {

// The nodes the shared code reads; both trees have them under the same labels.
struct CpuClockNodes {
    CMux& mux32k;
    CMux& slowClkMux;
    CClockSourceMulti& rc;
    CClockSink& slowClk;
    CClockSource& osc24m;
    CPLL& pll;
    CMux& hclkMux;
    CDivider& divFast;
    CMux& flashMux;
    CDivider& divFlash;
};

// The real-time clock set-up (crystal or RC with the sleep clock accuracy of
// "Misc"), each line after the first and the end of the text indented by
// indent; then, one line each: the slow-clock switches while the slow clock
// or the PLL changes, the slow RC, the PLL, and the CPU and flash clocks from
// the PLL.
std::string cpu_clock_text(const CChip& chip, const CpuClockNodes& n, const char* indent);

// "32.768kHz Crystal is not enabled" when "Mux" selects the crystal that
// "Misc" does not have on; false then.
bool check_rtc_crystal(CChip& chip, const CMux& mux32k);
// "<what> clock is missing" below 1 Hz; false then.
bool check_clock_present(CChip& chip, const char* what, int hz);
// "frequency of CLK 32k is actually ..." outside 31 to 33 kHz.
void check_clk32k(CChip& chip, int hz);
// For an enabled PLL: the output-divider warning and the range errors of
// the reference (f_in / div_pre; a pre-divider of 0 gives no reference) and
// of the VCO.
void check_pll_ranges(CChip& chip, CPLL& pll);
// "Overclocking: clock of <what> ..." above the limit.
void warn_overclocking(CChip& chip, const char* what, long long hz, int limit);
// With the "QDEC" peripheral clocked: its clock (the selector's output)
// below PCLK.
void check_qdec_clock(CChip& chip, ClockBlock& qdecMux, int pclk);
// The PLL output in a message: the number, or "OVERFLOW " when it wrapped.
std::string pll_output_text(int hz);

}  // namespace Birch
