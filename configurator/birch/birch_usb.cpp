#include "birch_usb.h"

#include "birch_pin_code_gen.h"

namespace Birch {

CUSB::CUSB() : CSimplePeripheral("USB", &birch_pin_code_gen, "SYSCTRL_ITEM_APB_USB", "PLATFORM_CB_IRQ_USB")
{
    configIsr = enableClk = useDMA = false;
    ResetIsrName();
    // No clock limit.
    maxClock = -1;
}

}  // namespace Birch
