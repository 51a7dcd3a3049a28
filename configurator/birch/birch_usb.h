// The "USB" peripheral: its two reserved pads and the PHY settings that the
// Birch chip's pin check reads.
#pragma once

#include "peripheral.h"

namespace Birch {

// Until the USB peripheral's own settings, checks and code land, it shows
// and saves only the shared settings.
class CUSB : public CSimplePeripheral {
public:
    CUSB();

    int dpIo = 16;  // reserved IO of D+
    int dmIo = 17;  // reserved IO of D-
    bool phyEn = false;
    int pullMode = 0;  // 0 no pull, 1 DP up, 2 DM up, 3 both down (host)
};

}  // namespace Birch
