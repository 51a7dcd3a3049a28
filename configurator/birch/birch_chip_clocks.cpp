// The Birch chip's clock code (clock selection, PLL and HCLK) and its
// clock-tree check, read from the shared clock tree.
#include "birch_chip.h"
#include "birch_clock_code.h"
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
    // Index 1 selects the 32k clock directly; otherwise the divider value is cast to the SDK mode,
    // and only when it changed.
    if (t.sys32kMux.index == 1)
        append_format_line(s, "SYSCTRL_SelectCLK32k(SYSCTRL_CLK_32k);");
    else if (changed(t.divSys32k))
        append_format_line(s, "SYSCTRL_SelectCLK32k((SYSCTRL_ClkMode)%d);", t.divSys32k.div);
    if (switched(t.cpu32kMux)) append_format_line(s, "SYSCTRL_SelectCPU32k(SYSCTRL_CPU_32k_CLK_32k);");
    if (changed(t.divPclk)) append_format_line(s, "SYSCTRL_SetPClkDiv(%d);", t.divPclk.div);
    // The USB clock line is written only on a model that has a USB peripheral.
    if (usb_ && changed(t.divUsb)) append_format_line(s, "SYSCTRL_SelectUSBClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divUsb.div);
    CMux* timers[] = {&t.timer0Mux, &t.timer1Mux, &t.timer2Mux};
    // The three timers share divTimer. A timer switched to 32k ignores the divider; the others
    // each get the divided slow clock when it changed. With timer1 switched and the divider
    // changed, ports 0 and 2 get the divider and port 1 gets 32k.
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
    // I2S and SPI0 take their divider value only when their multiplexer is switched; a changed
    // divider alone emits nothing.
    if (switched(t.i2sMux)) append_format_line(s, "SYSCTRL_SelectI2sClk(SYSCTRL_CLK_PLL_DIV_%d);", t.divI2s.div);
    if (switched(t.spi0Mux))
        append_format_line(s, "SYSCTRL_SelectSpiClk(SPI_PORT_0, SYSCTRL_CLK_PLL_DIV_%d);", t.divSpi0.div);
    if (switched(t.spi1Mux)) append_format_line(s, "SYSCTRL_SelectSpiClk(SPI_PORT_1, SYSCTRL_CLK_HCLK);");
    if (switched(t.uart0Mux)) append_format_line(s, "SYSCTRL_SelectUartClk(UART_PORT_0, SYSCTRL_CLK_HCLK);");
    if (switched(t.uart1Mux)) append_format_line(s, "SYSCTRL_SelectUartClk(UART_PORT_1, SYSCTRL_CLK_HCLK);");
    // The QDEC call always passes both source and divider, so a change in either one emits a
    // single call.
    if (switched(t.qdecMux) || changed(t.divQdec))
        append_format_line(s, "SYSCTRL_SelectQDECClk(%s, %d);",
                           t.qdecMux.index == 1 ? "SYSCTRL_CLK_HCLK" : "SYSCTRL_CLK_SLOW", t.divQdec.div);
    if (changed(t.divPdm)) append_format_line(s, "SYSCTRL_SelectPDMClk((SYSCTRL_ClkMode)%d);", t.divPdm.div);
    if (changed(t.divAdc)) append_format_line(s, "SYSCTRL_SetAdcClkDiv(%d);", t.divAdc.div);
    if (switched(t.adcMux)) append_format_line(s, "SYSCTRL_SelectTypeAClk(SYSCTRL_ITEM_APB_ADC, SYSCTRL_CLK_SLOW);");
    if (switched(t.irMux)) append_format_line(s, "SYSCTRL_SelectTypeAClk(SYSCTRL_ITEM_APB_IR, SYSCTRL_CLK_ADC_DIV);");
    if (switched(t.efuseMux))
        append_format_line(s, "SYSCTRL_SelectTypeAClk(SYSCTRL_ITEM_APB_EFUSE, SYSCTRL_CLK_ADC_DIV);");
    // A blank line follows the block only when something was written.
    if (!s.empty()) s += "\n";
    return s;
}

static CpuClockNodes birch_cpu_clock_nodes()
{
    ClockTree& t = birch_clock();
    // Packs the Birch nodes into the structure that cpu_clock_text reads, so one generator serves
    // this tree.
    return {t.mux32k, t.slowClkMux, t.rc, t.slowClk, t.osc24m, t.pll, t.hclkMux, t.divFast, t.flashMux, t.divFlash};
}

// An empty indent writes every line flush.
std::string CBirch::GenPllAndHclk() { return cpu_clock_text(*this, birch_cpu_clock_nodes(), ""); }

bool CBirch::CheckClockTree()
{
    ClockTree& t = birch_clock();
    bool ok = check_rtc_crystal(*this, t.mux32k);
    // Each check runs before "&& ok", so later errors are still reported after an earlier failure.
    ok = check_clock_present(*this, "Flash", t.flash.GetFrequency()) && ok;
    int cpu32k = t.cpu32kSink.GetFrequency();
    // The CPU 32k sink must be exactly 32768 Hz; any other value is an error.
    if (cpu32k != 32768) {
        Error("frequency of CPU 32KiHz is actually %sHz", format_freq(cpu32k).c_str());
        ok = false;
    }
    // Index 0 routes CLK 32k through divSys32k, so that divider must be enabled.
    if (t.sys32kMux.index == 0 && !t.divSys32k.enable) {
        Error("Divider for `CLK 32k` is disabled");
        ok = false;
    }
    check_clk32k(*this, t.clk32k.GetFrequency());
    if (switched(t.cpu32kMux)) Warning("it is not recommended to modify `CPU 32k`");
    if (t.pll.enable) {
        CPLL& pll = t.pll;
        check_pll_ranges(*this, pll);
        int out = pll.GetFrequency();
        // A negative output is treated as out of range and printed as OVERFLOW by pll_output_text.
        if (out > 500000000 || out < 0)
            Error("PLL: output (%sHz) is out of range (> 500MHz)", pll_output_text(out).c_str());
        int wake = pll.GetFrequencyAfterWakeup();
        // The unsigned cast makes a negative wake frequency compare above 500 MHz, so it reports
        // an error rather than a warning.
        if (wake != out && (uint32_t)wake > 500000000)
            Error("PLL: after wake up, only LOOP can be retained, output (%sHz) will be out of range (> 500MHz)",
                  pll_output_text(wake).c_str());
        else if (wake != out)
            Warning("PLL: after wake up, only LOOP can be retained, output will be %sHz", format_freq(wake).c_str());
        // Output between 384 MHz and 500 MHz only warns; above 500 MHz the error above is already
        // reported.
        warn_overclocking(*this, "PLL Output", out, 384000000);
    }
    int hclk = t.hclk.GetFrequency(), pclk = t.pclk.GetFrequency();
    ok = check_clock_present(*this, "CPU", hclk) && ok;
    warn_overclocking(*this, "CPU", hclk, 112000000);
    warn_overclocking(*this, "PCLK", pclk, 112000000);
    warn_overclocking(*this, "Flash", t.flash.GetFrequency(), 192000000);
    // The QDEC check is given PCLK so it can compare the two clocks.
    check_qdec_clock(*this, t.qdecMux, pclk);
    return ok;
}

}  // namespace Birch
