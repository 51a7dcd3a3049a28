// The Cedar chip's clock code (clock selection, real-time clock, PLL, CPU,
// flash and fast-peripheral clocks) and its clock-tree check, read from the
// shared clock tree.
#include <cstdint>

#include "birch_clock_code.h"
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
    // The real-time clock lines carry the indentation of the line after them.
    std::string s = Birch::cpu_clock_text(
        *this, {t.mux32k, t.slowClkMux, t.rc, t.slowClk, t.osc24m, t.pll, t.hclkMux, t.divFast, t.flashMux, t.divFlash},
        "    ");
    if (changed(t.divFastPer))
        append_format_line(s, "SYSCTRL_SetFastPreDiv(SYSCTRL_CLK_PLL_DIV_%d);", t.divFastPer.div);
    if (changed(t.divQdecPclk)) append_format_line(s, "SYSCTRL_UpdateQdecClk(%d);", t.divQdecPclk.div);
    return s;
}

bool CCedar::CheckClockTree()
{
    using namespace Birch;
    ClockTree& t = cedar_clock();
    bool ok = check_rtc_crystal(*this, t.mux32k);
    warn_overclocking(*this, "Slow Clk", t.slowClk.GetFrequency(), 64000000);
    ok = check_clock_present(*this, "Flash", t.flash.GetFrequency()) && ok;
    check_clk32k(*this, t.clk32k.GetFrequency());
    if (t.pll.enable) {
        check_pll_ranges(*this, t.pll);
        // The limit is 640 MHz, though the message names 500 MHz.
        int out = t.pll.GetFrequency();
        if (out < 0 || out > 640000000)
            Error("PLL: output (%sHz) is out of range (> 500MHz)", pll_output_text(out).c_str());
        if (out > 640000000) warn_overclocking(*this, "PLL Output", out, 640000000);
    }
    int hclk = t.hclk.GetFrequency(), pclk = t.pclk.GetFrequency();
    ok = check_clock_present(*this, "CPU", hclk) && ok;
    warn_overclocking(*this, "CPU", hclk, 128000000);
    warn_overclocking(*this, "PCLK", pclk, 128000000);
    warn_overclocking(*this, "Flash", t.flash.GetFrequency(), 214000000);
    // The QDEC's PCLK divider as the hardware computes it: a 32-bit product,
    // then a 64-bit division.
    CDivider& q = t.divQdecPclk;
    int qIn = q.input ? q.input->GetFrequency() : 0;
    long long qHz = q.div > 0 ? (long long)(int32_t)((uint32_t)qIn * (uint32_t)q.multi) / q.div : 0;
    warn_overclocking(*this, q.caption.c_str(), qHz, 64000000);
    check_qdec_clock(*this, t.qdecMux, pclk);
    return ok;
}

}  // namespace Cedar
