// The peripherals of a Birch model, in the order the chip keeps, draws and
// saves them.
#pragma once

#include <memory>
#include <vector>

#include "peripheral.h"

namespace Birch {

struct ModelPins;

// A new set of the model's peripherals on its pin lists (25 without GPIO1,
// else 26), owned by the caller.
std::vector<std::unique_ptr<CPeripheral>> build_peripheral_list(const ModelPins& pins);

}  // namespace Birch
