// The peripherals of the Cedar models, in the order the chip keeps, draws and
// saves them: 22 on every model.
#pragma once

#include <memory>
#include <vector>

#include "peripheral.h"

namespace Cedar {

struct ModelPins;

constexpr int kPeripheralCount = 22;

// A new set of peripherals on a table's pin lists, owned by the caller.
std::vector<std::unique_ptr<CPeripheral>> build_peripheral_list(const ModelPins& pins);

// The program-wide lists of the three tables (CedarL and CedarM share one),
// built on first use.
std::vector<CPeripheral*>& cedarPeripheralsLM();
std::vector<CPeripheral*>& cedarPeripheralsN();
std::vector<CPeripheral*>& cedarPeripheralsK();

}  // namespace Cedar
