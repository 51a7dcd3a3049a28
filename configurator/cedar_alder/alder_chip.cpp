/*
 * Implements the Alder chip on the shared Alder clock blocks. The constructor scans the package
 * pins once for "XA_32K", and the clock-tree check refuses the crystal as real-time source when
 * that pin is absent. The PLL/HCLK text sets up the real-time clock: the crystal oscillator when
 * it is selected, otherwise the RC oscillator with the accuracy read from the "Misc" peripheral.
 * Help requests map a peripheral name to an Alder guide page.
 */
#include "alder_chip.h"

#include "alder_clock_tree.h"
#include "alder_io_control.h"
#include "birch_chip.h"
#include "online_guide.h"
#include "text_util.h"

namespace Alder {

CAlder::CAlder(int modelIndex, int packageCode, PinDef* pins, CPeripheral** peripherals, int peripheralCount,
               int pinTableSize)
    : CChip(modelIndex, packageCode, pins, peripherals, peripheralCount, alderClockBlocks().data(),
            kClockBlockCount, pinTableSize)
{
    // this-> selects the base-class pin container rather than the raw pointer parameter of the
    // same name.
    for (const PinDef* p : this->pins)
        if (p->name == "XA_32K") {
            has32kCrystalPin = true;
            break;
        }
}

int CAlder::RealtimeSource() const { return alder_clock().realtimeMux.index; }

bool CAlder::CheckClockTree()
{
    // Input 1 of the real-time mux is the crystal; choosing it on a package without the pin is an
    // error that fails the check.
    if (RealtimeSource() == 1 && !has32kCrystalPin) {
        Error("32k Crystal is not supported.");
        return false;
    }
    return true;
}

std::string CAlder::GenPllAndHclk()
{
    // Any mux input other than 0 turns the crystal oscillator on, selects it and turns the RC
    // oscillator off.
    if (RealtimeSource() != 0)
        return "platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_ENABLE);\n"
               "platform_config(PLATFORM_CFG_RT_CLK, PLATFORM_RT_OSC);\n"
               "platform_config(PLATFORM_CFG_RT_RC_EN, PLATFORM_CFG_DISABLE);\n";
    // Every Alder model has a "Misc"; without one the accuracy stays at its
    // default.
    auto* misc = dynamic_cast<CIoControl*>(FindPeripheral("Misc"));
    // Example: a Misc accuracy of 250 writes "platform_config(PLATFORM_CFG_RT_CLK_ACC, 250);".
    return str_format("platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_DISABLE);\n"
                      "platform_config(PLATFORM_CFG_RT_CLK_ACC, %d);\n",
                      misc ? misc->rcAccuracy : 500);
}

// Uses the Birch clock-gate text, passing in the Alder pin-control gate name.
std::string CAlder::GenClockGates() { return Birch::clock_gates_text(*this, "SYSCTRL_ClkGate_APB_PinCtrl"); }

std::string CAlder::GuidePath(const std::string& name)
{
    // Pairs of peripheral name and page file under the Alder guide base, held in a static table.
    static const std::pair<const char*, const char*> pages[] = {
        {"ADC", "ch-adc.html"},   {"GPIO", "ch-gpio.html"},   {"I2C", "ch-i2c.html"},
        {"PWM", "ch-pwm.html"},   {"SPI", "ch-spi.html"},     {"TIMER", "ch-timer.html"},
        {"UART", "ch-uart.html"}, {"Misc", "ch-pinctrl.html"}, {"RTC", "ch-rtc.html"},
    };
    return guide_page_path("/drafts/pg_alder/", pages, name);
}

void CAlder::OpenHelp(const std::string& name) { open_guide_page(GuidePath(name)); }

}  // namespace Alder
