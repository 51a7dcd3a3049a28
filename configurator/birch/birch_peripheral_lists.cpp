/*
 * Creates one fresh instance of every Birch peripheral on the model's pin lists and returns them
 * in list order. Most take the shared Birch pin emitter and the model's IO list. I2C and PWM use
 * the full-mux list, and the GPIO banks use their own lists. GPIO1 appears only on models with a
 * second bank.
 */
#include "birch_peripheral_lists.h"

#include "adc.h"
#include "antenna.h"
#include "birch_dma.h"
#include "birch_gpio.h"
#include "birch_i2c.h"
#include "birch_io_control.h"
#include "birch_pin_code_gen.h"
#include "birch_pin_tables.h"
#include "birch_uart.h"
#include "birch_usb.h"
#include "comparator.h"
#include "i2s.h"
#include "ir.h"
#include "keyscan.h"
#include "pdm.h"
#include "pwm.h"
#include "qdec.h"
#include "rtc.h"
#include "spi.h"
#include "swd.h"
#include "timer.h"
#include "wdt.h"

namespace Birch {

std::vector<std::unique_ptr<CPeripheral>> build_peripheral_list(const ModelPins& m)
{
    std::vector<std::unique_ptr<CPeripheral>> l;
    l.push_back(std::make_unique<CADC>(&birch_pin_code_gen, m.io, m.adcChannels));
    l.push_back(std::make_unique<CAntenna>(&birch_pin_code_gen, m.io));
    l.push_back(std::make_unique<CComparator>(&birch_pin_code_gen, m.io));
    // EFUSE is handled by the generic peripheral, which has a clock gate item and no IRQ callback.
    l.push_back(std::make_unique<CSimplePeripheral>("EFUSE", &birch_pin_code_gen, "SYSCTRL_ITEM_APB_EFUSE", nullptr));
    l.push_back(std::make_unique<CBirchKeyScan>(&birch_pin_code_gen, m.io));
    l.push_back(std::make_unique<CGPIO>("GPIO0", m.bank0, "SYSCTRL_ITEM_APB_GPIO0", "PLATFORM_CB_IRQ_GPIO0"));
    // A model with an empty bank1 has no GPIO1 box at all.
    if (!m.bank1.empty())
        l.push_back(std::make_unique<CGPIO>("GPIO1", m.bank1, "SYSCTRL_ITEM_APB_GPIO1", "PLATFORM_CB_IRQ_GPIO1"));
    // Both I2C ports share the full-mux list and differ only in name, gate item, IRQ callback and
    // DMA item.
    l.push_back(std::make_unique<CBirchI2C>("I2C0", m.fullMux, "SYSCTRL_ITEM_APB_I2C0", "PLATFORM_CB_IRQ_I2C0", kDmaI2c0));
    l.push_back(std::make_unique<CBirchI2C>("I2C1", m.fullMux, "SYSCTRL_ITEM_APB_I2C1", "PLATFORM_CB_IRQ_I2C1", kDmaI2c1));
    l.push_back(std::make_unique<CI2S>(&birch_pin_code_gen, m.io));
    l.push_back(std::make_unique<CIR>(&birch_pin_code_gen, m.io));
    l.push_back(std::make_unique<CPDM>(&birch_pin_code_gen, m.io));
    l.push_back(std::make_unique<CPWM>(&birch_pin_code_gen, m.io, m.fullMux));
    l.push_back(std::make_unique<CQDEC>(&birch_pin_code_gen, m.io));
    l.push_back(std::make_unique<CRTC>(&birch_pin_code_gen));
    // SPI0 is gated and addressed on AHB, and SPI1 on APB, as their item and base names show.
    l.push_back(std::make_unique<CBirchSPI>(&birch_pin_code_gen, "SPI0", m.io, "SYSCTRL_ITEM_AHB_SPI0", "PLATFORM_CB_IRQ_SPI0",
                                              "SYSCTRL_ITEM_AHB_SPI0", "AHB_SSP0"));
    l.push_back(std::make_unique<CBirchSPI>(&birch_pin_code_gen, "SPI1", m.io, "SYSCTRL_ITEM_APB_SPI1", "PLATFORM_CB_IRQ_SPI1",
                                              "SYSCTRL_ITEM_APB_SPI1", "APB_SSP1"));
    l.push_back(std::make_unique<CSWD>(&birch_pin_code_gen, m.io));
    l.push_back(std::make_unique<CTimer>(&birch_pin_code_gen, "TIMER0", m.io, "SYSCTRL_ITEM_APB_TMR0", "PLATFORM_CB_IRQ_TIMER0"));
    l.push_back(std::make_unique<CTimer>(&birch_pin_code_gen, "TIMER1", m.io, "SYSCTRL_ITEM_APB_TMR1", "PLATFORM_CB_IRQ_TIMER1"));
    l.push_back(std::make_unique<CTimer>(&birch_pin_code_gen, "TIMER2", m.io, "SYSCTRL_ITEM_APB_TMR2", "PLATFORM_CB_IRQ_TIMER2"));
    l.push_back(std::make_unique<CBirchUart>("UART0", m.io, "SYSCTRL_ITEM_APB_UART0", "PLATFORM_CB_IRQ_UART0"));
    l.push_back(std::make_unique<CBirchUart>("UART1", m.io, "SYSCTRL_ITEM_APB_UART1", "PLATFORM_CB_IRQ_UART1"));
    l.push_back(std::make_unique<CUSB>());
    l.push_back(std::make_unique<CWDT>(&birch_pin_code_gen));
    // The "Misc" peripheral that find_io_control looks up by name; its constructor derives
    // crystal, RF and clock output pads from m.io.
    l.push_back(std::make_unique<CIoControl>(m.io));
    return l;
}

}  // namespace Birch
