// The Cedar family as the program sees it: its four models for the chip
// factory.
#pragma once

#include <memory>

class CChip;

namespace Cedar {

// A chip of a Cedar model (index 11 to 14) on that model's program-wide pins
// and peripherals and the shared clock tree, not yet reset; null for any
// other index.
std::unique_ptr<CChip> make_cedar_chip(int modelIndex);

}  // namespace Cedar

// Registers the four Cedar models with the chip factory.
void register_cedar_family();
