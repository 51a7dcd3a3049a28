/*
 * Builds the Cedar chip on the shared Cedar clock tree and wires its code-generation, help and
 * check hooks, mostly through Birch helpers and the Cedar DMA tables. The constructor styles the
 * clock tree, records the "Misc" pin-control image and the USB peripheral, and sets the highest
 * clock of each listed peripheral. StartCodeGeneration resets that image before each generation
 * and points cedarPinctrlImage at it again.
 */
#include "cedar_chip.h"

#include "birch_chip.h"
#include "birch_io_control.h"
#include "birch_usb.h"
#include "cedar_clock_tree.h"
#include "cedar_dma.h"
#include "cedar_pin_code_gen.h"
#include "online_guide.h"
#include "peripheral.h"

namespace Cedar {

// Each chip constructor overwrites this, so it follows the chip built last.
Birch::CUSB* cedarUsb = nullptr;

CCedar::CCedar(int modelIndex, int packageCode, PinDef* pins, CPeripheral** peripherals, int peripheralCount,
               int pinTableSize)
    : CChip(modelIndex, packageCode, pins, peripherals, peripheralCount, cedarClockBlocks(), kClockBlockCount,
            pinTableSize)
{
    // The tree is one static instance, so every chip constructor restyles the same tree.
    cedar_clock().ApplyChipStyle();
    hasDma = true;
    // Without an IO-control peripheral the image pointer keeps whatever it held before.
    if (Birch::CIoControl* misc = Birch::find_io_control(*this)) cedarPinctrlImage = &misc->pinctrlWorkImage;
    cedarUsb = dynamic_cast<Birch::CUSB*>(FindPeripheral("USB"));
    // Peripherals that the clock tree can overclock.
    const std::pair<const char*, int> maxClocks[] = {
        {"ADC", 8000000},         {"PWM", 128000000},      {"KeyScan", 128000000}, {"TIMER0", 128000000},
        {"TIMER1", 128000000},    {"R-TIMER0", 128000000}, {"R-TIMER1", 128000000}, {"SPI0", 128000000},
        {"I2S", 80000000},        {"ASDM", 12288000},
    };
    // Names the model does not have are skipped.
    for (const auto& [name, hz] : maxClocks)
        if (CPeripheral* p = FindPeripheral(name)) p->SetMaxClock(hz);
}

void CCedar::StartCodeGeneration()
{
    if (Birch::CIoControl* misc = Birch::reset_pinctrl_work_image(*this)) cedarPinctrlImage = &misc->pinctrlWorkImage;
}

std::string CCedar::GenSetupEpilogue() { return Birch::setup_epilogue_text(*this); }

std::string CCedar::GenClockGates() { return Birch::clock_gates_text(*this); }

std::string CCedar::GuidePath(const std::string& name)
{
    static const std::pair<const char*, const char*> pages[] = {
        {"ADC", "ch-adc.html"},     {"ASDM", "ch-asdm.html"},     {"KeyScan", "ch-keyscan.html"},
        {"GPIO", "ch-gpio.html"},   {"I2C", "ch-iic.html"},       {"I2S", "ch-I2S.html"},
        {"PTE", "ch-pte.html"},     {"PWM", "ch-pwm.html"},       {"QDEC", "ch-qdec.html"},
        {"R-TIMER", "ch-rtimer.html"}, {"SPI", "ch-spi.html"},    {"TIMER", "ch-timer.html"},
        {"UART", "ch-uart.html"},   {"USB", "ch-usb.html"},       {"WDT", "ch-watchdog.html"},
        {"Misc", "ch-pinctrl.html"},
    };
    // For example, "UART1" matches the "UART" prefix and gives "/drafts/pg_cedar/ch-uart.html".
    return guide_page_path("/drafts/pg_cedar/", pages, name);
}

void CCedar::OpenHelp(const std::string& name) { open_guide_page(GuidePath(name)); }

std::string CCedar::GenDmaSelect(const std::set<int>& items) { return dma_select_text(items); }

bool CCedar::CheckDma(const std::set<int>& items)
{
    // Both groups are checked into separate variables, so the second group is still checked and
    // reported when the first fails.
    bool a = Birch::check_dma_group(*this, items, kDmaGroupAFirst, kDmaGroupALast, dma_request_name);
    bool b = Birch::check_dma_group(*this, items, kDmaGroupBFirst, kDmaGroupBLast, dma_request_name);
    return a && b;
}

bool CCedar::CheckPins(const PinUseMap& uses)
{
    // Findings go through the Birch check, but the result is always true, so these pins never fail
    // the pin check.
    Birch::check_usb_reserved_pins(*this, cedarUsb, uses);
    return true;
}

}  // namespace Cedar
