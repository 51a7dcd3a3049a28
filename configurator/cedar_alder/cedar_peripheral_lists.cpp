#include "cedar_peripheral_lists.h"

#include "birch_dma.h"
#include "birch_usb.h"
#include "cedar_gpio.h"
#include "cedar_i2c.h"
#include "cedar_io_control.h"
#include "cedar_pin_code_gen.h"
#include "cedar_pin_tables.h"
#include "cedar_uart.h"

namespace Cedar {

using Birch::kDmaAdc;
using Birch::kDmaKeyScan;
using Birch::kDmaQdec;

// A peripheral with only the shared settings, under a real peripheral's
// name, clock-gate item, interrupt id and DMA request.
static std::unique_ptr<CPeripheral> placeholder(const char* name, const char* clockGateItem,
                                                const char* irqCallbackId, int dmaItem = -1)
{
    auto p = std::make_unique<CSimplePeripheral>(name, &cedarPinCodeGen, clockGateItem, irqCallbackId);
    p->dmaItem = dmaItem;
    return p;
}

// The USB with its reserved pads and PHY settings, on the Cedar emitter.
static std::unique_ptr<CPeripheral> usb()
{
    auto p = std::make_unique<Birch::CUSB>();
    p->pinCodeGen = &cedarPinCodeGen;
    return p;
}

std::vector<std::unique_ptr<CPeripheral>> build_peripheral_list(const ModelPins& m)
{
    // The plain peripherals below are placeholders until their own classes
    // land (the class to build is named beside each); they keep the real
    // name, clock-gate item, interrupt id and DMA request, so that the clock
    // gates bind and their design lines load and save.
    std::vector<std::unique_ptr<CPeripheral>> l;
    l.push_back(placeholder("ADC", "SYSCTRL_ITEM_APB_ADC", "PLATFORM_CB_IRQ_SADC", kDmaAdc));  // CADC
    l.push_back(placeholder("Antenna", nullptr, nullptr));  // CAntenna
    l.push_back(placeholder("ASDM", "SYSCTRL_ITEM_APB_ASDM", "PLATFORM_CB_IRQ_ASDM"));  // CASDM
    l.push_back(placeholder("KeyScan", "SYSCTRL_ITEM_APB_KeyScan", "PLATFORM_CB_IRQ_KEYSCAN", kDmaKeyScan));  // CCedarKeyScan
    l.push_back(std::make_unique<CGPIO>("GPIO0", m.bank0, "SYSCTRL_ITEM_APB_GPIO0", "PLATFORM_CB_IRQ_GPIO0"));
    l.push_back(std::make_unique<CGPIO>("GPIO1", m.bank1, "SYSCTRL_ITEM_APB_GPIO1", "PLATFORM_CB_IRQ_GPIO1"));
    l.push_back(std::make_unique<CCedarI2C>(m.ioPads));
    l.push_back(placeholder("I2S", "SYSCTRL_ITEM_APB_I2S", "PLATFORM_CB_IRQ_I2S"));  // CI2S
    l.push_back(placeholder("PWM", "SYSCTRL_ITEM_APB_PWM", "PLATFORM_CB_IRQ_PWM"));  // CPWM
    l.push_back(placeholder("QDEC", "SYSCTRL_ITEM_APB_QDEC", "PLATFORM_CB_IRQ_QDEC0", kDmaQdec));  // CQDEC
    l.push_back(placeholder("R-TIMER0", "SYSCTRL_ITEM_APB_RTIMER2", "PLATFORM_CB_IRQ_TIMER2"));  // Alder::CTimer
    l.push_back(placeholder("R-TIMER1", "SYSCTRL_ITEM_APB_RTIMER3", "PLATFORM_CB_IRQ_TIMER3"));  // Alder::CTimer
    l.push_back(placeholder("SPI0", "SYSCTRL_ITEM_AHB_SPI0", "PLATFORM_CB_IRQ_SPI0"));  // CSPI<...>
    l.push_back(placeholder("SPI1", "SYSCTRL_ITEM_APB_SPI1", "PLATFORM_CB_IRQ_SPI1"));  // CSPI<...>
    l.push_back(placeholder("SWD", nullptr, nullptr));  // CSWD
    l.push_back(placeholder("TIMER0", "SYSCTRL_ITEM_APB_TMR0", "PLATFORM_CB_IRQ_TIMER0"));  // CTimer
    l.push_back(placeholder("TIMER1", "SYSCTRL_ITEM_APB_TMR1", "PLATFORM_CB_IRQ_TIMER1"));  // CTimer
    l.push_back(std::make_unique<CCedarUart>("UART0", m.ioPads, "SYSCTRL_ITEM_APB_UART0", "PLATFORM_CB_IRQ_UART0"));
    l.push_back(std::make_unique<CCedarUart>("UART1", m.ioPads, "SYSCTRL_ITEM_APB_UART1", "PLATFORM_CB_IRQ_UART1"));
    l.push_back(usb());  // Cedar::CUSB
    l.push_back(placeholder("WDT", "SYSCTRL_ITEM_APB_WDT", "PLATFORM_CB_IRQ_WDT"));  // CWDT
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
