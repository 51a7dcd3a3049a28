// The Cedar chip's clock code (clock selection, real-time clock, PLL, CPU,
// flash and fast-peripheral clocks) and its clock-tree check, read from the
// shared clock tree.
#include <cstdint>

#include "birch_io_control.h"
#include "cedar_chip.h"
#include "cedar_clock_tree.h"
#include "peripheral.h"
#include "text_util.h"

namespace Cedar {

// A block is "changed" when it leaves its reset setting: a multiplexer its
// default input, a divider a reset factor, the PLL any reset value.
static bool changed(ClockBlock& b) { return !b.IsDefault(); }

std::string CCedar::GenClockSelect()
{
    ClockTree& t = cedar_clock();
    std::string s;
    s.reserve(1000);
    if (changed(t.divPclk)) append_format_line(s, "SYSCTRL_SetPClkDiv(%d);", t.divPclk.div);
    if (FindPeripheral("USB") && changed(t.divUsb))
        append_format_line(s, "SYSCTRL_SelectUSBClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divUsb.div);
    // Both timers share the high-speed selector and divider, which the SDK
    // sets through port 1.
    CMux* timers[] = {&t.timer0Mux, &t.timer1Mux};
    for (int i = 0; i < 2; i++) {
        if (changed(*timers[i]))
            append_format_line(s, "SYSCTRL_SelectTimerClk(TMR_PORT_%d, SYSCTRL_CLK_32k);", i);
        else if (changed(t.timerHsMux))
            append_format_line(s, "SYSCTRL_SelectTimerClk(TMR_PORT_1, SYSCTRL_CLK_PLL_DIV_%d);", t.divTimer.div);
        else if (changed(t.divTimer))
            append_format_line(s, "SYSCTRL_SelectTimerClk(TMR_PORT_1, SYSCTRL_CLK_SLOW_DIV_%d);", t.divTimer.div);
    }
    if (changed(t.pwmMux))
        append_format_line(s, "SYSCTRL_SelectPWMClk(SYSCTRL_CLK_32k);");
    else if (changed(t.pwmHsMux))
        append_format_line(s, "SYSCTRL_SelectPWMClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divPwm.div);
    else if (changed(t.divPwm))
        append_format_line(s, "SYSCTRL_SelectPWMClk(SYSCTRL_CLK_SLOW_DIV_%d);", t.divPwm.div);
    if (changed(t.keyScanMux))
        append_format_line(s, "SYSCTRL_SelectKeyScanClk(SYSCTRL_CLK_32k);");
    else if (changed(t.divKeyScan))
        append_format_line(s, "SYSCTRL_SelectKeyScanClk(SYSCTRL_CLK_SLOW_DIV_%d);", t.divKeyScan.div);
    if (changed(t.i2sMux))
        append_format_line(s, "SYSCTRL_SelectI2sClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divI2s.div);
    else if (changed(t.divI2s))
        append_format_line(s, "SYSCTRL_SelectI2sClk(SYSCTRL_CLK_SLOW_DIV_%d);", t.divI2s.div);
    if (changed(t.spi0Mux))
        append_format_line(s, "SYSCTRL_SelectSpiClk(SPI_PORT_0, SYSCTRL_CLK_PLL_DIV_%d);", t.divSpi0.div);
    else if (changed(t.divSpi0))
        append_format_line(s, "SYSCTRL_SelectSpiClk(SPI_PORT_0, SYSCTRL_CLK_SLOW_DIV_%d);", t.divSpi0.div);
    if (changed(t.spi1Mux)) append_format_line(s, "SYSCTRL_SelectSpiClk(SPI_PORT_1, SYSCTRL_CLK_FAST_PER);");
    if (changed(t.uart0Mux)) append_format_line(s, "SYSCTRL_SelectUartClk(UART_PORT_0, SYSCTRL_CLK_FAST_PER);");
    if (changed(t.uart1Mux)) append_format_line(s, "SYSCTRL_SelectUartClk(UART_PORT_1, SYSCTRL_CLK_FAST_PER);");
    if (changed(t.qdecMux) || changed(t.divQdec))
        append_format_line(s, "SYSCTRL_SelectQDECClk(%s, %d);",
                           t.qdecMux.index != 0 ? "SYSCTRL_CLK_FAST_PER" : "SYSCTRL_CLK_SLOW", t.divQdec.div);
    if (changed(t.divAdc)) append_format_line(s, "SYSCTRL_SetAdcClkDiv(%d);", t.divAdc.div);
    if (changed(t.divSdm)) append_format_line(s, "SYSCTRL_SetASDMClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divSdm.div);
    if (!s.empty()) s += "\n";
    return s;
}

std::string CCedar::GenPllAndHclk()
{
    ClockTree& t = cedar_clock();
    std::string s;
    s.reserve(1000);
    // The fixed texts end with the indentation of the line that follows.
    if (t.mux32k.index != 0) {
        s += "platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_ENABLE);\n"
             "    platform_config(PLATFORM_CFG_RT_CLK, PLATFORM_RT_OSC);\n"
             "    platform_config(PLATFORM_CFG_RT_RC_EN, PLATFORM_CFG_DISABLE);\n    ";
    } else {
        Birch::CIoControl* misc = Birch::find_io_control(*this);
        s += str_format("platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_DISABLE);\n"
                        "    platform_config(PLATFORM_CFG_RT_CLK_ACC, %d);\n    ",
                        misc ? misc->sca : 500);
    }
    bool flashSwitched = changed(t.flashMux), hclkSwitched = changed(t.hclkMux);
    if (flashSwitched) append_format_line(s, "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);");
    if (hclkSwitched) append_format_line(s, "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);");
    bool pllChanged = changed(t.pll);
    bool slowChanged = t.slowClk.GetFrequency() != t.osc24m.hz || pllChanged;
    // Flash and CPU run from the slow clock while it is set up.
    if (slowChanged) {
        if (!flashSwitched) append_format_line(s, "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);");
        if (!hclkSwitched) append_format_line(s, "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);");
    }
    if (t.slowClkMux.index == 0) {
        int i = t.rc.index;
        // A loaded choice outside the table names no SDK value.
        if (i >= 0 && i < kSlowRcNameCount)
            append_format_line(s, "SYSCTRL_EnableSlowRC(1, %s);", cedarSlowRcNames[i]);
        else
            append_format_line(s, "#error no slow RC setting for choice %d", i);
    }
    if (pllChanged) {
        if (t.pll.enable)
            append_format_line(s, "SYSCTRL_ConfigPLLClk(%d, %d, %d);", t.pll.divPre, t.pll.loop, t.pll.divOutput);
        else
            append_format_line(s, "SYSCTRL_EnablePLL(0);");
    }
    if (t.hclkMux.index == 1 && (slowChanged || changed(t.divFast)))
        append_format_line(s, "SYSCTRL_SelectHClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divFast.div);
    if (t.flashMux.index == 1 && (slowChanged || changed(t.divFlash)))
        append_format_line(s, "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divFlash.div);
    if (changed(t.divFastPer))
        append_format_line(s, "SYSCTRL_SetFastPreDiv(SYSCTRL_CLK_PLL_DIV_%d);", t.divFastPer.div);
    if (changed(t.divQdecPclk)) append_format_line(s, "SYSCTRL_UpdateQdecClk(%d);", t.divQdecPclk.div);
    return s;
}

bool CCedar::CheckClockTree()
{
    ClockTree& t = cedar_clock();
    bool ok = true;
    auto overclocking = [&](const char* what, long long hz, int limit) {
        if (hz > limit)
            Warning("Overclocking: clock of %s (%sHz) exceeds maximum (%sHz)", what, format_freq64(hz).c_str(),
                    format_freq(limit).c_str());
    };
    Birch::CIoControl* misc = Birch::find_io_control(*this);
    if (t.mux32k.index == 1 && !(misc && misc->crystalAvailable && misc->crystal32k)) {
        Error("32.768kHz Crystal is not enabled.\nOpen \"Misc\" and enable it.");
        ok = false;
    }
    overclocking("Slow Clk", t.slowClk.GetFrequency(), 64000000);
    if (t.flash.GetFrequency() < 1) {
        Error("Flash clock is missing\n");
        ok = false;
    }
    int clk32k = t.clk32k.GetFrequency();
    if (clk32k < 31000 || clk32k > 33000) Warning("frequency of CLK 32k is actually %sHz", format_freq(clk32k).c_str());
    if (t.pll.enable) {
        CPLL& pll = t.pll;
        if (pll.divOutput != 1) Warning("PLL: internal divider may induce unstable output");
        int fin = pll.input ? pll.input->GetFrequency() : 0;
        // A pre-divider of 0 only comes from a hand-edited design: no reference then.
        int fref = pll.divPre > 0 ? fin / pll.divPre : 0;
        if (fref < 2000000 || fref > 30000000)
            Error("PLL: f_ref = f_in/div_pre is out of range (%sHz)", format_freq(fref).c_str());
        long long fvco = (long long)pll.loop * fref;
        if (fvco < 60000000 || fvco > 600000000)
            Error("PLL: f_vco (%sHz) is out of range ([60, 600]MHz)", format_freq64(fvco).c_str());
        // The limit is 640 MHz, though the message names 500 MHz.
        int out = pll.GetFrequency();
        if (out < 0) Error("PLL: output (%sHz) is out of range (> 500MHz)", "OVERFLOW ");
        if (out > 640000000) {
            Error("PLL: output (%sHz) is out of range (> 500MHz)", format_freq(out).c_str());
            overclocking("PLL Output", out, 640000000);
        }
    }
    int hclk = t.hclk.GetFrequency();
    if (hclk < 1) {
        Error("CPU clock is missing\n");
        ok = false;
    }
    overclocking("CPU", hclk, 128000000);
    overclocking("PCLK", t.pclk.GetFrequency(), 128000000);
    overclocking("Flash", t.flash.GetFrequency(), 214000000);
    // The QDEC's PCLK divider, as the hardware computes it: a 32-bit product,
    // then a 64-bit division.
    CDivider& q = t.divQdecPclk;
    int qIn = q.input ? q.input->GetFrequency() : 0;
    long long qHz = q.div > 0 ? (long long)(int32_t)((uint32_t)qIn * (uint32_t)q.multi) / q.div : 0;
    overclocking(q.caption.c_str(), qHz, 64000000);
    CPeripheral* qdec = FindPeripheral("QDEC");
    if (qdec && qdec->enableClk) {
        int clkQdec = t.qdecMux.GetFrequency(), pclk = t.pclk.GetFrequency();
        if (clkQdec < pclk)
            Warning("QDEC's clk_qdec (%sHz) < PCLK (%sHz)\nRemember to increase it before configuring QDEC.",
                    format_freq(clkQdec).c_str(), format_freq(pclk).c_str());
    }
    return ok;
}

}  // namespace Cedar
