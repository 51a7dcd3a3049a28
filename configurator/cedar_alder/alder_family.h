// The Alder family as the program sees it: its six models for the chip
// factory.
#pragma once

#include <memory>

class CChip;

namespace Alder {

// A chip of an Alder model (index 0 to 5) on that model's program-wide pins
// and peripherals and the shared clock tree, not yet reset; null for any
// other index.
std::unique_ptr<CChip> make_alder_chip(int modelIndex);

}  // namespace Alder

// Registers the six Alder models with the chip factory.
void register_alder_family();
