#include "cedar_peripheral_lists.h"

#include "alder_timer.h"
#include "cedar_adc.h"
#include "cedar_audio.h"
#include "cedar_gpio.h"
#include "cedar_i2c.h"
#include "cedar_io_control.h"
#include "cedar_peripherals.h"
#include "cedar_pin_code_gen.h"
#include "cedar_pin_tables.h"
#include "cedar_uart.h"

namespace Cedar {

// A real-time timer: the Alder timer writing RTMR_ calls, never the watchdog.
static std::unique_ptr<CPeripheral> real_time_timer(const char* name, const char* clockGateItem,
                                                    const char* irqCallbackId, const char* timerBase)
{
    return std::make_unique<Alder::CTimer>(name, &cedarPinCodeGen, clockGateItem, irqCallbackId, false, true,
                                           timerBase);
}

std::vector<std::unique_ptr<CPeripheral>> build_peripheral_list(const ModelPins& m)
{
    std::vector<std::unique_ptr<CPeripheral>> l;
    l.push_back(std::make_unique<CADC>(m.ioPads));
    l.push_back(std::make_unique<CAntenna>(m.ioPads));
    l.push_back(std::make_unique<CASDM>(m.ioPads));
    l.push_back(std::make_unique<CCedarKeyScan>(m.ioPads));
    l.push_back(std::make_unique<CGPIO>("GPIO0", m.bank0, "SYSCTRL_ITEM_APB_GPIO0", "PLATFORM_CB_IRQ_GPIO0"));
    l.push_back(std::make_unique<CGPIO>("GPIO1", m.bank1, "SYSCTRL_ITEM_APB_GPIO1", "PLATFORM_CB_IRQ_GPIO1"));
    l.push_back(std::make_unique<CCedarI2C>(m.ioPads));
    l.push_back(std::make_unique<CI2S>(m.ioPads));
    l.push_back(std::make_unique<CPWM>(m.ioPads, m.ioPads));
    l.push_back(std::make_unique<CQDEC>(m.ioPads));
    l.push_back(real_time_timer("R-TIMER0", "SYSCTRL_ITEM_APB_RTIMER2", "PLATFORM_CB_IRQ_TIMER2", "APB_TMR2"));
    l.push_back(real_time_timer("R-TIMER1", "SYSCTRL_ITEM_APB_RTIMER3", "PLATFORM_CB_IRQ_TIMER3", "APB_TMR3"));
    l.push_back(std::make_unique<CCedarSPI>("SPI0", m.ioPads, "SYSCTRL_ITEM_AHB_SPI0", "PLATFORM_CB_IRQ_SPI0",
                                            "SYSCTRL_ITEM_AHB_SPI0", "AHB_SSP0"));
    l.push_back(std::make_unique<CCedarSPI>("SPI1", m.ioPads, "SYSCTRL_ITEM_APB_SPI1", "PLATFORM_CB_IRQ_SPI1",
                                            "SYSCTRL_ITEM_APB_SPI1", "APB_SSP1"));
    l.push_back(std::make_unique<CSWD>(m.ioPads));
    l.push_back(std::make_unique<CTimer>("TIMER0", m.ioPads, "SYSCTRL_ITEM_APB_TMR0", "PLATFORM_CB_IRQ_TIMER0"));
    l.push_back(std::make_unique<CTimer>("TIMER1", m.ioPads, "SYSCTRL_ITEM_APB_TMR1", "PLATFORM_CB_IRQ_TIMER1"));
    l.push_back(std::make_unique<CCedarUart>("UART0", m.ioPads, "SYSCTRL_ITEM_APB_UART0", "PLATFORM_CB_IRQ_UART0"));
    l.push_back(std::make_unique<CCedarUart>("UART1", m.ioPads, "SYSCTRL_ITEM_APB_UART1", "PLATFORM_CB_IRQ_UART1"));
    l.push_back(std::make_unique<CUSB>());
    l.push_back(std::make_unique<CWDT>());
    l.push_back(std::make_unique<CIoControl>(m.ioPads));
    return l;
}

namespace {
// A table's peripherals, built on first use and kept for the program's life;
// every new chip on the table meets them again, reset by the factory.
struct ModelPeripherals {
    explicit ModelPeripherals(const ModelPins& pins) : owned(build_peripheral_list(pins))
    {
        for (auto& p : owned) list.push_back(p.get());
    }
    std::vector<std::unique_ptr<CPeripheral>> owned;
    std::vector<CPeripheral*> list;
};
}  // namespace

std::vector<CPeripheral*>& cedarPeripheralsLM()
{
    static ModelPeripherals m(cedarPinsLM());
    return m.list;
}

std::vector<CPeripheral*>& cedarPeripheralsN()
{
    static ModelPeripherals m(cedarPinsN());
    return m.list;
}

std::vector<CPeripheral*>& cedarPeripheralsK()
{
    static ModelPeripherals m(cedarPinsK());
    return m.list;
}

}  // namespace Cedar
