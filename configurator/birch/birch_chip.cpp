/*
 * Wires the Birch chip onto the shared clock tree and supplies its family hooks: the pin-control
 * working image that pin-mux code writes to, the guide pages, clock gates, DMA select and DMA
 * checks, and the USB reserved-pin check. The constructor and StartCodeGeneration both point
 * birch_pinctrl_image at the Misc peripheral's working image. StartCodeGeneration resets that
 * image first, so each generation begins from a fresh image. The free functions take any CChip so
 * other families can share them.
 */
#include "birch_chip.h"

#include "birch_clock_tree.h"
#include "birch_dma.h"
#include "birch_io_control.h"
#include "birch_pin_code_gen.h"
#include "birch_usb.h"
#include "online_guide.h"
#include "peripheral.h"
#include "text_util.h"

namespace Birch {

CBirch::CBirch(int modelIndex, int packageCode, PinDef* pins, CPeripheral** peripherals, int peripheralCount,
               int pinTableSize)
    : CChip(modelIndex, packageCode, pins, peripherals, peripheralCount, birch_clock().blocks.data(),
            kClockBlockCount, pinTableSize)
{
    birch_clock().ApplyChipStyle();
    hasDma = true;
    if (CIoControl* misc = find_io_control(*this)) birch_pinctrl_image = &misc->pinctrlWorkImage;
    // usb_ stays null when no peripheral named USB exists or it is not a CUSB; GenClockSelect and
    // CheckPins then skip their USB work.
    usb_ = dynamic_cast<CUSB*>(FindPeripheral("USB"));
}

CIoControl* reset_pinctrl_work_image(const CChip& chip)
{
    CIoControl* misc = find_io_control(chip);
    if (misc) misc->ResetWorkImage();
    return misc;
}

std::string setup_epilogue_text(const CChip& chip)
{
    std::string text;
    for (const char* name : {"Misc", "GPIO0"})
        if (CPeripheral* p = chip.FindPeripheral(name)) text += p->GenSleepCode();
    return text;
}

std::string clock_gates_text(const CChip& chip, const char* pinCtrlItem)
{
    std::string items;
    for (CPeripheral* p : chip.peripherals)
        if (p->enableClk && !p->clockGateItem.empty()) items += str_format("\n | (1 << %s)", p->clockGateItem.c_str());
    // When no peripheral is clocked, no call is emitted at all, not even for the pin controller.
    if (items.empty()) return {};
    return str_format("SYSCTRL_ClearClkGateMulti((1 << %s)%s);\n\n", pinCtrlItem, items.c_str());
}

void CBirch::StartCodeGeneration()
{
    if (CIoControl* misc = reset_pinctrl_work_image(*this)) birch_pinctrl_image = &misc->pinctrlWorkImage;
}

std::string CBirch::GenSetupEpilogue() { return setup_epilogue_text(*this); }

std::string CBirch::GuidePath(const std::string& name)
{
    static const std::pair<const char*, const char*> pages[] = {
        {"ADC", "ch-adc.html"},     {"Comparator", "ch-comparator.html"}, {"EFUSE", "ch-efuse.html"},
        {"KeyScan", "ch-keyscan.html"}, {"GPIO", "ch-gpio.html"},         {"I2C", "ch-iic.html"},
        {"I2S", "ch-I2S.html"},     {"IR", "ch-ir.html"},                 {"PDM", "ch-PDM.html"},
        {"PWM", "ch-pwm.html"},     {"QDEC", "ch-qdec.html"},             {"RTC", "ch-rtc.html"},
        {"SPI", "ch-spi.html"},     {"TIMER", "ch-timer.html"},           {"UART", "ch-uart.html"},
        {"USB", "ch-usb.html"},     {"WDT", "ch-watchdog.html"},          {"Misc", "ch-pinctrl.html"},
    };
    return guide_page_path("/drafts/pg_birch/", pages, name);
}

void CBirch::OpenHelp(const std::string& name) { open_guide_page(GuidePath(name)); }

std::string CBirch::GenClockGates() { return clock_gates_text(*this); }

std::string CBirch::GenDmaSelect(const std::set<int>& items) { return dma_select_text(items); }

bool CBirch::CheckDma(const std::set<int>& items)
{
    // Both groups are checked before the results are combined, so each group reports its own
    // problems.
    bool a = check_dma_group(*this, items, kDmaGroupAFirst, kDmaGroupALast);
    bool b = check_dma_group(*this, items, kDmaGroupBFirst, kDmaGroupBLast);
    return a && b;
}

void check_usb_reserved_pins(CChip& chip, const CUSB* usb, const PinUseMap& uses)
{
    if (!usb) return;
    if (usb->phyEn && usb->pullMode == 0 && !usb->enableClk) return;
    for (const auto& [pinIndex, users] : uses) {
        // Pin indexes outside the chip's pin table are ignored.
        if (pinIndex < 0 || pinIndex >= (int)chip.pins.size()) continue;
        int io = chip.pins[pinIndex]->io;
        // While USB is clocked, its own use of the pin counts as one user, so a warning needs a
        // second user; without the clock, any use warns.
        if ((io == usb->dpIo || io == usb->dmIo) && (!usb->enableClk || users.size() > 1))
            chip.Warning("USB reserved pin IO%d is configured to other peripherals. If pull is used, then:\n"
                         "Enable USB PHY, and set pull to 'No Pull'.",
                         io);
    }
}

bool CBirch::CheckPins(const PinUseMap& uses)
{
    check_usb_reserved_pins(*this, usb_, uses);
    return true;
}

}  // namespace Birch
