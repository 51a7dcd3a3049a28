// The Birch family as the program sees it: its five models for the chip
// factory.
#pragma once

#include <memory>

class CChip;

namespace Birch {

// A chip of a Birch model (index 6 to 10) on that model's program-wide pins
// and peripherals and the shared clock tree, not yet reset; null for any
// other index.
std::unique_ptr<CChip> make_birch_chip(int modelIndex);

}  // namespace Birch

// Registers the five Birch models with the chip factory.
void register_birch_family();
