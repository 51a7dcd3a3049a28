// The Cedar family as the program sees it: its four models for the chip
// factory.
#pragma once

// Registers the Cedar models with the chip factory.
void register_cedar_family();
