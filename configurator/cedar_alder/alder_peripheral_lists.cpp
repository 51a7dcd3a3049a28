/*
 * Builds a fresh list of Alder peripherals on one package's pin groups: ADC, an optional antenna,
 * GPIO, two I2C, PWM, two SPI, RTC, three timers, two UARTs and Misc, in that order. Most of them
 * take the package IO list as their pin choices, while the antenna and PWM take their own groups.
 * The caller owns the returned objects, and the list order is the order handed to the chip.
 */
#include "alder_peripheral_lists.h"

#include "alder_adc_rtc.h"
#include "alder_antenna.h"
#include "alder_gpio.h"
#include "alder_io_control.h"
#include "alder_pin_code_gen.h"
#include "alder_pin_tables.h"
#include "alder_pwm.h"
#include "alder_spi.h"
#include "alder_timer.h"
#include "alder_uart.h"
#include "i2c.h"

namespace Alder {

std::vector<std::unique_ptr<CPeripheral>> build_peripheral_list(const AlderPins& m, bool withAntenna)
{
    const CPinCodeGen* gen = &alder_pin_code_gen;
    std::vector<std::unique_ptr<CPeripheral>> l;
    l.push_back(std::make_unique<CADC>());
    // The antenna is added only on request, so a list built without it has no antenna item at all.
    if (withAntenna) l.push_back(std::make_unique<CAntenna>(m.antenna));
    l.push_back(std::make_unique<CGPIO>(m.io));
    // No DMA item; the maximum clock stays at its 48 MHz default.
    l.push_back(
        std::make_unique<CI2C>("I2C0", gen, m.io, m.io, "SYSCTRL_ClkGate_APB_I2C0", "PLATFORM_CB_IRQ_I2C0", -1, -1));
    l.push_back(
        std::make_unique<CI2C>("I2C1", gen, m.io, m.io, "SYSCTRL_ClkGate_APB_I2C1", "PLATFORM_CB_IRQ_I2C1", -1, -1));
    l.push_back(std::make_unique<CPWM>(m.pwm));
    l.push_back(std::make_unique<CSPI>("SPI0", m.io, "SYSCTRL_ClkGate_AHB_SPI0", "PLATFORM_CB_IRQ_SPI0",
                                       "SYSCTRL_Reset_AHB_SPI0", "AHB_SSP0"));
    l.push_back(std::make_unique<CSPI>("SPI1", m.io, "SYSCTRL_ClkGate_AHB_SPI1", "PLATFORM_CB_IRQ_SPI1",
                                       "SYSCTRL_Reset_APB_SPI1", "APB_SSP1"));
    l.push_back(std::make_unique<CRTC>());
    const char* const timers[][3] = {{"TIMER0", "SYSCTRL_ClkGate_APB_TMR0", "PLATFORM_CB_IRQ_TIMER0"},
                                     {"TIMER1", "SYSCTRL_ClkGate_APB_TMR1", "PLATFORM_CB_IRQ_TIMER1"},
                                     {"TIMER2", "SYSCTRL_ClkGate_APB_TMR2", "PLATFORM_CB_IRQ_TIMER2"}};
    // Base names run from "APB_TMR0" to "APB_TMR2", and only TIMER0 passes true as the first flag.
    for (int t = 0; t < 3; t++) {
        char base[20];
        snprintf(base, sizeof base, "APB_TMR%d", t);
        l.push_back(std::make_unique<CTimer>(timers[t][0], gen, timers[t][1], timers[t][2], t == 0, false, base));
    }
    auto uart0 = std::make_unique<CAlderUart>("UART0", gen, m.io, m.io, m.io, m.io, "SYSCTRL_ClkGate_APB_UART0",
                                              "PLATFORM_CB_IRQ_UART0");
    // Only UART0 gets preset pins, RX 3 and TX 2; UART1 keeps whatever its constructor sets.
    uart0->pinRx = 3;
    uart0->pinTx = 2;
    l.push_back(std::move(uart0));
    l.push_back(std::make_unique<CAlderUart>("UART1", gen, m.io, m.io, m.io, m.io, "SYSCTRL_ClkGate_APB_UART1",
                                             "PLATFORM_CB_IRQ_UART1"));
    // Misc is built on this package's IO list, so its pad settings and its TxEn and RxEn lookup
    // follow the package.
    l.push_back(std::make_unique<CIoControl>(m.io));
    return l;
}

}  // namespace Alder
