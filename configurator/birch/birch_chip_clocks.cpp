// The Birch chip's clock code (clock selection, PLL and HCLK) and its
// clock-tree check, read from the shared clock tree.
#include "birch_chip.h"
#include "birch_clock_tree.h"
#include "birch_io_control.h"
#include "peripheral.h"
#include "text_util.h"

namespace Birch {

// A multiplexer is "switched" when it leaves its default input, a divider
// "changed" when a factor leaves its reset value.
static bool switched(CMux& m) { return !m.IsDefault(); }
static bool changed(CDivider& d) { return !d.IsDefault(); }

std::string CBirch::GenClockSelect()
{
    ClockTree& t = birch_clock();
    std::string s;
    s.reserve(1000);
    if (t.sys32kMux.index == 1)
        append_format_line(s, "SYSCTRL_SelectCLK32k(SYSCTRL_CLK_32k);");
    else if (changed(t.divSys32k))
        append_format_line(s, "SYSCTRL_SelectCLK32k((SYSCTRL_ClkMode)%d);", t.divSys32k.div);
    if (switched(t.cpu32kMux)) append_format_line(s, "SYSCTRL_SelectCPU32k(SYSCTRL_CPU_32k_CLK_32k);");
    if (changed(t.divPclk)) append_format_line(s, "SYSCTRL_SetPClkDiv(%d);", t.divPclk.div);
    if (usb_ && changed(t.divUsb)) append_format_line(s, "SYSCTRL_SelectUSBClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divUsb.div);
    CMux* timers[] = {&t.timer0Mux, &t.timer1Mux, &t.timer2Mux};
    for (int i = 0; i < 3; i++) {
        if (switched(*timers[i]))
            append_format_line(s, "SYSCTRL_SelectTimerClk(TMR_PORT_%d, SYSCTRL_CLK_32k);", i);
        else if (changed(t.divTimer))
            append_format_line(s, "SYSCTRL_SelectTimerClk(TMR_PORT_%d, SYSCTRL_CLK_SLOW_DIV_%d);", i, t.divTimer.div);
    }
    if (switched(t.pwmMux))
        append_format_line(s, "SYSCTRL_SelectPWMClk(SYSCTRL_CLK_32k);");
    else if (changed(t.divPwm))
        append_format_line(s, "SYSCTRL_SelectPWMClk(SYSCTRL_CLK_SLOW_DIV_%d);", t.divPwm.div);
    if (switched(t.keyScanMux))
        append_format_line(s, "SYSCTRL_SelectKeyScanClk(SYSCTRL_CLK_32k);");
    else if (changed(t.divKeyScan))
        append_format_line(s, "SYSCTRL_SelectKeyScanClk(SYSCTRL_CLK_SLOW_DIV_%d);", t.divKeyScan.div);
    if (switched(t.i2sMux)) append_format_line(s, "SYSCTRL_SelectI2sClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divI2s.div);
    if (switched(t.spi0Mux))
        append_format_line(s, "SYSCTRL_SelectSpiClk(SPI_PORT_0, SYSCTRL_CLK_PLL_DIV_%d);", t.divSpi0.div);
    if (switched(t.spi1Mux)) append_format_line(s, "SYSCTRL_SelectSpiClk(SPI_PORT_1, SYSCTRL_CLK_HCLK);");
    if (switched(t.uart0Mux)) append_format_line(s, "SYSCTRL_SelectUartClk(UART_PORT_0, SYSCTRL_CLK_HCLK);");
    if (switched(t.uart1Mux)) append_format_line(s, "SYSCTRL_SelectUartClk(UART_PORT_1, SYSCTRL_CLK_HCLK);");
    if (switched(t.qdecMux) || changed(t.divQdec))
        append_format_line(s, "SYSCTRL_SelectQDECClk(%s, %d);",
                           t.qdecMux.index == 1 ? "SYSCTRL_CLK_HCLK" : "SYSCTRL_CLK_SLOW", t.divQdec.div);
    if (changed(t.divPdm)) append_format_line(s, "SYSCTRL_SelectPDMClk((SYSCTRL_ClkMode)%d);", t.divPdm.div);
    if (changed(t.divAdc)) append_format_line(s, "SYSCTRL_SetAdcClkDiv(%d);", t.divAdc.div);
    if (switched(t.adcMux)) append_format_line(s, "SYSCTRL_SelectTypeAClk(SYSCTRL_ITEM_APB_ADC, SYSCTRL_CLK_SLOW);");
    if (switched(t.irMux)) append_format_line(s, "SYSCTRL_SelectTypeAClk(SYSCTRL_ITEM_APB_IR, SYSCTRL_CLK_ADC_DIV);");
    if (switched(t.efuseMux))
        append_format_line(s, "SYSCTRL_SelectTypeAClk(SYSCTRL_ITEM_APB_EFUSE, SYSCTRL_CLK_ADC_DIV);");
    if (!s.empty()) s += "\n";
    return s;
}

std::string CBirch::GenPllAndHclk()
{
    ClockTree& t = birch_clock();
    std::string s;
    s.reserve(1000);
    if (t.mux32k.index == 1) {
        s += "platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_ENABLE);\n"
             "platform_config(PLATFORM_CFG_RT_CLK, PLATFORM_RT_OSC);\n"
             "platform_config(PLATFORM_CFG_RT_RC_EN, PLATFORM_CFG_DISABLE);\n";
    } else {
        CIoControl* misc = find_io_control(*this);
        s += str_format("platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_DISABLE);\n"
                        "platform_config(PLATFORM_CFG_RT_CLK_ACC, %d);\n",
                        misc ? misc->sca : 500);
    }
    bool flashSwitched = switched(t.flashMux), hclkSwitched = switched(t.hclkMux);
    if (flashSwitched) append_format_line(s, "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);");
    if (hclkSwitched) append_format_line(s, "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);");
    bool pllChanged = !t.pll.IsDefault();
    bool slowChanged = t.slowClk.GetFrequency() != t.osc24m.GetFrequency() || pllChanged;
    // Flash and CPU run from the slow clock while it is set up.
    if (slowChanged) {
        if (!flashSwitched) append_format_line(s, "SYSCTRL_SelectFlashClk(SYSCTRL_CLK_SLOW);");
        if (!hclkSwitched) append_format_line(s, "SYSCTRL_SelectHClk(SYSCTRL_CLK_SLOW);");
    }
    if (t.slowClkMux.index == 0) {
        int i = t.rc.index;
        if (i >= 0 && i < kSlowRcNameCount)
            append_format_line(s, "SYSCTRL_EnableSlowRC(1, %s);", slow_rc_names[i]);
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
    return s;
}

// The PLL output in a message: the number, or "OVERFLOW " when it wrapped.
static std::string pll_output_text(int hz) { return hz > 0 ? format_freq(hz) : "OVERFLOW "; }

bool CBirch::CheckClockTree()
{
    ClockTree& t = birch_clock();
    bool ok = true;
    CIoControl* misc = find_io_control(*this);
    if (t.mux32k.index == 1 && !(misc && misc->crystalAvailable && misc->crystal32k)) {
        Error("32.768kHz Crystal is not enabled.\nOpen \"Misc\" and enable it.");
        ok = false;
    }
    if (t.flash.GetFrequency() < 1) {
        Error("Flash clock is missing\n");
        ok = false;
    }
    int cpu32k = t.cpu32kSink.GetFrequency();
    if (cpu32k != 32768) {
        Error("frequency of CPU 32KiHz is actually %sHz", format_freq(cpu32k).c_str());
        ok = false;
    }
    if (t.sys32kMux.index == 0 && !t.divSys32k.enable) {
        Error("Divider for `CLK 32k` is disabled");
        ok = false;
    }
    int clk32k = t.clk32k.GetFrequency();
    if (clk32k < 31000 || clk32k > 33000) Warning("frequency of CLK 32k is actually %sHz", format_freq(clk32k).c_str());
    if (switched(t.cpu32kMux)) Warning("it is not recommended to modify `CPU 32k`");
    if (t.pll.enable) {
        CPLL& pll = t.pll;
        if (pll.divOutput != 1) Warning("PLL: internal divider may induce unstable output");
        long long fin = pll.input ? pll.input->GetFrequency() : 0;
        // A pre-divider of 0 only comes from a hand-edited design: no reference then.
        long long fref = pll.divPre > 0 ? fin / pll.divPre : 0;
        if (fref < 2000000 || fref > 30000000)
            Error("PLL: f_ref = f_in/div_pre is out of range (%sHz)", format_freq64(fref).c_str());
        long long fvco = (long long)pll.loop * fref;
        if (fvco < 60000000 || fvco > 600000000)
            Error("PLL: f_vco (%sHz) is out of range ([60, 600]MHz)", format_freq64(fvco).c_str());
        int out = pll.GetFrequency();
        if (out > 500000000 || out < 0)
            Error("PLL: output (%sHz) is out of range (> 500MHz)", pll_output_text(out).c_str());
        int wake = pll.GetFrequencyAfterWakeup();
        if (wake != out && (uint32_t)wake > 500000000)
            Error("PLL: after wake up, only LOOP can be retained, output (%sHz) will be out of range (> 500MHz)",
                  pll_output_text(wake).c_str());
        else if (wake != out)
            Warning("PLL: after wake up, only LOOP can be retained, output will be %sHz", format_freq(wake).c_str());
        if (out > 384000000)
            Warning("Overclocking: clock of PLL Output (%sHz) exceeds maximum (%sHz)", format_freq(out).c_str(),
                    format_freq(384000000).c_str());
    }
    int hclk = t.hclk.GetFrequency(), pclk = t.pclk.GetFrequency(), flash = t.flash.GetFrequency();
    if (hclk < 1) {
        Error("CPU clock is missing\n");
        ok = false;
    }
    const struct {
        const char* what;
        int hz, limit;
    } limits[] = {{"CPU", hclk, 112000000}, {"PCLK", pclk, 112000000}, {"Flash", flash, 192000000}};
    for (const auto& l : limits)
        if (l.hz > l.limit)
            Warning("Overclocking: clock of %s (%sHz) exceeds maximum (%sHz)", l.what, format_freq(l.hz).c_str(),
                    format_freq(l.limit).c_str());
    CPeripheral* qdec = FindPeripheral("QDEC");
    if (qdec && qdec->enableClk) {
        // The multiplexer passes its selected input (0 without one).
        int clkQdec = t.qdecMux.GetFrequency();
        if (clkQdec < pclk)
            Warning("QDEC's clk_qdec (%sHz) < PCLK (%sHz)\nRemember to increase it before configuring QDEC.",
                    format_freq(clkQdec).c_str(), format_freq(pclk).c_str());
    }
    return ok;
}

}  // namespace Birch
