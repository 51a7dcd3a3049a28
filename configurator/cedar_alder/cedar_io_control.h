// The "Misc" peripheral of every Cedar model: the Birch one (sleep clock
// accuracy, 32.768 kHz crystal, RF enable outputs, clock output, pad pulls
// and drive strengths, the pin-control register image and its dump) with
// the Cedar emitter, the Cedar pad functions of the RF enable outputs and
// the nine Cedar OUT_CTRL registers.
#pragma once

#include "birch_io_control.h"

namespace Cedar {

class CIoControl : public Birch::CIoControl {
public:
    // ioPins: the model's IO list.
    explicit CIoControl(const std::vector<PinDef*>& ioPins);
};

}  // namespace Cedar
