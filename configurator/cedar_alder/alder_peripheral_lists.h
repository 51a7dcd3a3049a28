// The peripherals of the Alder models, in the order the chip keeps, draws
// and saves them.
#pragma once

#include <memory>
#include <vector>

#include "peripheral.h"

namespace Alder {

struct AlderPins;

// A new set of peripherals on a package's pin lists: 15, or 14 without the
// antenna. Owned by the caller.
std::vector<std::unique_ptr<CPeripheral>> build_peripheral_list(const AlderPins& pins, bool withAntenna);

}  // namespace Alder
