#include "birch_peripheral_lists.h"

#include "birch_dma.h"
#include "birch_gpio.h"
#include "birch_i2c.h"
#include "birch_io_control.h"
#include "birch_pin_code_gen.h"
#include "birch_pin_tables.h"
#include "birch_uart.h"
#include "birch_usb.h"

namespace Birch {

// A peripheral with only the shared settings, under a real peripheral's
// name, clock-gate item, interrupt id and DMA request.
static std::unique_ptr<CPeripheral> placeholder(const char* name, const char* clockGateItem,
                                                const char* irqCallbackId, int dmaItem = -1, int maxClock = 0)
{
    auto p = std::make_unique<CSimplePeripheral>(name, &birch_pin_code_gen, clockGateItem, irqCallbackId);
    p->dmaItem = dmaItem;
    if (maxClock) p->maxClock = maxClock;
    return p;
}

std::vector<std::unique_ptr<CPeripheral>> build_peripheral_list(const ModelPins& m)
{
    // The plain peripherals below are placeholders until their own classes
    // land (the class to build is named beside each); they keep the real
    // name, clock-gate item and interrupt id, so that the clock gates bind
    // and their design lines load and save.
    std::vector<std::unique_ptr<CPeripheral>> l;
    l.push_back(placeholder("ADC", "SYSCTRL_ITEM_APB_ADC", "PLATFORM_CB_IRQ_SADC", kDmaAdc, -1));  // CADC(m.io, m.adcChannels)
    l.push_back(placeholder("Antenna", nullptr, nullptr));                                          // CAntenna(m.io)
    l.push_back(placeholder("Comparator", nullptr, nullptr));                                       // CComparator(m.io)
    l.push_back(std::make_unique<CSimplePeripheral>("EFUSE", &birch_pin_code_gen, "SYSCTRL_ITEM_APB_EFUSE", nullptr));
    l.push_back(placeholder("KeyScan", "SYSCTRL_ITEM_APB_KeyScan", "PLATFORM_CB_IRQ_KEYSCAN", kDmaKeyScan));  // CBirchKeyScan(m.io)
    l.push_back(std::make_unique<CGPIO>("GPIO0", m.bank0, "SYSCTRL_ITEM_APB_GPIO0", "PLATFORM_CB_IRQ_GPIO0"));
    if (!m.bank1.empty())
        l.push_back(std::make_unique<CGPIO>("GPIO1", m.bank1, "SYSCTRL_ITEM_APB_GPIO1", "PLATFORM_CB_IRQ_GPIO1"));
    l.push_back(std::make_unique<CBirchI2C>("I2C0", m.fullMux, "SYSCTRL_ITEM_APB_I2C0", "PLATFORM_CB_IRQ_I2C0", kDmaI2c0));
    l.push_back(std::make_unique<CBirchI2C>("I2C1", m.fullMux, "SYSCTRL_ITEM_APB_I2C1", "PLATFORM_CB_IRQ_I2C1", kDmaI2c1));
    l.push_back(placeholder("I2S", "SYSCTRL_ITEM_APB_I2S", "PLATFORM_CB_IRQ_I2S", -1, 96000000));   // CI2S(m.io)
    l.push_back(placeholder("IR", "SYSCTRL_ITEM_APB_IR", "PLATFORM_CB_IRQ_IR_INT"));                // CIR(m.io)
    l.push_back(placeholder("PDM", "SYSCTRL_ITEM_APB_PDM", "PLATFORM_CB_IRQ_PDM_INT", kDmaPdm));    // CPDM(m.io)
    l.push_back(placeholder("PWM", "SYSCTRL_ITEM_APB_PWM", "PLATFORM_CB_IRQ_PWM"));                 // CPWM(m.io, m.fullMux)
    l.push_back(placeholder("QDEC", "SYSCTRL_ITEM_APB_QDEC", "PLATFORM_CB_IRQ_QDEC0", kDmaQdec));   // CQDEC(m.io)
    l.push_back(placeholder("RTC", nullptr, "PLATFORM_CB_IRQ_RTC"));                                // CRTC
    l.push_back(placeholder("SPI0", "SYSCTRL_ITEM_AHB_SPI0", "PLATFORM_CB_IRQ_SPI0"));  // CSPI<...>("SPI0", m.io, ...)
    l.push_back(placeholder("SPI1", "SYSCTRL_ITEM_APB_SPI1", "PLATFORM_CB_IRQ_SPI1"));  // CSPI<...>("SPI1", m.io, ...)
    l.push_back(placeholder("SWD", nullptr, nullptr));                                              // CSWD(m.io)
    l.push_back(placeholder("TIMER0", "SYSCTRL_ITEM_APB_TMR0", "PLATFORM_CB_IRQ_TIMER0"));  // CTimer("TIMER0", m.io, ...)
    l.push_back(placeholder("TIMER1", "SYSCTRL_ITEM_APB_TMR1", "PLATFORM_CB_IRQ_TIMER1"));  // CTimer("TIMER1", m.io, ...)
    l.push_back(placeholder("TIMER2", "SYSCTRL_ITEM_APB_TMR2", "PLATFORM_CB_IRQ_TIMER2"));  // CTimer("TIMER2", m.io, ...)
    l.push_back(std::make_unique<CBirchUart>("UART0", m.io, "SYSCTRL_ITEM_APB_UART0", "PLATFORM_CB_IRQ_UART0"));
    l.push_back(std::make_unique<CBirchUart>("UART1", m.io, "SYSCTRL_ITEM_APB_UART1", "PLATFORM_CB_IRQ_UART1"));
    l.push_back(std::make_unique<CUSB>());
    l.push_back(placeholder("WDT", "SYSCTRL_ITEM_APB_WDT", "PLATFORM_CB_IRQ_WDT"));                 // CWDT()
    l.push_back(std::make_unique<CIoControl>(m.io));
    return l;
}

}  // namespace Birch
