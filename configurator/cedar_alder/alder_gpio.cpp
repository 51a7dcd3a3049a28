/*
 * Implements the Alder GPIO peripheral with one record for each IO pad: use flag, direction,
 * output level and interrupt trigger. Save appends every pad, used or not, as
 * "index=used|direction|value|irq," after the base fields, and Load reads that form back, passing
 * any other key to the base. Generated code puts every used pad into GPIO mode and then, only
 * while the clock is on, writes its direction, interrupt and output level. Used pads are reported
 * to the pin-use map with their direction.
 */
#include "alder_gpio.h"

#include <algorithm>

#include "alder_pin_code_gen.h"
#include "birch_gpio.h"
#include "periph_util.h"
#include "text_util.h"

namespace Alder {

CGPIO::CGPIO(const std::vector<PinDef*>& ioPins)
    : CPeripheral("GPIO", &alderPinCodeGen, "SYSCTRL_ClkGate_APB_GPIO", "PLATFORM_CB_IRQ_GPIO")
{
    // The order of ioPins fixes each pad's index in the saved keys.
    for (PinDef* p : ioPins) pins.push_back({p});
}

std::string CGPIO::Save()
{
    std::string s = CPeripheral::Save();
    for (size_t i = 0; i < pins.size(); i++) {
        const GpioPin& g = pins[i];
        // Example: pad 4, used as an output driving 1 with no trigger, writes "4=1|1|1|0,".
        s += str_format("%d=%s,", (int)i,
                        str_format("%d|%d|%d|%d", g.used ? 1 : 0, g.direction, g.value, g.irq).c_str());
    }
    return s;
}

bool CGPIO::Load(const std::string& key, const std::string& value)
{
    // Only the pin's number alone is its key.
    const int i = parse_digit_run(key);
    // A key such as "04", or an index past the last pad, fails this test and goes to the base
    // Load.
    if (i < 0 || i >= (int)pins.size() || key != std::to_string(i)) return CPeripheral::Load(key, value);
    // The fields are read into a copy that is stored only when read_list succeeds, so a bad value
    // leaves the pad unchanged; direction is 0 to 3, value 0 or 1, irq 0 to 6.
    GpioPin read = pins[i];
    if (!read_list(value, 4, 4, false, [&](size_t k, const std::string& item) {
            return k == 0   ? read_yes_no(item, read.used)
                   : k == 1 ? read_int(item, read.direction, 0, 3)
                   : k == 2 ? read_int(item, read.value, 0, 1)
                            : read_int(item, read.irq, 0, 6);
        }))
        return false;
    pins[i] = read;
    return true;
}

void CGPIO::Reset()
{
    CPeripheral::Reset();
    // Keeps each pad pointer and returns every other field to its default.
    for (GpioPin& g : pins) g = {g.pin};
}

size_t CGPIO::UsedCount() const
{
    return std::count_if(pins.begin(), pins.end(), [](const GpioPin& g) { return g.used; });
}

std::string CGPIO::GenSetupCode()
{
    std::string s;
    for (const GpioPin& g : pins)
        if (g.used) s += str_format("PINCTRL_SetGeneralPadMode(%d, IO_MODE_GPIO, 0, 0);\n", g.pin->io);
    if (enableClk)
        for (const GpioPin& g : pins) {
            if (!g.used) continue;
            int io = g.pin->io;
            s += str_format("GIO_SetDirection((GIO_Index_t)%d, (GIO_Direction_t)%d);\n", io, g.direction);
            // High-Z counts as neither in nor out, so a High-Z pad gets only its direction call.
            bool in = g.direction == kGpioInput || g.direction == kGpioBoth;
            bool out = g.direction == kGpioOutput || g.direction == kGpioBoth;
            // A trigger is written only for an input or bi-direction pad, and only when
            // gpio_int_source returns a name for it.
            if (in && Birch::gpio_int_source(g.irq))
                s += str_format("GIO_ConfigIntSource((GIO_Index_t)%d, %s);\n", io, Birch::gpio_int_source(g.irq));
            if (out) s += str_format("GIO_WriteValue((GIO_Index_t)%d, %d);\n", io, g.value);
        }
    return s + CPeripheral::GenSetupCode();
}

void CGPIO::DoCollectPins(PinUseMap& uses)
{
    for (const GpioPin& g : pins) {
        if (!g.used) continue;
        // Bi-direction and High-Z both map to kUseBoth.
        int direction = g.direction == kGpioInput ? kUseInput : g.direction == kGpioOutput ? kUseOutput : kUseBoth;
        add_io_use(*this, uses, g.pin->io, str_format("GPIO%d", g.pin->io), direction);
    }
}

}  // namespace Alder
