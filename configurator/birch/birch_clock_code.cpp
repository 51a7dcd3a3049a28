/*
 * Generates the real-time and CPU clock set-up code from a CpuClockNodes view of a clock tree, and
 * holds clock checks that report through the chip's Error and Warning. cpu_clock_text writes in a
 * fixed order: 32k source, flash and CPU onto the slow clock, slow RC, PLL configure or stop, then
 * CPU and flash back onto divided PLL outputs. Each check stands alone and either returns its
 * result or only reports.
 */
#include "birch_clock_code.h"

#include "birch_clock_tree.h"
#include "birch_io_control.h"
#include "chip.h"
#include "peripheral.h"
#include "text_util.h"

namespace Birch {

std::string cpu_clock_text(const CChip& chip, const CpuClockNodes& n, const char* indent)
{
    std::string s;
    s.reserve(1000);
    if (n.mux32k.index == 1) {
        // The indent goes before each following line and once at the end, so the caller's next
        // line continues at the same depth; the first line is indented by the caller.
        s += str_format("platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_ENABLE);\n"
                        "%splatform_config(PLATFORM_CFG_RT_CLK, PLATFORM_RT_OSC);\n"
                        "%splatform_config(PLATFORM_CFG_RT_RC_EN, PLATFORM_CFG_DISABLE);\n%s",
                        indent, indent, indent);
    } else {
        CIoControl* misc = find_io_control(chip);
        s += str_format("platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_DISABLE);\n"
                        "%splatform_config(PLATFORM_CFG_RT_CLK_ACC, %d);\n%s",
                        indent, misc ? misc->sca : 500, indent);
    }
    // A multiplexer is "switched" when it leaves its default input, a node
    // "changed" when a setting leaves its reset value.
    bool flashSwitched = !n.flashMux.IsDefault(), hclkSwitched = !n.hclkMux.IsDefault();
    if (flashSwitched) append_format_line(s, "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);");
    if (hclkSwitched) append_format_line(s, "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);");
    bool pllChanged = !n.pll.IsDefault();
    // For example, a slow clock equal to osc24m with the PLL at its defaults leaves slowChanged
    // false, and no switch lines are added.
    bool slowChanged = n.slowClk.GetFrequency() != n.osc24m.GetFrequency() || pllChanged;
    // Flash and CPU run from the slow clock while it is set up.
    if (slowChanged) {
        if (!flashSwitched) append_format_line(s, "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);");
        if (!hclkSwitched) append_format_line(s, "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);");
    }
    if (n.slowClkMux.index == 0) {
        // A loaded choice outside the name table names no SDK value.
        int i = n.rc.index;
        // The bounds check keeps an out-of-table choice from indexing slow_rc_names.
        if (i >= 0 && i < kSlowRcNameCount)
            append_format_line(s, "SYSCTRL_EnableSlowRC(1, %s);", slow_rc_names[i]);
        else
            append_format_line(s, "#error no slow RC setting for choice %d", i);
    }
    if (pllChanged) {
        if (n.pll.enable)
            append_format_line(s, "SYSCTRL_ConfigPLLClk(%d, %d, %d);", n.pll.divPre, n.pll.loop, n.pll.divOutput);
        else
            append_format_line(s, "SYSCTRL_EnablePLL(0);");
    }
    // CPU returns to the PLL divider when it was moved off for set-up or when the divider changed;
    // divFast 2 gives SYSCTRL_CLK_PLL_DIV_2.
    if (n.hclkMux.index == 1 && (slowChanged || !n.divFast.IsDefault()))
        append_format_line(s, "SYSCTRL_SelectHClk(SYSCTRL_CLK_PLL_DIV_%d);", n.divFast.div);
    if (n.flashMux.index == 1 && (slowChanged || !n.divFlash.IsDefault()))
        append_format_line(s, "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_PLL_DIV_%d);", n.divFlash.div);
    return s;
}

bool check_rtc_crystal(CChip& chip, const CMux& mux32k)
{
    CIoControl* misc = find_io_control(chip);
    // The check passes when 32k does not come from the crystal, or when Misc exists with its
    // crystal both available and enabled.
    if (mux32k.index != 1 || (misc && misc->crystalAvailable && misc->crystal32k)) return true;
    chip.Error("32.768kHz Crystal is not enabled.\nOpen \"Misc\" and enable it.");
    return false;
}

bool check_clock_present(CChip& chip, const char* what, int hz)
{
    // Any positive frequency passes; zero or a negative value reports the clock as missing.
    if (hz >= 1) return true;
    chip.Error("%s clock is missing\n", what);
    return false;
}

void check_clk32k(CChip& chip, int hz)
{
    // The accepted range is 31000 to 33000 Hz inclusive, around 32768.
    if (hz < 31000 || hz > 33000) chip.Warning("frequency of CLK 32k is actually %sHz", format_freq(hz).c_str());
}

void check_pll_ranges(CChip& chip, CPLL& pll)
{
    if (pll.divOutput != 1) chip.Warning("PLL: internal divider may induce unstable output");
    long long fin = pll.input ? pll.input->GetFrequency() : 0;
    // A pre-divider of 0 only comes from a hand-edited design: no reference then.
    long long fref = pll.divPre > 0 ? fin / pll.divPre : 0;
    if (fref < 2000000 || fref > 30000000)
        chip.Error("PLL: f_ref = f_in/div_pre is out of range (%sHz)", format_freq64(fref).c_str());
    // With a 24 MHz input, divPre 3 and loop 50, f_ref is 8 MHz and f_vco is 400 MHz, both in
    // range; long long keeps the product from wrapping.
    long long fvco = (long long)pll.loop * fref;
    if (fvco < 60000000 || fvco > 600000000)
        chip.Error("PLL: f_vco (%sHz) is out of range ([60, 600]MHz)", format_freq64(fvco).c_str());
}

void warn_overclocking(CChip& chip, const char* what, long long hz, int limit)
{
    if (hz > limit)
        chip.Warning("Overclocking: clock of %s (%sHz) exceeds maximum (%sHz)", what, format_freq64(hz).c_str(),
                     format_freq(limit).c_str());
}

void check_qdec_clock(CChip& chip, ClockBlock& qdecMux, int pclk)
{
    CPeripheral* qdec = chip.FindPeripheral("QDEC");
    if (!qdec || !qdec->enableClk) return;
    // The multiplexer passes its selected input (0 without one).
    int clkQdec = qdecMux.GetFrequency();
    if (clkQdec < pclk)
        chip.Warning("QDEC's clk_qdec (%sHz) < PCLK (%sHz)\nRemember to increase it before configuring QDEC.",
                     format_freq(clkQdec).c_str(), format_freq(pclk).c_str());
}

// Zero or a negative frequency is shown as OVERFLOW instead of a number.
std::string pll_output_text(int hz) { return hz > 0 ? format_freq(hz) : "OVERFLOW "; }

}  // namespace Birch
